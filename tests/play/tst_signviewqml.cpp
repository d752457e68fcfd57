/*
 * Runs the QML test cases against C++ objects built for them. Setup picks the scene graph backend
 * once the application exists, then prepares the engine: types and import path first, then a
 * PlayHarness whose platform is provided to the engine and which QML reaches as the PlayTest
 * singleton Harness.
 */
#include "qmlinstances.h"
#include "recordingplatform.h"
#include "scenegraphbackend.h"
#include "testlaunch.h"

#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

void qml_register_types_Tavio_App();
void qml_register_types_Tavio_Controls();
void qml_register_types_Tavio_Render();
void qml_register_types_Tavio_Play();

// What the QML cases reach: a real settings store in a temp folder and the hand-moved clock of the doubles.
class PlayHarness : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SignSettings* settings READ settings CONSTANT)
    Q_PROPERTY(SignDocument* document READ document CONSTANT)
    Q_PROPERTY(int heavyTaps READ heavyTaps)

public:
    PlayHarness()
        : launch(dir.path())
    { }
    SignSettings* settings() const { return launch.settings.get(); }
    SignDocument* document() const { return launch.document.get(); }
    int heavyTaps() const { return rec.haptics.heavy; }
    Q_INVOKABLE void advance(int milliseconds) { rec.clock.advance(milliseconds); }

    // Declaration order matters: launch is built from dir's path and platform comes from rec, so
    // both sources are made first. Destruction runs the other way, so launch goes before its
    // folder.
    QTemporaryDir dir;
    RecordingPlatform rec;
    PlayPlatform platform = rec.platform();
    Launch launch;
};

class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable() { chooseSceneGraphBackend(); }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        qml_register_types_Tavio_App();
        qml_register_types_Tavio_Controls();
        qml_register_types_Tavio_Render();
        qml_register_types_Tavio_Play();
        engine->addImportPath(QStringLiteral("qrc:/"));
        // Made here, once the application exists.
        harness = std::make_unique<PlayHarness>();
        QmlInstances::provide(*engine, harness->platform);
        // Registering does not pass ownership: the harness pointer keeps the object alive until
        // cleanupTestCase.
        qmlRegisterSingletonInstance("PlayTest", 1, 0, "Harness", harness.get());
    }

    // The stores go while the application still runs.
    void cleanupTestCase() { harness.reset(); }

private:
    std::unique_ptr<PlayHarness> harness;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_signviewqml, Setup)
#include "tst_signviewqml.moc"
