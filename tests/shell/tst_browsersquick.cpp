/*
 * Runs Qt Quick Test cases written in QML against real C++ objects. Setup first registers the QML
 * modules, then, once the engine exists, makes a BrowserFixture on it and registers that as the
 * singleton Fixture of Tavio.Test 1.0. The QML cases bind to the fixture's four objects and call
 * its invokable methods to prepare or read state. The fixture owns a single BrowserLaunch, so
 * state carries over from one case to the next unless reset() is called.
 */
#include "browserlaunch.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

void qml_register_types_Tavio_Model();
void qml_register_types_Tavio_App();
void qml_register_types_Tavio_Controls();
void qml_register_types_Tavio_Render();
void qml_register_types_Tavio_Templates();
void qml_register_types_Tavio_Play();
void qml_register_types_Tavio_Editor();
void qml_register_types_Tavio_Browse();
void qml_register_types_Tavio_Signage();
void qml_register_types_Tavio_Shell();

// The state the screens are clicked through over: a real key-value store and gallery.sqlite in a temporary
// folder, and the ranking the screens read, provided on their engine as the application provides its own.
class BrowserFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SignSettings* settings READ settings CONSTANT)
    Q_PROPERTY(SignDocument* document READ document CONSTANT)
    Q_PROPERTY(Notices* notices READ notices CONSTANT)
    Q_PROPERTY(GallerySession* gallerySession READ gallerySession CONSTANT)

public:
    explicit BrowserFixture(QQmlEngine& engine)
        : m_app(std::make_unique<BrowserLaunch>())
    {
        // Has to happen before the engine loads QML that looks up these instances.
        m_app->provideTo(engine);
    }

    [[nodiscard]] SignSettings* settings() const { return m_app->settings.get(); }
    [[nodiscard]] SignDocument* document() const { return m_app->document.get(); }
    [[nodiscard]] Notices* notices() const { return m_app->notices.get(); }
    [[nodiscard]] GallerySession* gallerySession() const { return m_app->gallerySession.get(); }

    //! Back to a fresh state: default look, no saved creations, no notice, the Create tab.
    Q_INVOKABLE void reset()
    {
        m_app->settings->setIsShowingSign(false);
        m_app->settings->setIsProjecting(false);
        m_app->notices->setStatusMessage(std::nullopt);
        m_app->document->setSaved({});
        m_app->document->setLook(SignLook::defaultLook());
        m_app->settings->setSelectedTab(RootTab::create);
        // Clears a failure that an earlier case asked for with failNextFetch() but did not use up,
        // which would otherwise hit the next case.
        m_app->log->failQueries = 0;
    }
    // Saving works on the current look, so this also replaces the look being edited; lookText()
    // answers the given text afterwards.
    Q_INVOKABLE void save(const QString& text)
    {
        SignLook look = SignLook::defaultLook();
        look.text = text;
        m_app->document->setLook(look);
        m_app->document->saveCurrentLook();
    }
    // reset() makes no call that removes these entries, so a later case should not count on an
    // empty gallery.
    Q_INVOKABLE void addGalleryEntry(const QString& text, int uses) { m_app->addForeignCreation(text, uses); }
    Q_INVOKABLE void failNextFetch() { m_app->log->failQueries = 2; }
    Q_INVOKABLE int savedCount() const { return int(m_app->document->saved().size()); }
    Q_INVOKABLE QString lookText() const { return m_app->document->look().text; }
    Q_INVOKABLE bool hasNotice() const { return m_app->notices->statusMessage().has_value(); }

private:
    std::unique_ptr<BrowserLaunch> m_app;
};

// Qt Quick Test finds these slots by name and calls them at fixed stages, so renaming one would
// silently stop it from running.
class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        qml_register_types_Tavio_Model();
        qml_register_types_Tavio_App();
        qml_register_types_Tavio_Controls();
        qml_register_types_Tavio_Render();
        qml_register_types_Tavio_Templates();
        qml_register_types_Tavio_Play();
        qml_register_types_Tavio_Editor();
        qml_register_types_Tavio_Browse();
        qml_register_types_Tavio_Signage();
        qml_register_types_Tavio_Shell();
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        m_fixture = std::make_unique<BrowserFixture>(*engine);
        // The registration does not take ownership: m_fixture has to keep the object alive for as
        // long as QML uses it.
        qmlRegisterSingletonInstance("Tavio.Test", 1, 0, "Fixture", m_fixture.get());
    }
    // Releases the stores and their temporary folder once the QML cases are done, rather than when
    // Setup itself is destroyed.
    void cleanupTestCase() { m_fixture.reset(); }

private:
    std::unique_ptr<BrowserFixture> m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_browsersquick, Setup)
#include "tst_browsersquick.moc"
