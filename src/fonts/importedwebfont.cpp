/*
 * Converts imported-font records to and from JSON, singly or as a stored list, and hashes them.
 * toJson and fromJson must use the same six keys, or a written record no longer reads back. The
 * list functions build on them and treat failure differently: encodeList gives up on the whole
 * list when one record fails, while decodeList returns what it could read with a flag telling
 * whether that was everything.
 */
#include "importedwebfont.h"

#include "referencetime.h"

#include <QHashFunctions>

#include <cmath>

using nlohmann::json;
using nlohmann::ordered_json;

QDateTime ImportedWebFont::importedAtDateTime() const
{
    return ReferenceTime::dateTime(importedAt);
}

std::optional<ordered_json> ImportedWebFont::toJson() const
{
    // Checked first because the JSON library writes NaN and infinity as null, which would lose the
    // number without an error.
    if (!std::isfinite(importedAt))
        return std::nullopt;
    ordered_json o = ordered_json::object();
    o["id"] = LookJson::toStd(id);
    o["displayName"] = LookJson::toStd(displayName);
    o["postScriptName"] = LookJson::toStd(postScriptName);
    o["fileName"] = LookJson::toStd(fileName);
    o["sourceURL"] = LookJson::toStd(sourceURL);
    o["importedAt"] = importedAt;
    return o;
}

Decoded<ImportedWebFont> ImportedWebFont::fromJson(const json& o, const QString& path)
{
    if (!o.is_object())
        return DecodeError { DecodeError::Kind::typeMismatch, path, QStringLiteral("expected an object") };
    ImportedWebFont font;
    // Each read fills its member and yields an error on failure. The first failure ends the
    // decode, so a half-filled font never leaves this function.
    if (auto e = LookJson::readString(o, "id", path, font.id))
        return *e;
    if (auto e = LookJson::readString(o, "displayName", path, font.displayName))
        return *e;
    if (auto e = LookJson::readString(o, "postScriptName", path, font.postScriptName))
        return *e;
    if (auto e = LookJson::readString(o, "fileName", path, font.fileName))
        return *e;
    if (auto e = LookJson::readString(o, "sourceURL", path, font.sourceURL))
        return *e;
    if (auto e = LookJson::readDouble(o, "importedAt", path, font.importedAt))
        return *e;
    return font;
}

std::optional<QByteArray> ImportedWebFont::encodeList(const QList<ImportedWebFont>& fonts)
{
    ordered_json array = ordered_json::array();
    for (const ImportedWebFont& font : fonts) {
        auto element = font.toJson();
        // One unwritable record fails the list, so the caller cannot mistake a shortened list for
        // the full one.
        if (!element)
            return std::nullopt;
        array.push_back(std::move(*element));
    }
    // -1 means compact output on one line. The replace handler turns invalid UTF-8 into U+FFFD,
    // where the default handler would throw.
    const std::string text = array.dump(-1, ' ', false, json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

PartlyRead<QList<ImportedWebFont>> ImportedWebFont::decodeList(QByteArrayView bytes)
{
    PartlyRead<QList<ImportedWebFont>> read;
    read.complete = LookJson::decodeElements(
        bytes, read.value, [](const json& element, const QString& path) { return fromJson(element, path); });
    return read;
}

size_t qHash(const ImportedWebFont& font, size_t seed)
{
    // Covers the same six members that the defaulted operator== compares, so equal fonts hash
    // alike. A member added to the struct belongs here too.
    return qHashMulti(
        seed, font.id, font.displayName, font.postScriptName, font.fileName, font.sourceURL, font.importedAt);
}
