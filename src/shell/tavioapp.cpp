/*
 * Builds the app's long-lived objects, hands them to a QML engine and wires the signals between
 * them. The constructor makes the objects without a window; then showWindow or startKiosk loads
 * the root window, and both leave it in m_window. The showing flag in m_settings ties the parts
 * together: a starting playlist raises it, its change handler stops the player or feeds the
 * external display, and a kiosk exits when it drops. Links and files from the command line or from
 * a later launch go through handleOpenURL.
 */
#include "tavioapp.h"

#include "customfontstore.h"
#include "deeplink.h"
#include "externaldisplaycoordinator.h"
#include "fullscreenpresenter.h"
#include "gallerysession.h"
#include "gallerystore.h"
#include "keyvaluestore.h"
#include "ledhardware.h"
#include "membersession.h"
#include "notices.h"
#include "oidcsigninprovider.h"
#include "playclock.h"
#include "playlistlibrary.h"
#include "playlistplayer.h"
#include "playlistscreen.h"
#include "playlistsources.h"
#include "playplatform.h"
#include "qmlinstances.h"
#include "remotecontrol.h"
#include "remoteqrprovider.h"
#include "screensource.h"
#include "shownsign.h"
#include "signdocument.h"
#include "signsettings.h"
#include "singleinstance.h"
#include "startupsetting.h"
#include "templateranking.h"
#include "textfileimport.h"
#include "windowplacement.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QUrl>

TavioApp::TavioApp(const AppConfig& config, QObject* parent)
    : QObject(parent)
    , m_config(config)
{
    // The order of construction matters from here on: each object takes references to ones made
    // above it, and dereferencing a pointer that is not filled yet would be undefined. The store
    // comes first because most of the others take it.
    m_store = std::make_unique<KeyValueStore>(m_config.storeFile());
    m_ranking = std::make_unique<TemplateRanking>(*m_store);
    // Registers the imported fonts with the font database, so every sign draws them from the start.
    m_fonts = std::make_unique<CustomFontStore>(*m_store, m_config.fontsFolder());
    m_gallery = std::make_unique<GalleryStore>(m_config.gallery);
    m_document = std::make_unique<SignDocument>(*m_store);
    m_notices = std::make_unique<Notices>(*m_store);
    m_gallerySession = std::make_unique<GallerySession>(*m_gallery, *m_ranking, *m_document, *m_notices);
    m_settings = std::make_unique<SignSettings>(*m_store, *m_document, *m_notices, *m_gallerySession);

    SignInSettings signIn;
    signIn.issuer = m_config.signInIssuer;
    signIn.clientId = m_config.signInClientId;
    // An empty name in the configuration leaves the default of SignInSettings in place.
    if (!m_config.signInProviderName.isEmpty())
        signIn.providerName = m_config.signInProviderName;
    m_signIn = std::make_unique<OidcSignInProvider>(signIn);
    m_member = std::make_unique<MemberSession>(*m_store, *m_signIn);
    m_ledHardware = std::make_unique<LedHardware>(*m_store, *m_settings);
    RemoteConfig remote;
    remote.addresses = m_config.remoteAddresses;
    // Port 0 counts as not configured and keeps RemoteConfig's own default.
    if (m_config.remotePort)
        remote.port = m_config.remotePort;
    m_remote = std::make_unique<RemoteControl>(*m_store, *m_settings, remote);
    m_playlists = std::make_unique<PlaylistLibrary>(*m_store);
    m_shown = std::make_unique<ShownSign>(m_settings.get());
    // Handed over by a setter because the LED hardware is built before m_shown exists.
    m_ledHardware->setShown(m_shown.get());
    m_playClock = std::make_unique<SystemPlayClock>();
    m_player = std::make_unique<PlaylistPlayer>(*m_playlists, *m_shown, *m_playClock,
        PlaylistSources::lookOf(*m_document), PlaylistSources::passSeconds([this] {
            // Read when the lambda is called, not now: m_window is filled by showWindow or
            // startKiosk. Until then the primary screen gives the size, and with no screen at all
            // 1280 x 800 stands in.
            const QScreen* screen
                = m_window && m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
            return screen ? QSizeF(screen->size()) : QSizeF(1280, 800);
        }));
    m_playlistScreen = std::make_unique<PlaylistScreen>(*m_playlists, *m_player, *m_settings);
    m_startup = std::make_unique<StartupSetting>(QCoreApplication::applicationFilePath(), m_config.dataDirectory);
    // Neither handler runs for the initial values.
    connect(m_settings.get(), &SignSettings::isShowingSignChanged, this, [this] {
        // Leaving the play screen ends the playlist with it.
        if (!m_settings->isShowingSign())
            m_player->stop();
        // Runs for both values of the flag; syncExternalDisplay itself ignores false.
        syncExternalDisplay(m_settings->isShowingSign());
    });
    connect(m_shown.get(), &ShownSign::lookChanged, this, &TavioApp::lookChanged);
    connect(m_document.get(), &SignDocument::savedChanged, m_player.get(), &PlaylistPlayer::refresh);
    // Acts on a start alone. When the handler above stops the player, playing() is false here, so
    // the two handlers do not set each other off again.
    connect(m_player.get(), &PlaylistPlayer::playingChanged, this, [this] {
        if (m_player->playing())
            m_settings->setIsShowingSign(true);
    });
    // The brightness, idle, orientation and haptics of the desktop, made once here rather than at the first play.
    m_platform = PlayPlatform::desktop();
}

// Takes objects down from users to what they use, so that no destructor finds a reference to
// something already gone. An object added to the constructor needs its place here too.
TavioApp::~TavioApp()
{
    // The windows first: their bindings read the stores. The window's place is written while it still exists.
    if (m_placement)
        m_placement->save();
    // Attached to the main window, which belongs to the engine, so it goes before m_engine. A
    // kiosk run has no placement.
    m_placement.reset();
    // Built on references to m_screens and m_engine, so it goes before both.
    m_externalDisplay.reset();
    m_screens.reset();
    m_engine.reset();
    m_remote.reset();
    m_startup.reset();
    m_playlistScreen.reset();
    // Goes ahead of the clock, the shown sign and the playlists, all of which it was given by
    // reference.
    m_player.reset();
    m_playClock.reset();
    m_ledHardware.reset();
    m_shown.reset();
    m_playlists.reset();
    m_member.reset();
    m_signIn.reset();
    // Built from the gallery session, notices, document and store, so those four outlast it.
    m_settings.reset();
    m_gallerySession.reset();
    m_notices.reset();
    m_document.reset();
    m_gallery.reset();
    m_fonts.reset();
    m_ranking.reset();
    m_store.reset();
}

// Shared by both start paths and called before load, because bindings in the QML may ask for these
// objects while it is being created.
void TavioApp::provideInstances(QQmlEngine& engine)
{
    QmlInstances::provide(engine, *m_ranking);
    QmlInstances::provide(engine, *m_ledHardware);
    QmlInstances::provide(engine, *m_shown);
    QmlInstances::provide(engine, *m_player);
    QmlInstances::provide(engine, *m_playlistScreen);
    QmlInstances::provide(engine, *m_startup);
    QmlInstances::provide(engine, m_platform);
    QmlInstances::provide(engine, *m_fonts);
    QmlInstances::provide(engine, m_config.webFontHosts);
}

void TavioApp::takeInstance(std::unique_ptr<SingleInstance> instance)
{
    m_instance = std::move(instance);
    if (!m_instance)
        return;
    // Connected before listening starts, so arguments from a later launch have a receiver from the
    // first moment.
    connect(m_instance.get(), &SingleInstance::argumentsReceived, this, &TavioApp::openArguments);
    m_instance->listen();
}

// Returns false when the QML does not load or its root is not a QQuickWindow; main then ends with
// exit code 1.
bool TavioApp::showWindow()
{
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    provideInstances(*m_engine);
    // The engine owns the provider and deletes it. The provider is built on m_remote, which the
    // destructor therefore keeps until the engine is gone.
    m_engine->addImageProvider(QStringLiteral("remote"), new RemoteQrProvider(*m_remote));
    // Must come before load, since the values are applied while the root object is created.
    m_engine->setInitialProperties({
        { QStringLiteral("settings"), QVariant::fromValue(m_settings.get()) },
        { QStringLiteral("document"), QVariant::fromValue(m_document.get()) },
        { QStringLiteral("notices"), QVariant::fromValue(m_notices.get()) },
        { QStringLiteral("gallerySession"), QVariant::fromValue(m_gallerySession.get()) },
        { QStringLiteral("session"), QVariant::fromValue(m_member.get()) },
        { QStringLiteral("remote"), QVariant::fromValue(static_cast<QObject*>(m_remote.get())) },
    });
    m_engine->load(QUrl(QStringLiteral("qrc:/Tavio/Shell/Main.qml")));
    const QList<QObject*> roots = m_engine->rootObjects();
    m_window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.constFirst());
    if (!m_window)
        return false;
    // Placed before it shows, so it never appears at a default size first.
    m_placement = std::make_unique<WindowPlacement>(*m_store);
    m_placement->attach(m_window);
    m_window->setVisible(true);
    // Every screen but the main window's is an external display, so the coordinator needs that window.
    m_screens = std::make_unique<ApplicationScreens>();
    m_screens->setMainWindow(m_window);
    // While this pointer is null, syncExternalDisplay and lookChanged do nothing. It stays null in
    // a kiosk, which makes no coordinator.
    m_externalDisplay = std::make_unique<ExternalDisplayCoordinator>(*m_screens, *m_engine);
    return true;
}

// Plays the first of three that works: the schedule, the named playlist, the current sign. A
// missing screen or playlist gives a warning and a fallback rather than a failure, so false means
// just that the window did not load.
bool TavioApp::startKiosk(const AppLaunch::Kiosk& kiosk)
{
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    provideInstances(*m_engine);
    m_engine->setInitialProperties({
        { QStringLiteral("settings"), QVariant::fromValue(m_settings.get()) },
        { QStringLiteral("document"), QVariant::fromValue(m_document.get()) },
    });
    m_engine->load(QUrl(QStringLiteral("qrc:/Tavio/Shell/KioskWindow.qml")));
    const QList<QObject*> roots = m_engine->rootObjects();
    m_window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.constFirst());
    if (!m_window)
        return false;
    QScreen* target = nullptr;
    // The index counts from 0: with two screens, 1 picks the second, while 2 warns and leaves
    // target null, so the window is not moved.
    if (kiosk.screen) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (*kiosk.screen < screens.size())
            target = screens[*kiosk.screen];
        else
            qWarning().noquote() << QStringLiteral(
                "tavio: there is no screen %1 (%2 found); playing on the primary screen")
                                        .arg(*kiosk.screen)
                                        .arg(screens.size());
    }
    // When the schedule starts something, the named playlist is not looked up at all.
    bool playing = m_player->playSchedule();
    if (!playing && !kiosk.playlist.isEmpty()) {
        const Playlist* playlist = m_playlists->findByName(kiosk.playlist);
        if (!playlist)
            qWarning().noquote() << QStringLiteral("tavio: there is no playlist called '%1'; playing the current sign")
                                        .arg(kiosk.playlist);
        else if (!(playing = m_player->play(playlist->id)))
            qWarning().noquote() << QStringLiteral(
                "tavio: the playlist '%1' has nothing to show; playing the current sign")
                                        .arg(kiosk.playlist);
    }
    // A playlist that starts opens the play screen through the playingChanged handler; the current
    // sign has no such signal, so the flag is set here.
    if (!playing)
        m_settings->setIsShowingSign(true);
    // Moved once shown: a screen set before is lost when the window first shows where its geometry lies.
    if (target && target != m_window->screen()) {
        m_window->setScreen(target);
        // Screen geometry lies in desktop coordinates: a screen to the right of one 1920 wide
        // starts at x = 1920. Setting it puts the window on the target before it goes full screen.
        m_window->setGeometry(target->geometry());
        m_window->showFullScreen();
    }
    // The lock still guards the exit: leaving the sign is leaving the kiosk. exit, not quit: quit asks the
    // windows to close first, which the play window refuses while locked.
    connect(m_settings.get(), &SignSettings::isShowingSignChanged, this, [this] {
        // Connected after the constructor's handler for the same signal, so the player has already
        // been stopped when the exit is requested.
        if (!m_settings->isShowingSign())
            QCoreApplication::exit(0);
    });
    return true;
}

// Feeds the display even when none is connected; the connection decides just whether projecting is
// switched on. Projecting is not switched off here when the sign closes.
void TavioApp::syncExternalDisplay(bool isShowingSign)
{
    if (!isShowingSign || !m_externalDisplay)
        return;
    feedExternalDisplay();
    if (m_externalDisplay->isConnected())
        m_settings->setIsProjecting(true);
}

// Changes made while no sign shows can be skipped, because syncExternalDisplay hands over the
// whole sign when the next one opens.
void TavioApp::lookChanged()
{
    if (!m_settings->isShowingSign() || !m_externalDisplay)
        return;
    feedExternalDisplay();
}

// Callers check m_externalDisplay first. The sign comes from m_shown, which the player also works
// on, rather than from the document. Refresh comes last, after look, overlay and background are
// all set.
void TavioApp::feedExternalDisplay()
{
    m_externalDisplay->setLook(m_shown->look());
    m_externalDisplay->setOverlay(m_shown->overlayImageData());
    m_externalDisplay->setBackground(m_shown->backgroundImageData());
    m_externalDisplay->refresh();
}

void TavioApp::handleOpenURL(const QString& url)
{
    // A file opened in the app ("Open with Tavio", or `tavio notes.txt`) is imported as the editor imports one.
    if (url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl file(url);
        if (file.isValid() && file.isLocalFile())
            TextFileImport::importFile(*m_settings, file.toLocalFile());
        // A file URL that is invalid or not local ends here instead of being tried as a deep link.
        return;
    }
    DeepLink::open(*m_settings, url);
}

void TavioApp::openArguments(const QStringList& arguments)
{
    for (const QString& argument : arguments)
        handleOpenURL(argument);
    // Runs for an empty list too, so a later launch without arguments still brings the app
    // forward.
    raiseWindow();
}

void TavioApp::raiseWindow()
{
    if (!m_window)
        return;
    // While a sign plays, the later launch brings the sign forward: the editor must not cover it, nor take the
    // keyboard from a locked sign.
    if (m_settings->isShowingSign()) {
        m_settings->bringSignToFront();
        return;
    }
    // Limited to a minimized window, because showNormal would take a maximized or full-screen one
    // back to its normal size.
    if (m_window->visibility() == QWindow::Minimized)
        m_window->showNormal();
    raiseAndActivate(m_window);
}
