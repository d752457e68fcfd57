#pragma once

#include "playlistentriesmodel.h"
#include "playlistsmodel.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class PlaylistLibrary;
class PlaylistPlayer;
class SignSettings;
class QJSEngine;
class QQmlEngine;

//! What the Playlists screen binds to: the playlists, the entries of the one chosen, the schedule as rows, and
//! the two ways to play. The application makes the one instance; the screen reaches it as a QML singleton.
class PlaylistScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(PlaylistsModel* playlists READ playlists CONSTANT)
    Q_PROPERTY(PlaylistEntriesModel* entries READ entries CONSTANT)
    //! The playlist whose entries are shown; empty for none.
    Q_PROPERTY(QString selectedId READ selectedId WRITE setSelectedId NOTIFY selectedIdChanged)
    //! The schedule's rules in order, each {days: [7 booleans from Monday], from: "HH:mm", to: "HH:mm", playlistId}.
    Q_PROPERTY(QVariantList rules READ rules NOTIFY scheduleChanged)
    Q_PROPERTY(QString defaultPlaylistId READ defaultPlaylistId WRITE setDefaultPlaylistId NOTIFY scheduleChanged)
    Q_PROPERTY(bool hasSchedule READ hasSchedule NOTIFY scheduleChanged)

public:
    PlaylistScreen(PlaylistLibrary& library, PlaylistPlayer& player, SignSettings& settings, QObject* parent = nullptr);
    ~PlaylistScreen() override;

    //! The instance provided on `engine` (`QmlInstances`), or null without one.
    static PlaylistScreen* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    [[nodiscard]] PlaylistsModel* playlists() const { return m_playlists; }
    [[nodiscard]] PlaylistEntriesModel* entries() const { return m_entries; }
    [[nodiscard]] QString selectedId() const;
    void setSelectedId(const QString& id);
    [[nodiscard]] QVariantList rules() const;
    [[nodiscard]] QString defaultPlaylistId() const;
    void setDefaultPlaylistId(const QString& id);
    [[nodiscard]] bool hasSchedule() const;

    //! A new rule for the chosen playlist, every day 09:00-17:00; false with none chosen.
    Q_INVOKABLE bool addRule();
    //! `from` and `to` as "HH:mm" ("24:00" for the end of the day); false when they do not read.
    Q_INVOKABLE bool setRule(
        int row, const QVariantList& days, const QString& from, const QString& to, const QString& playlistId);
    Q_INVOKABLE bool removeRule(int row);

    //! Plays the chosen playlist full screen; false when it has nothing to show.
    Q_INVOKABLE bool playSelected();
    Q_INVOKABLE bool playSchedule();

Q_SIGNALS:
    void selectedIdChanged();
    void scheduleChanged();

private:
    PlaylistLibrary& m_library;
    PlaylistPlayer& m_player;
    PlaylistsModel* m_playlists;
    PlaylistEntriesModel* m_entries;
};
