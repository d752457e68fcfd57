/*
 * Turns saved creations into JSON text and back, one element at a time. On writing, encodeList
 * calls encode for each creation and gives up at the first that fails. On reading, decodeList
 * passes decode to LookJson::decodeElements, which fills the list and whose result becomes the
 * complete flag. Decode errors carry the path of the member that caused them.
 */
#include "savedcreationjson.h"

#include <cmath>

using nlohmann::json;
using nlohmann::ordered_json;

namespace SavedCreationJson {

namespace {

// With path "x" and key "look" this gives "x.look"; with an empty path it gives just "look",
// without a leading dot.
QString memberPath(const QString& path, const char* key)
{
    const QString k = QString::fromUtf8(key);
    return path.isEmpty() ? k : path + u'.' + k;
}

// ASCII only: QChar::isDigit would also accept the digits of other scripts.
bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

std::optional<QUuid> parseIdentifier(const QString& text)
{
    // QUuid::fromString also takes text in braces and answers malformed text with a null id
    // instead of an error, so the form is checked before it is called.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != u'-' : !isHex(text[i]))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

std::optional<ordered_json> encode(const SavedCreation& creation)
{
    // JSON has no infinity or NaN and nlohmann writes null in their place, so such a creation is
    // refused here.
    if (!std::isfinite(creation.createdAt))
        return std::nullopt;
    auto look = LookJson::encode(creation.look);
    if (!look)
        return std::nullopt;
    ordered_json o = ordered_json::object();
    o["id"] = LookJson::toStd(creation.idText());
    o["title"] = LookJson::toStd(creation.title);
    o["look"] = std::move(*look);
    o["createdAt"] = creation.createdAt;
    if (creation.cloudRecordName)
        o["cloudRecordName"] = LookJson::toStd(*creation.cloudRecordName);
    return o;
}

std::optional<QByteArray> encodeList(const QList<SavedCreation>& list)
{
    ordered_json array = ordered_json::array();
    for (const SavedCreation& creation : list) {
        auto element = encode(creation);
        // One failure fails the whole list: SignDocument::persistSaved then writes nothing, rather
        // than storing a list that lacks a creation.
        if (!element)
            return std::nullopt;
        array.push_back(std::move(*element));
    }
    // Compact output. Broken UTF-8 is replaced, where the default handler would throw.
    const std::string text = array.dump(-1, ' ', false, json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

Decoded<SavedCreation> decode(const json& o, const QString& path)
{
    if (!o.is_object())
        return DecodeError { DecodeError::Kind::typeMismatch, path, QStringLiteral("expected an object") };

    SavedCreation creation;
    QString idText;
    if (auto e = LookJson::readString(o, "id", path, idText))
        return *e;
    const auto id = parseIdentifier(idText);
    if (!id) {
        return DecodeError { DecodeError::Kind::dataCorrupted, memberPath(path, "id"),
            QStringLiteral("\"%1\" is not an identifier").arg(idText) };
    }
    creation.id = *id;
    if (auto e = LookJson::readString(o, "title", path, creation.title))
        return *e;

    // A missing look and a null one are told apart, as keyNotFound and valueNotFound.
    const auto look = o.find("look");
    if (look == o.end())
        return DecodeError { DecodeError::Kind::keyNotFound, memberPath(path, "look"), {} };
    if (look->is_null())
        return DecodeError { DecodeError::Kind::valueNotFound, memberPath(path, "look"), {} };
    auto decodedLook = LookJson::decode(*look, memberPath(path, "look"));
    if (!decodedLook)
        return decodedLook.error();
    creation.look = *std::move(decodedLook);

    if (auto e = LookJson::readDouble(o, "createdAt", path, creation.createdAt))
        return *e;

    // Absent and null both leave the name unset, matching encode, which omits an unset name. Any
    // other value that is not a string fails the creation.
    if (const auto it = o.find("cloudRecordName"); it != o.end() && !it->is_null()) {
        if (!it->is_string()) {
            return DecodeError { DecodeError::Kind::typeMismatch, memberPath(path, "cloudRecordName"),
                QStringLiteral("expected a string") };
        }
        creation.cloudRecordName = LookJson::fromStd(it->get_ref<const std::string&>());
    }
    return creation;
}

PartlyRead<QList<SavedCreation>> decodeList(QByteArrayView bytes)
{
    PartlyRead<QList<SavedCreation>> read;
    read.complete = LookJson::decodeElements(
        bytes, read.value, [](const json& element, const QString& path) { return decode(element, path); });
    return read;
}

} // namespace SavedCreationJson
