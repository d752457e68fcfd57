#pragma once

#include "playlist.h"

#include <QAbstractListModel>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class PlaylistLibrary;

//! The entries of one playlist for its editor: each with the title of its sign, or marked missing when the saved
//! sign is gone (it stays in the list, and is skipped when the playlist plays). Edits go to the library.
class PlaylistEntriesModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the Playlists screen")
    Q_PROPERTY(QString playlistId READ playlistIdText WRITE setPlaylistIdText NOTIFY playlistIdChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    //! The title of an entry's sign; nothing when it is gone.
    using TitleOf = std::function<std::optional<QString>(const PlaylistEntry&)>;

    enum Role { TitleRole = Qt::UserRole + 1, MissingRole, KindRole, SecondsRole, PassesRole, FadeRole };

    PlaylistEntriesModel(PlaylistLibrary& library, TitleOf titleOf, QObject* parent = nullptr);

    [[nodiscard]] QString playlistIdText() const;
    void setPlaylistIdText(const QString& id);
    [[nodiscard]] int count() const { return rowCount(); }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE bool addSaved(const QString& creationId);
    Q_INVOKABLE bool addTemplate(const QString& templateId);
    Q_INVOKABLE bool move(int from, int to);
    Q_INVOKABLE bool remove(int row);
    //! Seconds on screen (the passes dropped); refused outside 1 s to a day.
    Q_INVOKABLE bool setSeconds(int row, double seconds);
    //! Whole passes of the text instead of seconds; refused outside 1 to 1000.
    Q_INVOKABLE bool setPasses(int row, int passes);
    Q_INVOKABLE bool setFade(int row, bool fade);
    //! The saved signs' titles may have changed, or one was deleted.
    void refresh();

Q_SIGNALS:
    void playlistIdChanged();
    void countChanged();

private:
    [[nodiscard]] const Playlist* playlist() const;
    bool add(PlaylistEntry::Source source, const QString& reference);
    bool edit(int row, const std::function<void(PlaylistEntry&)>& change);
    void follow();

    PlaylistLibrary& m_library;
    TitleOf m_titleOf;
    QUuid m_id;
    int m_rows = 0;
    //! A move or removal of this model's own is under way, announced already.
    bool m_changing = false;
};
