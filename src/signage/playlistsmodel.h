#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

class PlaylistLibrary;

//! The user's playlists for the Playlists screen, in the library's order; every change goes to the library,
//! which stores it at once.
class PlaylistsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the Playlists screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, EntryCountRole };

    explicit PlaylistsModel(PlaylistLibrary& library, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return rowCount(); }

    //! The new playlist's row; a blank name becomes "Playlist".
    Q_INVOKABLE int create(const QString& name);
    Q_INVOKABLE bool rename(int row, const QString& name);
    Q_INVOKABLE bool remove(int row);
    [[nodiscard]] Q_INVOKABLE QString idAt(int row) const;
    //! The row of a playlist id; -1 for none.
    [[nodiscard]] Q_INVOKABLE int rowOf(const QString& id) const;

Q_SIGNALS:
    void countChanged();

private:
    void follow();

    PlaylistLibrary& m_library;
    QList<QUuid> m_ids;
};
