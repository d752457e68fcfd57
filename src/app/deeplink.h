#pragma once

#include <QString>

#include <optional>

class SignSettings;

//! Links of the "tavio" URL scheme: tavio://open?text=Hello%20world puts "Hello world" on the sign.
namespace DeepLink {

inline constexpr const char* scheme = "tavio";

//! The text `url` asks for, or nothing when the URL is to be ignored: another or no scheme (the scheme is compared
//! as written, so "TAVIO:" is another), no query, no "text" item or one without "=". The first "text" item counts;
//! its value is percent-decoded twice when the second round is well-formed, else once; "+" stays "+".
[[nodiscard]] std::optional<QString> text(const QString& url);

//! Puts the text of `url` on the current look (stored) and shows the Create tab; the sign does not start and
//! nothing else changes. False, with nothing changed, when the URL is ignored.
bool open(SignSettings& settings, const QString& url);

} // namespace DeepLink
