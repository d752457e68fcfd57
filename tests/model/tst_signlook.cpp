/*
 * Tests SignLook and SignTemplate as values: equality and hashing must agree and cover every
 * field, the option enumerations must keep their order and raw names, and the look must be
 * readable and writable as a Qt gadget. The counts written here are tied to the types, so a new
 * field or case has to be entered in these tests too. Each test builds its own looks and leaves
 * nothing behind for the next.
 */
#include "signlook.h"
#include "signtemplate.h"

#include <QMetaEnum>
#include <QSet>
#include <QTest>

#include <functional>

class TestSignLook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void copyOfDefaultEqualsDefault()
    {
        const SignLook copy = SignLook::defaultLook();
        QCOMPARE(copy, SignLook::defaultLook());
        QCOMPARE(qHash(copy), qHash(SignLook::defaultLook()));
        // Compares addresses: defaultLook() must hand out a reference to one lasting object, not
        // build a new one per call.
        QCOMPARE(&SignLook::defaultLook(), &SignLook::defaultLook());
        QCOMPARE(copy.text, QStringLiteral("Welcome to Tavio!"));
        QCOMPARE(copy.textColor, (SignColor { 1.0, 0.84, 0.04, 1.0 }));
        QCOMPARE(copy.direction, ScrollDirection::rightToLeft);
        QCOMPARE(copy.speed, 0.35);
        QVERIFY(!copy.customFontID);
    }

    // An absent font and an empty one are different states. The set holds both, which shows that
    // hashing and equality together keep them apart.
    void absentAndEmptyCustomFontDiffer()
    {
        SignLook absent;
        SignLook empty;
        empty.customFontID = QString();
        QVERIFY(absent != empty);
        QSet<SignLook> set { absent, empty };
        QCOMPARE(set.size(), 2);
    }

    // IEEE doubles treat 0.0 and -0.0 as equal although their bits differ. A hash over the raw
    // bits would give equal looks different hashes and break lookups in QSet and QHash.
    void signedZerosAreEqualAndHashEqually_data()
    {
        QTest::addColumn<int>("field");
        QTest::newRow("sizePercent") << 0;
        QTest::newRow("backgroundBrightness") << 1;
        QTest::newRow("speed") << 2;
        QTest::newRow("textColor.red") << 3;
        QTest::newRow("backgroundColor.opacity") << 4;
    }
    void signedZerosAreEqualAndHashEqually()
    {
        QFETCH(int, field);
        SignLook a;
        SignLook b;
        // The index from the data table picks the field, so both pointer arrays must keep the
        // order of the rows: index 3, for example, is textColor.red.
        double* fa[]
            = { &a.sizePercent, &a.backgroundBrightness, &a.speed, &a.textColor.red, &a.backgroundColor.opacity };
        double* fb[]
            = { &b.sizePercent, &b.backgroundBrightness, &b.speed, &b.textColor.red, &b.backgroundColor.opacity };
        *fa[field] = 0.0;
        *fb[field] = -0.0;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        // Repeated with a seed, because Qt's containers hash with a seed of their own and equality
        // must carry over there too.
        QCOMPARE(qHash(a, 42), qHash(b, 42));
    }

    void everyFieldTakesPartInEquality()
    {
        // Each change must make the look differ from the default.
        const std::vector<std::function<void(SignLook&)>> changes = {
            [](SignLook& l) { l.text = QStringLiteral("x"); },
            [](SignLook& l) { l.font = SignFont::slab; },
            [](SignLook& l) { l.customFontID = QStringLiteral("a"); },
            [](SignLook& l) { l.sizePercent = 120; },
            [](SignLook& l) { l.textColor.blue = 0.5; },
            [](SignLook& l) { l.textPalette = TextPalette::fire; },
            [](SignLook& l) { l.bold = false; },
            [](SignLook& l) { l.outline = true; },
            [](SignLook& l) { l.shadow = true; },
            [](SignLook& l) { l.direction = ScrollDirection::auto_; },
            [](SignLook& l) { l.flipVertical = true; },
            [](SignLook& l) { l.mirror = true; },
            [](SignLook& l) { l.mode = RenderMode::hd; },
            [](SignLook& l) { l.backgroundColor.opacity = 0.2; },
            [](SignLook& l) { l.backgroundBrightness = 0.5; },
            [](SignLook& l) { l.backgroundStyle = BackgroundStyle::starWars; },
            [](SignLook& l) { l.backgroundMotion = BackgroundMotion::floatingBlobs; },
            [](SignLook& l) { l.frame = FrameStyle::retro; },
            [](SignLook& l) { l.overlay = OverlayStyle::softGlow; },
            [](SignLook& l) { l.pixelShape = PixelShape::roundedSquare; },
            [](SignLook& l) { l.speed = 1; },
            [](SignLook& l) { l.finishEvent = FinishEvent::flash; },
            [](SignLook& l) { l.stopAfterLoop = true; },
            [](SignLook& l) { l.lockingEnabled = false; },
            [](SignLook& l) { l.glowing = true; },
            [](SignLook& l) { l.blinking = true; },
            [](SignLook& l) { l.sunlight = true; },
            [](SignLook& l) { l.scroll = false; },
        };
        // One change for each field of the look, the same 28 that the gadget test counts as
        // properties. A field added to SignLook needs an entry here, or nothing would notice its
        // absence from ==.
        QCOMPARE(changes.size(), std::size_t(28));
        // Starts with the default's hash, so a field that the hash leaves out would collide with
        // it and keep the set too small.
        QSet<size_t> hashes { qHash(SignLook::defaultLook()) };
        for (std::size_t i = 0; i < changes.size(); ++i) {
            SignLook look;
            changes[i](look);
            // The entries have no names, so a failure prints the index in the list above.
            QVERIFY2(look != SignLook::defaultLook(), qPrintable(QString::number(i)));
            hashes.insert(qHash(look));
        }
        // 28 changed looks and the default make 29 different hashes.
        QCOMPARE(hashes.size(), 29);
    }

    void enumerationsListCasesInOrder()
    {
        QCOMPARE(allCases<ScrollDirection>().size(), std::size_t(7));
        QCOMPARE(allCases<FrameStyle>().size(), std::size_t(13));
        QCOMPARE(allCases<BackgroundStyle>().size(), std::size_t(9));
        QCOMPARE(allCases<RenderMode>().size(), std::size_t(2));
        QCOMPARE(allCases<FinishEvent>().size(), std::size_t(3));
        QCOMPARE(allCases<SignFont>().size(), std::size_t(6));
        QCOMPARE(allCases<BackgroundMotion>().size(), std::size_t(5));
        QCOMPARE(allCases<OverlayStyle>().size(), std::size_t(5));
        QCOMPARE(allCases<PixelShape>().size(), std::size_t(6));
        QCOMPARE(allCases<TextPalette>().size(), std::size_t(7));
        // The C++ names auto_ and double_ carry an underscore because the plain words are
        // keywords; the raw strings used outside C++ leave it off.
        QCOMPARE(rawString(allCases<ScrollDirection>()[0]), std::string_view("auto"));
        // Index 6 is the last of 7 cases, as index 12 is the last of 13 frames below, so the ends
        // of the lists are fixed along with their lengths.
        QCOMPARE(rawString(allCases<ScrollDirection>()[6]), std::string_view("topRightToBottomLeft"));
        QCOMPARE(rawString(allCases<FrameStyle>()[3]), std::string_view("double"));
        QCOMPARE(rawString(allCases<FrameStyle>()[12]), std::string_view("retro"));
        // Declaration order is also the numeric order QML sees.
        const auto cases = allCases<FrameStyle>();
        for (std::size_t i = 0; i < cases.size(); ++i)
            QCOMPARE(int(cases[i]), int(i));
        // Raw names are matched with their case, and an unknown name gives no value instead of a
        // default case.
        QCOMPARE(fromRawString<ScrollDirection>("RightToLeft"), std::nullopt);
        QCOMPARE(fromRawString<ScrollDirection>("rightToLeft"), ScrollDirection::rightToLeft);
    }

    void lookIsReadableAsGadget()
    {
        SignLook look;
        const QMetaObject& meta = SignLook::staticMetaObject;
        QCOMPARE(meta.propertyCount(), 28);
        QCOMPARE(QString::fromLatin1(meta.property(0).name()), QStringLiteral("text"));
        // Checking the first and the last property fixes both ends of the declaration order.
        QCOMPARE(QString::fromLatin1(meta.property(27).name()), QStringLiteral("scroll"));
        const QMetaProperty custom = meta.property(meta.indexOfProperty("customFontID"));
        // An absent font reads as an invalid QVariant, which QML sees as undefined.
        QVERIFY(!custom.readOnGadget(&look).isValid());
        // Writing an empty string sets the font to an empty value, while writing an invalid
        // QVariant, below, removes it. The two must not be merged.
        custom.writeOnGadget(&look, QStringLiteral(""));
        QVERIFY(look.customFontID && look.customFontID->isEmpty());
        custom.writeOnGadget(&look, QVariant());
        QVERIFY(!look.customFontID);
    }

    void templateEqualityAndHash()
    {
        SignTemplate a { QStringLiteral("id"), QStringLiteral("Title"), QStringLiteral("Fun"), SignLook(),
            QStringLiteral("Hi") };
        SignTemplate b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        // The zeros of opposite sign sit in the nested look, so the template's own equality and
        // hash have to rest on the look's rules.
        b.look.sizePercent = -0.0;
        a.look.sizePercent = 0.0;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        // With the looks equal again, the category alone must be enough to tell the templates
        // apart.
        b.category = QStringLiteral("Other");
        QVERIFY(a != b);
    }
};

// The tests touch no event loop or GUI, so this main function creates no application object.
QTEST_APPLESS_MAIN(TestSignLook)
#include "tst_signlook.moc"
