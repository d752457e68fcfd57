#pragma once

#include "lookjson.h"
#include "partlyread.h"
#include "savedcreation.h"

#include <QByteArray>
#include <QList>

//! The stored form of the saved list: one JSON array, front of the list first.
namespace SavedCreationJson {

//! nullopt when a member cannot be written (a number that is not finite).
[[nodiscard]] std::optional<nlohmann::ordered_json> encode(const SavedCreation& creation);
[[nodiscard]] std::optional<QByteArray> encodeList(const QList<SavedCreation>& list);

[[nodiscard]] Decoded<SavedCreation> decode(const nlohmann::json& object, const QString& path = {});
//! The creations that decode, in stored order; one element that does not decode costs only itself.
//! Not complete when the bytes are not a JSON array or any element was left out.
[[nodiscard]] PartlyRead<QList<SavedCreation>> decodeList(QByteArrayView bytes);

//! Canonical 36-character hyphenated hexadecimal text, either case; nothing for any other form.
[[nodiscard]] std::optional<QUuid> parseIdentifier(const QString& text);

} // namespace SavedCreationJson
