/*
 * Checks the icon set from the SVG text up to its use in QML. The list of symbols is read from the
 * application's resources, so a new icon file is tested without any change here. Each one is
 * rendered into an image whose pixels are examined, while unknown names must give empty SVG data.
 * The last test creates an icon through the QML engine with a colour from the theme.
 */
#include "symbolicon.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSvgRenderer>
#include <QTest>

// Registers the types of the QML module. No header is included for it, so it is declared by hand.
void qml_register_types_Tavio_Controls();

// Every symbol of the icon set draws in the colour asked for; names that are not symbols draw nothing.
class TestSymbolIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qml_register_types_Tavio_Controls(); }

    void everySymbolDraws_data()
    {
        QTest::addColumn<QString>("name");
        const QStringList files = QDir(QStringLiteral(":/tavio/icons")).entryList({ QStringLiteral("*.svg") });
        QVERIFY(!files.isEmpty());
        // Cuts the four characters of ".svg", so "lock.fill.svg" gives the symbol name
        // "lock.fill".
        for (const QString& file : files)
            QTest::newRow(qPrintable(file)) << file.chopped(4);
    }
    void everySymbolDraws()
    {
        QFETCH(QString, name);
        const QColor yellow(255, 214, 10);
        QSvgRenderer renderer(SymbolIcon::svgFor(name, yellow));
        QVERIFY(renderer.isValid());
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; without this, leftovers could count as ink.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter, QRectF(0, 0, 48, 48));
        // Painting has to be finished before the pixels are read.
        painter.end();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Only fully opaque pixels are compared, since smoothed edges are partly
                // transparent and may round to a slightly different colour.
                if (pixel.alpha() == 255) {
                    QCOMPARE(pixel.rgb(), yellow.rgb());
                    ++inked;
                }
            }
        // At least 21 of the 2304 pixels must be solid, so a valid but blank SVG fails.
        QVERIFY2(inked > 20, qPrintable(QString::number(inked)));
    }

    void unknownNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("missing") << QStringLiteral("no.such.symbol");
        // Leads out of the icon folder and back in: a name is a plain symbol name, and a path must
        // not be resolved as one.
        QTest::newRow("path") << QStringLiteral("../icons/play.fill");
    }
    void unknownNames()
    {
        QFETCH(QString, name);
        QVERIFY(SymbolIcon::svgFor(name, Qt::white).isEmpty());
        SymbolIcon icon;
        icon.setName(name);
        QVERIFY(!icon.known());
    }

    void themeAndIconFromQml()
    {
        QQmlEngine engine;
        // Static modules keep their qmldir and QML files in resources at qrc:/<URI path>/.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(
            "import QtQuick\nimport Tavio.Controls\nSymbolIcon { name: \"lock.fill\"; color: Theme.accent }", QUrl());
        std::unique_ptr<QObject> icon(component.create());
        QVERIFY2(icon, qPrintable(component.errorString()));
        // Proves that Theme resolves from the same import and that its accent reaches the icon's
        // color property.
        QCOMPARE(icon->property("color").value<QColor>(), QColor(QStringLiteral("#FFD60A")));
        QVERIFY(icon->property("known").toBool());
    }
};

QTEST_MAIN(TestSymbolIcon)
#include "tst_symbolicon.moc"
