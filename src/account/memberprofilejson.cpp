/*
 * Converts a member profile to compact JSON bytes and back. Encoding refuses non-finite times,
 * then adds the keys in a fixed order. Decoding parses the bytes, insists on an object and fills a
 * local profile field by field, stopping at the first error, so a caller gets either a whole
 * profile or one error.
 */
#include "memberprofilejson.h"

#include <cmath>

using nlohmann::json;
using nlohmann::ordered_json;

namespace MemberProfileJson {

namespace {

// Null reads as absent, as the standard decoder does for optional members.
std::optional<DecodeError> readOptionalString(const json& o, const char* key, std::optional<QString>& out)
{
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        return DecodeError { DecodeError::Kind::typeMismatch, QString::fromUtf8(key),
            QStringLiteral("expected a string") };
    // An empty string counts as present: "" fills the optional, while a missing or null key leaves
    // `out` as it was.
    out = LookJson::fromStd(it->get_ref<const std::string&>());
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> encodeBytes(const MemberProfile& profile)
{
    // JSON has no NaN or infinity; the library would write null in their place and the time would
    // be lost.
    if (!std::isfinite(profile.createdAt) || !std::isfinite(profile.lastSignInAt))
        return std::nullopt;
    // ordered_json keeps insertion order where plain json sorts its keys, so the order of these
    // statements is the order in the bytes.
    ordered_json o = ordered_json::object();
    o["userID"] = LookJson::toStd(profile.userID);
    if (profile.email)
        o["email"] = LookJson::toStd(*profile.email);
    if (profile.fullName)
        o["fullName"] = LookJson::toStd(*profile.fullName);
    o["displayName"] = LookJson::toStd(profile.displayName);
    o["provider"] = LookJson::toStd(profile.providerRawValue());
    o["createdAt"] = profile.createdAt;
    o["lastSignInAt"] = profile.lastSignInAt;
    // Without the replace handler dump() throws on invalid UTF-8; with it, bad bytes become
    // U+FFFD.
    const std::string text = o.dump(-1, ' ', false, json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

Decoded<MemberProfile> decodeBytes(QByteArrayView bytes)
{
    auto parsed = LookJson::parse(bytes);
    if (!parsed)
        return parsed.error();
    const json& o = *parsed;
    if (!o.is_object())
        return DecodeError { DecodeError::Kind::typeMismatch, {}, QStringLiteral("expected an object") };

    MemberProfile profile;
    if (auto e = LookJson::readString(o, "userID", {}, profile.userID))
        return *e;
    if (auto e = readOptionalString(o, "email", profile.email))
        return *e;
    if (auto e = readOptionalString(o, "fullName", profile.fullName))
        return *e;
    if (auto e = LookJson::readString(o, "displayName", {}, profile.displayName))
        return *e;
    QString provider;
    if (auto e = LookJson::readString(o, "provider", {}, provider))
        return *e;
    // The match is exact: "Guest" is a string but no provider, so it is reported as corrupted
    // data, not as a type mismatch.
    const auto known = memberProviderFromRawValue(provider);
    if (!known) {
        return DecodeError { DecodeError::Kind::dataCorrupted, QStringLiteral("provider"),
            QStringLiteral("\"%1\" is not a provider").arg(provider) };
    }
    profile.provider = *known;
    if (auto e = LookJson::readDouble(o, "createdAt", {}, profile.createdAt))
        return *e;
    if (auto e = LookJson::readDouble(o, "lastSignInAt", {}, profile.lastSignInAt))
        return *e;
    return profile;
}

} // namespace MemberProfileJson
