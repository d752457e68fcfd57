#pragma once

#include <QString>

#include <optional>

//! Where a member profile came from, stored by its raw string.
//! `openId` is the account sign-in service's case; it is stored as "apple", the raw string profiles were first
//! written with, so stored profiles stay readable;
//! nothing creates a `guest` profile, the case only lets such a stored profile decode so it can be discarded.
enum class MemberProvider { openId, guest };

[[nodiscard]] QString memberProviderRawValue(MemberProvider provider);
//! The case of a raw string; nothing for any other text.
[[nodiscard]] std::optional<MemberProvider> memberProviderFromRawValue(const QString& raw);
