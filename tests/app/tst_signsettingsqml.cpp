/*
 * Drives the application state through a small QML screen built from a string, and compares what
 * QML sees with what the C++ objects and the store hold. The tests call functions of that screen,
 * so values cross between QML and C++ in both directions. A second connection to the store file
 * counts writes, which tells a stored change from one held only in memory. Folder, state and
 * screen are made anew before each test and taken down in the opposite order.
 */
#include "lookjson.h"
#include "qmlcall.h"
#include "testlaunch.h"
#include "writecounter.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <memory>

// Static QML modules: their types are registered only when something calls these.
void qml_register_types_Tavio_Model();
void qml_register_types_Tavio_App();

// What a screen does through bindings: member writes, enum writes, list reads, undefined for absent, task callbacks.
class TestSignSettingsQml : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Launch> m_app;
    std::unique_ptr<WriteCounter> m_writes;
    // One engine serves all the tests; only the screen object is replaced between them.
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_screen;

    SignSettings& settings() { return *m_app->settings; }

    QVariant call(const char* function, const QVariant& argument = {})
    {
        return callQml(m_screen.get(), function, argument);
    }

private Q_SLOTS:
    // Runs once, ahead of the first init, because the component there cannot resolve its import of
    // Tavio.App before the types are registered.
    void initTestCase()
    {
        qml_register_types_Tavio_Model();
        qml_register_types_Tavio_App();
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_app = std::make_unique<Launch>(m_dir->path());
        // Blocks until the cloud check is done, so nothing it changes can arrive in the middle of
        // a test.
        QCoro::waitFor(settings().gallerySession().refreshCloudStatus());
        // The counter hangs triggers on the store's table, so it can be made only after Launch has
        // opened the file.
        m_writes = std::make_unique<WriteCounter>(m_dir->path() + QStringLiteral("/defaults.sqlite"));

        QQmlComponent component(&m_engine);
        component.setData(R"(
            import QtQml
            import Tavio.App
            QtObject {
                required property SignSettings settings
                required property SignDocument document
                required property Notices notices
                required property GallerySession gallerySession
                property string shownText: document.look.text
                property bool finished: false
                function typeText(text) { document.look.text = text; return null }
                function showTab() { settings.selectedTab = AppSections.RootTab.account; return settings.selectedTab }
                function savedTitles() { return document.saved.map(function(c) { return c.title }) }
                function firstSavedId() { return document.saved[0].id }
                function unpublishedIsUndefined() { return document.saved[0].cloudRecordName === undefined }
                function messageIsUndefined() { return notices.statusMessage === undefined }
                function dismiss() { notices.statusMessage = undefined; return null }
                function pick(bytes) { document.overlayImageData = bytes; return null }
                function clearPicture() { document.overlayImageData = null; return null }
                function refresh() { gallerySession.startRefreshCloudStatus().then(function() { finished = true }); return null }
                function deleteFirst() { document.deleteCreations([0]); return null }
            }
        )",
            QUrl(QStringLiteral("qrc:/test/Screen.qml")));
        // Required properties need their values at creation. Set afterwards they would come too
        // late, and the screen would be null.
        m_screen.reset(
            component.createWithInitialProperties({ { QStringLiteral("settings"), QVariant::fromValue(&settings()) },
                { QStringLiteral("document"), QVariant::fromValue(m_app->document.get()) },
                { QStringLiteral("notices"), QVariant::fromValue(m_app->notices.get()) },
                { QStringLiteral("gallerySession"), QVariant::fromValue(m_app->gallerySession.get()) } }));
        QVERIFY2(m_screen, qPrintable(component.errorString()));
        m_writes->reset();
    }
    void cleanup()
    {
        // The screen goes first because its binding reads the document that m_app owns. The
        // counter still needs the file to drop its triggers, so the folder goes last.
        m_screen.reset();
        m_writes.reset();
        m_app.reset();
        m_dir.reset();
    }

    // Assigning one member from QML changes a copy of the look and writes the whole copy back. The
    // frame and font set here show that the other members survive this.
    void memberWriteStoresTheWholeLook()
    {
        SignLook look = lookWithText(QStringLiteral("before"));
        look.frame = FrameStyle::gold;
        look.customFontID = QStringLiteral("Pacifico-Regular");
        settings().document().setLook(look);
        QCOMPARE(m_screen->property("shownText").toString(), QStringLiteral("before"));
        // Forgets the write made by setLook above, leaving only what QML causes.
        m_writes->reset();

        call("typeText", QStringLiteral("x"));
        look.text = QStringLiteral("x");
        QCOMPARE(settings().document().look(), look);
        QCOMPARE(m_writes->writes(QLatin1String(SignDocument::lookKey)), 1);
        QCOMPARE(m_writes->total(), 1);
        const auto stored = LookJson::decodeBytes(*m_app->store->bytes(QLatin1String(SignDocument::lookKey)));
        QCOMPARE(stored.value(), look);
        QCOMPARE(m_screen->property("shownText").toString(), QStringLiteral("x"));

        call("typeText", QStringLiteral("x")); // the same text again
        // The triggers would count an upsert of equal bytes too, so a total still at 1 means the
        // second assignment never reached the store.
        QCOMPARE(m_writes->total(), 1);
    }

    void enumsListsAndAbsentValues()
    {
        QCOMPARE(call("showTab").toInt(), int(RootTab::account));
        QCOMPARE(settings().selectedTab(), RootTab::account);

        settings().document().setLook(lookWithText(QStringLiteral("first")));
        settings().document().saveCurrentLook();
        settings().document().setLook(lookWithText(QStringLiteral("second")));
        settings().document().saveCurrentLook();
        // A new creation goes to the front: "second" was saved last and has index 0, so
        // firstSavedId and deleteFirst both act on it.
        QCOMPARE(call("savedTitles").toStringList(), (QStringList { "second", "first" }));
        QCOMPARE(call("firstSavedId").toString(), settings().document().saved().first().idText());
        QVERIFY(call("unpublishedIsUndefined").toBool());
        call("deleteFirst");
        QCOMPARE(settings().document().saved().size(), 1);

        QVERIFY(call("messageIsUndefined").toBool());
        settings().notices().setStatusMessage(QStringLiteral("Notice"));
        QVERIFY(!call("messageIsUndefined").toBool());
        call("dismiss");
        QVERIFY(!settings().notices().statusMessage());

        // The byte 0x89 cannot begin a UTF-8 sequence, so a detour through text on the way into
        // QML or back would alter the data and fail the comparison.
        call("pick", QByteArray("\x89PNG", 4));
        QCOMPARE(settings().document().overlayImageData(), std::optional<QByteArray>(QByteArray("\x89PNG", 4)));
        call("clearPicture");
        QVERIFY(!settings().document().overlayImageData());
        // Null from QML also removes the key, rather than leaving an empty value stored under it.
        QVERIFY(!m_app->store->contains(QLatin1String(SignDocument::overlayImageKey)));
    }

    void asynchronousOperationTellsQmlWhenDone()
    {
        call("refresh");
        // The callback comes through the event loop, so the flag is still false when the call
        // returns. QTRY_VERIFY then runs the loop until the flag turns true or the time is up.
        QVERIFY(!m_screen->property("finished").toBool());
        QTRY_VERIFY(m_screen->property("finished").toBool());
        QVERIFY(settings().gallerySession().galleryAvailable());
    }
};

QTEST_GUILESS_MAIN(TestSignSettingsQml)
#include "tst_signsettingsqml.moc"
