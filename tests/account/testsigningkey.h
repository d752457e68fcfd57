#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>

//! A freshly made RS256 or ES256 key that signs ID tokens the way a provider does, and its public JWK.
class TestSigningKey
{
public:
    enum class Type { rsa, p256 };

    explicit TestSigningKey(Type type, QString kid)
        : m_type(type)
        , m_kid(std::move(kid))
        , m_key(type == Type::rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"))
    { }
    ~TestSigningKey() { EVP_PKEY_free(m_key); }
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    [[nodiscard]] bool isValid() const { return m_key != nullptr; }
    [[nodiscard]] const char* alg() const { return m_type == Type::rsa ? "RS256" : "ES256"; }

    static QByteArray base64Url(const QByteArray& bytes)
    {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    }

    [[nodiscard]] nlohmann::json jwk() const
    {
        nlohmann::json key { { "kid", m_kid.toStdString() }, { "use", "sig" }, { "alg", alg() } };
        if (m_type == Type::rsa) {
            key["kty"] = "RSA";
            key["n"] = base64Url(bnParam(OSSL_PKEY_PARAM_RSA_N)).toStdString();
            key["e"] = base64Url(bnParam(OSSL_PKEY_PARAM_RSA_E)).toStdString();
        } else {
            key["kty"] = "EC";
            key["crv"] = "P-256";
            key["x"] = base64Url(bnParam(OSSL_PKEY_PARAM_EC_PUB_X, 32)).toStdString();
            key["y"] = base64Url(bnParam(OSSL_PKEY_PARAM_EC_PUB_Y, 32)).toStdString();
        }
        return key;
    }

    //! A compact JWS of the claims; `header` members replace the usual ones.
    [[nodiscard]] QByteArray sign(
        const nlohmann::json& claims, const nlohmann::json& header = nlohmann::json::object()) const
    {
        nlohmann::json h { { "alg", alg() }, { "kid", m_kid.toStdString() }, { "typ", "JWT" } };
        h.update(header);
        const QByteArray input = base64Url(QByteArray::fromStdString(h.dump())) + '.'
            + base64Url(QByteArray::fromStdString(claims.dump()));
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        size_t length = 0;
        EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, m_key);
        EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(input.constData()),
            size_t(input.size()));
        QByteArray signature(qsizetype(length), '\0');
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
            reinterpret_cast<const unsigned char*>(input.constData()), size_t(input.size()));
        signature.resize(qsizetype(length));
        if (m_type == Type::p256)
            signature = rawEcdsa(signature);
        return input + '.' + base64Url(signature);
    }

private:
    QByteArray bnParam(const char* name, int width = 0) const
    {
        BIGNUM* bn = nullptr;
        EVP_PKEY_get_bn_param(m_key, name, &bn);
        QByteArray bytes(width ? width : BN_num_bytes(bn), '\0');
        BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size()));
        BN_free(bn);
        return bytes;
    }

    static QByteArray rawEcdsa(const QByteArray& der)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
        ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, long(der.size()));
        QByteArray raw(64, '\0');
        BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(raw.data()), 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
        ECDSA_SIG_free(sig);
        return raw;
    }

    Type m_type;
    QString m_kid;
    EVP_PKEY* m_key;
};
