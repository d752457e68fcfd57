/*
 * Pins down the built-in template catalog so that an edit to it cannot pass unnoticed. One test
 * compares ids, categories, titles and texts entry by entry, another compares chosen looks field
 * by field, and a third reduces the whole catalog to short strings, such as counts and id lists,
 * and compares those with literals. The helpers in the unnamed namespace build these strings from
 * the same list that the tests walk, in catalog order. The remaining tests send each look through
 * the JSON form and back, and look entries up by id. A deliberate catalog change therefore usually
 * needs several expected values changed together.
 */
#include "lookjson.h"
#include "templatecatalog.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <functional>

namespace {

// Passes the list on by reference, so that findById can compare the addresses of its entries.
const QList<SignTemplate>& catalog()
{
    return TemplateCatalog::all();
}

// Six significant digits in the shortest form: 1 prints as "1" and 0.12 as "0.12", so expected
// strings can be written as the values appear in source.
QString num(double v)
{
    return QString::number(v, 'g', 6);
}

QString colorText(const SignColor& c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(num(c.red), num(c.green), num(c.blue), num(c.opacity));
}

//! "case count" for every case of E in declaration order, counted over the catalog.
template <typename E> QString histogram(E SignLook::*field)
{
    QStringList parts;
    // Cases that no template uses are printed as well, as in "dotted 0", so the first template to
    // use one changes the string. As each template has one value per field, the counts add up to
    // the catalog size.
    for (E value : allCases<E>()) {
        const auto n = std::count_if(
            catalog().cbegin(), catalog().cend(), [&](const SignTemplate& t) { return t.look.*field == value; });
        parts << QStringLiteral("%1 %2").arg(rawQString(value)).arg(n);
    }
    return parts.join(QStringLiteral(", "));
}

//! The ids, in catalog order, of the templates for which `pick` holds.
QString idsWhere(const std::function<bool(const SignTemplate&)>& pick)
{
    // When nothing matches the result is an empty string, which is how figures_data states a rule:
    // pick the offenders and expect none.
    QStringList ids;
    for (const SignTemplate& t : catalog()) {
        if (pick(t))
            ids << t.id;
    }
    return ids.join(QLatin1Char(' '));
}

//! "id value" pairs, in catalog order, for the templates for which `value` gives something.
QString valuesWhere(const std::function<QString(const SignTemplate&)>& value)
{
    QStringList parts;
    for (const SignTemplate& t : catalog()) {
        // An empty string means the template is left out, so callers return QString() for the
        // ordinary case and text for what should be listed.
        const QString v = value(t);
        if (!v.isEmpty())
            parts << t.id + QLatin1Char(' ') + v;
    }
    return parts.join(QStringLiteral(", "));
}

// Counts how many fields differ from the default look, as a measure of how much a template
// customises. A field added to SignLook has to be added to the array too, or changes to it go
// uncounted.
int changedFields(const SignLook& look)
{
    const SignLook& d = SignLook::defaultLook();
    // Every field but the text, in table order.
    const bool differs[] = { look.font != d.font, look.customFontID != d.customFontID,
        look.sizePercent != d.sizePercent, look.textColor != d.textColor, look.textPalette != d.textPalette,
        look.bold != d.bold, look.outline != d.outline, look.shadow != d.shadow, look.direction != d.direction,
        look.flipVertical != d.flipVertical, look.mirror != d.mirror, look.mode != d.mode,
        look.backgroundColor != d.backgroundColor, look.backgroundBrightness != d.backgroundBrightness,
        look.backgroundStyle != d.backgroundStyle, look.backgroundMotion != d.backgroundMotion, look.frame != d.frame,
        look.overlay != d.overlay, look.pixelShape != d.pixelShape, look.speed != d.speed,
        look.finishEvent != d.finishEvent, look.stopAfterLoop != d.stopAfterLoop,
        look.lockingEnabled != d.lockingEnabled, look.glowing != d.glowing, look.blinking != d.blinking,
        look.sunlight != d.sunlight, look.scroll != d.scroll };
    return int(std::count(std::begin(differs), std::end(differs), true));
}

// Read from the default look rather than written out, so the amber count follows the default. This
// runs during static initialisation, before main().
const SignColor amber = SignLook::defaultLook().textColor;
const SignColor green { 0.45, 1, 0.2, 1 };
const SignColor cyan { 0.2, 0.95, 1, 1 };
const SignColor pink { 1, 0.25, 0.55, 1 };

// Puts each template in exactly one class. The palette test comes first because a template with a
// palette also carries a textColor, which would otherwise be counted among the solid colours.
QString colourClasses()
{
    int amberSolid = 0, palette = 0, greens = 0, cyans = 0, pinks = 0;
    QHash<SignColor, int> others;
    for (const SignTemplate& t : catalog()) {
        const SignLook& l = t.look;
        if (l.textPalette != TextPalette::solid)
            ++palette;
        else if (l.textColor == amber)
            ++amberSolid;
        else if (l.textColor == green)
            ++greens;
        else if (l.textColor == cyan)
            ++cyans;
        else if (l.textColor == pink)
            ++pinks;
        else
            ++others[l.textColor];
    }
    // Counts the colours outside the four named ones that more than one template uses.
    const auto repeated = std::count_if(others.cbegin(), others.cend(), [](int n) { return n > 1; });
    // others.size() is a number of distinct colours, so "single-use" is literally true only while
    // the repeated count is 0. Then the classes add up to the catalog: 10 + 23 + 10 + 9 + 9 + 31 =
    // 92.
    return QStringLiteral("amber %1, palette %2, green %3, cyan %4, pink %5, single-use %6, repeated others %7")
        .arg(amberSolid)
        .arg(palette)
        .arg(greens)
        .arg(cyans)
        .arg(pinks)
        .arg(others.size())
        .arg(repeated);
}

} // namespace

class TestTemplateCatalog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void entriesInOrder()
    {
        // id, category, title; the text is the title except where given.
        struct Row
        {
            // UTF-16 literals hold the Japanese, Korean, Chinese, Thai and Arabic titles directly,
            // and fromUtf16 reads each up to its terminating zero.
            const char16_t* id;
            const char16_t* category;
            const char16_t* title;
        };
        static const Row rows[] = { { u"welcome", u"Everyday", u"WELCOME" },
            { u"welcome-home", u"Everyday", u"WELCOME HOME" }, { u"welcome-back", u"Everyday", u"WELCOME BACK" },
            { u"hello", u"Everyday", u"HELLO!" }, { u"hi-there", u"Everyday", u"HI THERE" },
            { u"thank-you", u"Everyday", u"THANK YOU" }, { u"sorry", u"Everyday", u"I AM SORRY" },
            { u"so-sorry", u"Everyday", u"SO SORRY" }, { u"forgive-me", u"Everyday", u"PLEASE FORGIVE ME" },
            { u"my-bad", u"Everyday", u"MY BAD" }, { u"excuse-me", u"Everyday", u"EXCUSE ME" },
            { u"apologies", u"Everyday", u"MY APOLOGIES" }, { u"didnt-mean-it", u"Everyday", u"I DIDN'T MEAN IT" },
            { u"please", u"Everyday", u"PLEASE" }, { u"no-hard-feelings", u"Everyday", u"NO HARD FEELINGS" },
            { u"sos", u"Everyday", u"SOS" }, { u"help", u"Everyday", u"HELP" }, { u"help-me", u"Everyday", u"HELP ME" },
            { u"emergency", u"Everyday", u"EMERGENCY" }, { u"need-help", u"Everyday", u"NEED HELP" },
            { u"rescue-me", u"Everyday", u"RESCUE ME" }, { u"call-911", u"Everyday", u"CALL 911" },
            { u"mayday", u"Everyday", u"MAYDAY" }, { u"congrats", u"Everyday", u"CONGRATULATIONS" },
            { u"good-morning", u"Everyday", u"GOOD MORNING" }, { u"good-night", u"Everyday", u"GOOD NIGHT" },
            { u"have-nice-day", u"Everyday", u"HAVE A NICE DAY" }, { u"miss-you", u"Everyday", u"I MISS YOU" },
            { u"love-you-everyday", u"Everyday", u"I LOVE YOU" }, { u"love-you-more", u"Everyday", u"I LOVE YOU MORE" },
            { u"be-mine", u"Everyday", u"BE MINE" }, { u"happy-bday", u"Everyday", u"HAPPY BIRTHDAY" },
            { u"happy-bday-name", u"Everyday", u"HAPPY BIRTHDAY!" }, { u"make-a-wish", u"Everyday", u"MAKE A WISH" },
            { u"anniversary", u"Everyday", u"HAPPY ANNIVERSARY" }, { u"merry-xmas", u"Everyday", u"MERRY CHRISTMAS" },
            { u"happy-new-year", u"Everyday", u"HAPPY NEW YEAR" }, { u"good-luck", u"Everyday", u"GOOD LUCK" },
            { u"please-wait", u"Everyday", u"PLEASE WAIT" }, { u"coming-soon", u"Everyday", u"COMING SOON" },
            { u"sold-out", u"Everyday", u"SOLD OUT" }, { u"yes", u"Everyday", u"YES!" },
            { u"open-house", u"Everyday", u"OPEN HOUSE" }, { u"pickup", u"Shop", u"PICK UP HERE" },
            { u"order", u"Shop", u"ORDER UP" }, { u"open", u"Shop", u"NOW OPEN" },
            { u"closed", u"Shop", u"SORRY WE'RE CLOSED" }, { u"sale", u"Shop", u"SALE 50% OFF" },
            { u"way", u"Shop", u"THIS WAY →" }, { u"queue", u"Shop", u"PLEASE WAIT HERE" },
            { u"cool", u"Neon", u"COOL" }, { u"speed", u"Neon", u"SPEED" }, { u"neon-nights", u"Neon", u"NEON NIGHTS" },
            { u"cyber", u"Neon", u"CYBER CITY" }, { u"voltage", u"Neon", u"HIGH VOLTAGE" },
            { u"arcade", u"Neon", u"INSERT COIN" }, { u"shine", u"Soft", u"KEEP SHINING" },
            { u"melt", u"Soft", u"YOU MAKE ME MELT" }, { u"breathe", u"Soft", u"JUST BREATHE" },
            { u"goodnight", u"Soft", u"SWEET DREAMS" }, { u"love-you", u"Soft", u"I LOVE YOU" },
            { u"crystal", u"Soft", u"CRYSTAL" }, { u"starwars", u"Galaxy", u"A LONG TIME AGO" },
            { u"orbit", u"Galaxy", u"INTO ORBIT" }, { u"comet", u"Galaxy", u"CATCH A COMET" },
            { u"moonwalk", u"Galaxy", u"WALK ON THE MOON" }, { u"rainbow", u"Palette", u"RAINBOW" },
            { u"fire", u"Palette", u"ON FIRE" }, { u"ice", u"Palette", u"ICE COLD" },
            { u"gold", u"Palette", u"SOLID GOLD" }, { u"neon-palette", u"Palette", u"ELECTRIC" },
            { u"nihongo", u"Language", u"ようこそ" }, { u"hangul", u"Language", u"환영합니다" },
            { u"chinese", u"Language", u"欢迎光临" }, { u"chinese-sorry", u"Language", u"对不起" },
            { u"chinese-duibuqi", u"Language", u"我错了" }, { u"chinese-baoqian", u"Language", u"抱歉" },
            { u"chinese-qingyuanliang", u"Language", u"请原谅" }, { u"chinese-jiuming", u"Language", u"救命" },
            { u"chinese-qiuzhu", u"Language", u"求助" }, { u"chinese-bangbangwo", u"Language", u"帮帮我" },
            { u"thai", u"Language", u"ยินดีต้อนรับ" }, { u"arabic", u"Language", u"أهلاً وسهلاً" },
            { u"party", u"Party", u"LET'S PARTY" }, { u"birthday", u"Party", u"HAPPY BIRTHDAY" },
            { u"cheers", u"Party", u"CHEERS!" }, { u"dance", u"Party", u"DANCE FLOOR" },
            { u"vip", u"Party", u"VIP ONLY" }, { u"caution", u"Shop", u"CAUTION" },
            { u"pixel-border", u"Neon", u"PIXEL EDGE" }, { u"retro-tv", u"Neon", u"CHANNEL 7" },
            { u"dash-board", u"Shop", u"NOW BOARDING" } };

        // Has to come before the loop, which indexes rows by catalog position: a longer catalog
        // would read past the end of the table.
        QCOMPARE(catalog().size(), qsizetype(std::size(rows)));
        // The literal catches an entry added to or dropped from both the catalog and the table,
        // which the comparison above would let through.
        QCOMPARE(catalog().size(), 92);
        // Lower-case letters and digits in groups joined by single hyphens: "call-911" matches,
        // while "Call", "call--911" and "call-" do not.
        const QRegularExpression idForm(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*$"));
        QSet<QString> ids;
        for (qsizetype i = 0; i < catalog().size(); ++i) {
            const SignTemplate& t = catalog()[i];
            const Row& row = rows[i];
            QCOMPARE(t.id, QString::fromUtf16(row.id));
            QCOMPARE(t.category, QString::fromUtf16(row.category));
            QCOMPARE(t.title, QString::fromUtf16(row.title));
            // The one entry whose text differs from its title: the text ends in an ellipsis
            // character.
            const QString text = t.id == u"starwars" ? QStringLiteral("A LONG TIME AGO\u2026") : t.title;
            QCOMPARE(t.text, text);
            QCOMPARE(t.look.text, t.text);
            QVERIFY2(idForm.match(t.id).hasMatch(), qPrintable(t.id));
            QVERIFY2(TemplateCatalog::categories().contains(t.category), qPrintable(t.id));
            ids.insert(t.id);
        }
        // A set drops duplicates, so 92 members mean that no two entries share an id.
        QCOMPARE(ids.size(), 92);
        QCOMPARE(catalog().first().id, QStringLiteral("welcome"));
        QCOMPARE(catalog().last().id, QStringLiteral("dash-board"));
        // The order counts here, and it is that of first appearance in the catalog. Entries of one
        // category need not be neighbours: "caution" is a Shop entry but follows the Party ones.
        QCOMPARE(TemplateCatalog::categories(),
            (QStringList { "Everyday", "Shop", "Neon", "Soft", "Galaxy", "Palette", "Language", "Party" }));
    }

    // Each row lists only what its template changes. Everything else comes from the default look,
    // so a field that is not mentioned is still checked, namely for being left at its default.
    void characteristicEntries_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<SignLook>("expected");
        const auto row = [](const char* id, const std::function<void(SignLook&)>& change) {
            SignLook look = SignLook::defaultLook();
            // The text is copied from the catalog entry because entriesInOrder already checks it;
            // the rows can then concentrate on styling.
            look.text = TemplateCatalog::find(QString::fromLatin1(id))->text;
            change(look);
            QTest::newRow(id) << QString::fromLatin1(id) << look;
        };
        // No speed or size is set here, so this entry must run at the default values of both.
        row("welcome", [](SignLook& l) {
            l.font = SignFont::slab;
            l.backgroundStyle = BackgroundStyle::neonWave;
            l.frame = FrameStyle::neon;
            l.glowing = true;
        });
        row("sos", [](SignLook& l) {
            l.font = SignFont::condensed;
            // One of the two largest sizes in the catalog, shared with "chinese-jiuming"; the
            // "sizes" figure lists it as well, so both must change together.
            l.sizePercent = 180;
            l.textColor = { 1, 0.12, 0.12, 1 };
            l.outline = true;
            l.backgroundStyle = BackgroundStyle::pulse;
            l.frame = FrameStyle::neon;
            l.speed = 0.5;
            l.glowing = true;
        });
        // Sets nine fields, which is the most that the "fields changed outside 3 to 9" figure
        // accepts.
        row("happy-bday", [](SignLook& l) {
            l.textPalette = TextPalette::rainbow;
            // Set even though the palette colours the text. It has to be the one colour that all
            // rainbow templates share, which "palette text colours" checks.
            l.textColor = { 0.85, 0.55, 1, 1 };
            l.backgroundStyle = BackgroundStyle::pulse;
            l.backgroundMotion = BackgroundMotion::expandingRings;
            l.frame = FrameStyle::comic;
            l.overlay = OverlayStyle::sparkle;
            l.pixelShape = PixelShape::star;
            l.speed = 0.5;
            l.glowing = true;
        });
        row("coming-soon", [](SignLook& l) {
            l.font = SignFont::condensed;
            l.textPalette = TextPalette::neon;
            l.textColor = { 0.9, 0.3, 1, 1 };
            l.backgroundStyle = BackgroundStyle::neonWave;
            l.frame = FrameStyle::glow;
            l.speed = 0.38;
            l.glowing = true;
            l.blinking = true;
        });
        // The colour is the same as the pink constant above, so colourClasses counts this entry
        // under pink and not as single-use.
        row("sale", [](SignLook& l) {
            l.textColor = { 1, 0.25, 0.55, 1 };
            l.backgroundStyle = BackgroundStyle::pulse;
            l.backgroundMotion = BackgroundMotion::expandingRings;
            l.frame = FrameStyle::comic;
            l.speed = 0.55;
            l.blinking = true;
        });
        // Sets no text colour or palette, so it keeps the default amber and is one of the ten in
        // the amber count.
        row("caution", [](SignLook& l) {
            l.font = SignFont::condensed;
            l.outline = true;
            l.backgroundStyle = BackgroundStyle::stripes;
            l.frame = FrameStyle::tape;
            l.speed = 0.4;
        });
        // Uses the shared cyan, and is one of three entries with the scanlines overlay.
        row("cyber", [](SignLook& l) {
            l.font = SignFont::monospaced;
            l.textColor = { 0.2, 0.95, 1, 1 };
            l.backgroundStyle = BackgroundStyle::grid;
            l.backgroundMotion = BackgroundMotion::easingGrid;
            l.overlay = OverlayStyle::scanlines;
            l.glowing = true;
        });
        row("pixel-border", [](SignLook& l) {
            l.textPalette = TextPalette::neon;
            l.textColor = { 0.9, 0.3, 1, 1 };
            l.backgroundStyle = BackgroundStyle::grid;
            l.frame = FrameStyle::led;
            // The only dot shape in the catalog other than circle, heart, star and sun, as the
            // "other dots" figure records.
            l.pixelShape = PixelShape::roundedSquare;
            l.glowing = true;
        });
        row("breathe", [](SignLook& l) {
            l.font = SignFont::serif;
            l.textColor = { 0.7, 0.85, 1, 1 };
            l.shadow = true;
            l.mode = RenderMode::hd;
            l.backgroundStyle = BackgroundStyle::aurora;
            // The slowest speed in the catalog, exactly on the lower limit that figures_data
            // allows.
            l.speed = 0.22;
        });
        row("love-you", [](SignLook& l) {
            l.font = SignFont::rounded;
            l.textColor = { 1, 0.4, 0.55, 1 };
            l.shadow = true;
            // One of five entries with a background other than opaque black; the "tinted
            // backgrounds" figure repeats these numbers.
            l.backgroundColor = { 0.12, 0.04, 0.08, 1 };
            l.pixelShape = PixelShape::heart;
            l.glowing = true;
        });
        row("starwars", [](SignLook& l) {
            l.font = SignFont::condensed;
            l.textColor = { 1, 0.9, 0.25, 1 };
            l.backgroundStyle = BackgroundStyle::starWars;
            // Just above the 0.26 limit of the "slowest" figure, so this entry does not appear
            // there.
            l.speed = 0.28;
            l.glowing = true;
        });
        row("moonwalk", [](SignLook& l) {
            l.font = SignFont::serif;
            l.textColor = { 0.9, 0.92, 1, 1 };
            l.shadow = true;
            // Only this entry and "breathe" use this mode.
            l.mode = RenderMode::hd;
            l.backgroundStyle = BackgroundStyle::starWars;
            l.speed = 0.3;
        });
        row("gold", [](SignLook& l) {
            l.font = SignFont::slab;
            l.textPalette = TextPalette::gold;
            l.textColor = { 1, 0.78, 0.25, 1 };
            l.shadow = true;
            l.backgroundColor = { 0.08, 0.06, 0.02, 1 };
            // The underscore is there because double is a C++ keyword.
            l.frame = FrameStyle::double_;
            l.glowing = true;
        });
        row("nihongo", [](SignLook& l) {
            l.sizePercent = 140;
            l.textColor = { 0.2, 0.95, 1, 1 };
            l.backgroundStyle = BackgroundStyle::neonWave;
            l.glowing = true;
        });
        row("arabic", [](SignLook& l) {
            l.sizePercent = 130;
            l.textColor = { 1, 0.85, 0.4, 1 };
            // The only template that does not scroll right to left, which the "directions" figure
            // also checks.
            l.direction = ScrollDirection::leftToRight;
            l.backgroundStyle = BackgroundStyle::stars;
            l.glowing = true;
        });
        row("party", [](SignLook& l) {
            l.textPalette = TextPalette::rainbow;
            l.textColor = { 0.85, 0.55, 1, 1 };
            l.backgroundStyle = BackgroundStyle::spark;
            l.frame = FrameStyle::comic;
            l.overlay = OverlayStyle::sparkle;
            // Fast enough for the "fastest" figure, which starts at 0.55.
            l.speed = 0.65;
            l.blinking = true;
        });
    }
    void characteristicEntries()
    {
        QFETCH(QString, id);
        QFETCH(SignLook, expected);
        const SignTemplate* t = TemplateCatalog::find(id);
        QVERIFY(t);
        // Compares whole looks, so a stray change to a field the row never mentions fails too.
        QCOMPARE(t->look, expected);
    }

    // Every figure the catalog promises, computed from the built catalog, so that no later edit drifts.
    void figures_data()
    {
        // Both sides are plain strings, so a single comparison serves counts, lists and rules
        // alike. The actual strings are computed here, while the rows are being built.
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        const auto figure = [](const char* name, const QString& actual, const char* expected) {
            QTest::newRow(name) << actual << QString::fromUtf8(expected);
        };
        // Shortens the rows that list ids; the lambda passed in is converted to the std::function
        // that idsWhere takes.
        const auto is = [](auto predicate) { return idsWhere(predicate); };

        // The counts add up to 92, one font per template. Moving a template from one font to
        // another therefore changes two numbers.
        figure("fonts", histogram(&SignLook::font),
            "systemBold 21, condensed 17, rounded 22, monospaced 4, serif 13, slab 15");
        figure("background styles", histogram(&SignLook::backgroundStyle),
            "none 11, stars 12, grid 10, neonWave 9, pulse 13, stripes 11, spark 9, aurora 14, starWars 3");
        figure("frames", histogram(&SignLook::frame),
            "none 37, thin 7, neon 12, double 7, comic 10, dashed 5, dotted 0, glow 7, gold 3, led 1, rainbow 0, tape "
            "2, retro 1");
        figure("glowing",
            QString::number(std::count_if(
                catalog().cbegin(), catalog().cend(), [](const SignTemplate& t) { return t.look.glowing; })),
            "68");
        figure("text colours", colourClasses(),
            "amber 10, palette 23, green 10, cyan 9, pink 9, single-use 31, repeated others 0");
        // Frames and waves follow the text colour, so each palette has one colour of its own that suits it.
        figure(
            "palette text colours",
            [] {
                // QMap sorts by palette name, which gives the alphabetical order of the expected
                // string. The set merges equal colours, so a palette with two different colours
                // would show both, joined by a slash.
                QMap<QString, QSet<QString>> colours;
                for (const SignTemplate& t : catalog()) {
                    if (t.look.textPalette != TextPalette::solid)
                        colours[rawQString(t.look.textPalette)].insert(colorText(t.look.textColor));
                }
                QStringList parts;
                for (auto it = colours.cbegin(); it != colours.cend(); ++it)
                    parts << it.key() + QLatin1Char(' ')
                            + QStringList(it.value().cbegin(), it.value().cend()).join(u'/');
                return parts.join(QStringLiteral(", "));
            }(),
            "crystal (0.8, 0.72, 1, 1), fire (1, 0.45, 0.1, 1), gold (1, 0.78, 0.25, 1), ice (0.6, 0.9, 1, 1), "
            "neon (0.9, 0.3, 1, 1), rainbow (0.85, 0.55, 1, 1)");
        // Opaque black counts as no tint and is left out.
        figure("tinted backgrounds", valuesWhere([](const SignTemplate& t) {
            return t.look.backgroundColor == SignColor { 0, 0, 0, 1 } ? QString() : colorText(t.look.backgroundColor);
        }),
            "so-sorry (0.12, 0.04, 0.06, 1), love-you-everyday (0.12, 0.02, 0.06, 1), love-you (0.12, 0.04, 0.08, 1), "
            "gold (0.08, 0.06, 0.02, 1), chinese-duibuqi (0.12, 0.04, 0.06, 1)");
        // Leaves out the default 100. Besides three distress signs, the enlarged entries are all
        // in the Language category.
        figure("sizes", valuesWhere([](const SignTemplate& t) {
            return t.look.sizePercent == 100 ? QString() : num(t.look.sizePercent);
        }),
            "sos 180, help 170, call-911 160, nihongo 140, hangul 140, chinese 160, chinese-sorry 150, chinese-duibuqi "
            "150, "
            "chinese-baoqian 170, chinese-qingyuanliang 150, chinese-jiuming 180, chinese-qiuzhu 170, "
            "chinese-bangbangwo 160, thai 130, arabic 130");
        // The prefix covers "chinese" itself and the seven ids that begin with "chinese-". It
        // selects those outside the range, so the expected list is empty; both limits are allowed.
        figure("chinese sizes within 150 to 180", is([](const SignTemplate& t) {
            return t.id.startsWith(u"chinese") && (t.look.sizePercent < 150 || t.look.sizePercent > 180);
        }),
            "");
        // Both limits are in use: "breathe" runs at 0.22 and "dance" at 0.72, and neither counts
        // as outside.
        figure("speeds outside 0.22 to 0.72",
            is([](const SignTemplate& t) { return t.look.speed < 0.22 || t.look.speed > 0.72; }), "");
        // Listed in catalog order, not by speed, so a new slow template goes where its entry
        // stands.
        figure("slowest",
            valuesWhere([](const SignTemplate& t) { return t.look.speed <= 0.26 ? num(t.look.speed) : QString(); }),
            "forgive-me 0.26, good-night 0.25, breathe 0.22, goodnight 0.25, chinese-baoqian 0.26");
        // The limit itself is included, which is why "yes" and "sale" appear at 0.55.
        figure("fastest",
            valuesWhere([](const SignTemplate& t) { return t.look.speed >= 0.55 ? num(t.look.speed) : QString(); }),
            "yes 0.55, sale 0.55, speed 0.7, voltage 0.6, party 0.65, dance 0.72");
        figure("hd mode", is([](const SignTemplate& t) { return t.look.mode == RenderMode::hd; }), "breathe moonwalk");
        figure("directions", valuesWhere([](const SignTemplate& t) {
            return t.look.direction == ScrollDirection::rightToLeft ? QString() : rawQString(t.look.direction);
        }),
            "arabic leftToRight");
        // Two of these, "love-you-everyday" and "love-you", share the text I LOVE YOU but are
        // separate templates with different looks.
        figure("heart dots", is([](const SignTemplate& t) { return t.look.pixelShape == PixelShape::heart; }),
            "so-sorry miss-you love-you-everyday love-you-more be-mine anniversary melt love-you chinese-duibuqi");
        figure("star dots", is([](const SignTemplate& t) { return t.look.pixelShape == PixelShape::star; }),
            "good-night happy-bday happy-bday-name make-a-wish goodnight comet birthday");
        figure("sun dots", is([](const SignTemplate& t) { return t.look.pixelShape == PixelShape::sun; }),
            "good-morning voltage");
        // Closes the gap left by the three figures before it: any shape that is neither the plain
        // circle nor listed above shows up here by name.
        figure("other dots", valuesWhere([](const SignTemplate& t) {
            const PixelShape s = t.look.pixelShape;
            return s == PixelShape::circle || s == PixelShape::heart || s == PixelShape::star || s == PixelShape::sun
                ? QString()
                : rawQString(s);
        }),
            "pixel-border roundedSquare");
        figure("starWars background",
            is([](const SignTemplate& t) { return t.look.backgroundStyle == BackgroundStyle::starWars; }),
            "starwars orbit moonwalk");
        // Names the two templates behind "tape 2" in the frame counts, so swapping one for another
        // is noticed although the count stays the same.
        figure("tape frame", is([](const SignTemplate& t) { return t.look.frame == FrameStyle::tape; }),
            "sold-out caution");
        figure("scanlines", is([](const SignTemplate& t) { return t.look.overlay == OverlayStyle::scanlines; }),
            "cyber arcade retro-tv");
        // Checks the flag across the whole catalog, while characteristicEntries sees it only for
        // the looks it spells out.
        figure("blinking", is([](const SignTemplate& t) { return t.look.blinking; }),
            "happy-bday-name coming-soon sale arcade party");
        figure("outline", is([](const SignTemplate& t) { return t.look.outline; }),
            "my-bad sos help-me emergency call-911 good-luck sold-out queue cool chinese-jiuming chinese-bangbangwo "
            "vip caution");
        figure("shadow", is([](const SignTemplate& t) { return t.look.shadow; }),
            "welcome-home thank-you sorry forgive-me miss-you love-you-everyday shine melt breathe love-you moonwalk "
            "gold "
            "chinese-sorry chinese-baoqian");
        // Each condition is true when a field has left its usual value, so one changed field is
        // enough to list the template. The expected values are written out instead of read from
        // defaultLook(), so a change of default that reaches the templates shows here as well.
        figure("fields no template changes", is([](const SignTemplate& t) {
            const SignLook& l = t.look;
            return !l.bold || l.customFontID || l.flipVertical || l.mirror || l.sunlight || l.stopAfterLoop
                || l.finishEvent != FinishEvent::none || !l.lockingEnabled || !l.scroll || l.backgroundBrightness != 1;
        }),
            "");
        // Keeps templates distinct from the default without overloading them. A template outside
        // the range is listed with its count, so a failure shows how far off it is.
        figure("fields changed outside 3 to 9", valuesWhere([](const SignTemplate& t) {
            const int n = changedFields(t.look);
            return n >= 3 && n <= 9 ? QString() : QString::number(n);
        }),
            "");
        // A template holds its text twice, once directly and once inside its look, and the two
        // must stay equal.
        figure("text differs from look text", is([](const SignTemplate& t) { return t.text != t.look.text; }), "");
    }
    void figures()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        // Each figure is a row of its own, so one that is off does not keep the others from being
        // checked.
        QCOMPARE(actual, expected);
    }

    // Sends each look through encoding and decoding and expects an equal one back, so a field that
    // the JSON form lost or rounded would fail for any template that uses it.
    void storedFormRoundTrips()
    {
        for (const SignTemplate& t : catalog()) {
            const auto bytes = LookJson::encodeBytes(t.look);
            // A failed check leaves the slot at once, so the bytes are dereferenced only when
            // encoding gave some. The message names the template, as the loop has no data rows to
            // do so.
            QVERIFY2(bytes, qPrintable(t.id));
            const auto decoded = LookJson::decodeBytes(*bytes);
            QVERIFY2(decoded.hasValue(), qPrintable(t.id));
            QCOMPARE(decoded.value(), t.look);
        }
    }

    void findById_data()
    {
        QTest::addColumn<QString>("id");
        // The index expected in the catalog, or -1 when the lookup should find nothing.
        QTest::addColumn<int>("position");
        QTest::newRow("first") << "welcome" << 0;
        QTest::newRow("last") << "dash-board" << 91;
        // "love-you-everyday" at position 28 has the same text, so a search by text would stop
        // there instead of at 60.
        QTest::newRow("shared text, later entry") << "love-you" << 60;
        // Differs from a real id only in its first letter, so a lookup that ignored case would
        // find position 0.
        QTest::newRow("case matters") << "Welcome" << -1;
        QTest::newRow("title is not an id") << "WELCOME" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void findById()
    {
        QFETCH(QString, id);
        QFETCH(int, position);
        const SignTemplate* t = TemplateCatalog::find(id);
        if (position < 0) {
            QVERIFY(!t);
            return;
        }
        QVERIFY(t);
        // Compares addresses, not contents: find() must point at the catalog's own entry, and an
        // equal copy would fail.
        QCOMPARE(t, &catalog()[position]);
    }
};

QTEST_GUILESS_MAIN(TestTemplateCatalog)
#include "tst_templatecatalog.moc"
