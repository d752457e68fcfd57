#include "cloudservice.h"

#include "remoteclouddatabase.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>

#include <memory>

using json = nlohmann::json;

namespace {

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
    return { status, QByteArray::fromStdString(body.dump()) };
}

CloudService::Response errorReply(int status, const QString& reason, const QString& message)
{
    return reply(status, json { { "error", message.toStdString() }, { "reason", reason.toStdString() } });
}

CloudService::Response errorReply(const CloudError& error)
{
    return errorReply(statusFor(error.kind), RemoteCloudDatabase::kindName(error.kind), error.description);
}

CloudService::Response badRequest(const QString& message)
{
    return errorReply(400, QStringLiteral("invalidArguments"), message);
}

QString accountStatusName(bool available)
{
    return available ? QStringLiteral("available") : QStringLiteral("noAccount");
}

struct Route {
    const char* path;
    const char* method;
};

constexpr Route routes[] = {
    { "/v1/health", "GET" },
    { "/v1/devices", "POST" },
    { "/v1/account/status", "GET" },
    { "/v1/account/user", "GET" },
    { "/v1/records/save", "POST" },
    { "/v1/records/fetch", "POST" },
    { "/v1/records/query", "POST" },
};

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

QByteArray header(const QHttpServerRequest& request, const QByteArray& name)
{
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace

CloudService::CloudService(CloudStorage* storage, int workers, QObject* parent)
    : QAbstractHttpServer(parent)
    , m_storage(storage)
{
    const bool sqlite = storage->settings().driver == CloudStorageSettings::Driver::sqlite;
    m_inline = workers <= 0;
    m_pool.setMaxThreadCount(sqlite ? 1 : std::max(1, workers));
    // Workers keep their connections; a thread that expired would leave its connection orphaned.
    m_pool.setExpiryTimeout(-1);
}

CloudService::~CloudService()
{
    m_pool.waitForDone();
}

CloudService::Response CloudService::serve(const QByteArray& method, const QString& path, const QByteArray& body, const QByteArray& authorization)
{
    const Route* route = nullptr;
    for (const Route& r : routes) {
        if (path == QLatin1String(r.path))
            route = &r;
    }
    if (!route)
        return errorReply(404, QStringLiteral("notFound"), QStringLiteral("There is no such route."));
    if (method != route->method)
        return errorReply(405, QStringLiteral("invalidArguments"), QStringLiteral("This route takes %1.").arg(QLatin1String(route->method)));
    if (body.size() > maxBodySize)
        return errorReply(413, QStringLiteral("invalidArguments"), QStringLiteral("The request body is larger than 1 MiB."));

    json in = json::object();
    if (method == "POST" && !body.isEmpty()) {
        try {
            in = json::parse(body.constData(), body.constData() + body.size());
        } catch (const json::parse_error& e) {
            return badRequest(QStringLiteral("The body is not valid JSON (at byte %1).").arg(e.byte));
        }
        if (!in.is_object())
            return badRequest(QStringLiteral("The body must be a JSON object."));
    }

    // Only who is asking is looked up here; what they may do is decided by the storage rules.
    std::optional<QString> user;
    std::optional<CloudError> authError;
    const auto authenticate = [&]() -> bool {
        if (!authorization.startsWith("Bearer ")) {
            authError = CloudError { CloudError::Kind::notAuthenticated, QStringLiteral("This request needs a valid device credential.") };
            return false;
        }
        CloudResult<QString> who = m_storage->authenticate(QString::fromLatin1(authorization.mid(7).trimmed()));
        if (auto* e = std::get_if<CloudError>(&who)) {
            authError = *e;
            return false;
        }
        user = std::get<QString>(who);
        return true;
    };

    const QString p = path;
    if (p == QLatin1String("/v1/health")) {
        CloudResult<bool> ok = m_storage->ping();
        if (auto* e = std::get_if<CloudError>(&ok))
            return errorReply(*e);
        return reply(200, json { { "status", "ok" } });
    }
    if (p == QLatin1String("/v1/devices")) {
        CloudResult<CloudRegistration> r = m_storage->registerDevice();
        if (auto* e = std::get_if<CloudError>(&r))
            return errorReply(*e);
        const auto& reg = std::get<CloudRegistration>(r);
        return reply(201, json { { "userRecordName", reg.userRecordName.toStdString() }, { "credential", reg.credential.toStdString() } });
    }
    if (p == QLatin1String("/v1/account/status")) {
        if (!authenticate() && authError->kind != CloudError::Kind::notAuthenticated)
            return errorReply(*authError);
        return reply(200, json { { "status", accountStatusName(user.has_value()).toStdString() } });
    }
    if (p == QLatin1String("/v1/account/user")) {
        if (!authenticate())
            return errorReply(*authError);
        return reply(200, json { { "userRecordName", user->toStdString() } });
    }
    if (p == QLatin1String("/v1/records/save")) {
        if (!in.contains("record"))
            return badRequest(QStringLiteral("The body needs a \"record\"."));
        QString error;
        std::optional<CloudRecord> record = RemoteCloudDatabase::decodeRecord(in["record"], &error);
        if (!record)
            return badRequest(error.left(200));
        if (!authenticate())
            return errorReply(*authError);
        CloudResult<CloudRecord> saved = m_storage->save(*record, *user);
        if (auto* e = std::get_if<CloudError>(&saved))
            return errorReply(*e);
        return reply(200, json { { "record", RemoteCloudDatabase::encodeRecord(std::get<CloudRecord>(saved)) } });
    }
    if (p == QLatin1String("/v1/records/fetch")) {
        if (!in.contains("recordName") || !in["recordName"].is_string())
            return badRequest(QStringLiteral("The body needs a string \"recordName\"."));
        CloudResult<CloudRecord> record = m_storage->fetch(QString::fromStdString(in["recordName"].get<std::string>()));
        if (auto* e = std::get_if<CloudError>(&record))
            return errorReply(*e);
        return reply(200, json { { "record", RemoteCloudDatabase::encodeRecord(std::get<CloudRecord>(record)) } });
    }
    // The route table leaves only the query.
    QString error;
    std::optional<CloudQuery> query = RemoteCloudDatabase::decodeQuery(in, &error);
    if (!query)
        return badRequest(error.left(200));
    CloudResult<QByteArray> records = m_storage->queryWire(*query);
    if (auto* e = std::get_if<CloudError>(&records))
        return errorReply(*e);
    return { 200, "{\"records\":" + std::get<QByteArray>(records) + '}' };
}

bool CloudService::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // Small JSON answers go out at once instead of waiting for the client's delayed acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    const QByteArray method = methodName(request.method());
    const QString path = request.url().path();
    const QByteArray body = request.body();
    const QByteArray authorization = header(request, "Authorization");
    if (m_inline) {
        const Response response = serve(method, path, body, authorization);
        responder->write(response.body, { { "Content-Type", "application/json" }, { "Cache-Control", "no-store" } },
            static_cast<QHttpServerResponder::StatusCode>(response.status));
        return true;
    }
    QPointer<QTcpSocket> target(socket);
    m_pool.start([this, responder, method, path, body, authorization, target]() {
        Response response = serve(method, path, body, authorization);
        // Answer on the socket's thread; a client that went away is simply not answered.
        QMetaObject::invokeMethod(
            this,
            [responder, response, target]() {
                if (!target)
                    return;
                responder->write(response.body, { { "Content-Type", "application/json" }, { "Cache-Control", "no-store" } },
                    static_cast<QHttpServerResponder::StatusCode>(response.status));
            },
            Qt::QueuedConnection);
    });
    return true;
}

void CloudService::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const Response r = errorReply(404, QStringLiteral("notFound"), QStringLiteral("There is no such route."));
    makeResponder(request, socket).write(r.body, "application/json", QHttpServerResponder::StatusCode::NotFound);
}
