#pragma once

#include "signinprovider.h"
#include "signinsettings.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class LoopbackRedirect;
class QNetworkReply;
class QNetworkRequest;
class QUrlQuery;

//! Sign-in with OpenID Connect as a native app does it: the authorization code flow with PKCE (S256) in the
//! user's browser, back through a loopback redirect, the code exchanged at the token endpoint and the ID
//! token checked against the provider's published keys. No token is kept once the credential is read.
class OidcSignInProvider : public SignInProvider
{
public:
    using BrowserOpener = std::function<bool(const QUrl&)>;

    static constexpr std::chrono::minutes defaultBrowserWait { 5 };
    static constexpr std::chrono::seconds defaultRequestTimeout { 30 };
    //! Largest answer read from the provider.
    static constexpr qsizetype maxResponseBytes = 1024 * 1024;

    explicit OidcSignInProvider(SignInSettings settings);
    ~OidcSignInProvider() override;

    //! The configured provider name, or the default when it is blank.
    [[nodiscard]] QString serviceName() const override;
    [[nodiscard]] QCoro::Task<SignInResult> signIn() override;
    //! Issuer and client id are set.
    [[nodiscard]] bool isAvailable() const override { return m_settings.isConfigured(); }
    //! Closes the loopback listener, or stops the request to the provider, and ends the sign-in as cancelled.
    void cancel() override;

    [[nodiscard]] const SignInSettings& settings() const { return m_settings; }
    //! How the authorization page is shown; QDesktopServices::openUrl unless replaced.
    void setBrowserOpener(BrowserOpener opener) { m_openBrowser = std::move(opener); }
    //! How long the browser may take before the sign-in counts as abandoned.
    void setBrowserWait(std::chrono::milliseconds wait) { m_browserWait = wait; }
    //! How long one request to the provider may stall.
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }
    //! Where "now" comes from for the token's times, in Unix seconds.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

private:
    struct Endpoints
    {
        QString issuer; //!< as the provider writes it, which its tokens carry
        QUrl authorization;
        QUrl token;
        QUrl jwks;
    };
    struct Fetched
    {
        int status = 0;
        QByteArray body;
        QString error; //!< transport failure, empty when an HTTP answer arrived
    };

    QCoro::Task<SignInResult> run();
    QCoro::Task<SignInResult> exchange(const Endpoints& endpoints, const QUrlQuery& answer, const QString& redirectUri,
        const QByteArray& verifier, const QByteArray& nonce);
    QCoro::Task<Result<Endpoints, SignInError>> discover();
    QCoro::Task<Fetched> fetch(QNetworkRequest request, std::optional<QByteArray> postBody);

    SignInSettings m_settings;
    QNetworkAccessManager m_network;
    BrowserOpener m_openBrowser;
    std::chrono::milliseconds m_browserWait = defaultBrowserWait;
    std::chrono::milliseconds m_requestTimeout = defaultRequestTimeout;
    std::function<qint64()> m_clock;
    bool m_running = false;
    bool m_canceled = false;
    LoopbackRedirect* m_redirect = nullptr; //!< while the browser is out
};
