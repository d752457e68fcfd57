/*
 * Takes a compact token apart, finds a usable key in the provider's JWKS, checks the signature
 * over the token's own bytes and only then judges the claims. verify() drives this and stops at
 * the first check that fails, with a sentence for the user. The key helpers turn base64url members
 * into OpenSSL public keys and return null for a key that cannot be used, so the search moves on
 * to the next. Claims go through small accessors that treat a missing member and one of the wrong
 * type alike. No state is kept between calls.
 */
#include "idtoken.h"

#include <QByteArray>
#include <QList>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <optional>

using nlohmann::json;

namespace IdToken {

namespace {

// These deleters let unique_ptr own the OpenSSL handles, so the many early returns below release
// what was already made.
struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BnFree
{
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct ParamBldFree
{
    void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamFree
{
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct EcdsaSigFree
{
    void operator()(ECDSA_SIG* sig) const { ECDSA_SIG_free(sig); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

SignInError untrusted(const char* reason)
{
    return { SignInError::Kind::failed,
        QStringLiteral("The account provider's sign-in answer could not be trusted: %1.").arg(QLatin1String(reason)) };
}

// Reads a base64url member of a JWK as raw bytes. Absent, not a string and undecodable all give
// nothing; checking the length is left to the callers.
std::optional<QByteArray> member(const json& jwk, const char* key)
{
    const auto it = jwk.find(key);
    if (it == jwk.end() || !it->is_string())
        return std::nullopt;
    const std::string& text = it->get_ref<const std::string&>();
    return decodeBase64Url(QByteArrayView(text.data(), qsizetype(text.size())));
}

// Turns the collected parameters into a public key. The caller keeps ownership of the builder, and
// whatever was pushed into it must still be alive here.
Pkey keyFromParams(const char* type, OSSL_PARAM_BLD* bld)
{
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld));
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0
        || EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return Pkey(key);
}

Pkey rsaKey(const json& jwk)
{
    const auto n = member(jwk, "n");
    const auto e = member(jwk, "e");
    if (!n || !e || n->isEmpty() || e->isEmpty())
        return nullptr;
    // The builder keeps pointers to the numbers until OSSL_PARAM_BLD_to_param() runs, so both must
    // live until keyFromParams() returns.
    std::unique_ptr<BIGNUM, BnFree> bn(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(n->constData()), int(n->size()), nullptr));
    std::unique_ptr<BIGNUM, BnFree> be(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(e->constData()), int(e->size()), nullptr));
    // Keys below 2048 bits are not worth a signature.
    if (!bn || !be || BN_num_bits(bn.get()) < 2048)
        return nullptr;
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
    if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn.get())
        || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, be.get()))
        return nullptr;
    return keyFromParams("RSA", bld.get());
}

Pkey p256Key(const json& jwk)
{
    const auto crv = jwk.find("crv");
    if (crv == jwk.end() || *crv != "P-256")
        return nullptr;
    const auto x = member(jwk, "x");
    const auto y = member(jwk, "y");
    // P-256 coordinates are 256 bits, so each must fill 32 bytes, leading zeros included; a
    // shorter x would shift y in the point built next.
    if (!x || !y || x->size() != 32 || y->size() != 32)
        return nullptr;
    // The byte 0x04 marks an uncompressed point, giving 1 + 32 + 32 = 65 bytes. It has to outlive
    // the builder's use of it, hence the local variable.
    QByteArray point = QByteArray(1, '\x04') + *x + *y;
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
    if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0)
        || !OSSL_PARAM_BLD_push_octet_string(
            bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.constData(), size_t(point.size())))
        return nullptr;
    return keyFromParams("EC", bld.get());
}

// JWS carries an ECDSA signature as r and s side by side; OpenSSL takes it DER-encoded.
std::optional<QByteArray> derFromRawEcdsa(const QByteArray& raw)
{
    // For P-256, r and s take 32 bytes each, so any other length cannot be a signature.
    if (raw.size() != 64)
        return std::nullopt;
    std::unique_ptr<ECDSA_SIG, EcdsaSigFree> sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.constData()), 32, nullptr);
    BIGNUM* s = BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.constData()) + 32, 32, nullptr);
    // ECDSA_SIG_set0() takes ownership of r and s only when it succeeds. On every path into this
    // block they are still ours to free, and BN_free() accepts null.
    if (!sig || !r || !s || !ECDSA_SIG_set0(sig.get(), r, s)) {
        BN_free(r);
        BN_free(s);
        return std::nullopt;
    }
    // With a null pointer, i2d_ECDSA_SIG() allocates the buffer itself; it is copied into the
    // result and released with OPENSSL_free().
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(sig.get(), &der);
    if (length <= 0)
        return std::nullopt;
    QByteArray result(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return result;
}

// Both accepted algorithms hash with SHA-256, and OpenSSL's default padding for an RSA key is the
// PKCS #1 v1.5 that RS256 uses. EVP_DigestVerify() can also return a negative error, so only
// exactly 1 counts as a match.
bool verifySignature(EVP_PKEY* key, QByteArrayView signedPart, const QByteArray& signature)
{
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) <= 0)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               size_t(signature.size()), reinterpret_cast<const unsigned char*>(signedPart.data()),
               size_t(signedPart.size()))
        == 1;
}

// Parses with exceptions off, so malformed text comes back as a discarded value. Arrays and bare
// values are refused too, because members are looked up by name afterwards.
std::optional<json> parseObject(const QByteArray& bytes)
{
    json value = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

bool isString(const json& o, const char* key)
{
    const auto it = o.find(key);
    return it != o.end() && it->is_string();
}

// A missing member and a non-string one both read as an empty string; where that difference
// matters, isString() is asked first.
QString stringOf(const json& o, const char* key)
{
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string())
        return {};
    const std::string& s = it->get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::optional<qint64> secondsOf(const json& o, const char* key)
{
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number())
        return std::nullopt;
    // The number may carry a fraction, which is cut: 1700000000.9 becomes 1700000000. The bound
    // keeps the conversion to qint64 defined, leaves room for adding the leeway, and stays below
    // 2^53, where a double still holds whole seconds exactly.
    const double value = it->get<double>();
    if (!(value > -1e15 && value < 1e15))
        return std::nullopt;
    return qint64(value);
}

} // namespace

std::optional<QByteArray> decodeBase64Url(QByteArrayView text)
{
    // Aborting on errors makes one stray character fail the whole text; without that flag Qt would
    // skip it and decode the rest.
    auto decoded = QByteArray::fromBase64Encoding(text.toByteArray(),
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

Result<json, SignInError> verify(QByteArrayView token, const json& jwks, const Expectations& expected)
{
    // The loop runs one step past the end so that the last piece is closed as well. Empty pieces
    // are kept: "a.b" gives two and "a..c" gives three, whose empty middle then fails to parse.
    // The pieces are views into the token, not copies.
    const QList<QByteArrayView> parts = [token] {
        QList<QByteArrayView> result;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= token.size(); ++i) {
            if (i == token.size() || token[i] == '.') {
                result.append(token.sliced(start, i - start));
                start = i + 1;
            }
        }
        return result;
    }();
    if (parts.size() != 3)
        return untrusted("it is not a signed token");
    const auto headerBytes = decodeBase64Url(parts[0]);
    const auto payloadBytes = decodeBase64Url(parts[1]);
    const auto signature = decodeBase64Url(parts[2]);
    const auto header = headerBytes ? parseObject(*headerBytes) : std::nullopt;
    const auto claims = payloadBytes ? parseObject(*payloadBytes) : std::nullopt;
    if (!header || !claims || !signature || signature->isEmpty())
        return untrusted("it is not a signed token");

    // The algorithm is one of ours, never the token's choice: no "none", no shared-secret HMAC.
    const QString alg = stringOf(*header, "alg");
    // The algorithm also fixes the key type, so an RS256 token is tried against RSA keys only and
    // an ES256 token against EC keys only.
    const char* kty = alg == QStringLiteral("RS256") ? "RSA" : alg == QStringLiteral("ES256") ? "EC" : nullptr;
    if (!kty)
        return untrusted("it is signed in a way Tavio does not accept");
    // A JWS lists in "crit" the extensions its reader must understand. None is handled here, so
    // its mere presence is reason to refuse.
    if (header->contains("crit"))
        return untrusted("it asks for extensions Tavio does not know");
    const QString kid = stringOf(*header, "kid");

    // A key set that is not an object yields the end iterator, so the next test covers that case
    // as well as a missing "keys".
    const auto keys = jwks.is_object() ? jwks.find("keys") : jwks.end();
    if (keys == jwks.end() || !keys->is_array())
        return untrusted("the provider published no signing keys");
    bool verified = false;
    // The signature covers the first two parts and the dot between them exactly as received: parts
    // of 20 and 100 characters give 121 bytes. Encoding the parsed JSON again could give different
    // bytes.
    const QByteArrayView signedPart = token.first(parts[0].size() + 1 + parts[1].size());
    for (const json& jwk : *keys) {
        if (!jwk.is_object() || stringOf(jwk, "kty") != QLatin1String(kty))
            continue;
        // A token without a key id is tried against every remaining key of the right type; one
        // with an id needs an exact match.
        if (!kid.isEmpty() && stringOf(jwk, "kid") != kid)
            continue;
        // "use" and "alg" are optional in a JWK, so only a stated value that differs rules the key
        // out.
        if (isString(jwk, "use") && stringOf(jwk, "use") != QStringLiteral("sig"))
            continue;
        if (isString(jwk, "alg") && stringOf(jwk, "alg") != alg)
            continue;
        const Pkey key = std::string_view(kty) == "RSA" ? rsaKey(jwk) : p256Key(jwk);
        if (!key)
            continue;
        const auto der = std::string_view(kty) == "EC" ? derFromRawEcdsa(*signature) : signature;
        if (der && verifySignature(key.get(), signedPart, *der)) {
            verified = true;
            break;
        }
    }
    if (!verified)
        return untrusted("its signature does not match the provider's keys");

    // From here on the claims are known to be signed by one of the published keys, so their
    // content can be judged.
    if (stringOf(*claims, "iss") != expected.issuer)
        return untrusted("it was issued by another provider");
    const auto aud = claims->find("aud");
    // The audience may be one string or a list. For a client "a", the list ["a"] is enough, while
    // ["a", "b"] also needs "azp" to be "a".
    bool forUs = false;
    if (aud != claims->end() && aud->is_string()) {
        forUs = stringOf(*claims, "aud") == expected.clientId;
    } else if (aud != claims->end() && aud->is_array() && !aud->empty()) {
        for (const json& entry : *aud)
            forUs
                = forUs || (entry.is_string() && QString::fromStdString(entry.get<std::string>()) == expected.clientId);
        // With several audiences, the party it was given to must be this app.
        if (aud->size() > 1 && stringOf(*claims, "azp") != expected.clientId)
            forUs = false;
    }
    // A stated "azp" must name this app even when there is a single audience.
    if (isString(*claims, "azp") && stringOf(*claims, "azp") != expected.clientId)
        forUs = false;
    if (!forUs)
        return untrusted("it is meant for another app");
    const auto exp = secondsOf(*claims, "exp");
    // With an expiry of 1000 and a leeway of 120, the token passes up to 1119 and is refused from
    // 1120.
    if (!exp || *exp + expected.leeway <= expected.now)
        return untrusted("it has expired");
    const auto iat = secondsOf(*claims, "iat");
    // An issue time of 1000 with the same leeway passes from 880 onwards. An old issue time is
    // left to the expiry check.
    if (!iat || *iat - expected.leeway > expected.now)
        return untrusted("it carries no believable issue time");
    // An empty expected nonce is refused outright, since a token without the claim also reads as
    // empty and the two would match.
    if (expected.nonce.isEmpty() || stringOf(*claims, "nonce") != expected.nonce)
        return untrusted("it belongs to another sign-in");
    return *claims;
}

} // namespace IdToken
