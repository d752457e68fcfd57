/*
 * Checks the command-line side of templates: taking the template options out of an argument list,
 * turning them into a starting look, listing templates as JSON lines and drawing them on one
 * contact sheet. A slot with a matching _data slot runs once for each row that slot adds. Expected
 * looks are read from TemplateCatalog at run time and so follow the catalog, but the counts 92 and
 * 93 and the sheet's column formula are fixed here and must be changed with it. Errors are plain
 * values with a status and a message: 2 for bad arguments, 1 for a sheet that cannot be written.
 */
#include "contactsheet.h"
#include "lookjson.h"
#include "rendercommands.h"
#include "templatecatalog.h"
#include "templateoptions.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

// Holds no members, so the tests share nothing and a single slot can be run alone by name.
class TestTemplateCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void extractTakesOnlyItsOptions_data()
    {
        // QFETCH finds a column by name and checks its type at run time, so both must stay in step
        // with the test slot.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("templateID");
        QTest::addColumn<bool>("list");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QStringList>("rest");
        // rest is what extract must leave behind: of the six strings two go, and the other four
        // stay in order.
        QTest::newRow("template with look options") << QStringList { "--template", "sos", "--set", "speed=0.4", "--out",
            "a.png" } << "sos" << false << "" << QStringList { "--set", "speed=0.4", "--out", "a.png" };
        // An option joined to its value is one argument, so one string is removed, and the foreign
        // --out=a.png is not split.
        QTest::newRow("joined value") << QStringList { "--template=caution", "--out=a.png" } << "caution" << false << ""
                                      << QStringList { "--out=a.png" };
        QTest::newRow("listing") << QStringList { "--list-templates" } << "" << true << "" << QStringList {};
        QTest::newRow("contact sheet") << QStringList { "--time", "0", "--contact-sheet", "s.png" } << "" << false
                                       << "s.png" << QStringList { "--time", "0" };
        // A value that looks like one of ours stays with the option that owns it.
        QTest::newRow("foreign option keeps its value") << QStringList { "--set", "text=x", "--look",
            "l.json" } << "" << false << "" << QStringList { "--set", "text=x", "--look", "l.json" };
    }
    void extractTakesOnlyItsOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, templateID);
        QFETCH(bool, list);
        QFETCH(QString, sheet);
        QFETCH(QStringList, rest);
        // extract edits the list it is given, so from here on arguments holds the leftovers that
        // are compared with rest below.
        auto parsed = TemplateCli::extract(arguments);
        QVERIFY(parsed.hasValue());
        const auto& options = *parsed;
        // The id is optional; value_or turns a missing one into an empty string, so rows can write
        // "" for no template.
        QCOMPARE(options.templateID.value_or(QString()), templateID);
        QCOMPARE(options.listTemplates, list);
        QCOMPARE(options.contactSheet, sheet);
        QCOMPARE(arguments, rest);
    }

    void extractRejectsBadUse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        // The option stands last, so no string is left to serve as its value.
        QTest::newRow("missing id") << QStringList { "--out", "a.png", "--template" }
                                    << "--template needs a value: --template ID";
        QTest::newRow("flag with value") << QStringList { "--list-templates=yes" } << "--list-templates takes no value";
        QTest::newRow("twice") << QStringList { "--template", "sos", "--template", "help" }
                               << "--template is given twice";
        QTest::newRow("two commands") << QStringList { "--list-templates", "--contact-sheet", "s.png" }
                                      << "--list-templates and --contact-sheet exclude each other";
        QTest::newRow("template with listing") << QStringList { "--template", "sos", "--list-templates" }
                                               << "--template does not go with --list-templates or --contact-sheet";
    }
    void extractRejectsBadUse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // The copy keeps the list as it was. Comparing it after the call shows that a rejected
        // list is left whole, even where a good option came before the bad one, as in the "twice"
        // row.
        const QStringList before = arguments;
        auto parsed = TemplateCli::extract(arguments);
        QVERIFY(!parsed);
        QCOMPARE(parsed.error().message, message);
        QCOMPARE(parsed.error().status, 2);
        QCOMPARE(arguments, before);
    }

    void startingLookNamesUnknownTemplates()
    {
        auto known = TemplateCli::startingLook(TemplateOptions { QStringLiteral("gold"), false, {} });
        QVERIFY(known.hasValue());
        QCOMPARE(known.value(), TemplateCatalog::find(u"gold")->look);

        // Having no id is not an error: the default look comes back, so a run without a template
        // needs no branch of its own.
        auto none = TemplateCli::startingLook(TemplateOptions {});
        QCOMPARE(none.value(), SignLook::defaultLook());

        // Ids are matched by case: "gold" is found above, "Gold" is not. Only the start of the
        // message is compared, which leaves the rest of its wording free.
        auto unknown = TemplateCli::startingLook(TemplateOptions { QStringLiteral("Gold"), false, {} });
        QVERIFY(!unknown);
        QCOMPARE(unknown.error().status, 2);
        QVERIFY(unknown.error().message.startsWith(QStringLiteral("unknown template \"Gold\"")));
    }

    void templateLookIsTheBaseOfLookAndSet()
    {
        // The result of find is dereferenced directly, so the ids named in these tests must stay
        // in the catalog.
        const SignLook& sos = TemplateCatalog::find(u"sos")->look;
        RenderOptions options;
        options.startLook = sos;
        options.overrides = { QStringLiteral("speed=0.4") };
        auto prepared = RenderCli::prepare(options);
        QVERIFY(prepared.hasValue());
        SignLook expected = sos;
        expected.speed = 0.4;
        QCOMPARE(prepared->renderer.look, expected);

        // A whole look file replaces the template's look before the overrides.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("look.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(*LookJson::encodeBytes(TemplateCatalog::find(u"gold")->look));
        // QFile buffers what is written, so the file has to be closed before prepare reads it by
        // name.
        file.close();
        // startLook is still sos and speed=0.4 is still set, so the result must show nothing of
        // sos and yet have the override on top of gold.
        options.lookFile = file.fileName();
        prepared = RenderCli::prepare(options);
        QVERIFY(prepared.hasValue());
        expected = TemplateCatalog::find(u"gold")->look;
        expected.speed = 0.4;
        QCOMPARE(prepared->renderer.look, expected);
    }

    void listingIsOneStoredTemplatePerLine()
    {
        // The last line ends in a newline too, so splitting 92 lines gives 93 pieces, the last one
        // empty.
        const QList<QByteArray> lines = TemplateCli::listing().split('\n');
        QCOMPARE(lines.size(), 93);
        QVERIFY(lines.last().isEmpty());
        for (qsizetype i = 0; i < 92; ++i) {
            const SignTemplate& t = TemplateCatalog::all()[i];
            // ordered_json keeps keys in the order they were read; the plain json type sorts them,
            // which would put category first and defeat the order check below.
            const auto json = nlohmann::ordered_json::parse(lines[i].toStdString());
            QCOMPARE(json.size(), size_t(5));
            std::vector<std::string> keys;
            for (const auto& item : json.items())
                keys.push_back(item.key());
            QCOMPARE(keys, (std::vector<std::string> { "id", "title", "category", "text", "look" }));
            QCOMPARE(LookJson::fromStd(json["id"]), t.id);
            QCOMPARE(LookJson::fromStd(json["title"]), t.title);
            QCOMPARE(LookJson::fromStd(json["category"]), t.category);
            QCOMPARE(LookJson::fromStd(json["text"]), t.text);
            const auto look = LookJson::decode(json["look"]);
            // A failed check leaves the test at once, so this one has to stay ahead of the
            // dereference. It names the template at fault.
            QVERIFY2(look, qPrintable(t.id));
            QCOMPARE(*look, t.look);
        }
    }

    void contactSheetDrawsEveryCell()
    {
        const double scale = 1;
        const auto rendered = ContactSheet::render(600000000, scale);
        QVERIFY(rendered.hasValue());
        const QImage& sheet = rendered.value();
        // 92 entries in eight sections of six columns: 18 rows.
        QCOMPARE(sheet.width(), int(2 * 16 + 6 * ContactSheet::thumbnailWidth + 5 * 12));
        // Packed without sections, 92 entries would fill 16 rows; sections that end in a partly
        // filled row bring it to 18. The bound is strict because the rows do not touch.
        QVERIFY(sheet.height() > 18 * int(ContactSheet::thumbnailHeight));

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("sheet.png"));
        // write returns an error or nothing, so a false result means success.
        QVERIFY(!ContactSheet::write(file, 600000000, scale));
        QCOMPARE(QImage(file).size(), sheet.size());

        // The subdirectory does not exist, so the write must fail. "Unknown error" is Qt's text
        // for a device with no error set, and the message has to give a real cause.
        const auto error = ContactSheet::write(dir.filePath(QStringLiteral("missing/sheet.png")), 0, scale);
        QVERIFY(error);
        QCOMPARE(error->status, 1);
        QVERIFY2(!error->message.contains(QStringLiteral("Unknown error")), qPrintable(error->message));
    }

    // Every cell shows its template's text, whatever the moment: at rest, and never in a blink's dark half.
    // Text pixels are told from the background by drawing each cell's look once more without its text.
    void contactSheetShowsTextInEveryCell_data()
    {
        QTest::addColumn<double>("t");
        QTest::addRow("blink hidden, mid-scroll") << 600000000.5;
        QTest::addRow("another moment") << 612345678.9;
    }
    void contactSheetShowsTextInEveryCell()
    {
        QFETCH(double, t);
        const auto rendered = ContactSheet::render(t);
        QVERIFY(rendered.hasValue());
        const QImage& withText = rendered.value();
        // Both sheets are drawn for the same t, so a moving background is equal in both and
        // cancels out, leaving the text as the difference.
        auto blank = ContactSheet::render(t, 1, { QStringLiteral("text= ") });
        QVERIFY(blank.hasValue());
        const QImage& withoutText = blank.value();
        const QList<QRect> cells = ContactSheet::cellRects();
        QCOMPARE(cells.size(), 92);
        for (qsizetype i = 0; i < cells.size(); ++i) {
            // Counting starts again for each cell, so an empty cell cannot hide behind its
            // neighbours.
            int differing = 0;
            const QRect cell = cells[i];
            // bottom() and right() lie inside the rectangle, hence the <=: a cell with top 10 and
            // height 5 covers rows 10 to 14.
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                for (int x = cell.left(); x <= cell.right(); ++x)
                    differing += withText.pixel(x, y) != withoutText.pixel(x, y);
            }
            // A short word at 96 points high lights well over a thousand pixels.
            QVERIFY2(differing > 500, qPrintable(QStringLiteral("cell %1: %2 text pixels").arg(i).arg(differing)));
        }
    }

    void contactSheetTakesSetForEveryTemplate()
    {
        const SignTemplate& gold = *TemplateCatalog::find(u"gold");
        auto look = ContactSheet::cellLook(gold, { QStringLiteral("mode=hd"), QStringLiteral("scroll=true") });
        QVERIFY(look.hasValue());
        SignLook expected = gold.look;
        expected.mode = RenderMode::hd;
        // Cells are drawn at rest: blinking ends up off, and the scroll=true passed in does not
        // show in the expected look, which keeps gold's own scroll value.
        expected.blinking = false;
        QCOMPARE(look.value(), expected);
        // Values are matched by case too, and one bad override fails the whole sheet instead of
        // leaving cells out.
        const auto bad = ContactSheet::render(0, 1, { QStringLiteral("mode=HD") });
        QVERIFY(!bad);
        QVERIFY(bad.error().message.contains(QStringLiteral("\"HD\" is not one of led, hd")));
    }
};

// Drawing text needs fonts and so a GUI application object, which QTEST_MAIN creates when Qt Gui
// is linked.
QTEST_MAIN(TestTemplateCli)
#include "tst_templatecli.moc"
