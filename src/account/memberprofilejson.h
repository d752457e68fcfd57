#pragma once

#include "lookjson.h"
#include "memberprofile.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

//! The stored form of a member profile: one JSON object, keys in field order, absent optional fields omitted.
namespace MemberProfileJson {

//! Compact UTF-8 bytes; nullopt when a date is not a finite number.
[[nodiscard]] std::optional<QByteArray> encodeBytes(const MemberProfile& profile);
//! Fails on a missing or mistyped required key, a mistyped optional key, or an unknown provider string.
[[nodiscard]] Decoded<MemberProfile> decodeBytes(QByteArrayView bytes);

} // namespace MemberProfileJson
