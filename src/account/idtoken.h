#pragma once

#include "result.h"
#include "signinprovider.h"

#include <QByteArrayView>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

//! Checking an OpenID Connect ID token: a JWS in compact form, signed RS256 or ES256 with a key of the
//! provider's JWKS, issued by the expected issuer for this client, unexpired, and carrying this sign-in's nonce.
namespace IdToken {

struct Expectations
{
    QString issuer;
    QString clientId;
    QString nonce;
    qint64 now = 0; //!< Unix seconds
    qint64 leeway = 120; //!< seconds of clock difference forgiven on the expiry and issue times
};

//! The token's claims once every check has passed, else a failure saying what was wrong, in words for the user.
[[nodiscard]] Result<nlohmann::json, SignInError> verify(
    QByteArrayView token, const nlohmann::json& jwks, const Expectations& expected);

//! Base64url without padding, as JOSE writes it; nothing on bad input.
[[nodiscard]] std::optional<QByteArray> decodeBase64Url(QByteArrayView text);

} // namespace IdToken
