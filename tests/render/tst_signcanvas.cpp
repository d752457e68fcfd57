/*
 * Exercises SignCanvas without a window: through its setters and properties with signal spies,
 * through its own repaint timeline, through direct calls of composeFrame(), and from a QML
 * component. The property test goes by the meta-object, so one body serves the fields in its
 * table. The frame tests set the size, and where needed the look and overlay, before they inspect
 * the returned image.
 */
#include "signcanvas.h"

#include <QBuffer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

// Static QML modules: their types are registered only when something calls these.
void qml_register_types_Tavio_Model();
void qml_register_types_Tavio_Render();

namespace {

QByteArray picture()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestSignCanvas : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fieldsNotifyOnlyOnChange_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addRow("look") << QStringLiteral("look");
        QTest::addRow("overlayImageData") << QStringLiteral("overlayImageData");
        QTest::addRow("backgroundImageData") << QStringLiteral("backgroundImageData");
        QTest::addRow("safeInset") << QStringLiteral("safeInset");
    }
    void fieldsNotifyOnlyOnChange()
    {
        QFETCH(QString, field);
        SignCanvas canvas;
        const QByteArray name = field.toLatin1();
        const int index = canvas.metaObject()->indexOfProperty(name.constData());
        // An unknown name gives -1, so a renamed property fails here and not in the calls below.
        QVERIFY(index >= 0);
        const QMetaProperty property = canvas.metaObject()->property(index);
        QSignalSpy changed(&canvas, property.notifySignal());
        QSignalSpy repaints(&canvas, &SignCanvas::repaintRequested);

        // Writing back the value just read must be silent: neither a notification nor a repaint.
        QVERIFY(property.write(&canvas, property.read(&canvas)));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(repaints.count(), 0);

        QVariant other;
        if (field == QLatin1String("look")) {
            SignLook look = SignLook::defaultLook();
            look.text = QStringLiteral("Other");
            other = QVariant::fromValue(look);
        } else if (field == QLatin1String("safeInset")) {
            other = 12.5;
        } else {
            other = picture();
        }
        QVERIFY(property.write(&canvas, other));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(repaints.count(), 1);
        // The same value once more leaves both counts at 1, so the comparison has to be with the
        // current value and not with the default.
        QVERIFY(property.write(&canvas, other));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(repaints.count(), 1);
    }

    void notANumberInsetIsNoChangeTheSecondTime()
    {
        SignCanvas canvas;
        QSignalSpy changed(&canvas, &SignCanvas::safeInsetChanged);
        canvas.setSafeInset(std::nan(""));
        // NaN compares unequal even to itself, so a plain comparison would report a change on each
        // of the two calls and give 2.
        canvas.setSafeInset(std::nan(""));
        QCOMPARE(changed.count(), 1);
    }

    void frameIntervalFollowsTheMode()
    {
        SignCanvas canvas;
        QCOMPARE(canvas.frameInterval(), 50);
        QSignalSpy intervalChanged(&canvas, &SignCanvas::frameIntervalChanged);
        SignLook look = canvas.look();
        look.mode = RenderMode::hd;
        canvas.setLook(look);
        QCOMPARE(canvas.frameInterval(), 33);
        QCOMPARE(intervalChanged.count(), 1);
        // This look differs from the last one in its text alone, so the interval stays 33 and its
        // signal must not fire again.
        look.text = QStringLiteral("still hd");
        canvas.setLook(look);
        QCOMPARE(intervalChanged.count(), 1);
    }

    void timelineKeepsRepainting()
    {
        SignCanvas canvas;
        QSignalSpy repaints(&canvas, &SignCanvas::repaintRequested);
        // Nothing is changed after the spy is attached, so the requests have to come from the
        // canvas on its own. The macro runs the event loop and returns as soon as three have
        // arrived.
        QTRY_VERIFY_WITH_TIMEOUT(repaints.count() >= 3, 2000);
    }

    void framesFollowSizeAndPixelRatio_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("pixels");
        QTest::addRow("one to one") << QSizeF(120, 60) << 1.0 << QSize(120, 60);
        QTest::addRow("retina") << QSizeF(120, 60) << 2.0 << QSize(240, 120);
        // 101 by 33 at 1.5 is 151.5 by 49.5, and both halves go up to the next whole pixel.
        QTest::addRow("fractional") << QSizeF(101, 33) << 1.5 << QSize(152, 50);
        QTest::addRow("one point wide draws nothing") << QSizeF(1, 60) << 2.0 << QSize();
        QTest::addRow("one point high draws nothing") << QSizeF(60, 1) << 1.0 << QSize();
    }
    void framesFollowSizeAndPixelRatio()
    {
        QFETCH(QSizeF, size);
        QFETCH(double, ratio);
        QFETCH(QSize, pixels);
        SignCanvas canvas;
        canvas.setSize(size);
        const QImage image = canvas.composeFrame(10, ratio);
        // QSize() is invalid and therefore empty, which marks the rows where no image is expected.
        if (pixels.isEmpty()) {
            QVERIFY(image.isNull());
            return;
        }
        QCOMPARE(image.size(), pixels);
        QCOMPARE(image.devicePixelRatio(), ratio);
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::black));
    }

    void usableFromQml()
    {
        qml_register_types_Tavio_Model();
        qml_register_types_Tavio_Render();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The look is changed in a variable and assigned back, so that both changes reach the
        // canvas. The mode is given as the number 1 and must arrive as RenderMode::hd.
        component.setData(R"(
            import QtQuick
            import Tavio.Render
            SignCanvas {
                width: 120; height: 60; safeInset: 3
                Component.onCompleted: { var l = look; l.text = "From QML"; l.mode = 1; look = l }
            }
        )", QUrl());
        // The caller owns what create() returns. Declared after the engine, the object is also
        // deleted before it.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto* canvas = qobject_cast<SignCanvas*>(object.get());
        QVERIFY(canvas);
        QCOMPARE(canvas->safeInset(), 3.0);
        QCOMPARE(canvas->look().text, QStringLiteral("From QML"));
        QCOMPARE(canvas->look().mode, RenderMode::hd);
        QCOMPARE(canvas->frameInterval(), 33);
        QCOMPARE(canvas->composeFrame(5, 1).size(), QSize(120, 60));
    }

    void frameIsAPureFunctionOfItsInputs()
    {
        SignCanvas a;
        SignCanvas b;
        for (SignCanvas* c : {&a, &b}) {
            c->setSize({200, 100});
            SignLook look = c->look();
            look.frame = FrameStyle::neon;
            c->setLook(look);
            c->setOverlayImageData(picture());
        }
        QCOMPARE(a.composeFrame(1234.5, 1), b.composeFrame(1234.5, 1));
        // A step of 1 in the first argument must show, or the equality above would also pass for a
        // frame that ignores it.
        QVERIFY(a.composeFrame(1234.5, 1) != a.composeFrame(1235.5, 1));
    }
};

QTEST_MAIN(TestSignCanvas)
#include "tst_signcanvas.moc"
