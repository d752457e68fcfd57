// Writes the seed corpus and dictionary for fuzz_lookjson: encoded looks of several shapes and broken variants.
#include "lookjson.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

// The default look must stay first: main() derives the broken variants from the first seed, and
// their replacements look for its values.
std::vector<SignLook> shapes()
{
    std::vector<SignLook> looks { SignLook::defaultLook() };
    // Text that strains the string code: several scripts, joined emoji, and characters JSON has to
    // escape, among them a control character.
    SignLook l = SignLook::defaultLook();
    l.customFontID = QStringLiteral("Pacifico-Regular");
    // clang-format-14 moves this string back and forth on every run.
    // clang-format off
    l.text = QStringLiteral("Grüße 😀👩‍👩‍👧 你好 こんにちは 안녕 مرحبا שלום\nsecond line\t\"quoted\" \\ \u0001");
    // clang-format on
    l.textPalette = TextPalette::gold;
    l.direction = ScrollDirection::auto_;
    l.frame = FrameStyle::double_;
    looks.push_back(l);

    l = SignLook::defaultLook();
    l.customFontID = QString();
    l.text.clear();
    l.sizePercent = 500;
    // Numbers that are easily lost in a text round trip: negative zero, the smallest denormal,
    // values near the limit of double, and 0.1 + 0.2, which is not exactly 0.3. Some colour parts
    // also lie outside 0 to 1.
    l.speed = -0.0;
    l.backgroundBrightness = std::numeric_limits<double>::denorm_min();
    l.textColor = { 1e308, -1e-308, 0.1 + 0.2, 1.0 / 3.0 };
    l.backgroundColor = { -2, 0.84, 123456789.0123, 0 };
    looks.push_back(l);

    // Every case of every enumeration appears in some seed.
    for (std::size_t i = 0; i < 13; ++i) {
        SignLook c = SignLook::defaultLook();
        // Wraps around for shorter enumerations: with four cases, i = 5 picks case 1. The loop
        // bound must be at least the size of the largest enumeration, or its last cases get no
        // seed.
        const auto pick = [i](auto cases) { return cases[i % cases.size()]; };
        c.font = pick(allCases<SignFont>());
        c.textPalette = pick(allCases<TextPalette>());
        c.direction = pick(allCases<ScrollDirection>());
        c.mode = pick(allCases<RenderMode>());
        c.backgroundStyle = pick(allCases<BackgroundStyle>());
        c.backgroundMotion = pick(allCases<BackgroundMotion>());
        c.frame = pick(allCases<FrameStyle>());
        c.overlay = pick(allCases<OverlayStyle>());
        c.pixelShape = pick(allCases<PixelShape>());
        c.finishEvent = pick(allCases<FinishEvent>());
        // The bits of i drive the switches: i = 5 turns bold and scroll on, outline and sunlight
        // off. Up to 12, each switch is seen both on and off.
        c.bold = i & 1;
        c.outline = i & 2;
        c.scroll = i & 4;
        c.sunlight = i & 8;
        looks.push_back(c);
    }
    return looks;
}

// Each variant breaks a fresh copy of good in one way, since replace() edits in place. A pattern
// that is not found leaves the copy intact, so the patterns have to match the encoder's exact
// spelling, including the lack of spaces.
std::vector<QByteArray> brokenVariants(const QByteArray& good)
{
    std::vector<QByteArray> out;
    out.push_back(good.first(good.size() / 2));
    QByteArray b = good;
    out.push_back(b.replace("\"rightToLeft\"", "\"RightToLeft\""));
    b = good;
    out.push_back(b.replace("\"scroll\":true", "\"scroll\":\"true\""));
    b = good;
    out.push_back(b.replace("\"scroll\":true", "\"scroll\":null"));
    b = good;
    out.push_back(b.replace(",\"scroll\":true", ""));
    b = good;
    out.push_back(b.replace("\"textPalette\":\"solid\"", "\"textPalette\":null,\"customFontID\":null"));
    b = good;
    // Valid JSON grammar, but beyond the range of a double.
    out.push_back(b.replace("\"sizePercent\":100", "\"sizePercent\":1e999"));
    b = good;
    out.push_back(b.replace("\"sizePercent\":100", "\"sizePercent\":\"100\""));
    b = good;
    out.push_back(b.replace("\"opacity\":1.0}", "}"));
    b = good;
    out.push_back(b.replace("{\"text\":", "{\"unknown\":[1,{\"a\":null}],\"text\":"));
    b = good;
    // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it, so the text is malformed.
    out.push_back(b.replace("Welcome", "W\xc3\x28lcome"));
    out.push_back("[" + good + "]");
    // Balanced brackets 64 deep, to exercise nesting instead of a syntax error.
    out.push_back(QByteArray(64, '[') + QByteArray(64, ']'));
    out.push_back("null");
    out.push_back("");
    return out;
}

// Truncating lets a second run replace a longer file cleanly. Comparing the count makes a short
// write a failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Makes one libFuzzer dictionary line: quoted, with quotes and backslashes escaped. The token
// "text": with its own quotes becomes "\"text\":" and a newline. Other bytes pass unchanged, so
// tokens should be printable.
QByteArray dictEntry(const QByteArray& token)
{
    QByteArray escaped;
    for (char c : token)
        escaped += (c == '"' || c == '\\') ? QByteArray("\\") + c : QByteArray(1, c);
    return "\"" + escaped + "\"\n";
}

} // namespace

int main(int argc, char** argv)
{
    // Wrong usage exits with 2, failures further down with 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <corpus folder> <dictionary file>\n", argv[0]);
        return 2;
    }
    const QDir corpus(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(corpus.path()))
        return 1;

    // All seeds are gathered before the first is written, so a look that fails to encode leaves no
    // partial corpus.
    std::vector<QByteArray> seeds;
    for (const SignLook& look : shapes()) {
        const auto bytes = LookJson::encodeBytes(look);
        if (!bytes)
            return 1;
        seeds.push_back(*bytes);
    }
    for (const QByteArray& broken : brokenVariants(seeds.front()))
        seeds.push_back(broken);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        // Padded numbers keep the files in order. The 16 looks become seed-000 to seed-015, and
        // the broken variants follow from seed-016.
        if (!writeFile(corpus.filePath(QStringLiteral("seed-%1.json").arg(i, 3, 10, QLatin1Char('0'))), seeds[i]))
            return 1;
    }

    // Member names and case names let the fuzzer reach past the first member.
    QByteArray dict;
    // Taking the names from an encoded look brings a newly added member into the dictionary by
    // itself. Only the top level is walked, so names inside nested objects have to be listed by
    // hand below.
    const auto object = LookJson::encode(SignLook::defaultLook());
    for (const auto& [key, value] : object->items())
        dict += dictEntry("\"" + QByteArray::fromStdString(key) + "\":");
    for (const char* key : { "customFontID", "red", "green", "blue", "opacity" })
        dict += dictEntry("\"" + QByteArray(key) + "\":");
    // The quotes are part of the token, so the fuzzer can drop in a case name as a complete JSON
    // string.
    const auto addCases = [&dict](auto cases) {
        for (auto c : cases)
            dict += dictEntry("\"" + QByteArray::fromStdString(std::string(rawString(c))) + "\"");
    };
    addCases(allCases<SignFont>());
    addCases(allCases<TextPalette>());
    addCases(allCases<ScrollDirection>());
    addCases(allCases<RenderMode>());
    addCases(allCases<BackgroundStyle>());
    addCases(allCases<BackgroundMotion>());
    addCases(allCases<FrameStyle>());
    addCases(allCases<OverlayStyle>());
    addCases(allCases<PixelShape>());
    addCases(allCases<FinishEvent>());
    // Bare tokens, without JSON quotes, for swapping a value's type or trying an extreme number.
    for (const char* token : { "true", "false", "null", "-0", "1e308", "{}", "[]" })
        dict += dictEntry(token);
    return writeFile(QString::fromLocal8Bit(argv[2]), dict) ? 0 : 1;
}
