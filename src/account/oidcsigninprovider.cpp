/*
 * Signs a person in through an OpenID Connect provider, using the authorization code flow with
 * PKCE and a browser. signIn() refuses overlapping calls and hands over to run(), which discovers
 * the endpoints, opens the browser, awaits its return on a loopback redirect and passes the answer
 * to exchange(). That swaps the code for an ID token, has it verified and builds the credential.
 * cancel() works from outside: it sets a shared flag and wakes what is being awaited, and the
 * coroutines turn the flag into a canceled result when they resume.
 */
#include "oidcsigninprovider.h"

#include "boundedfetch.h"

#include "idtoken.h"
#include "loopbackredirect.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDesktopServices>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QUrlQuery>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>

#include <openssl/rand.h>

#include <memory>

using nlohmann::json;

namespace {

// A sign-in dropped mid-request must not hear from its reply again: the handlers point into its frame.
QString stringOf(const json& o, const char* key)
{
    // A missing key, a value of another type and an empty string all come back as an empty
    // QString, so callers need a single isEmpty() check.
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string())
        return {};
    const std::string& s = it->get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::optional<json> parseObject(const QByteArray& bytes)
{
    // With exceptions turned off, malformed input yields a discarded value, which is reported like
    // a non-object: as nullopt.
    json value = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

//! 32 bytes from the system's cryptographic generator, as base64url: PKCE verifier, state and nonce alike.
std::optional<QByteArray> randomToken()
{
    // 32 bytes make 43 base64url characters once the padding is dropped, which is exactly the
    // shortest verifier PKCE allows; fewer bytes would break that rule.
    QByteArray bytes(32, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size())) != 1)
        return std::nullopt;
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Everything the provider says is trusted only over TLS; plain HTTP is for a provider on this machine.
bool isAcceptableEndpoint(const QUrl& url)
{
    // Besides a valid URL with a host, this demands that there is no user name or password and no
    // fragment, whatever the scheme.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasFragment())
        return false;
    if (url.scheme() == QStringLiteral("https"))
        return true;
    return url.scheme() == QStringLiteral("http") && isLoopbackHost(url.host());
}

QString withoutTrailingSlash(QString text)
{
    // Removes every trailing slash, not just one. It lets the configured and published issuer
    // differ in that respect when they are compared.
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

SignInError failed(const QString& description)
{
    return SignInError { SignInError::Kind::failed, description };
}

SignInError notSetUp(const QString& message)
{
    return SignInError { SignInError::Kind::notSetUp, message };
}

QString discoveryProblem(const QString& reason)
{
    return QStringLiteral("The account provider cannot be used for sign-in: %1.").arg(reason);
}

// An OAuth error code from the provider, sorted into the three kinds of answer.
SignInError providerError(const QString& code, const QString& description)
{
    // Declining in the browser counts as a cancellation, so the session shows no message for it.
    if (code == QStringLiteral("access_denied"))
        return SignInError { SignInError::Kind::canceled, {} };
    if (code == QStringLiteral("invalid_client") || code == QStringLiteral("unauthorized_client"))
        return notSetUp(QStringLiteral(
            "The account provider does not accept this installation of Tavio, so sign-in is not available."));
    // The provider's own words are shown as text only, and kept short.
    const QString said = (description.isEmpty() ? code : description).left(200);
    return failed(QStringLiteral("The account provider refused the sign-in: %1").arg(said));
}

// Values are percent-encoded; a '+' left as itself would reach the provider as a space.
QString formEncoded(const QUrlQuery& query)
{
    return query.query(QUrl::FullyEncoded).replace(u'+', QStringLiteral("%2B"));
}

QString transportMessage(const QString& error)
{
    return QStringLiteral("The account provider could not be reached: %1.").arg(error);
}

SignInError canceled()
{
    return SignInError { SignInError::Kind::canceled, {} };
}

// "5 minutes", "90 seconds": the limit as the message states it.
QString durationText(std::chrono::milliseconds wait)
{
    // Whole seconds are required for the wordings below: 1500 ms stays "1500 ms", 90000 ms is 90
    // seconds with a remainder of 30 and gives "90 seconds", and 300000 ms gives "5 minutes".
    if (wait % std::chrono::seconds(1) != std::chrono::milliseconds(0))
        return QStringLiteral("%1 ms").arg(wait.count());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    if (seconds % 60 == 0)
        return seconds == 60 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(seconds / 60);
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

} // namespace

OidcSignInProvider::OidcSignInProvider(SignInSettings settings)
    : m_settings(std::move(settings))
    , m_openBrowser([](const QUrl& url) { return QDesktopServices::openUrl(url); })
    , m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
    // Redirects are not followed by default, so a 3xx answer shows up as its own status and fails
    // the checks for 200 instead of leading to an address that was never checked.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Without a cookie jar, no cookies are kept or sent between requests.
    m_network.setCookieJar(nullptr);
}

OidcSignInProvider::~OidcSignInProvider() = default;

QString OidcSignInProvider::serviceName() const
{
    const QString name = m_settings.providerName.trimmed();
    return name.isEmpty() ? QString::fromLatin1(SignInSettings::defaultProviderName) : name;
}

QCoro::Task<SignInResult> OidcSignInProvider::signIn()
{
    if (m_running)
        co_return failed(QStringLiteral("A sign-in is already waiting for the browser."));
    m_running = true;
    m_canceled = false;
    // The flags are shared by all calls, which is why only one run may exist at a time. A cancel
    // that arrives late still wins here, even over a successful result.
    SignInResult result = co_await run();
    if (m_canceled)
        result = canceled();
    m_running = false;
    m_canceled = false;
    co_return result;
}

void OidcSignInProvider::cancel()
{
    if (!m_running || m_canceled)
        return;
    // Set before anything is woken: aborting a reply can finish it at once and resume the waiting
    // coroutine inside this call, and that coroutine reads the flag.
    m_canceled = true;
    if (m_redirect)
        m_redirect->cancel();
    // A request to the provider ends at once, with the canceled sign-in's outcome.
    for (QNetworkReply* reply : m_network.findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly))
        reply->abort();
}

QCoro::Task<OidcSignInProvider::Fetched> OidcSignInProvider::fetch(
    QNetworkRequest request, std::optional<QByteArray> postBody)
{
    request.setRawHeader("Accept", "application/json");
    // Answers are neither taken from a cache nor saved to one, so tokens are not left there and
    // the provider's description and keys are fetched fresh.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (postBody)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    BoundedFetch::Policy policy;
    policy.maxBytes = maxResponseBytes;
    policy.deadline = m_requestTimeout;
    // The task is a local, never a temporary inside the co_await: GCC 12 mishandles temporaries there.
    auto fetching = BoundedFetch::fetch(m_network, request, std::move(policy), std::move(postBody));
    const BoundedFetch::Answer answer = co_await fetching;

    Fetched fetched;
    if (answer.outcome == BoundedFetch::Outcome::tooLarge) {
        fetched.error = QStringLiteral("its answer is too large");
        co_return fetched;
    }
    fetched.status = answer.status;
    fetched.body = answer.body;
    // Status 0 is taken to mean that no HTTP answer came. Any real status, 404 included, leaves
    // `error` unset here, so callers must check the status themselves.
    if (fetched.status == 0)
        fetched.error = answer.timedOut() ? QStringLiteral("it did not answer in time") : answer.errorString;
    co_return fetched;
}

QCoro::Task<Result<OidcSignInProvider::Endpoints, SignInError>> OidcSignInProvider::discover()
{
    const QString issuer = withoutTrailingSlash(m_settings.issuer.trimmed());
    const QUrl address(issuer + QStringLiteral("/.well-known/openid-configuration"));
    // The general check below would refuse plain HTTP to a remote host as well; it is caught first
    // to give the more exact message.
    if (address.scheme() == QStringLiteral("http") && !address.host().isEmpty() && !isLoopbackHost(address.host()))
        co_return notSetUp(
            QStringLiteral("The account provider's address must use https, so sign-in is not available."));
    if (!isAcceptableEndpoint(address))
        co_return notSetUp(QStringLiteral(
            "The account provider's address is not a valid https address, so sign-in is not available."));
    const Fetched fetched = co_await fetch(QNetworkRequest(address), std::nullopt);
    if (!fetched.error.isEmpty())
        co_return failed(transportMessage(fetched.error));
    if (fetched.status != 200)
        co_return failed(transportMessage(QStringLiteral("it answered with HTTP %1").arg(fetched.status)));
    // From here on a problem is reported as notSetUp instead of failed: the provider did answer,
    // but with a description that cannot serve for sign-in.
    const auto document = parseObject(fetched.body);
    if (!document)
        co_return notSetUp(discoveryProblem(QStringLiteral("its description could not be read")));
    // The document must be the issuer's own, or a look-alike could name other endpoints.
    const QString named = stringOf(*document, "issuer");
    if (withoutTrailingSlash(named) != issuer)
        co_return notSetUp(discoveryProblem(QStringLiteral("its description names another provider")));
    // The issuer is kept exactly as published, trailing slash included, because the ID token check
    // and the member's user id both use it. A missing address becomes an empty QUrl, which the
    // next check refuses.
    Endpoints endpoints { named, QUrl(stringOf(*document, "authorization_endpoint")),
        QUrl(stringOf(*document, "token_endpoint")), QUrl(stringOf(*document, "jwks_uri")) };
    if (!isAcceptableEndpoint(endpoints.authorization) || !isAcceptableEndpoint(endpoints.token)
        || !isAcceptableEndpoint(endpoints.jwks))
        co_return notSetUp(discoveryProblem(QStringLiteral("its description lacks a usable address")));
    // Only a list that lacks S256 is a reason to refuse. A provider that leaves the key out, or
    // gives something other than an array, is tried anyway.
    if (const auto methods = document->find("code_challenge_methods_supported"); methods != document->end()
        && methods->is_array() && std::find(methods->begin(), methods->end(), json("S256")) == methods->end())
        co_return notSetUp(
            discoveryProblem(QStringLiteral("it does not offer the sign-in method Tavio uses (PKCE with S256)")));
    co_return endpoints;
}

QCoro::Task<SignInResult> OidcSignInProvider::run()
{
    // The empty description makes the session show its own capability message.
    if (!m_settings.isConfigured())
        co_return notSetUp({});
    auto discovered = co_await discover();
    // A canceled discovery usually comes back as a transport error, so the flag is looked at
    // before the result.
    if (m_canceled)
        co_return canceled();
    if (!discovered)
        co_return discovered.error();
    const Endpoints endpoints = *discovered;

    // Three independent values: the verifier is held back until the token request, the state goes
    // to the redirect listener, and the nonce must reappear in the ID token.
    const auto verifier = randomToken();
    const auto state = randomToken();
    const auto nonce = randomToken();
    if (!verifier || !state || !nonce)
        co_return failed(QStringLiteral("The system's random number generator is not available."));
    // The hash is taken over the 43-character text of the verifier, not over the 32 random bytes,
    // because that text is what the token request sends.
    const QByteArray challenge = QCryptographicHash::hash(*verifier, QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);

    LoopbackRedirect redirect(QString::fromLatin1(*state));
    // Declared after `redirect` and so destroyed before it: on every way out m_redirect is cleared
    // while the object still exists, and cancel() never sees a dangling pointer.
    const auto forget = qScopeGuard([this] { m_redirect = nullptr; });
    m_redirect = &redirect;
    if (!redirect.listen())
        co_return failed(QStringLiteral("Tavio could not open a local port for the browser to come back to."));
    // The same string goes into the authorization request and the token request; OAuth requires
    // the two to match.
    const QString redirectUri = redirect.redirectUri().toString();

    QUrl authorization = endpoints.authorization;
    // Starting from the endpoint's own URL keeps any query parameters it already carries.
    QUrlQuery query(authorization);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("client_id"), m_settings.clientId.trimmed());
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
    query.addQueryItem(QStringLiteral("scope"), QStringLiteral("openid profile email"));
    query.addQueryItem(QStringLiteral("state"), QString::fromLatin1(*state));
    query.addQueryItem(QStringLiteral("nonce"), QString::fromLatin1(*nonce));
    query.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    authorization.setQuery(formEncoded(query));
    if (!m_openBrowser(authorization))
        co_return failed(QStringLiteral("Tavio could not open the web browser for sign-in."));

    const auto answer = co_await redirect.wait(m_browserWait);
    // Checked before the missing answer, since a canceled wait would otherwise be reported as a
    // timeout.
    if (m_canceled || redirect.wasCanceled())
        co_return canceled();
    if (!answer)
        co_return failed(
            QStringLiteral("Sign-in timed out: the browser did not come back to Tavio within %1. Try again.")
                .arg(durationText(m_browserWait)));
    SignInResult result = co_await exchange(endpoints, *answer, redirectUri, *verifier, *nonce);
    if (m_canceled)
        result = canceled();
    // Told to the redirect only after the exchange, so it reflects the verified token and not
    // merely the browser's return. A result that succeeded without a credential counts as failed
    // here.
    redirect.finish(result && *result                                       ? LoopbackRedirect::Outcome::signedIn
            : !result && result.error().kind == SignInError::Kind::canceled ? LoopbackRedirect::Outcome::canceled
                                                                            : LoopbackRedirect::Outcome::failed);
    co_return result;
}

// The reference parameters live in run()'s frame, which stays suspended until this task ends.
// Starting it without awaiting it would leave them dangling after the first suspension.
QCoro::Task<SignInResult> OidcSignInProvider::exchange(const Endpoints& endpoints, const QUrlQuery& answer,
    const QString& redirectUri, const QByteArray& verifier, const QByteArray& nonce)
{
    const QString issuer = endpoints.issuer;
    const QString clientId = m_settings.clientId.trimmed();
    const auto item
        = [&answer](const char* key) { return answer.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded); };
    // A provider that names itself must be the one asked (mix-up defence).
    if (answer.hasQueryItem(QStringLiteral("iss")) && withoutTrailingSlash(item("iss")) != withoutTrailingSlash(issuer))
        co_return failed(QStringLiteral("The sign-in answer came from another account provider."));
    // Comes after the issuer check, so an error text from another provider is not shown as this
    // one's.
    if (answer.hasQueryItem(QStringLiteral("error")))
        co_return providerError(item("error"), item("error_description"));
    const QString code = item("code");
    if (code.isEmpty())
        co_return failed(QStringLiteral("The account provider's answer had no authorization code."));

    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.addQueryItem(QStringLiteral("code"), code);
    form.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
    form.addQueryItem(QStringLiteral("client_id"), clientId);
    form.addQueryItem(QStringLiteral("code_verifier"), QString::fromLatin1(verifier));
    const Fetched tokens = co_await fetch(QNetworkRequest(endpoints.token), formEncoded(form).toLatin1());
    if (!tokens.error.isEmpty())
        co_return failed(transportMessage(tokens.error));
    const auto tokenAnswer = parseObject(tokens.body);
    // The status is judged before the parse result: an error answer with a readable code gets the
    // specific message, and one without it still reports its HTTP status.
    if (tokens.status != 200) {
        if (tokenAnswer && !stringOf(*tokenAnswer, "error").isEmpty())
            co_return providerError(stringOf(*tokenAnswer, "error"), stringOf(*tokenAnswer, "error_description"));
        co_return failed(QStringLiteral("The account provider answered the sign-in with HTTP %1.").arg(tokens.status));
    }
    if (!tokenAnswer)
        co_return failed(QStringLiteral("The account provider's answer could not be read."));
    // Only the ID token matters; access and refresh tokens are dropped with the answer.
    const QString idToken = stringOf(*tokenAnswer, "id_token");
    // No error, but no credential either: the empty outcome makes the session say that the service
    // did not return one.
    if (idToken.isEmpty())
        co_return std::nullopt;

    const Fetched keys = co_await fetch(QNetworkRequest(endpoints.jwks), std::nullopt);
    if (!keys.error.isEmpty())
        co_return failed(transportMessage(keys.error));
    const auto jwks = parseObject(keys.body);
    if (keys.status != 200 || !jwks)
        co_return failed(QStringLiteral("The account provider's signing keys could not be read."));

    IdToken::Expectations expected;
    expected.issuer = endpoints.issuer;
    expected.clientId = clientId;
    expected.nonce = QString::fromLatin1(nonce);
    // Seconds since 1970, unlike the session's clock, which counts from 2001; the two must not be
    // exchanged.
    expected.now = m_clock();
    const QByteArray tokenBytes = idToken.toLatin1();
    const Result<json, SignInError> verified = IdToken::verify(tokenBytes, *jwks, expected);
    if (!verified)
        co_return verified.error();
    const json& claims = *verified;

    // Claims are read only after verification has succeeded. Without a subject there is nothing to
    // identify the member by, so the outcome is empty.
    const QString subject = stringOf(claims, "sub");
    if (subject.isEmpty())
        co_return std::nullopt;
    SignInCredential credential;
    // Qualified by the issuer (which has no fragment), so two providers' subjects never meet.
    credential.user = issuer + u'#' + subject;
    // A blank e-mail stays unset rather than empty, which lets the session fall back to the
    // address it already has for this member.
    if (const QString email = stringOf(claims, "email").trimmed(); !email.isEmpty())
        credential.email = email;
    credential.name.givenName = stringOf(claims, "given_name");
    credential.name.familyName = stringOf(claims, "family_name");
    credential.name.name = stringOf(claims, "name");
    co_return SignInOutcome(std::move(credential));
}
