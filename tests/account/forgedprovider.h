/*
 * Plays the server side of a sign-in within the test's own process, steered by public fields that
 * the test sets beforehand and reads afterwards. start must come first, since issuer and the
 * addresses in the discovery document contain the port it obtains. handleRequest picks the answer
 * by path; a token request is recorded, then either held open, given a prepared answer, refused,
 * or answered with a signed token. The checks compare it with `authorization`, which nothing here
 * fills in: the test puts there the query of the authorization address that the client opened.
 */
#pragma once

#include "testsigningkey.h"

#include <QAbstractHttpServer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <vector>

//! An OpenID Connect provider on 127.0.0.1 that the test can make misbehave: it answers discovery, the token
//! endpoint (checking the code, the PKCE verifier and the redirect) and the key set, and signs ID tokens with
//! whatever key and claims the test asks for.
class ForgedProvider : public QAbstractHttpServer
{
public:
    static constexpr const char* clientId = "tavio-test";
    // Contains +, / and =, so the exchange succeeds only if the client carries the code through
    // its encoding unchanged.
    static constexpr const char* code = "Spl+xAuth/Code=";

    //! Signs with `key` and publishes it; the key must outlive the provider.
    explicit ForgedProvider(const TestSigningKey& key)
        : signer(&key)
        , published { &key }
    { }

    // Port 0 lets the system choose a free port; listen returns 0 on failure, which makes this
    // false.
    bool start() { return (m_port = listen(QHostAddress::LocalHost, 0)) != 0; }
    [[nodiscard]] QString issuer() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    // What the provider does; the test changes these before a sign-in.
    const TestSigningKey* signer = nullptr;
    // Separate from `signer`, so a test can sign with a key that is not published, or publish
    // several.
    std::vector<const TestSigningKey*> published;
    std::function<void(nlohmann::json& claims)> editClaims;
    nlohmann::json tokenHeader = nlohmann::json::object();
    // Sent as it is, with status 200, so it may also be malformed JSON.
    std::optional<QByteArray> discoveryBody;
    // Status and body of a prepared answer; the grant checks are skipped, but the request is still
    // counted and recorded.
    std::optional<std::pair<int, QByteArray>> tokenAnswer;
    bool withIdToken = true;
    bool hangToken = false;

    // What it was asked.
    QUrlQuery authorization;
    QUrlQuery tokenRequest;
    int tokenRequests = 0;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        const QString path = request.url().path();
        if (path == QStringLiteral("/.well-known/openid-configuration")) {
            // The authorization address already has a query, so a client must add its parameters
            // with & and not with a second question mark.
            const nlohmann::json document { { "issuer", issuer().toStdString() },
                { "authorization_endpoint", (issuer() + QStringLiteral("/authorize?prompt=login")).toStdString() },
                { "token_endpoint", (issuer() + QStringLiteral("/token")).toStdString() },
                { "jwks_uri", (issuer() + QStringLiteral("/jwks")).toStdString() },
                { "code_challenge_methods_supported", { "S256" } } };
            reply(request, socket, 200, discoveryBody.value_or(QByteArray::fromStdString(document.dump())));
        } else if (path == QStringLiteral("/jwks")) {
            nlohmann::json keys = nlohmann::json::array();
            // Read afresh on each request, so a change to `published` shows in the next fetch of
            // the key set.
            for (const TestSigningKey* key : published)
                keys.push_back(key->jwk());
            reply(request, socket, 200, QByteArray::fromStdString(nlohmann::json { { "keys", keys } }.dump()));
        } else if (path == QStringLiteral("/token") && request.method() == QHttpServerRequest::Method::Post) {
            ++tokenRequests;
            tokenRequest = QUrlQuery(QString::fromLatin1(request.body()));
            if (hangToken) {
                // Keeping the responder leaves the request open without an answer for as long as
                // the provider lives.
                m_hanging.push_back(std::make_unique<QHttpServerResponder>(makeResponder(request, socket)));
                return true;
            }
            if (tokenAnswer) {
                reply(request, socket, tokenAnswer->first, tokenAnswer->second);
                return true;
            }
            const auto item = [this](const char* key) {
                return tokenRequest.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
            };
            // PKCE's S256 form: the SHA-256 of the verifier in URL-safe base64 without padding, 43
            // characters for 32 bytes.
            const QByteArray challenge
                = QCryptographicHash::hash(item("code_verifier").toLatin1(), QCryptographicHash::Sha256)
                      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            const auto asked = [this](const char* key) {
                return authorization.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
            };
            // If `authorization` was left empty, the challenge cannot match and the answer is
            // invalid_grant.
            if (item("grant_type") != QStringLiteral("authorization_code") || item("code") != QLatin1String(code)
                || item("client_id") != QLatin1String(clientId) || item("redirect_uri") != asked("redirect_uri")
                || QString::fromLatin1(challenge) != asked("code_challenge")) {
                reply(request, socket, 400,
                    R"({"error":"invalid_grant","error_description":"grant request is invalid"})");
                return true;
            }
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            nlohmann::json claims { { "iss", issuer().toStdString() }, { "sub", "248289761001" }, { "aud", clientId },
                { "exp", now + 600 }, { "iat", now }, { "nonce", asked("nonce").toStdString() },
                { "email", "ada@example.org" }, { "given_name", "Ada" }, { "family_name", "Lovelace" } };
            // Runs on the complete claims just before signing, so a test can change, add or erase
            // any of them, such as the ten-minute expiry.
            if (editClaims)
                editClaims(claims);
            nlohmann::json answer { { "access_token", "not-kept" }, { "token_type", "Bearer" },
                { "refresh_token", "not-kept" } };
            if (withIdToken)
                answer["id_token"] = signer->sign(claims, tokenHeader).toStdString();
            reply(request, socket, 200, QByteArray::fromStdString(answer.dump()));
        } else {
            reply(request, socket, 404, R"({"error":"not_found"})");
        }
        // True tells the server that the request was dealt with; unknown paths have had their 404
        // above.
        return true;
    }

    // The base class requires this override and calls it when handleRequest returns false.
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        reply(request, socket, 404, R"({"error":"not_found"})");
    }

private:
    void reply(const QHttpServerRequest& request, QTcpSocket* socket, int status, const QByteArray& body)
    {
        makeResponder(request, socket)
            .write(body, "application/json", static_cast<QHttpServerResponder::StatusCode>(status));
    }

    quint16 m_port = 0;
    std::vector<std::unique_ptr<QHttpServerResponder>> m_hanging;
};
