/*
 * Converts playlists to and from a JSON array, being strict on small parts so that one bad part
 * costs little. Decoding runs from decodeList through decodePlaylist to decodeEntry: a bad entry
 * is dropped alone, while a bad id, name or entries array fails its playlist. Either loss has to
 * end up in the result's complete flag, because the caller sees no other trace of it.
 */
#include "playlist.h"

#include "lookjson.h"
#include "savedcreationjson.h"

#include <cmath>

using nlohmann::json;
using nlohmann::ordered_json;

namespace PlaylistJson {

namespace {

std::optional<PlaylistEntry> decodeEntry(const json& o)
{
    if (!o.is_object())
        return std::nullopt;
    PlaylistEntry entry;
    const auto saved = o.find("saved");
    const auto templated = o.find("template");
    // Equal tests mean both keys are there or neither is, so an entry passes only with exactly one
    // of them. The seconds and passes check below works the same way.
    if ((saved == o.end()) == (templated == o.end()))
        return std::nullopt;
    const json& reference = saved != o.end() ? *saved : *templated;
    if (!reference.is_string())
        return std::nullopt;
    entry.source = saved != o.end() ? PlaylistEntry::Source::saved : PlaylistEntry::Source::templated;
    entry.reference = LookJson::fromStd(reference.get_ref<const std::string&>());
    // A saved reference must also parse as an identifier, while a template's id only has to be
    // non-empty.
    if (entry.reference.isEmpty()
        || (entry.source == PlaylistEntry::Source::saved && !SavedCreationJson::parseIdentifier(entry.reference)))
        return std::nullopt;

    const auto seconds = o.find("seconds");
    const auto passes = o.find("passes");
    if ((seconds == o.end()) == (passes == o.end()))
        return std::nullopt;
    if (seconds != o.end()) {
        if (!seconds->is_number())
            return std::nullopt;
        entry.seconds = seconds->get<double>();
        // Both limits are allowed, and the negated form also turns away a NaN, which fails every
        // comparison.
        if (!(entry.seconds >= PlaylistEntry::minSeconds && entry.seconds <= PlaylistEntry::maxSeconds))
            return std::nullopt;
    } else {
        // A number written as 3.0 is not an integer here and drops the entry.
        if (!passes->is_number_integer())
            return std::nullopt;
        const auto n = passes->get<std::int64_t>();
        // Checked before narrowing to int, so 4294967297 is refused and not read as 1.
        if (n < 1 || n > PlaylistEntry::maxPasses)
            return std::nullopt;
        entry.passes = int(n);
    }

    // A missing transition keeps the default cut, but an unknown one drops the entry.
    if (const auto transition = o.find("transition"); transition != o.end()) {
        if (*transition == "fade")
            entry.transition = PlaylistEntry::Transition::fade;
        else if (*transition != "cut")
            return std::nullopt;
    }
    return entry;
}

// Only ever clears `complete`, never sets it, so one flag can serve all the playlists of a list.
Decoded<Playlist> decodePlaylist(const json& o, const QString& path, bool& complete)
{
    if (!o.is_object())
        return DecodeError { DecodeError::Kind::typeMismatch, path, QStringLiteral("expected an object") };
    Playlist playlist;
    QString idText;
    if (auto e = LookJson::readString(o, "id", path, idText))
        return *e;
    const auto id = SavedCreationJson::parseIdentifier(idText);
    if (!id)
        return DecodeError { DecodeError::Kind::dataCorrupted, path + QStringLiteral(".id"), idText };
    playlist.id = *id;
    if (auto e = LookJson::readString(o, "name", path, playlist.name))
        return *e;
    const auto entries = o.find("entries");
    if (entries == o.end() || !entries->is_array())
        return DecodeError { DecodeError::Kind::typeMismatch, path + QStringLiteral(".entries"),
            QStringLiteral("expected an array") };
    for (const json& element : *entries) {
        if (auto entry = decodeEntry(element))
            playlist.entries.append(std::move(*entry));
        else
            complete = false;
    }
    return playlist;
}

} // namespace

QByteArray encodeList(const QList<Playlist>& playlists)
{
    ordered_json array = ordered_json::array();
    for (const Playlist& playlist : playlists) {
        ordered_json entries = ordered_json::array();
        for (const PlaylistEntry& entry : playlist.entries) {
            ordered_json e = ordered_json::object();
            e[entry.source == PlaylistEntry::Source::saved ? "saved" : "template"] = LookJson::toStd(entry.reference);
            // Writes one of the two keys, as decodeEntry refuses an entry with both. Passes win,
            // and the unused seconds are not stored.
            if (entry.passes)
                e["passes"] = *entry.passes;
            else
                e["seconds"] = std::isfinite(entry.seconds) ? entry.seconds : PlaylistEntry::minSeconds;
            e["transition"] = entry.transition == PlaylistEntry::Transition::fade ? "fade" : "cut";
            entries.push_back(std::move(e));
        }
        ordered_json p = ordered_json::object();
        p["id"] = LookJson::toStd(playlist.id.toString(QUuid::WithoutBraces).toUpper());
        p["name"] = LookJson::toStd(playlist.name);
        p["entries"] = std::move(entries);
        array.push_back(std::move(p));
    }
    // With the replace handler, invalid UTF-8 becomes a replacement character; the default handler
    // would throw.
    const std::string text = array.dump(-1, ' ', false, json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

PartlyRead<QList<Playlist>> decodeList(QByteArrayView bytes)
{
    PartlyRead<QList<Playlist>> read;
    bool entriesComplete = true;
    read.complete = LookJson::decodeElements(bytes, read.value,
        [&](const json& element, const QString& path) { return decodePlaylist(element, path, entriesComplete); });
    // The flag is joined in only after decodeElements has run, since the lambda clears it during
    // that call.
    read.complete = read.complete && entriesComplete;
    return read;
}

} // namespace PlaylistJson
