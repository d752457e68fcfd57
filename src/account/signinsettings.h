#pragma once

#include <QString>

//! Where members sign in: the OpenID Connect issuer, this installation's client id at it, and the name the
//! screens give the service. The application fills it from its configuration; nothing here is secret.
struct SignInSettings
{
    static constexpr const char* defaultProviderName = "your account provider";

    QString issuer; //!< e.g. "https://accounts.example.org"; discovery reads <issuer>/.well-known/openid-configuration
    QString clientId; //!< a public client: no secret, the code is bound to the sign-in by PKCE
    QString providerName = QString::fromLatin1(defaultProviderName);

    //! Issuer and client id are both set.
    [[nodiscard]] bool isConfigured() const { return !issuer.trimmed().isEmpty() && !clientId.trimmed().isEmpty(); }
};
