/*
 * Turns one parsed HTTP request into one JSON answer for the gallery's devices, accounts and
 * records. serve() wraps route(), which looks the path up in a fixed table, checks the method and
 * the body size and calls the matching handler. A handler checks its input, identifies the caller
 * and asks the shared limits where its route needs that, then calls the storage and turns the
 * result or error into a status and a JSON body. The service keeps nothing between requests; what
 * lasts is in the storage and the limits.
 */
#include "cloudservice.h"

#include "cloudlog.h"
#include "cloudwire.h"

#include <nlohmann/json.hpp>

#include <memory>

using json = nlohmann::json;

namespace {

// There is no default case, so that a compiler can warn when a new error kind has no status.
// `other` and values outside the enumeration end as 500, while both outage kinds become 503, which
// tells the client that a later try may work.
int statusFor(CloudError::Kind kind)
{
    switch (kind) {
    case CloudError::Kind::notFound:
        return 404;
    case CloudError::Kind::serverRecordChanged:
        return 409;
    case CloudError::Kind::invalidArguments:
        return 400;
    case CloudError::Kind::notAuthenticated:
        return 401;
    case CloudError::Kind::permissionFailure:
        return 403;
    case CloudError::Kind::serviceUnavailable:
    case CloudError::Kind::networkFailure:
        return 503;
    case CloudError::Kind::other:
        break;
    }
    return 500;
}

CloudService::Response reply(int status, const json& body)
{
    CloudService::Response r;
    r.status = status;
    r.body = QByteArray::fromStdString(body.dump());
    return r;
}

CloudService::Response errorReply(int status, const QString& reason, const QString& message)
{
    return reply(status, json { { "error", message.toStdString() }, { "reason", reason.toStdString() } });
}

// The error's kind goes out twice: as the HTTP status and, by name, as the reason, because several
// kinds can share a status.
CloudService::Response errorReply(const CloudError& error)
{
    return errorReply(statusFor(error.kind), CloudWire::kindName(error.kind), error.description);
}

CloudService::Response badRequest(const QString& message)
{
    return errorReply(400, QStringLiteral("invalidArguments"), message);
}

// A 429 carries the reason serviceUnavailable, so a client that looks only at the reason treats it
// as a temporary failure, as it would a 503.
CloudService::Response tooMany(int retryAfterSeconds, const QString& message)
{
    CloudService::Response r = errorReply(429, QStringLiteral("serviceUnavailable"), message);
    r.retryAfterSeconds = retryAfterSeconds;
    return r;
}

QString accountStatusName(bool available)
{
    return available ? QStringLiteral("available") : QStringLiteral("noAccount");
}

struct Route
{
    const char* path;
    const char* method;
    CloudService::Response (CloudService::*handler)(const CloudService::Request&);
};

} // namespace

// Kept outside the anonymous namespace: it names the service's private handlers.
struct CloudServiceRoutes
{
    // A path may stand here only once: route() keeps the last match, routeName() returns the
    // first, and each row allows a single method. Matching is exact, so "/v1/health/" is not
    // found.
    static constexpr Route table[] = {
        { "/v1/health", "GET", &CloudService::health },
        { "/v1/devices", "POST", &CloudService::registerDevice },
        { "/v1/account/status", "GET", &CloudService::accountStatus },
        { "/v1/account/user", "GET", &CloudService::accountUser },
        { "/v1/records/save", "POST", &CloudService::save },
        { "/v1/records/fetch", "POST", &CloudService::fetch },
        { "/v1/records/query", "POST", &CloudService::query },
    };
};

CloudService::CloudService(CloudStorage* storage, AbuseLimits* limits)
    : m_storage(storage)
    , m_limits(limits)
{ }

CloudService::Response CloudService::serve(const Request& request)
{
    // One request never stops the service: whatever it makes throw ends that request alone.
    try {
        return route(request);
    } catch (const json::exception&) {
        return badRequest(QStringLiteral("The body is not usable JSON."));
    } catch (...) {
        qCWarning(cloudLog, "a request to %s failed unexpectedly", qPrintable(CloudWire::quoted(request.path)));
        return errorReply(500, QStringLiteral("other"), QStringLiteral("The service failed to handle this request."));
    }
}

CloudService::Response CloudService::route(const Request& request)
{
    const Route* route = nullptr;
    for (const Route& r : CloudServiceRoutes::table) {
        if (request.path == QLatin1String(r.path))
            route = &r;
    }
    // The checks run from path to method to size, so a wrong method on a known path gives 405 even
    // when the body is too large as well.
    if (!route)
        return errorReply(404, QStringLiteral("notFound"), QStringLiteral("There is no such route."));
    if (request.method != route->method)
        return errorReply(405, QStringLiteral("invalidArguments"),
            QStringLiteral("This route takes %1.").arg(QLatin1String(route->method)));
    // A body of exactly 1048576 bytes still passes; one byte more gives 413.
    if (request.body.size() > maxBodySize)
        return errorReply(
            413, QStringLiteral("invalidArguments"), QStringLiteral("The request body is larger than 1 MiB."));
    return (this->*route->handler)(request);
}

namespace {

// The body of a POST as a JSON object (an empty body is an empty object), or the answer that refuses it.
Result<json, CloudService::Response> bodyObject(const CloudService::Request& request)
{
    if (request.body.isEmpty())
        return json::object();
    // Parsing without exceptions: a number beyond the double range is malformed input like any other.
    json in = json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
    // With exceptions turned off, a discarded value is the only sign that parsing failed.
    if (in.is_discarded())
        return badRequest(QStringLiteral("The body is not valid JSON."));
    // Valid JSON such as null or [] ends here, so handlers can look up members without checking
    // the outer type again.
    if (!in.is_object())
        return badRequest(QStringLiteral("The body must be a JSON object."));
    return in;
}

// The key must be present and hold a string: operator[] on a const object has undefined behaviour
// for a missing key, and get() throws for another type. Callers check both first.
QString stringMember(const json& in, const char* key)
{
    return QString::fromStdString(in[key].get<std::string>());
}

} // namespace

// Any defect in the header gives the same error as an unknown credential. Storage failures keep
// their own kind, which accountStatus() relies on.
CloudResult<QString> CloudService::caller(const Request& request)
{
    CloudError missing { CloudError::Kind::notAuthenticated,
        QStringLiteral("This request needs a valid device credential.") };
    // The scheme is case-insensitive; the credential follows one or more spaces.
    const QByteArray& header = request.authorization;
    // For "Bearer  abc" the first space is at 6, the scheme is the text before it, and trimming "
    // abc" drops the second space. A header without a space gives -1 and is refused.
    const qsizetype space = header.indexOf(' ');
    if (space < 0 || header.left(space).compare("Bearer", Qt::CaseInsensitive) != 0)
        return missing;
    return m_storage->authenticate(QString::fromLatin1(header.mid(space + 1).trimmed()));
}

CloudService::Response CloudService::health(const Request&)
{
    // Healthy means saves would work too, not only that the database answers.
    CloudResult<Done> ok = m_storage->ping();
    // The write check runs only after the ping succeeded, and its result replaces the ping's, so
    // one error path below serves both.
    if (ok)
        ok = m_storage->checkWrites();
    if (!ok)
        return errorReply(ok.error());
    return reply(200, json { { "status", "ok" } });
}

CloudService::Response CloudService::registerDevice(const Request& request)
{
    // Nothing is read from the body, but a malformed one is refused like on every other POST.
    const Result<json, Response> in = bodyObject(request);
    if (!in)
        return in.error();
    // The limit is asked after the body check, so a malformed request does not count as a
    // registration. Zero admits; any other value is the number of seconds to wait.
    if (const int wait = m_limits->admitRegistration(request.client))
        return tooMany(wait, QStringLiteral("Too many devices were registered from this address; try again later."));
    CloudResult<CloudRegistration> r = m_storage->registerDevice();
    if (!r)
        return errorReply(r.error());
    const CloudRegistration& reg = *r;
    // This answer is the only place where the credential appears in clear; the storage keeps just
    // its hash and cannot produce it again.
    return reply(201,
        json {
            { "userRecordName", reg.userRecordName.toStdString() }, { "credential", reg.credential.toStdString() } });
}

CloudService::Response CloudService::accountStatus(const Request& request)
{
    CloudResult<QString> who = caller(request);
    // Having no valid credential is a normal answer here, sent as 200 with "noAccount". Other
    // errors must go out as errors, or an outage would look to the client like a lost account.
    if (!who && who.error().kind != CloudError::Kind::notAuthenticated)
        return errorReply(who.error());
    return reply(200, json { { "status", accountStatusName(who.hasValue()).toStdString() } });
}

CloudService::Response CloudService::accountUser(const Request& request)
{
    CloudResult<QString> who = caller(request);
    if (!who)
        return errorReply(who.error());
    return reply(200, json { { "userRecordName", who->toStdString() } });
}

// The body is decoded before the caller is looked up, so a malformed record gives 400 even without
// a credential and costs no database access.
CloudService::Response CloudService::save(const Request& request)
{
    Result<json, Response> in = bodyObject(request);
    if (!in)
        return in.error();
    const json& body = *in;
    if (!body.contains("record"))
        return badRequest(QStringLiteral("The body needs a \"record\"."));
    CloudResult<CloudRecord> record = CloudWire::decodeRecord(body["record"]);
    // The description may repeat parts of what was sent, so the answer carries at most 200
    // characters of it.
    if (!record)
        return badRequest(record.error().description.left(200));
    CloudResult<QString> who = caller(request);
    if (!who)
        return errorReply(who.error());
    const QString& user = *who;
    // Writes are counted per user, which is why this follows authentication. It also precedes the
    // storage call, so a save that ends in a conflict has been counted too.
    if (const int wait = m_limits->admitWrite(user))
        return tooMany(wait, QStringLiteral("Too many writes with this credential; try again later."));
    CloudResult<CloudRecord> saved = m_storage->save(*record, user);
    if (!saved)
        return errorReply(saved.error());
    return reply(200, json { { "record", CloudWire::encodeRecord(*saved) } });
}

CloudService::Response CloudService::fetch(const Request& request)
{
    Result<json, Response> in = bodyObject(request);
    if (!in)
        return in.error();
    const json& body = *in;
    // Both tests are needed before stringMember(), which assumes a string is there.
    if (!body.contains("recordName") || !body["recordName"].is_string())
        return badRequest(QStringLiteral("The body needs a string \"recordName\"."));
    CloudResult<CloudRecord> record = m_storage->fetch(stringMember(body, "recordName"));
    if (!record)
        return errorReply(record.error());
    return reply(200, json { { "record", CloudWire::encodeRecord(*record) } });
}

CloudService::Response CloudService::query(const Request& request)
{
    Result<json, Response> in = bodyObject(request);
    if (!in)
        return in.error();
    CloudResult<CloudQuery> query = CloudWire::decodeQuery(*in);
    if (!query)
        return badRequest(query.error().description.left(200));
    // The page arrives as finished JSON text, so the records are not parsed and encoded again on
    // their way out.
    CloudResult<CloudStorage::WirePage> page = m_storage->queryWire(*query);
    if (!page)
        return errorReply(page.error());
    CloudStorage::WirePage& records = *page;
    if (records.busy)
        return tooMany(1, QStringLiteral("Too many large answers are being sent; try again in a moment."));
    Response out;
    // The body is joined by hand around the ready array: {"records":[...]} when complete,
    // {"records":[...],"truncated":true} when the byte budget cut it short.
    out.body = "{\"records\":" + records.records + (records.complete ? "}" : ",\"truncated\":true}");
    // The page ends with this call, so its slot moves into the response and lasts as long as that
    // does.
    out.slot = std::move(records.slot);
    return out;
}

CloudService::Response CloudService::refusal(int status)
{
    // The texts match the limits applied while reading; 413 repeats the answer of route(), so
    // clients see no difference in where a body was refused.
    switch (status) {
    case 413:
        return errorReply(
            413, QStringLiteral("invalidArguments"), QStringLiteral("The request body is larger than 1 MiB."));
    case 431:
        return errorReply(431, QStringLiteral("invalidArguments"),
            QStringLiteral("The request line and headers are larger than 16 KiB."));
    default:
        return badRequest(QStringLiteral("The request is not well-formed HTTP/1.1."));
    }
}

// The result is text from the table or "-", never the client's own, so a path cannot put arbitrary
// characters into a log line.
QByteArray CloudService::routeName(const QString& path)
{
    for (const Route& r : CloudServiceRoutes::table) {
        if (path == QLatin1String(r.path))
            return r.path;
    }
    return "-";
}
