/*
 * Builds the fixed list of sign templates and answers lookups in it. The first call of all() runs
 * build(), which feeds one row per template to a Builder; the Builder starts each row from the
 * default look, applies the row's small function and derives the text colour when a palette is
 * chosen. The finished list sits in a function-local static, so later calls share it and find()
 * can hand out pointers into it. The category names are a separate hand-kept list that has to
 * agree with the strings in the rows.
 */
#include "templatecatalog.h"

#include <utility>

namespace {

// The three solid colours shared by several templates; the others each use a colour of their own.
constexpr SignColor green { 0.45, 1, 0.2, 1 };
// Rows copy this value when the catalog is built, so an edit here recolours each row that assigns
// cyan, from the Everyday ones to the Language ones.
constexpr SignColor cyan { 0.2, 0.95, 1, 1 };
// Used for text only; the dark backgrounds behind some pink rows, such as so-sorry with 0.12,
// 0.04, 0.06, are written out in the rows themselves and do not follow a change here.
constexpr SignColor pink { 1, 0.25, 0.55, 1 };

// Decorations that follow the text (frames, waves, rings) take the text colour, so a palette template's text
// colour is one in keeping with its palette rather than the default amber.
SignColor paletteTextColor(TextPalette palette)
{
    // There is no default label, so a compiler that checks enum switches can point out a palette
    // added later without a colour. Until it gets one, such a palette ends up at the return below
    // the switch, just like solid, and receives the default text colour.
    switch (palette) {
    case TextPalette::solid:
        break;
    case TextPalette::rainbow:
        return { 0.85, 0.55, 1, 1 };
    case TextPalette::crystal:
        return { 0.8, 0.72, 1, 1 };
    case TextPalette::fire:
        return { 1, 0.45, 0.1, 1 };
    case TextPalette::ice:
        return { 0.6, 0.9, 1, 1 };
    case TextPalette::neon:
        return { 0.9, 0.3, 1, 1 };
    case TextPalette::gold:
        return { 1, 0.78, 0.25, 1 };
    }
    return SignLook::defaultLook().textColor;
}

// Collects the templates in the order they are added. Change is a plain function pointer, so a
// row's lambda must capture nothing; a capturing lambda would not convert to it and the row would
// not compile.
class Builder
{
public:
    using Change = void (*)(SignLook&);

    // Short form for a sign that shows its own title: the title is passed on twice, once as the
    // name and once as the text. The id should be treated as permanent, because TemplateRanking
    // stores its use counts under it; a renamed template would start again at zero.
    void add(QStringView id, QStringView category, QStringView title, Change change)
    {
        add(id, category, title, title, change);
    }

    // Full form, for a title that differs from the text on the sign. Ids are not checked for
    // duplicates: with two equal ids find() would reach only the first, and both templates would
    // share one score.
    void add(QStringView id, QStringView category, QStringView title, QStringView text, Change change)
    {
        // Each row states only its differences, so whatever a row leaves out follows
        // SignLook::defaultLook(). Changing a default there therefore changes all the rows that do
        // not set that field.
        SignLook look = SignLook::defaultLook();
        look.text = text.toString();
        // Runs after the text is set and before the palette is examined, so a row can adjust any
        // field of the look, and the palette test below sees the row's choice and not the default.
        change(look);
        // A palette wins over a colour from the row: if a lambda set both textPalette and
        // textColor, its textColor would be replaced here. With TextPalette::fire the look ends up
        // with 1, 0.45, 0.1, 1. A solid row keeps the colour it assigned, or the default one if it
        // assigned none.
        if (look.textPalette != TextPalette::solid)
            look.textColor = paletteTextColor(look.textPalette);
        // The order here is id, title, category, while add() takes id, category, title. All three
        // are strings, so swapping two of them would still compile and would only show up as
        // templates filed under the wrong category. toString() copies the characters, so the
        // template does not depend on the views passed in. The last value repeats look.text as it
        // stands after the change.
        m_templates.append(SignTemplate { id.toString(), title.toString(), category.toString(), look, look.text });
    }

    // Moves the list out, which leaves the builder without its templates, so call it once, after
    // the last add(). A member is not moved implicitly on return; without std::move the list would
    // be copied.
    QList<SignTemplate> take() { return std::move(m_templates); }

private:
    // Append order is catalog order, which TemplateRanking falls back on when two templates have
    // equal scores and identical titles.
    QList<SignTemplate> m_templates;
};

// Runs once, from the static in all(). Each row gives id, category, title and the changes to the
// default look; the rows need not be grouped by category, since filtering compares the category
// string of each template.
QList<SignTemplate> build()
{
    Builder b;
    // clang-format off
    b.add(u"welcome", u"Everyday", u"WELCOME", [](SignLook& l) { l.font = SignFont::slab; l.backgroundStyle = BackgroundStyle::neonWave; l.frame = FrameStyle::neon; l.glowing = true; });
    // A colour used by one row is written out in place. Because no palette is chosen, add() leaves
    // 1, 0.78, 0.35 untouched.
    b.add(u"welcome-home", u"Everyday", u"WELCOME HOME", [](SignLook& l) { l.font = SignFont::rounded; l.textColor = SignColor {1, 0.78, 0.35, 1}; l.shadow = true; l.backgroundStyle = BackgroundStyle::aurora; l.frame = FrameStyle::thin; l.glowing = true; });
    b.add(u"welcome-back", u"Everyday", u"WELCOME BACK", [](SignLook& l) { l.font = SignFont::slab; l.textColor = cyan; l.backgroundStyle = BackgroundStyle::stars; l.backgroundMotion = BackgroundMotion::driftingStars; l.frame = FrameStyle::neon; l.glowing = true; });
    b.add(u"hello", u"Everyday", u"HELLO!", [](SignLook& l) { l.font = SignFont::rounded; l.textColor = green; l.backgroundStyle = BackgroundStyle::spark; l.frame = FrameStyle::comic; l.glowing = true; });
    // Sets neither font nor text colour, so both come from the default look and would change along
    // with it.
    b.add(u"hi-there", u"Everyday", u"HI THERE", [](SignLook& l) { l.backgroundStyle = BackgroundStyle::stripes; l.frame = FrameStyle::dashed; l.glowing = true; });
    b.add(u"thank-you", u"Everyday", u"THANK YOU", [](SignLook& l) { l.font = SignFont::serif; l.textColor = SignColor {1, 0.55, 0.7, 1}; l.shadow = true; l.backgroundStyle = BackgroundStyle::aurora; l.speed = 0.3; });
    b.add(u"sorry", u"Everyday", u"I AM SORRY", [](SignLook& l) { l.font = SignFont::serif; l.textColor = SignColor {0.75, 0.7, 1, 1}; l.shadow = true; l.backgroundStyle = BackgroundStyle::stars; l.speed = 0.3; });
    b.add(u"so-sorry", u"Everyday", u"SO SORRY", [](SignLook& l) { l.font = SignFont::rounded; l.textColor = pink; l.backgroundColor = SignColor {0.12, 0.04, 0.06, 1}; l.frame = FrameStyle::thin; l.pixelShape = PixelShape::heart; l.speed = 0.3; l.glowing = true; });
    b.add(u"forgive-me", u"Everyday", u"PLEASE FORGIVE ME", [](SignLook& l) { l.font = SignFont::serif; l.textColor = SignColor {1, 0.7, 0.8, 1}; l.shadow = true; l.backgroundStyle = BackgroundStyle::aurora; l.speed = 0.26; });
    b.add(u"my-bad", u"Everyday", u"MY BAD", [](SignLook& l) { l.font = SignFont::condensed; l.textColor = SignColor {1, 0.45, 0.2, 1}; l.outline = true; l.backgroundStyle = BackgroundStyle::stripes; l.frame = FrameStyle::comic; });
    b.add(u"excuse-me", u"Everyday", u"EXCUSE ME", [](SignLook& l) { l.textColor = cyan; l.backgroundStyle = BackgroundStyle::grid; l.frame = FrameStyle::neon; l.glowing = true; });
    // The underscore in double_ is needed because double is a C++ keyword and cannot name an
    // enumerator.
    b.add(u"apologies", u"Everyday", u"MY APOLOGIES", [](SignLook& l) { l.font = SignFont::serif; l.textColor = SignColor {0.78, 0.7, 1, 1}; l.frame = FrameStyle::double_; });
    b.add(u"didnt-mean-it", u"Everyday", u"I DIDN'T MEAN IT", [](SignLook& l) { l.font = SignFont::rounded; l.textColor = pink; l.backgroundStyle = BackgroundStyle::pulse; l.speed = 0.32; l.glowing = true; });
    b.add(u"please", u"Everyday", u"PLEASE", [](SignLook& l) { l.font = SignFont::rounded; l.textColor = green; l.backgroundStyle = BackgroundStyle::stars; l.frame = FrameStyle::glow; l.glowing = true; });
    b.add(u"no-hard-feelings", u"Everyday", u"NO HARD FEELINGS", [](SignLook& l) { l.font = SignFont::slab; l.textColor = SignColor {1, 0.75, 0.3, 1}; l.frame = FrameStyle::dashed; l.speed = 0.32; });
    // 180 is the largest sizePercent in the catalog, shared with chinese-jiuming; rows that set no
    // size keep the default look's value.
    b.add(u"sos", u"Everyday", u"SOS", [](SignLook& l) { l.font = SignFont::condensed; l.sizePercent = 180; l.textColor = SignColor {1, 0.12, 0.12, 1}; l.outline = true; l.backgroundStyle = BackgroundStyle::pulse; l.frame = FrameStyle::neon; l.speed = 0.5; l.glowing = true; });
    // HELP is the beginning of HELP ME, and with equal scores the shorter title is ranked first,
    // because a list that is a prefix of another compares as smaller.
    b.add(u"help", u"Everyday", u"HELP", [](SignLook& l) { l.font = SignFont::condensed; l.sizePercent = 170; l.textColor = SignColor {1, 0.2, 0.1, 1}; l.backgroundStyle = BackgroundStyle::stripes; l.speed = 0.45; l.glowing = true; });
    b.add(u"help-me", u"Everyday", u"HELP ME", [](SignLook& l) { l.font = SignFont::condensed; l.textColor = SignColor {1, 0.3, 0.25, 1}; l.outline = true; l.backgroundStyle = BackgroundStyle::pulse; l.frame = FrameStyle::comic; });
    b.add(u"emergency", u"Everyday", u"EMERGENCY", [](SignLook& l) { l.font = SignFont::condensed; l.textColor = SignColor {0.95, 0.1, 0.2, 1}; l.outline = true; l.backgroundStyle = BackgroundStyle::pulse; l.frame = FrameStyle::neon; l.speed = 0.5; l.glowing = true; });
    b.add(u"need-help", u"Everyday", u"NEED HELP", [](SignLook& l) { l.backgroundStyle = BackgroundStyle::stripes; l.speed = 0.42; l.glowing = true; });
    b.add(u"rescue-me", u"Everyday", u"RESCUE ME", [](SignLook& l) { l.font = SignFont::slab; l.textColor = SignColor {1, 0.6, 0.3, 1}; l.backgroundStyle = BackgroundStyle::spark; l.glowing = true; });
    b.add(u"call-911", u"Everyday", u"CALL 911", [](SignLook& l) { l.font = SignFont::condensed; l.sizePercent = 160; l.textColor = SignColor {1, 0.15, 0.3, 1}; l.outline = true; l.backgroundStyle = BackgroundStyle::stripes; l.frame = FrameStyle::neon; l.speed = 0.45; l.glowing = true; });
    b.add(u"mayday", u"Everyday", u"MAYDAY", [](SignLook& l) { l.backgroundStyle = BackgroundStyle::pulse; l.frame = FrameStyle::double_; l.speed = 0.48; l.glowing = true; });
    // The row gives no text colour because a palette is chosen: add() fills in 0.85, 0.55, 1, 1
    // for rainbow, and any decoration that follows the text colour takes that value.
    b.add(u"congrats", u"Everyday", u"CONGRATULATIONS", [](SignLook& l) { l.font = SignFont::slab; l.textPalette = TextPalette::rainbow; l.backgroundStyle = BackgroundStyle::spark; l.frame = FrameStyle::gold; l.overlay = OverlayStyle::sparkle; l.glowing = true; });
    b.add(u"good-morning", u"Everyday", u"GOOD MORNING", [](SignLook& l) { l.font = SignFont::rounded; l.backgroundStyle = BackgroundStyle::aurora; l.pixelShape = PixelShape::sun; l.speed = 0.3; l.glowing = true; });
    // The id good-night differs from goodnight in the Soft category only by its hyphen. find()
    // compares ids exactly, so the two stay separate templates with separate use counts.
    b.add(u"good-night", u"Everyday", u"GOOD NIGHT", [](SignLook& l) { l.font = SignFont::serif; l.textColor = SignColor {0.7, 0.7, 1, 1}; l.backgroundStyle = BackgroundStyle::stars; l.backgroundMotion = BackgroundMotion::driftingStars; l.pixelShape = PixelShape::star; l.speed = 0.25; l.glowing = true; });
    b.add(u"have-nice-day", u"Everyday", u"HAVE A NICE DAY", [](SignLook& l) { l.font = SignFont::rounded; l.textColor = green; l.backgroundStyle = BackgroundStyle::aurora; l.frame = FrameStyle::thin; l.glowing = true; });
    b.add(u"miss-you", u"Everyday", u"I MISS YOU", [](SignLook& l) { l.font = SignFont::rounded; l.textColor = pink; l.shadow = true; l.backgroundStyle = BackgroundStyle::stars; l.pixelShape = PixelShape::heart; l.speed = 0.3; l.glowing = true; });
    // The Soft category has a template with the same title, I LOVE YOU, under the id love-you.
    // With equal scores this one is listed first, because it was added first and the sort is
    // stable.
    b.add(u"love-you-everyday", u"Everyday", u"I LOVE YOU", [](SignLook& l) { l.font = SignFont::rounded; l.textColor = SignColor {1, 0.3, 0.45, 1}; l.shadow = true; l.backgroundColor = SignColor {0.12, 0.02, 0.06, 1}; l.pixelShape = PixelShape::heart; l.glowing = true; });
    b.add(u"love-you-more", u"Everyday", u"I LOVE YOU MORE", [](SignLook& l) { l.font = SignFont::rounded; l.textColor = pink; l.backgroundStyle = BackgroundStyle::neonWave; l.frame = FrameStyle::neon; l.pixelShape = PixelShape::heart; l.glowing = true; });
    b.add(u"be-mine", u"Everyday", u"BE MINE", [](SignLook& l) { l.textColor = SignColor {1, 0.2, 0.35, 1}; l.pixelShape = PixelShape::heart; l.speed = 0.32; l.glowing = true; });
    // Style and motion of the background are independent fields: this row combines the pulse style
    // with the expandingRings motion, while a row that sets only a style keeps the default motion.
    // The birthday row in Party has the same title and follows this one when their scores are
    // equal.
    b.add(u"happy-bday", u"Everyday", u"HAPPY BIRTHDAY", [](SignLook& l) { l.textPalette = TextPalette::rainbow; l.backgroundStyle = BackgroundStyle::pulse; l.backgroundMotion = BackgroundMotion::expandingRings; l.frame = FrameStyle::comic; l.overlay = OverlayStyle::sparkle; l.pixelShape = PixelShape::star; l.speed = 0.5; l.glowing = true; });
    // The exclamation mark makes this title differ from HAPPY BIRTHDAY, so with equal scores it is
    // ranked after the templates with the shorter title, whatever their places in the catalog.
    b.add(u"happy-bday-name", u"Everyday", u"HAPPY BIRTHDAY!", [](SignLook& l) { l.font = SignFont::rounded; l.textPalette = TextPalette::rainbow; l.backgroundStyle = BackgroundStyle::spark; l.frame = FrameStyle::double_; l.pixelShape = PixelShape::star; l.glowing = true; l.blinking = true; });
    // The crystal palette makes add() set the text colour to 0.8, 0.72, 1, 1.
    b.add(u"make-a-wish", u"Everyday", u"MAKE A WISH", [](SignLook& l) { l.textPalette = TextPalette::crystal; l.backgroundStyle = BackgroundStyle::stars; l.backgroundMotion = BackgroundMotion::driftingStars; l.pixelShape = PixelShape::star; l.glowing = true; });
    b.add(u"anniversary", u"Everyday", u"HAPPY ANNIVERSARY", [](SignLook& l) { l.font = SignFont::serif; l.textColor = pink; l.backgroundStyle = BackgroundStyle::aurora; l.frame = FrameStyle::gold; l.pixelShape = PixelShape::heart; l.glowing = true; });
    b.add(u"merry-xmas", u"Everyday", u"MERRY CHRISTMAS", [](SignLook& l) { l.font = SignFont::slab; l.textColor = green; l.backgroundStyle = BackgroundStyle::stars; l.frame = FrameStyle::double_; l.glowing = true; });
    // The gold palette gives a text colour of 1, 0.78, 0.25, 1. The palette and FrameStyle::gold
    // are separate choices: this row takes the palette with a neon frame, while the anniversary
    // row takes the gold frame with pink text.
    b.add(u"happy-new-year", u"Everyday", u"HAPPY NEW YEAR", [](SignLook& l) { l.font = SignFont::condensed; l.textPalette = TextPalette::gold; l.backgroundStyle = BackgroundStyle::spark; l.frame = FrameStyle::neon; l.overlay = OverlayStyle::sparkle; l.glowing = true; });
    b.add(u"good-luck", u"Everyday", u"GOOD LUCK", [](SignLook& l) { l.textColor = green; l.outline = true; l.backgroundStyle = BackgroundStyle::grid; l.frame = FrameStyle::dashed; });
    b.add(u"please-wait", u"Everyday", u"PLEASE WAIT", [](SignLook& l) { l.backgroundStyle = BackgroundStyle::pulse; l.speed = 0.3; l.glowing = true; });
    // glowing and blinking are separate switches, and a row may set both, as here, or blinking
    // alone, as the sale row does.
    b.add(u"coming-soon", u"Everyday", u"COMING SOON", [](SignLook& l) { l.font = SignFont::condensed; l.textPalette = TextPalette::neon; l.backgroundStyle = BackgroundStyle::neonWave; l.frame = FrameStyle::glow; l.speed = 0.38; l.glowing = true; l.blinking = true; });
    b.add(u"sold-out", u"Everyday", u"SOLD OUT", [](SignLook& l) { l.font = SignFont::condensed; l.textColor = SignColor {1, 0.2, 0.2, 1}; l.outline = true; l.backgroundStyle = BackgroundStyle::stripes; l.frame = FrameStyle::tape; });
    b.add(u"yes", u"Everyday", u"YES!", [](SignLook& l) { l.textColor = green; l.backgroundStyle = BackgroundStyle::spark; l.frame = FrameStyle::comic; l.speed = 0.55; l.glowing = true; });
    // Only the motion of the background is chosen; its style, like the font and the text colour,
    // is whatever the default look holds.
    b.add(u"open-house", u"Everyday", u"OPEN HOUSE", [](SignLook& l) { l.backgroundMotion = BackgroundMotion::floatingBlobs; l.speed = 0.4; l.glowing = true; });
    b.add(u"pickup", u"Shop", u"PICK UP HERE", [](SignLook& l) { l.textColor = green; l.backgroundStyle = BackgroundStyle::grid; l.frame = FrameStyle::dashed; });
    b.add(u"order", u"Shop", u"ORDER UP", [](SignLook& l) { l.font = SignFont::slab; l.textColor = cyan; l.backgroundStyle = BackgroundStyle::grid; });
    b.add(u"open", u"Shop", u"NOW OPEN", [](SignLook& l) { l.font = SignFont::condensed; l.textColor = green; l.backgroundStyle = BackgroundStyle::neonWave; l.frame = FrameStyle::neon; l.glowing = true; });
    b.add(u"closed", u"Shop", u"SORRY WE'RE CLOSED", [](SignLook& l) { l.textColor = SignColor {0.9, 0.2, 0.25, 1}; l.frame = FrameStyle::double_; l.speed = 0.32; });
    b.add(u"sale", u"Shop", u"SALE 50% OFF", [](SignLook& l) { l.textColor = pink; l.backgroundStyle = BackgroundStyle::pulse; l.backgroundMotion = BackgroundMotion::expandingRings; l.frame = FrameStyle::comic; l.speed = 0.55; l.blinking = true; });
    // The arrow is part of both the title and the text. The literal holds a character outside
    // ASCII, so this file has to be saved and compiled as UTF-8; the same goes for the Language
    // rows below.
    b.add(u"way", u"Shop", u"THIS WAY →", [](SignLook& l) { l.font = SignFont::condensed; l.textColor = green; l.backgroundStyle = BackgroundStyle::stripes; l.frame = FrameStyle::glow; l.speed = 0.45; l.glowing = true; });
    b.add(u"queue", u"Shop", u"PLEASE WAIT HERE", [](SignLook& l) { l.font = SignFont::slab; l.outline = true; l.backgroundStyle = BackgroundStyle::grid; l.frame = FrameStyle::thin; });
    b.add(u"cool", u"Neon", u"COOL", [](SignLook& l) { l.font = SignFont::rounded; l.textPalette = TextPalette::ice; l.outline = true; l.backgroundStyle = BackgroundStyle::neonWave; l.frame = FrameStyle::thin; l.glowing = true; });
    // The fire palette is turned into the text colour 1, 0.45, 0.1, 1 by add(), so the row names
    // only the palette. Its speed of 0.7 is close to the top of the catalog's range, which ends at
    // 0.72 in the dance row.
    b.add(u"speed", u"Neon", u"SPEED", [](SignLook& l) { l.font = SignFont::condensed; l.textPalette = TextPalette::fire; l.backgroundStyle = BackgroundStyle::stripes; l.speed = 0.7; l.glowing = true; });
    b.add(u"neon-nights", u"Neon", u"NEON NIGHTS", [](SignLook& l) { l.font = SignFont::rounded; l.textPalette = TextPalette::neon; l.backgroundStyle = BackgroundStyle::neonWave; l.frame = FrameStyle::glow; l.glowing = true; });
    b.add(u"cyber", u"Neon", u"CYBER CITY", [](SignLook& l) { l.font = SignFont::monospaced; l.textColor = cyan; l.backgroundStyle = BackgroundStyle::grid; l.backgroundMotion = BackgroundMotion::easingGrid; l.overlay = OverlayStyle::scanlines; l.glowing = true; });
    b.add(u"voltage", u"Neon", u"HIGH VOLTAGE", [](SignLook& l) { l.font = SignFont::condensed; l.backgroundStyle = BackgroundStyle::spark; l.frame = FrameStyle::neon; l.pixelShape = PixelShape::sun; l.speed = 0.6; l.glowing = true; });
    b.add(u"arcade", u"Neon", u"INSERT COIN", [](SignLook& l) { l.font = SignFont::monospaced; l.textColor = green; l.backgroundStyle = BackgroundStyle::grid; l.frame = FrameStyle::comic; l.overlay = OverlayStyle::scanlines; l.glowing = true; l.blinking = true; });
    b.add(u"shine", u"Soft", u"KEEP SHINING", [](SignLook& l) { l.font = SignFont::serif; l.textPalette = TextPalette::crystal; l.shadow = true; l.backgroundStyle = BackgroundStyle::stars; l.glowing = true; });
    b.add(u"melt", u"Soft", u"YOU MAKE ME MELT", [](SignLook& l) { l.font = SignFont::rounded; l.textColor = pink; l.shadow = true; l.backgroundStyle = BackgroundStyle::aurora; l.backgroundMotion = BackgroundMotion::floatingBlobs; l.pixelShape = PixelShape::heart; l.glowing = true; });
    // Together with moonwalk this is one of the two rows that set a render mode; the others
    // inherit it from the default look. Its speed of 0.22 is the lowest set in the catalog.
    b.add(u"breathe", u"Soft", u"JUST BREATHE", [](SignLook& l) { l.font = SignFont::serif; l.textColor = SignColor {0.7, 0.85, 1, 1}; l.shadow = true; l.mode = RenderMode::hd; l.backgroundStyle = BackgroundStyle::aurora; l.speed = 0.22; });
    b.add(u"goodnight", u"Soft", u"SWEET DREAMS", [](SignLook& l) { l.font = SignFont::rounded; l.textColor = SignColor {0.8, 0.7, 1, 1}; l.backgroundStyle = BackgroundStyle::stars; l.overlay = OverlayStyle::softGlow; l.pixelShape = PixelShape::star; l.speed = 0.25; l.glowing = true; });
    // Shares its title with love-you-everyday, but has its own id, a lighter text colour and its
    // own use count, so use of one does not raise the other.
    b.add(u"love-you", u"Soft", u"I LOVE YOU", [](SignLook& l) { l.font = SignFont::rounded; l.textColor = SignColor {1, 0.4, 0.55, 1}; l.shadow = true; l.backgroundColor = SignColor {0.12, 0.04, 0.08, 1}; l.pixelShape = PixelShape::heart; l.glowing = true; });
    b.add(u"crystal", u"Soft", u"CRYSTAL", [](SignLook& l) { l.font = SignFont::serif; l.textPalette = TextPalette::crystal; l.backgroundStyle = BackgroundStyle::aurora; l.frame = FrameStyle::thin; l.glowing = true; });
    // The one row that needs the longer add(): the title has no ellipsis, while the text on the
    // sign ends in one. Ranking sorts by the title, and with all scores equal this template comes
    // first in the whole catalog, since no other title starts with a character as low as A.
    b.add(u"starwars", u"Galaxy", u"A LONG TIME AGO", u"A LONG TIME AGO…", [](SignLook& l) { l.font = SignFont::condensed; l.textColor = SignColor {1, 0.9, 0.25, 1}; l.backgroundStyle = BackgroundStyle::starWars; l.speed = 0.28; l.glowing = true; });
    b.add(u"orbit", u"Galaxy", u"INTO ORBIT", [](SignLook& l) { l.font = SignFont::rounded; l.textColor = cyan; l.backgroundStyle = BackgroundStyle::starWars; l.backgroundMotion = BackgroundMotion::driftingStars; l.speed = 0.3; l.glowing = true; });
    b.add(u"comet", u"Galaxy", u"CATCH A COMET", [](SignLook& l) { l.font = SignFont::slab; l.textPalette = TextPalette::ice; l.backgroundStyle = BackgroundStyle::stars; l.pixelShape = PixelShape::star; l.speed = 0.45; l.glowing = true; });
    b.add(u"moonwalk", u"Galaxy", u"WALK ON THE MOON", [](SignLook& l) { l.font = SignFont::serif; l.textColor = SignColor {0.9, 0.92, 1, 1}; l.shadow = true; l.mode = RenderMode::hd; l.backgroundStyle = BackgroundStyle::starWars; l.speed = 0.3; });
    b.add(u"rainbow", u"Palette", u"RAINBOW", [](SignLook& l) { l.font = SignFont::rounded; l.textPalette = TextPalette::rainbow; l.backgroundStyle = BackgroundStyle::aurora; l.frame = FrameStyle::double_; l.glowing = true; });
    b.add(u"fire", u"Palette", u"ON FIRE", [](SignLook& l) { l.font = SignFont::condensed; l.textPalette = TextPalette::fire; l.backgroundStyle = BackgroundStyle::pulse; l.frame = FrameStyle::glow; l.speed = 0.45; l.glowing = true; });
    b.add(u"ice", u"Palette", u"ICE COLD", [](SignLook& l) { l.font = SignFont::slab; l.textPalette = TextPalette::ice; l.backgroundStyle = BackgroundStyle::aurora; l.frame = FrameStyle::thin; l.glowing = true; });
    // The background colour set here survives the palette step, because add() replaces only
    // textColor; the text colour itself becomes 1, 0.78, 0.25, 1.
    b.add(u"gold", u"Palette", u"SOLID GOLD", [](SignLook& l) { l.font = SignFont::slab; l.textPalette = TextPalette::gold; l.shadow = true; l.backgroundColor = SignColor {0.08, 0.06, 0.02, 1}; l.frame = FrameStyle::double_; l.glowing = true; });
    b.add(u"neon-palette", u"Palette", u"ELECTRIC", [](SignLook& l) { l.textPalette = TextPalette::neon; l.backgroundStyle = BackgroundStyle::grid; l.frame = FrameStyle::neon; l.glowing = true; });
    // Each Language row sets a size above 100, from 130 to 180 percent, instead of relying on the
    // default size.
    b.add(u"nihongo", u"Language", u"ようこそ", [](SignLook& l) { l.sizePercent = 140; l.textColor = cyan; l.backgroundStyle = BackgroundStyle::neonWave; l.glowing = true; });
    b.add(u"hangul", u"Language", u"환영합니다", [](SignLook& l) { l.font = SignFont::rounded; l.sizePercent = 140; l.textColor = pink; l.backgroundStyle = BackgroundStyle::aurora; l.frame = FrameStyle::glow; l.glowing = true; });
    b.add(u"chinese", u"Language", u"欢迎光临", [](SignLook& l) { l.font = SignFont::slab; l.sizePercent = 160; l.textColor = SignColor {1, 0.3, 0.2, 1}; l.backgroundStyle = BackgroundStyle::neonWave; l.glowing = true; });
    b.add(u"chinese-sorry", u"Language", u"对不起", [](SignLook& l) { l.font = SignFont::serif; l.sizePercent = 150; l.textColor = SignColor {0.85, 0.75, 1, 1}; l.shadow = true; l.backgroundStyle = BackgroundStyle::aurora; });
    b.add(u"chinese-duibuqi", u"Language", u"我错了", [](SignLook& l) { l.font = SignFont::rounded; l.sizePercent = 150; l.textColor = pink; l.backgroundColor = SignColor {0.12, 0.04, 0.06, 1}; l.pixelShape = PixelShape::heart; l.glowing = true; });
    b.add(u"chinese-baoqian", u"Language", u"抱歉", [](SignLook& l) { l.font = SignFont::serif; l.sizePercent = 170; l.textColor = SignColor {1, 0.6, 0.75, 1}; l.shadow = true; l.backgroundStyle = BackgroundStyle::stars; l.speed = 0.26; });
    b.add(u"chinese-qingyuanliang", u"Language", u"请原谅", [](SignLook& l) { l.font = SignFont::slab; l.sizePercent = 150; l.textColor = SignColor {1, 0.82, 0.5, 1}; l.backgroundStyle = BackgroundStyle::aurora; });
    b.add(u"chinese-jiuming", u"Language", u"救命", [](SignLook& l) { l.font = SignFont::condensed; l.sizePercent = 180; l.textColor = SignColor {1, 0.1, 0.05, 1}; l.outline = true; l.backgroundStyle = BackgroundStyle::pulse; l.frame = FrameStyle::neon; l.glowing = true; });
    b.add(u"chinese-qiuzhu", u"Language", u"求助", [](SignLook& l) { l.sizePercent = 170; l.textColor = cyan; l.backgroundStyle = BackgroundStyle::stripes; l.frame = FrameStyle::glow; l.glowing = true; });
    b.add(u"chinese-bangbangwo", u"Language", u"帮帮我", [](SignLook& l) { l.font = SignFont::rounded; l.sizePercent = 160; l.textColor = SignColor {1, 0.55, 0.1, 1}; l.outline = true; l.backgroundStyle = BackgroundStyle::pulse; l.frame = FrameStyle::comic; });
    b.add(u"thai", u"Language", u"ยินดีต้อนรับ", [](SignLook& l) { l.font = SignFont::slab; l.sizePercent = 130; l.textColor = SignColor {0.95, 0.7, 0.2, 1}; l.backgroundStyle = BackgroundStyle::neonWave; l.glowing = true; });
    // Arabic is read from right to left, so the sign has to move from left to right for the
    // beginning of the phrase to enter first. This is the only row that sets a direction; the
    // others use the default one.
    b.add(u"arabic", u"Language", u"أهلاً وسهلاً", [](SignLook& l) { l.sizePercent = 130; l.textColor = SignColor {1, 0.85, 0.4, 1}; l.direction = ScrollDirection::leftToRight; l.backgroundStyle = BackgroundStyle::stars; l.glowing = true; });
    b.add(u"party", u"Party", u"LET'S PARTY", [](SignLook& l) { l.textPalette = TextPalette::rainbow; l.backgroundStyle = BackgroundStyle::spark; l.frame = FrameStyle::comic; l.overlay = OverlayStyle::sparkle; l.speed = 0.65; l.blinking = true; });
    b.add(u"birthday", u"Party", u"HAPPY BIRTHDAY", [](SignLook& l) { l.font = SignFont::rounded; l.textPalette = TextPalette::rainbow; l.backgroundStyle = BackgroundStyle::pulse; l.backgroundMotion = BackgroundMotion::floatingBlobs; l.pixelShape = PixelShape::star; l.glowing = true; });
    b.add(u"cheers", u"Party", u"CHEERS!", [](SignLook& l) { l.font = SignFont::slab; l.textPalette = TextPalette::gold; l.backgroundStyle = BackgroundStyle::spark; l.frame = FrameStyle::comic; l.speed = 0.45; l.glowing = true; });
    // The highest speed in the catalog, 0.72. The neon palette gives a text colour of 0.9, 0.3, 1,
    // 1.
    b.add(u"dance", u"Party", u"DANCE FLOOR", [](SignLook& l) { l.textPalette = TextPalette::neon; l.backgroundStyle = BackgroundStyle::pulse; l.backgroundMotion = BackgroundMotion::expandingRings; l.speed = 0.72; l.glowing = true; });
    b.add(u"vip", u"Party", u"VIP ONLY", [](SignLook& l) { l.font = SignFont::serif; l.textPalette = TextPalette::gold; l.outline = true; l.frame = FrameStyle::gold; });
    // A Shop template added after the Party ones. In a list filtered by category it still appears
    // under Shop; its late position matters only as the last tie-break in the ranking.
    b.add(u"caution", u"Shop", u"CAUTION", [](SignLook& l) { l.font = SignFont::condensed; l.outline = true; l.backgroundStyle = BackgroundStyle::stripes; l.frame = FrameStyle::tape; l.speed = 0.4; });
    b.add(u"pixel-border", u"Neon", u"PIXEL EDGE", [](SignLook& l) { l.textPalette = TextPalette::neon; l.backgroundStyle = BackgroundStyle::grid; l.frame = FrameStyle::led; l.pixelShape = PixelShape::roundedSquare; l.glowing = true; });
    b.add(u"retro-tv", u"Neon", u"CHANNEL 7", [](SignLook& l) { l.font = SignFont::monospaced; l.textColor = cyan; l.backgroundStyle = BackgroundStyle::stripes; l.frame = FrameStyle::retro; l.overlay = OverlayStyle::scanlines; l.glowing = true; });
    b.add(u"dash-board", u"Shop", u"NOW BOARDING", [](SignLook& l) { l.font = SignFont::monospaced; l.textColor = cyan; l.backgroundStyle = BackgroundStyle::grid; l.frame = FrameStyle::dashed; });
    // clang-format on
    return b.take();
}

} // namespace

namespace TemplateCatalog {

// The reference stays valid until the program shuts down, so callers may keep it or point into the
// list.
const QList<SignTemplate>& all()
{
    // C++ initialises a function-local static on the first call and makes concurrent first calls
    // wait, so build() runs once without a lock here. The const keeps callers from modifying or
    // detaching the shared list, which would invalidate pointers from find().
    static const QList<SignTemplate> templates = build();
    return templates;
}

// Walks the catalog from the start, which is cheap for a list of this size. The pointer refers
// into the static list, so the caller must not delete it, and it has to be checked for nullptr
// when the id comes from stored or outside data.
const SignTemplate* find(QStringView id)
{
    for (const SignTemplate& t : all()) {
        // The comparison is case-sensitive and covers the whole id: hello matches, Hello and hell
        // do not.
        if (t.id == id)
            return &t;
    }
    return nullptr;
}

// Written by hand and not derived from the rows, so that the order can be chosen freely. A new
// category used in a row has to be added here as well; otherwise its templates appear in all() but
// under none of the listed names.
const QStringList& categories()
{
    // The spelling must match the rows exactly, because the ranking filters with a plain string
    // comparison: shop would select nothing, Shop selects its rows.
    static const QStringList names { QStringLiteral("Everyday"), QStringLiteral("Shop"), QStringLiteral("Neon"),
        QStringLiteral("Soft"), QStringLiteral("Galaxy"), QStringLiteral("Palette"), QStringLiteral("Language"),
        QStringLiteral("Party") };
    return names;
}

} // namespace TemplateCatalog
