/*
 * Speaks to a cloud database as JSON over HTTP, with a device credential kept in the system
 * keychain. The public operations go through request(), which adds the credential where one is
 * needed and leaves the exchange itself to send(). The credential comes from memory, then from the
 * keychain, then from a new registration, and calls that need it meanwhile share one acquisition.
 * Keychain jobs run on the main thread and post their outcome back to the waiting thread. close()
 * resumes waiting calls in place, so m_closed and a keychain call's closed flag tell the resumed
 * code to stop.
 */
#include "remoteclouddatabase.h"

#include "boundedfetch.h"

#include "cloudwire.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCoroThread>
#include <QCoroTimer>

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <cmath>
#include <coroutine>

using json = nlohmann::json;

namespace {

// Awaits one emission of a signal and resumes right inside it. QCoro's own signal awaiter resumes through the event
// loop, and close() must see every waiting call end before it returns.
template <typename Object, typename Signal> struct EmittedNow
{
    Object* object;
    Signal signal;
    QMetaObject::Connection connection;

    // Suspends even if the signal was emitted earlier, so callers first check the state that goes
    // with the signal; a missed emission would leave them waiting.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // The emitter is also the context object, so the connection ends with it. Disconnecting
        // comes before resuming because the awaiter lives in the coroutine's frame and may be gone
        // once resume() returns.
        connection = QObject::connect(object, signal, object, [this, waiting] {
            QObject::disconnect(connection);
            waiting.resume();
        });
    }
    void await_resume() const noexcept { }
};
// Spelled out for compilers without deduction for aggregates (clang before 17, which clang-tidy runs on).
template <typename Object, typename Signal> EmittedNow(Object*, Signal) -> EmittedNow<Object, Signal>;

} // namespace

struct KeychainOutcome;

//! One keychain job as the calling thread waits for it: it lives on that thread, the job on the main thread.
class KeychainCall : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    //! From the job's thread: hands the outcome to the waiter, if it still waits.
    static void report(const std::shared_ptr<KeychainOutcome>& outcome, int error, const QString& text);
    //! Ends the wait without an outcome.
    void close();

    // Meaningful only when done is set and closed is not: a call ended by close() still holds
    // NoError here.
    int error = QKeychain::NoError;
    QString text;
    bool done = false;
    bool closed = false;

Q_SIGNALS:
    void finished();
};

//! The credential one acquisition arrives at, for the calls that waited for it.
class CredentialShare : public QObject
{
    Q_OBJECT
public:
    // Empty while the acquisition runs. It is set before ready() is emitted, so a late caller can
    // tell that there is nothing left to wait for.
    std::optional<CloudResult<QString>> result;

Q_SIGNALS:
    void ready();
};

namespace {

// get<std::string>() throws on any other JSON type, so callers test is_string() first.
QString fromJson(const json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

// Gives UTF-8, which the JSON library needs to write a string out.
std::string toStd(const QString& text)
{
    return text.toStdString();
}

} // namespace

namespace {

// The names the service uses on the wire. A name not listed here ends as couldNotDetermine in
// accountStatus().
constexpr std::pair<CloudAccountStatus, const char*> statusNames[] = {
    { CloudAccountStatus::couldNotDetermine, "couldNotDetermine" },
    { CloudAccountStatus::available, "available" },
    { CloudAccountStatus::restricted, "restricted" },
    { CloudAccountStatus::noAccount, "noAccount" },
    { CloudAccountStatus::temporarilyUnavailable, "temporarilyUnavailable" },
};

CloudError networkError(const QString& what)
{
    return { CloudError::Kind::networkFailure, what };
}

const QString credentialUnusable = QStringLiteral("The gallery credential stored in the system keychain is not valid, "
                                                  "so this device cannot use its gallery account.");
const QString keychainMissing
    = QStringLiteral("The system keychain is not available, so this device cannot use its gallery account.");
const QString renewalRefused = QStringLiteral("The gallery service no longer knows this device and refused its new "
                                              "registration too, so this device cannot use its gallery account.");

} // namespace

// Touches neither the network nor the keychain; both wait for the first call that needs them.
RemoteCloudDatabase::RemoteCloudDatabase(const QUrl& endpoint, const QString& keychainService)
    : m_endpoint(endpoint)
    , m_keychainService(keychainService)
{ }

RemoteCloudDatabase::~RemoteCloudDatabase()
{
    // Runs while the members still exist, which the resumed calls rely on. After an explicit
    // close() it does nothing more.
    close();
}

void RemoteCloudDatabase::close()
{
    if (m_closed)
        return;
    // Set before anything is aborted: the resumed calls look at it at once, and would otherwise
    // report an ordinary network failure or start another request.
    m_closed = true;
    // Each waiting call resumes right here, while everything it uses still exists, and ends with closedError().
    if (m_network) {
        // The manager is the parent of its replies, so its direct children are the requests still
        // open.
        for (QNetworkReply* reply : m_network->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly))
            reply->abort();
    }
    for (KeychainCall* call : m_keychainCalls->findChildren<KeychainCall*>(Qt::FindDirectChildrenOnly))
        call->close();
}

CloudError RemoteCloudDatabase::closedError()
{
    return { CloudError::Kind::networkFailure, QStringLiteral("The gallery connection was closed.") };
}

bool RemoteCloudDatabase::isBearerToken(const QString& text)
{
    // The b64token form: letters, digits and "-._~+/", then any "=" padding; never CR, LF or a space.
    if (text.isEmpty() || text.size() > maxCredentialLength)
        return false;
    // One index serves both loops: the first stops at the first character outside the plain set,
    // the second demands that only "=" follows. "ab==" stops at 2 and passes; "a=b" stops at 1 and
    // fails on the "b".
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        // Compared by code ranges, not by isLetter(), so letters outside ASCII fail. That keeps
        // the later toLatin1() free of loss.
        const char16_t c = text[i].unicode();
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
            || c == u'.' || c == u'_' || c == u'~' || c == u'+' || c == u'/';
        if (!plain)
            break;
    }
    // Padding alone, such as "==", is no token.
    if (i == 0)
        return false;
    for (; i < text.size(); ++i) {
        if (text[i] != u'=')
            return false;
    }
    return true;
}

namespace {

// Whether no array or object of the JSON text lies deeper than `limit`; brackets inside strings do not count.
bool nestingWithin(QByteArrayView text, int limit)
{
    // With a limit of 2, "[[1]]" reaches 2 and passes, while "[[[" fails at its third bracket. The
    // text {"a":"[["} counts only 1, as the brackets sit in a string.
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the character after a backslash, so an escaped quote does not end the string
            // and brackets after it stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            // Pairs are not matched here: "[}" goes back to 0, and rejecting such text is left to
            // the parser.
            --depth;
        }
    }
    return true;
}

} // namespace

QCoro::Task<CloudResult<RemoteCloudDatabase::Reply>> RemoteCloudDatabase::request(
    QString path, std::optional<json> body, bool authorized)
{
    // Without authorization no credential is looked up, so these requests work on a device whose
    // keychain is unusable.
    if (!authorized)
        co_return co_await send(std::move(path), std::move(body), std::nullopt);
    // This copy records which credential the request was sent with; renewCredential() compares it
    // with the current one to see whether another call has already replaced it.
    CloudResult<QString> secret = co_await credential();
    if (!secret)
        co_return secret.error();
    // Path and body are copied here and moved only in the retry, which needs them again.
    CloudResult<Reply> reply = co_await send(path, body, *secret);
    if (!refusesCredential(reply))
        co_return reply;
    // The service forgot this device (its database was replaced): register again, once, and retry.
    CloudResult<QString> renewed = co_await renewCredential(*secret);
    if (!renewed)
        co_return renewed.error();
    reply = co_await send(std::move(path), std::move(body), *renewed);
    // A second refusal sets the flag that stops further registrations. The credential itself stays
    // in memory, so later calls still try it and succeed if the service accepts it by then.
    if (refusesCredential(reply)) {
        m_renewalRefused = true;
        co_return CloudError { CloudError::Kind::notAuthenticated, renewalRefused };
    }
    co_return reply;
}

QCoro::Task<CloudResult<RemoteCloudDatabase::Reply>> RemoteCloudDatabase::send(
    QString path, std::optional<json> body, std::optional<QString> secret)
{
    // Covers calls made after close() as well as steps of a call that was resumed by it.
    if (m_closed)
        co_return closedError();
    QUrl url = m_endpoint;
    // Drops one trailing slash before joining: an endpoint path of "/api/" and "/v1/devices" give
    // "/api/v1/devices". An endpoint without a path gives "/v1/devices".
    url.setPath(url.path().chopped(url.path().endsWith(u'/') ? 1 : 0) + path);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (secret)
        request.setRawHeader("Authorization", "Bearer " + secret->toLatin1());
    // Made on first use, so it lives on the thread that uses this database (the gallery store's executor).
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    BoundedFetch::Policy policy;
    policy.maxBytes = maxAnswerBytes;
    policy.deadline = std::chrono::milliseconds(m_timeoutMs);
    // A redirect would carry the credential to wherever it points, and past the loopback-only rule for plain http.
    policy.followRedirects = false;
    std::optional<QByteArray> payload;
    if (body)
        payload = QByteArray::fromStdString(body->dump());
    // The task is a local, never a temporary inside the co_await: GCC 12 mishandles temporaries there.
    auto fetching = BoundedFetch::fetch(*m_network, request, std::move(policy), std::move(payload));
    // The outcome is judged before the status, so an answer cut off for its size or time is not
    // parsed, whatever status came with it.
    const BoundedFetch::Answer answer = co_await fetching;
    if (m_closed)
        co_return closedError();

    if (answer.outcome == BoundedFetch::Outcome::tooLarge)
        co_return networkError(QStringLiteral("The gallery service sent an answer larger than %1 MiB.")
                                   .arg(maxAnswerBytes / (1024 * 1024)));
    const int status = answer.status;
    if (answer.timedOut())
        co_return networkError(QStringLiteral("The gallery service did not answer in time."));
    // Zero means that no HTTP status arrived at all, so the transport's own error text is the best
    // explanation.
    if (status == 0)
        co_return networkError(QStringLiteral("Could not reach the gallery service: %1").arg(answer.errorString));
    if (status >= 300 && status < 400)
        co_return CloudError {
            CloudError::Kind::other,
            QStringLiteral("The gallery service answered with a redirect (HTTP %1), which is not followed.").arg(status)
        };
    // Text nested too deeply is marked as discarded, the same value the parser gives for malformed
    // JSON when its exceptions are off. Both cases then share the checks below.
    Reply out;
    out.status = status;
    if (nestingWithin(answer.body, maxAnswerDepth))
        out.body = json::parse(answer.body.cbegin(), answer.body.cend(), nullptr, false);
    else
        out.body = json(json::value_t::discarded);
    // The service's own error text replaces the general message, and its reason replaces the kind,
    // but a reason without an error text is ignored. A 503 with no JSON body stays
    // serviceUnavailable.
    if (status >= 400) {
        QString message = QStringLiteral("The gallery service refused the request (HTTP %1).").arg(status);
        CloudError::Kind kind = status == 503 ? CloudError::Kind::serviceUnavailable : CloudError::Kind::other;
        if (out.body.is_object() && out.body.contains("error") && out.body["error"].is_string()) {
            message = fromJson(out.body["error"]);
            if (out.body.contains("reason") && out.body["reason"].is_string())
                kind = CloudWire::kindFromName(fromJson(out.body["reason"]));
        }
        co_return CloudError { kind, message };
    }
    // A successful Reply therefore holds a JSON object, and callers can use contains() without
    // testing the type. They still need it before [], which has no defined result for a missing
    // key of a const object.
    if (out.body.is_discarded() || !out.body.is_object())
        co_return networkError(QStringLiteral("The gallery service sent an unreadable answer."));
    co_return out;
}

// QtKeychain keeps one job queue for the process; its jobs run on the main thread only. The waiting task stays on its
// own thread: the job reports back through `outcome`, whose lock makes sure a report is only ever posted to a live
// waiter.
struct KeychainOutcome
{
    // Guards waiter. The struct is shared by the job's handler and the waiting task, so it
    // outlives whichever ends first.
    QMutex mutex;
    KeychainCall* waiter = nullptr;
};

// Holding the lock while posting keeps the waiter alive until the event is queued. If the waiter
// is destroyed before the event runs, Qt discards the event.
void KeychainCall::report(const std::shared_ptr<KeychainOutcome>& outcome, int error, const QString& text)
{
    QMutexLocker lock(&outcome->mutex);
    if (KeychainCall* waiter = outcome->waiter) {
        QMetaObject::invokeMethod(
            waiter,
            [waiter, error, text] {
                // Runs on the waiter's own thread, as close() does, so these fields need no lock.
                waiter->error = error;
                waiter->text = text;
                waiter->done = true;
                // Comes last, because the waiting task resumes inside the emission and may destroy
                // the waiter before it returns.
                Q_EMIT waiter->finished();
            },
            Qt::QueuedConnection);
    }
}

void KeychainCall::close()
{
    if (done)
        return;
    // Both flags are set before the signal, since the waiting task reads them during the emission.
    // Without closed, an interrupted read would pass for a successful one with an empty text.
    closed = done = true;
    Q_EMIT finished();
}

QCoro::Task<std::unique_ptr<KeychainCall>> RemoteCloudDatabase::runKeychainJob(bool write, QString secret)
{
    // The returned pointer owns the call; the parent only lets close() find it. Destroying the
    // call removes it from the parent's children.
    auto call = std::make_unique<KeychainCall>(m_keychainCalls.get());
    auto outcome = std::make_shared<KeychainOutcome>();
    outcome->waiter = call.get();
    // Copied for the main thread, where the job may start after this database is gone; the lambda
    // must not use its members.
    const QString service = m_keychainService;
    // The endpoint is the entry's key, so each service address has a credential of its own.
    const QString key = m_endpoint.toString();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [outcome, service, key, write, secret] {
        QKeychain::Job* job = write ? static_cast<QKeychain::Job*>(new QKeychain::WritePasswordJob(service))
                                    : static_cast<QKeychain::Job*>(new QKeychain::ReadPasswordJob(service));
        job->setAutoDelete(true);
        // Where no keychain is available the job fails instead of storing the secret in plain
        // settings.
        job->setInsecureFallback(false);
        job->setKey(key);
        if (write)
            static_cast<QKeychain::WritePasswordJob*>(job)->setTextData(secret);
        QObject::connect(job, &QKeychain::Job::finished, job, [outcome, job, write] {
            KeychainCall::report(
                outcome, job->error(), write ? QString() : static_cast<QKeychain::ReadPasswordJob*>(job)->textData());
        });
        job->start();
    });
    if (!call->done)
        co_await EmittedNow { call.get(), &KeychainCall::finished };
    {
        // Withdraws the waiter under the lock before the call is handed on, so a late report finds
        // null and posts nothing.
        QMutexLocker lock(&outcome->mutex);
        outcome->waiter = nullptr;
    }
    co_return call;
}

QCoro::Task<CloudResult<std::optional<QString>>> RemoteCloudDatabase::readKeychain()
{
    const std::unique_ptr<KeychainCall> call = co_await runKeychainJob(false, {});
    // Tested before error, which still says NoError for a closed call.
    if (call->closed)
        co_return closedError();
    if (call->error == QKeychain::NoError)
        co_return std::optional<QString>(call->text);
    // A missing entry is a normal result and leads to registration. Other failures are errors, so
    // a keychain that cannot be read does not make the device register again.
    if (call->error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    co_return CloudError { CloudError::Kind::notAuthenticated, keychainMissing };
}

QCoro::Task<CloudResult<Done>> RemoteCloudDatabase::writeKeychain(QString secret)
{
    const std::unique_ptr<KeychainCall> call = co_await runKeychainJob(true, std::move(secret));
    if (call->closed)
        co_return closedError();
    if (call->error != QKeychain::NoError)
        co_return CloudError { CloudError::Kind::notAuthenticated, keychainMissing };
    co_return Done {};
}

QCoro::Task<CloudResult<QString>> RemoteCloudDatabase::credential()
{
    // Once acquired, the credential is served from memory and the keychain is not asked again.
    if (!m_credential.isEmpty())
        co_return m_credential;
    co_return co_await shareAcquisition(false);
}

QCoro::Task<CloudResult<QString>> RemoteCloudDatabase::renewCredential(QString refused)
{
    // Suppose two requests went out with A and both were refused. The first renews it to B; the
    // second then arrives with A, finds B in place and takes it without registering.
    if (!m_credential.isEmpty() && m_credential != refused)
        co_return m_credential;
    if (m_renewalRefused)
        co_return CloudError { CloudError::Kind::notAuthenticated, renewalRefused };
    // Cleared before the wait, so calls starting meanwhile join the acquisition instead of sending
    // the refused value again.
    if (m_credential == refused)
        m_credential.clear();
    co_return co_await shareAcquisition(true);
}

QCoro::Task<CloudResult<QString>> RemoteCloudDatabase::shareAcquisition(bool registerAnew)
{
    // Calls at launch come in pairs (the status check and the gallery's): without this each would register.
    if (std::shared_ptr<CredentialShare> running = m_acquiring) {
        // The local pointer keeps the share alive after m_acquiring is reset. A joining call takes
        // this result whatever its own registerAnew says.
        if (!running->result)
            co_await EmittedNow { running.get(), &CredentialShare::ready };
        co_return running->result.value_or(closedError());
    }
    auto share = std::make_shared<CredentialShare>();
    // Published before the first wait, so that a call running in between finds it.
    m_acquiring = share;
    share->result = co_await acquire(registerAnew);
    // Reset before the waiters resume: one that needs another acquisition must start a new one,
    // not join this finished one. A failure is not kept either, so the next call tries again.
    m_acquiring.reset();
    Q_EMIT share->ready();
    co_return *share->result;
}

// Registers through send(), not request(), which would ask for a credential and so wait for this
// very acquisition. With registerAnew the keychain is not read, as it may still hold the refused
// value.
QCoro::Task<CloudResult<QString>> RemoteCloudDatabase::acquire(bool registerAnew)
{
    if (!registerAnew) {
        CloudResult<std::optional<QString>> stored = co_await readKeychain();
        if (!stored)
            co_return stored.error();
        // An empty entry counts as none and leads to registration.
        if (const std::optional<QString>& secret = *stored; secret && !secret->isEmpty()) {
            // A value that cannot be a bearer token would write whatever it holds into the request's headers.
            if (!isBearerToken(*secret))
                co_return CloudError { CloudError::Kind::notAuthenticated, credentialUnusable };
            m_credential = *secret;
            co_return m_credential;
        }
        if (m_closed)
            co_return closedError();
    }

    // First use on this device, or the service forgot it: register, and keep the credential only once the
    // keychain holds it.
    CloudResult<Reply> reply = co_await send(QStringLiteral("/v1/devices"), json::object(), std::nullopt);
    if (!reply)
        co_return reply.error();
    const json& body = reply->body;
    if (!body.contains("credential") || !body["credential"].is_string())
        co_return networkError(QStringLiteral("The gallery service sent an unreadable answer."));
    const QString secret = fromJson(body["credential"]);
    // Checked before it is stored, so a malformed value from the service reaches neither the
    // keychain nor a header.
    if (!isBearerToken(secret))
        co_return networkError(QStringLiteral("The gallery service sent an unreadable answer."));
    // On failure m_credential stays empty and the new credential is dropped, so the next call
    // starts over from the keychain.
    if (CloudResult<Done> written = co_await writeKeychain(secret); !written)
        co_return written.error();
    m_credential = secret;
    co_return m_credential;
}

bool RemoteCloudDatabase::refusesCredential(const CloudResult<Reply>& reply)
{
    // send() gives this kind only when the service names it as the reason; a lost connection or a
    // closed database does not count as a refusal.
    if (!reply)
        return reply.error().kind == CloudError::Kind::notAuthenticated;
    // The status is asked with the credential, so "no account" means the service does not know it.
    const json& body = reply->body;
    return body.contains("status") && body["status"] == "noAccount";
}

QCoro::Task<CloudResult<CloudAccountStatus>> RemoteCloudDatabase::accountStatus()
{
    // Without a usable keychain the reason is passed on, so the user learns it is the keychain.
    CloudResult<Reply> reply = co_await request(QStringLiteral("/v1/account/status"), std::nullopt, true);
    if (!reply)
        co_return reply.error();
    const json& body = reply->body;
    if (body.contains("status") && body["status"].is_string()) {
        const QString name = fromJson(body["status"]);
        // noAccount is not met here: request() has already answered it with a renewal or an error.
        for (const auto& [status, text] : statusNames) {
            if (name == QLatin1String(text))
                co_return status;
        }
    }
    // A missing, non-text or unknown status is reported as undetermined, not as an error.
    co_return CloudAccountStatus::couldNotDetermine;
}

QCoro::Task<CloudResult<QString>> RemoteCloudDatabase::currentUserRecordName()
{
    CloudResult<Reply> reply = co_await request(QStringLiteral("/v1/account/user"), std::nullopt, true);
    if (!reply)
        co_return reply.error();
    const json& body = reply->body;
    if (!body.contains("userRecordName") || !body["userRecordName"].is_string())
        co_return networkError(QStringLiteral("The gallery service sent an unreadable answer."));
    co_return fromJson(body["userRecordName"]);
}

namespace {

// Runs before anything is sent and reports the first problem found.
std::optional<CloudError> checkRecord(const CloudRecord& record)
{
    if (!CloudDatabase::isValidRecordName(record.recordName()))
        return CloudError { CloudError::Kind::invalidArguments, QStringLiteral("The record name is not valid.") };
    for (auto it = record.fields().cbegin(); it != record.fields().cend(); ++it) {
        // The key is cut to 64 characters in the message because it failed the check and may be of
        // any length; the messages below quote keys that passed.
        if (!CloudDatabase::isValidFieldKey(it.key()))
            return CloudError { CloudError::Kind::invalidArguments,
                QStringLiteral("'%1' is not a valid field name.").arg(it.key().left(64)) };
        // JSON has no form for NaN or infinity; the library would write null in their place.
        if (const double* d = std::get_if<double>(&it.value()); d && !std::isfinite(*d))
            return CloudError { CloudError::Kind::invalidArguments,
                QStringLiteral("Field '%1' is not a finite number.").arg(it.key()) };
        if (const QDateTime* t = std::get_if<QDateTime>(&it.value()); t && !t->isValid())
            return CloudError { CloudError::Kind::invalidArguments,
                QStringLiteral("Field '%1' is not a valid date.").arg(it.key()) };
    }
    return std::nullopt;
}

CloudResult<CloudRecord> recordFrom(const json& body)
{
    // A missing record and one that cannot be decoded give the same error.
    if (body.contains("record")) {
        if (CloudResult<CloudRecord> record = CloudWire::decodeRecord(body["record"]))
            return record;
    }
    return networkError(QStringLiteral("The gallery service sent an unreadable record."));
}

} // namespace

QCoro::Task<CloudResult<CloudRecord>> RemoteCloudDatabase::save(CloudRecord record)
{
    // Comes before request(), so an invalid record does not make the device read its keychain or
    // register.
    if (std::optional<CloudError> invalid = checkRecord(record))
        co_return *invalid;
    json body = json::object();
    body["record"] = CloudWire::encodeRecord(record);
    CloudResult<Reply> reply = co_await request(QStringLiteral("/v1/records/save"), std::move(body), true);
    if (!reply)
        co_return reply.error();
    // The caller gets the record as the service returned it, not the one passed in.
    co_return recordFrom(reply->body);
}

QCoro::Task<CloudResult<CloudRecord>> RemoteCloudDatabase::fetch(QString recordName)
{
    if (!isValidRecordName(recordName))
        co_return CloudError { CloudError::Kind::invalidArguments, QStringLiteral("The record name is not valid.") };
    json body = json::object();
    body["recordName"] = toStd(recordName);
    // Reading needs no credential, unlike saving.
    CloudResult<Reply> reply = co_await request(QStringLiteral("/v1/records/fetch"), std::move(body), false);
    if (!reply)
        co_return reply.error();
    co_return recordFrom(reply->body);
}

QCoro::Task<CloudResult<QList<CloudRecordResult>>> RemoteCloudDatabase::query(CloudQuery query)
{
    if (query.predicate && !isValidFieldKey(query.predicate->field))
        co_return CloudError { CloudError::Kind::invalidArguments, QStringLiteral("The query field is not valid.") };
    for (const CloudSortDescriptor& d : query.sort) {
        if (!isValidFieldKey(d.key))
            co_return CloudError { CloudError::Kind::invalidArguments, QStringLiteral("The sort key is not valid.") };
    }
    CloudResult<Reply> reply
        = co_await request(QStringLiteral("/v1/records/query"), CloudWire::encodeQuery(query), false);
    if (!reply)
        co_return reply.error();
    const json& body = reply->body;
    if (!body.contains("records") || !body["records"].is_array())
        co_return networkError(QStringLiteral("The gallery service sent an unreadable answer."));
    // An unreadable record becomes an error in its own place, so the rest of the list survives in
    // order. Such errors count towards the limit: with a limit of 2, one good, one unreadable and
    // one good item give a record and an error, and the third is dropped.
    QList<CloudRecordResult> results;
    for (const json& item : body["records"]) {
        // Records past the limit asked for are the server's mistake; each one would cost the caller work.
        if (results.size() >= query.resultLimit)
            break;
        if (CloudResult<CloudRecord> record = CloudWire::decodeRecord(item))
            results.append(std::move(record));
        else
            results.append(networkError(QStringLiteral("The gallery service sent an unreadable record.")));
    }
    co_return results;
}

#include "remoteclouddatabase.moc"
