#pragma once

#include "appconfig.h"
#include "applaunch.h"
#include "playplatform.h"

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

#include <memory>

class ApplicationScreens;
class CustomFontStore;
class ExternalDisplayCoordinator;
class GalleryStore;
class GallerySession;
class LedHardware;
class MemberSession;
class RemoteControl;
class SignInProvider;
class KeyValueStore;
class PlaylistLibrary;
class PlaylistPlayer;
class ShownSign;
class Notices;
class SignDocument;
class SignSettings;
class PlaylistScreen;
class StartupSetting;
class SystemPlayClock;
class SingleInstance;
class TemplateRanking;
class WindowPlacement;

//! The application: makes each long-lived object once and owns it, hands QML engines those instances, shows
//! the one window and routes what the platform opens in the app (links, files, later launches) into the
//! application state.
class TavioApp : public QObject
{
    Q_OBJECT

public:
    //! Opens the stores on the data folder of `config` and makes every object from it; nothing reads the
    //! process's settings again.
    explicit TavioApp(const AppConfig& config, QObject* parent = nullptr);
    ~TavioApp() override;

    //! Takes the hand-overs of later launches through `instance`, already claimed for this process.
    void takeInstance(std::unique_ptr<SingleInstance> instance);
    //! Loads the window; false when it cannot be made.
    bool showWindow();
    //! Instead of the window: plays at once (the schedule, else the named playlist, else the current sign) in a
    //! full-screen window on the chosen screen, and quits when the play is left; false when it cannot be made.
    bool startKiosk(const AppLaunch::Kiosk& kiosk);
    [[nodiscard]] QQuickWindow* window() const { return m_window; }

    //! Every link or file the platform opens in the app: a tavio: link, or a file: URL whose file is imported.
    void handleOpenURL(const QString& url);
    //! What a later launch handed over: each opened in order, then the window brought forward.
    void openArguments(const QStringList& arguments);

    [[nodiscard]] const AppConfig& config() const { return m_config; }
    [[nodiscard]] KeyValueStore& store() const { return *m_store; }
    [[nodiscard]] GalleryStore& gallery() const { return *m_gallery; }
    [[nodiscard]] TemplateRanking& ranking() const { return *m_ranking; }
    [[nodiscard]] CustomFontStore& fonts() const { return *m_fonts; }
    [[nodiscard]] SignDocument& document() const { return *m_document; }
    [[nodiscard]] Notices& notices() const { return *m_notices; }
    [[nodiscard]] GallerySession& gallerySession() const { return *m_gallerySession; }
    [[nodiscard]] SignSettings& settings() const { return *m_settings; }
    [[nodiscard]] MemberSession& member() const { return *m_member; }
    [[nodiscard]] QQmlApplicationEngine& engine() const { return *m_engine; }
    //! The external screens' coordinator; made with the window.
    [[nodiscard]] ExternalDisplayCoordinator* externalDisplay() const { return m_externalDisplay.get(); }
    [[nodiscard]] LedHardware& ledHardware() const { return *m_ledHardware; }
    //! Off until the user turns it on in the Effect section.
    [[nodiscard]] RemoteControl& remote() const { return *m_remote; }
    [[nodiscard]] PlaylistLibrary& playlists() const { return *m_playlists; }
    [[nodiscard]] ShownSign& shown() const { return *m_shown; }
    [[nodiscard]] PlaylistPlayer& player() const { return *m_player; }
    [[nodiscard]] PlaylistScreen& playlistScreen() const { return *m_playlistScreen; }
    [[nodiscard]] StartupSetting& startup() const { return *m_startup; }

    //! Gives `engine` this app's instances, which its QML singletons and the Create tab then use. The app must
    //! outlive the engine.
    void provideInstances(QQmlEngine& engine);

    //! Starting play hands the sign to the external screens, and projects when one is connected.
    void syncExternalDisplay(bool isShowingSign);
    //! While the sign plays, every new look goes to the external screens.
    void lookChanged();

private:
    void raiseWindow();
    //! The look and pictures of now to the external screens.
    void feedExternalDisplay();

    AppConfig m_config;
    // Declared first: destroyed last, after everything that reads or writes it.
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<TemplateRanking> m_ranking;
    std::unique_ptr<CustomFontStore> m_fonts;
    std::unique_ptr<GalleryStore> m_gallery;
    std::unique_ptr<SignDocument> m_document;
    std::unique_ptr<Notices> m_notices;
    std::unique_ptr<GallerySession> m_gallerySession;
    std::unique_ptr<SignSettings> m_settings;
    std::unique_ptr<SignInProvider> m_signIn;
    std::unique_ptr<MemberSession> m_member;
    std::unique_ptr<LedHardware> m_ledHardware;
    std::unique_ptr<RemoteControl> m_remote;
    std::unique_ptr<PlaylistLibrary> m_playlists;
    std::unique_ptr<ShownSign> m_shown;
    PlayPlatform m_platform;
    std::unique_ptr<SystemPlayClock> m_playClock;
    std::unique_ptr<PlaylistPlayer> m_player;
    std::unique_ptr<StartupSetting> m_startup;
    std::unique_ptr<PlaylistScreen> m_playlistScreen;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<ApplicationScreens> m_screens;
    std::unique_ptr<ExternalDisplayCoordinator> m_externalDisplay;
    QPointer<QQuickWindow> m_window;
    std::unique_ptr<WindowPlacement> m_placement;
};
