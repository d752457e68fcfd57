/*
 * Joins the playlist library, the player and two list models into one object for the screen. The
 * chosen playlist is not stored here: its id lives in the entries model, and selecting passes it
 * on. The schedule is translated between the library's form, with minutes since midnight and a bit
 * for each day, and the texts and booleans that QML uses. Each schedule edit copies the whole
 * schedule, changes the copy and sets it back, and the library's signal then renews the bound
 * properties.
 */
#include "playlistscreen.h"

#include "playlistentriesmodel.h"
#include "playlistlibrary.h"
#include "playlistplayer.h"
#include "playlistsmodel.h"
#include "playlistsources.h"
#include "qmlinstances.h"
#include "signdocument.h"
#include "signsettings.h"

#include <QQmlEngine>
#include <QRegularExpression>

namespace {
// Pads both parts to two digits: 545 becomes "09:05", and 1440, the end of the day, becomes
// "24:00".
QString clock(int minutes)
{
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

std::optional<int> minutesOf(const QString& text)
{
    // The hour may have one digit but the minutes need two, so "9:05" reads as 545 and "9:5" is
    // refused.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const int h = match.captured(1).toInt(), m = match.captured(2).toInt();
    // Hour 24 is accepted only as "24:00", which gives 1440; "24:01" would lie past the end of the
    // day.
    if (m > 59 || h > 24 || (h == 24 && m != 0))
        return std::nullopt;
    return h * 60 + m;
}
} // namespace

PlaylistScreen::PlaylistScreen(
    PlaylistLibrary& library, PlaylistPlayer& player, SignSettings& settings, QObject* parent)
    : QObject(parent)
    , m_library(library)
    , m_player(player)
    , m_playlists(new PlaylistsModel(library, this))
    , m_entries(new PlaylistEntriesModel(library, PlaylistSources::titleOf(settings.document()), this))
{
    connect(&m_library, &PlaylistLibrary::scheduleChanged, this, &PlaylistScreen::scheduleChanged);
    // When the chosen playlist is deleted, the selection is emptied so that the screen does not
    // keep an id that finds nothing. The entries model connected earlier, in its constructor, so
    // it has already dropped its rows by then.
    connect(&m_library, &PlaylistLibrary::playlistsChanged, this, [this] {
        if (!m_entries->playlistIdText().isEmpty() && !m_library.find(QUuid::fromString(m_entries->playlistIdText())))
            setSelectedId({});
    });
    // Titles come from the document and not from the library, so a change to the saved signs has
    // to refresh the rows separately.
    connect(&settings.document(), &SignDocument::savedChanged, m_entries, &PlaylistEntriesModel::refresh);
}

PlaylistScreen::~PlaylistScreen() = default;

PlaylistScreen* PlaylistScreen::create(QQmlEngine* engine, QJSEngine*)
{
    return QmlInstances::find<PlaylistScreen>(engine);
}

QString PlaylistScreen::selectedId() const
{
    return m_entries->playlistIdText();
}

void PlaylistScreen::setSelectedId(const QString& id)
{
    if (id == selectedId())
        return;
    m_entries->setPlaylistIdText(id);
    Q_EMIT selectedIdChanged();
}

QVariantList PlaylistScreen::rules() const
{
    QVariantList rows;
    for (const Schedule::Rule& rule : m_library.schedule().rules) {
        QVariantList days;
        // Bit 0 is Monday. A mask of 0x1F gives five true values followed by two false ones,
        // Monday to Friday.
        for (int d = 0; d < 7; ++d)
            days.append(bool(rule.days & (1 << d)));
        rows.append(QVariantMap { { QStringLiteral("days"), days }, { QStringLiteral("from"), clock(rule.from) },
            { QStringLiteral("to"), clock(rule.to) },
            { QStringLiteral("playlistId"), rule.playlist.toString(QUuid::WithoutBraces) } });
    }
    return rows;
}

QString PlaylistScreen::defaultPlaylistId() const
{
    const auto& fallback = m_library.schedule().fallback;
    return fallback ? fallback->toString(QUuid::WithoutBraces) : QString();
}

void PlaylistScreen::setDefaultPlaylistId(const QString& id)
{
    Schedule schedule = m_library.schedule();
    const QUuid uuid = QUuid::fromString(id);
    // An empty or unreadable id parses to a null one, which removes the default playlist.
    schedule.fallback = uuid.isNull() ? std::nullopt : std::optional(uuid);
    m_library.setSchedule(schedule);
}

bool PlaylistScreen::hasSchedule() const
{
    return !m_library.schedule().rules.isEmpty() || m_library.schedule().fallback;
}

bool PlaylistScreen::addRule()
{
    const QUuid id = QUuid::fromString(selectedId());
    if (id.isNull())
        return false;
    Schedule schedule = m_library.schedule();
    // All seven day bits are set, and the times are 540 and 1020 minutes.
    schedule.rules.append({ 0x7F, 9 * 60, 17 * 60, id });
    m_library.setSchedule(schedule);
    return true;
}

bool PlaylistScreen::setRule(
    int row, const QVariantList& days, const QString& from, const QString& to, const QString& playlistId)
{
    Schedule schedule = m_library.schedule();
    const auto start = minutesOf(from), end = minutesOf(to);
    const QUuid id = QUuid::fromString(playlistId);
    // Everything is checked before the row is replaced, so a refused call leaves the schedule as
    // it was. Exactly seven days are required because the loop below reads that many.
    if (row < 0 || row >= schedule.rules.size() || !start || !end || days.size() != 7 || !m_library.find(id))
        return false;
    quint8 mask = 0;
    // The reverse of the reading in rules(): Monday and Wednesday give 1 and 4, a mask of 5.
    for (int d = 0; d < 7; ++d)
        mask |= days[d].toBool() ? quint8(1 << d) : 0;
    schedule.rules[row] = { mask, *start, *end, id };
    m_library.setSchedule(schedule);
    return true;
}

bool PlaylistScreen::removeRule(int row)
{
    Schedule schedule = m_library.schedule();
    if (row < 0 || row >= schedule.rules.size())
        return false;
    // Later rules move up one row, so row numbers held by a caller no longer fit after this.
    schedule.rules.removeAt(row);
    m_library.setSchedule(schedule);
    return true;
}

bool PlaylistScreen::playSelected()
{
    return m_player.play(selectedId());
}

bool PlaylistScreen::playSchedule()
{
    return m_player.playSchedule();
}
