/*
 * Checks that the Create tab can be created from QML on top of real settings and document objects.
 * The QML modules are registered once for the whole run, then the tab is built in an engine of its
 * own over a temporary data folder.
 */
#include "testlaunch.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

void qml_register_types_Tavio_Model();
void qml_register_types_Tavio_App();
void qml_register_types_Tavio_Controls();
void qml_register_types_Tavio_Render();
void qml_register_types_Tavio_Editor();

// The Create tab loads over a real settings store.
class TestCreateTab : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qml_register_types_Tavio_Model();
        qml_register_types_Tavio_App();
        qml_register_types_Tavio_Controls();
        qml_register_types_Tavio_Render();
        qml_register_types_Tavio_Editor();
    }

    void loadsWithTheSettingsStore()
    {
        // Declared first and so destroyed last, after the engine and the launch that works in this
        // folder.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Launch app(dir.path());
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import Tavio.Editor\nCreateTab {}", QUrl());
        // Catches import and syntax errors before creation, with the engine's own message as the
        // failure text.
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // The initial properties are set while the tab is being created, so its bindings never see
        // it without settings or a document.
        std::unique_ptr<QObject> tab(component.createWithInitialProperties(
            { { QStringLiteral("settings"), QVariant::fromValue(app.settings.get()) },
                { QStringLiteral("document"), QVariant::fromValue(app.document.get()) } }));
        QVERIFY2(tab, qPrintable(component.errorString()));
        // A non-null controller shows that the tab has set up its own object, beyond merely
        // loading.
        QVERIFY(tab->property("controller").value<QObject*>());
    }
};

QTEST_MAIN(TestCreateTab)
#include "tst_createtab.moc"
