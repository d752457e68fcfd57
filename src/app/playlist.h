#pragma once

#include "partlyread.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

//! One sign of a playlist: a saved creation or a built-in template, how long it shows and how it comes in.
struct PlaylistEntry
{
    enum class Source { saved, templated };
    enum class Transition { cut, fade };

    Source source = Source::saved;
    //! The saved creation's identifier text, or the template's id.
    QString reference;
    //! Seconds on screen; ignored when `passes` is set.
    double seconds = 10;
    //! Whole passes of the scrolling text instead of seconds.
    std::optional<int> passes;
    Transition transition = Transition::cut;

    static constexpr double minSeconds = 1;
    static constexpr double maxSeconds = 24 * 3600;
    static constexpr int maxPasses = 1000;
    //! How long a fade into an entry takes.
    static constexpr double fadeSeconds = 0.6;

    friend bool operator==(const PlaylistEntry&, const PlaylistEntry&) = default;
};

//! Signs shown in turn, over and over.
struct Playlist
{
    QUuid id;
    QString name;
    QList<PlaylistEntry> entries;

    friend bool operator==(const Playlist&, const Playlist&) = default;
};

//! The stored form of the playlists under "tavio.playlists": one JSON array, each playlist an object
//! {"id", "name", "entries": [{"saved"|"template": ref, "seconds"|"passes": n, "transition": "cut"|"fade"}]}.
namespace PlaylistJson {

inline constexpr const char* key = "tavio.playlists";

[[nodiscard]] QByteArray encodeList(const QList<Playlist>& playlists);
//! Every playlist that decodes, each with the entries that decode; not complete when anything was left out.
[[nodiscard]] PartlyRead<QList<Playlist>> decodeList(QByteArrayView bytes);

} // namespace PlaylistJson
