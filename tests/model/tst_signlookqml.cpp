/*
 * Passes looks and templates between C++ and a small QML object and checks that both sides see the
 * same values. initTestCase() registers the module and builds that object once; the tests then set
 * its properties, call its functions through call() and read the results back. The object is
 * shared, so each test sets the look it needs before relying on it.
 */
#include "signlook.h"
#include "signtemplate.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

// A static QML module registers its types only when this is called.
void qml_register_types_Tavio_Model();

// What every screen relies on: a look's fields, its colours and the option enumerations read and written from QML.
// Case names start with a lower-case letter, which QML finds only through the enumeration's own name
// (SignOptions.FrameStyle.gold); SignOptions.gold is undefined.
class TestSignLookQml : public QObject
{
    Q_OBJECT

    QQmlEngine m_engine;
    // Declared after the engine and so destroyed before it, as an object must not outlive the
    // engine that created it.
    std::unique_ptr<QObject> m_screen;

    // Calls a QML function without arguments by name; QML functions return their result as a
    // QVariant. If the call fails, a warning is printed and the invalid QVariant makes the
    // caller's comparison fail.
    QVariant call(const char* function)
    {
        QVariant result;
        if (!QMetaObject::invokeMethod(m_screen.get(), function, Q_RETURN_ARG(QVariant, result)))
            qWarning("cannot call %s", function);
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to run before the component is compiled, otherwise the import of Tavio.Model below
        // finds no module.
        qml_register_types_Tavio_Model();
        QQmlComponent component(&m_engine);
        component.setData(R"(
            import QtQml
            import Tavio.Model
            QtObject {
                property signLook look
                property signTemplate template
                function summary() {
                    return [look.text, look.sizePercent, look.textColor.green, look.bold, look.customFontID === undefined].join("|")
                }
                function directionIsRightToLeft() { return look.direction === SignOptions.ScrollDirection.rightToLeft }
                function frameIsDouble() { return look.frame === SignOptions.FrameStyle.double_ }
                function unscopedIsUndefined() { return SignOptions.gold === undefined }
                function edit() {
                    var l = look
                    l.text = "Edited"
                    l.frame = SignOptions.FrameStyle.gold
                    // Qt 6.4 does not write a nested value type back through l.textColor.red.
                    var c = l.textColor
                    c.red = 0.25
                    l.textColor = c
                    l.customFontID = ""
                    look = l
                    return null
                }
                function clearFont() { var l = look; l.customFontID = undefined; look = l; return null }
                function templateTitle() { return template.title + "/" + template.look.text }
            }
        )",
            QUrl(QStringLiteral("qrc:/test/Look.qml")));
        m_screen.reset(component.create());
        // create() returns null when the QML does not compile; the error string then names the
        // place. Without this check the tests would work on a null object.
        QVERIFY2(m_screen, qPrintable(component.errorString()));
    }

    void readsFieldsAndEnumerations()
    {
        SignLook look;
        look.frame = FrameStyle::double_;
        m_screen->setProperty("look", QVariant::fromValue(look));
        // The fields are joined as text, so 100.0 appears as 100. The final true says that an
        // absent custom font reads as undefined.
        QCOMPARE(call("summary").toString(), QStringLiteral("Welcome to Tavio!|100|0.84|true|true"));
        QVERIFY(call("directionIsRightToLeft").toBool());
        QVERIFY(call("frameIsDouble").toBool());
        QVERIFY(call("unscopedIsUndefined").toBool());

        SignTemplate t { QStringLiteral("t1"), QStringLiteral("Party"), QStringLiteral("Fun"), look,
            QStringLiteral("Hi") };
        m_screen->setProperty("template", QVariant::fromValue(t));
        QCOMPARE(call("templateTitle").toString(), QStringLiteral("Party/Welcome to Tavio!"));
    }

    void writesComeBackToCpp()
    {
        m_screen->setProperty("look", QVariant::fromValue(SignLook::defaultLook()));
        // edit() changes a local variable and assigns it back to the property, so what is read
        // below has made the whole trip from C++ to QML and back.
        call("edit");
        const auto edited = m_screen->property("look").value<SignLook>();
        QCOMPARE(edited.text, QStringLiteral("Edited"));
        QCOMPARE(edited.frame, FrameStyle::gold);
        QCOMPARE(edited.textColor.red, 0.25);
        // An empty string from QML must arrive as a font that is present but empty; undefined,
        // assigned by clearFont(), must arrive as no font.
        QCOMPARE(edited.customFontID, std::optional<QString>(QString()));
        call("clearFont");
        QCOMPARE(m_screen->property("look").value<SignLook>().customFontID, std::nullopt);
    }
};

QTEST_MAIN(TestSignLookQml)
#include "tst_signlookqml.moc"
