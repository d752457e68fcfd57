/*
 * Pins down the JSON form of a SignLook: member order and spelling on encoding, exact round trips,
 * which members may be absent or null, and the error kind and member path reported for bad input.
 * Failure cases mostly start from defaultJson(), a complete valid object, and spoil one thing in
 * it, so an error can be traced to that change. Successful decodes go through decodeOk() or
 * compare the result with the look that was encoded.
 */
#include "lookjson.h"

#include <QTest>

#include <bit>
#include <cmath>

using nlohmann::json;

namespace {

// Takes the object from the encoder itself, so it has the members the encoder writes for the
// default look. It relies on that encoding succeeding, since the result is dereferenced unchecked.
json defaultJson()
{
    return json::parse(LookJson::encodeBytes(SignLook::defaultLook())->toStdString());
}

// For input that must decode. QVERIFY cannot be used here because it returns without a value, so
// an unexpected error ends the whole run through qFatal, with the decoder's message.
SignLook decodeOk(const json& j)
{
    auto result = LookJson::decode(j);
    if (!result)
        qFatal("unexpected decode error: %s", qPrintable(result.error().message()));
    return *result;
}

// Compares the bit patterns, because == calls 0.0 and -0.0 equal and would hide a lost sign.
bool bitIdentical(double a, double b)
{
    return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b);
}

} // namespace

// Lets a json value travel through a test data column. The macro has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(json)

class TestLookJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultLookEncodesCompactlyInTableOrder()
    {
        const QByteArray bytes = *LookJson::encodeBytes(SignLook::defaultLook());
        QVERIFY(!bytes.contains('\n'));
        QVERIFY(!bytes.contains("customFontID"));
        // The start and end are compared literally, which fixes the member order and the number
        // format: 100 is written as 100.0.
        QVERIFY(bytes.startsWith(R"({"text":"Welcome to Tavio!","font":"systemBold","sizePercent":100.0)"));
        QVERIFY(bytes.endsWith(R"("glowing":false,"blinking":false,"sunlight":false,"scroll":true})"));
        const auto keys = json::parse(bytes.toStdString(), nullptr, true);
        // A look has 28 fields, but customFontID is left out when it is absent, so 27 members
        // remain.
        QCOMPARE(keys.size(), std::size_t(27));
        QCOMPARE(decodeOk(keys), SignLook::defaultLook());
        QVERIFY(bytes.contains(R"("textColor":{"red":1.0,"green":0.84,"blue":0.04,"opacity":1.0})"));
    }

    void roundTrips_data()
    {
        QTest::addColumn<SignLook>("look");
        SignLook look;
        QTest::newRow("default") << look;
        // Mixes characters outside the basic plane, right-to-left scripts, quotes, a backslash and
        // control characters, which JSON must escape or carry as UTF-8.
        look.text = QStringLiteral("😀 漢字 かな 한글 שלום مرحبا\nline two\ttab \"quoted\" \\ \u0001");
        look.customFontID = QStringLiteral("F00D-1234");
        QTest::newRow("scripts and custom font") << look;
        // An empty string is a value of its own and must not come back as an absent font.
        look.customFontID = QString();
        QTest::newRow("present but empty custom font") << look;
        SignLook numbers;
        // The sum is 0.30000000000000004, which needs 17 significant digits; shorter output would
        // decode to 0.3.
        numbers.sizePercent = 0.1 + 0.2;
        // The smallest positive double, followed by the largest finite one: neither may turn into
        // zero or infinity on the way.
        numbers.speed = 5e-324;
        numbers.backgroundBrightness = 1.7976931348623157e308;
        // Negative zero keeps its sign only if the encoder writes it, and 2.5 and -7 show that
        // colour components outside 0 to 1 pass through.
        numbers.textColor = { -0.0, 1.0 / 3.0, 2.5, -7 };
        QTest::newRow("awkward doubles") << numbers;
        SignLook every;
        every.font = SignFont::slab;
        every.textPalette = TextPalette::gold;
        every.direction = ScrollDirection::auto_;
        every.mode = RenderMode::hd;
        every.backgroundStyle = BackgroundStyle::starWars;
        every.backgroundMotion = BackgroundMotion::easingGrid;
        every.frame = FrameStyle::double_;
        every.overlay = OverlayStyle::softGlow;
        every.pixelShape = PixelShape::roundedSquare;
        every.finishEvent = FinishEvent::vibrate;
        every.bold = false;
        every.outline = every.shadow = every.flipVertical = every.mirror = every.stopAfterLoop = true;
        every.lockingEnabled = false;
        every.glowing = every.blinking = every.sunlight = true;
        every.scroll = false;
        QTest::newRow("every option changed") << every;
    }
    void roundTrips()
    {
        QFETCH(SignLook, look);
        const auto bytes = LookJson::encodeBytes(look);
        QVERIFY(bytes);
        auto decoded = LookJson::decodeBytes(*bytes);
        QVERIFY(decoded.hasValue());
        const SignLook& back = decoded.value();
        QCOMPARE(back, look);
        // QCOMPARE on the looks would accept a changed sign of zero, so selected numbers are
        // compared bit by bit as well.
        QVERIFY(bitIdentical(back.sizePercent, look.sizePercent));
        QVERIFY(bitIdentical(back.speed, look.speed));
        QVERIFY(bitIdentical(back.textColor.red, look.textColor.red));
        QCOMPARE(back.customFontID.has_value(), look.customFontID.has_value());
    }

    void optionalMembers_data()
    {
        QTest::addColumn<json>("input");
        QTest::addColumn<bool>("hasCustomFont");
        json j = defaultJson();
        // An absent palette and a null one must both read as solid, while the same two states
        // leave customFontID without a value.
        j.erase("textPalette");
        QTest::newRow("textPalette missing") << j << false;
        j = defaultJson();
        j["textPalette"] = nullptr;
        j["customFontID"] = nullptr;
        QTest::newRow("both null") << j << false;
        j = defaultJson();
        j["customFontID"] = "";
        QTest::newRow("custom font empty") << j << true;
        j = defaultJson();
        j["unknownMember"] = { { "deep", { 1, 2, 3 } } };
        // Member names are case-sensitive: "TEXT" counts as unknown, so its number is ignored and
        // raises no type error for "text".
        j["TEXT"] = 5;
        QTest::newRow("unknown members ignored") << j << false;
    }
    void optionalMembers()
    {
        QFETCH(json, input);
        QFETCH(bool, hasCustomFont);
        const SignLook look = decodeOk(input);
        QCOMPARE(look.textPalette, TextPalette::solid);
        QCOMPARE(look.customFontID.has_value(), hasCustomFont);
    }

    void numbersAreNotClamped()
    {
        json j = defaultJson();
        // A JSON integer is accepted where the look holds a double, and 500 arrives as 500.0. The
        // decoder leaves ranges alone, so limits have to be applied by whoever uses the look.
        j["sizePercent"] = 500;
        j["speed"] = -3;
        j["backgroundBrightness"] = 0;
        j["textColor"]["red"] = 9.5;
        const SignLook look = decodeOk(j);
        QCOMPARE(look.sizePercent, 500.0);
        QCOMPARE(look.speed, -3.0);
        QCOMPARE(look.backgroundBrightness, 0.0);
        QCOMPARE(look.textColor.red, 9.5);
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("member");
        // Applies one edit to a fresh default object and returns its bytes, so a row holds just
        // the fault it names.
        const auto with = [](auto&& edit) {
            json j = defaultJson();
            edit(j);
            return QByteArray::fromStdString(j.dump());
        };
        using K = DecodeError::Kind;
        QTest::newRow("scroll missing") << with([](json& j) { j.erase("scroll"); }) << int(K::keyNotFound) << "scroll";
        QTest::newRow("text missing") << with([](json& j) { j.erase("text"); }) << int(K::keyNotFound) << "text";
        // Null counts as a value not found, apart from an absent key, because text is required.
        // For the optional members null is allowed.
        QTest::newRow("text null") << with([](json& j) { j["text"] = nullptr; }) << int(K::valueNotFound) << "text";
        QTest::newRow("bold as number") << with([](json& j) { j["bold"] = 1; }) << int(K::typeMismatch) << "bold";
        QTest::newRow("size as string") << with([](json& j) { j["sizePercent"] = "100"; }) << int(K::typeMismatch)
                                        << "sizePercent";
        QTest::newRow("direction capitalised")
            << with([](json& j) { j["direction"] = "RightToLeft"; }) << int(K::dataCorrupted) << "direction";
        // A string of the right type but without a matching case is corrupted data; a number in
        // the same place, in the next row, is a type mismatch.
        QTest::newRow("unknown palette") << with([](json& j) { j["textPalette"] = "plaid"; }) << int(K::dataCorrupted)
                                         << "textPalette";
        QTest::newRow("palette not string")
            << with([](json& j) { j["textPalette"] = 3; }) << int(K::typeMismatch) << "textPalette";
        QTest::newRow("custom font not string")
            << with([](json& j) { j["customFontID"] = 7; }) << int(K::typeMismatch) << "customFontID";
        // Faults inside a colour are reported with a dotted path, so the caller learns which
        // colour and which component.
        QTest::newRow("colour lacks opacity")
            << with([](json& j) { j["textColor"].erase("opacity"); }) << int(K::keyNotFound) << "textColor.opacity";
        QTest::newRow("colour component string") << with([](json& j) { j["backgroundColor"]["green"] = "0"; })
                                                 << int(K::typeMismatch) << "backgroundColor.green";
        QTest::newRow("colour not object")
            << with([](json& j) { j["textColor"] = "amber"; }) << int(K::typeMismatch) << "textColor";
        // 1e400 lies beyond the largest double, about 1.8e308, so parsing itself fails. No member
        // has been looked at yet, hence the empty member name, and the absent members go
        // unreported.
        QTest::newRow("number beyond double")
            << QByteArray(R"({"text":"a","font":"systemBold","sizePercent":1e400})") << int(K::dataCorrupted) << "";
        QTest::newRow("not json") << QByteArray("{\"text\": ") << int(K::dataCorrupted) << "";
        // The bytes ff and fe never occur in UTF-8, so the text is refused as corrupted and not
        // patched with replacement characters.
        QTest::newRow("invalid utf-8") << QByteArray("{\"text\":\"\xff\xfe\"}") << int(K::dataCorrupted) << "";
        // Valid JSON, but not an object: the mismatch concerns the root, whose path is empty.
        QTest::newRow("array") << QByteArray("[1,2]") << int(K::typeMismatch) << "";
        QTest::newRow("empty") << QByteArray() << int(K::dataCorrupted) << "";
    }
    void failures()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, kind);
        QFETCH(QString, member);
        const auto result = LookJson::decodeBytes(input);
        QVERIFY(!result);
        QCOMPARE(int(result.error().kind), kind);
        QCOMPARE(result.error().member, member);
        QVERIFY(!result.error().message().isEmpty());
    }

    void firstFailureWins()
    {
        // Table order decides which of several faults is reported.
        json j = defaultJson();
        j.erase("scroll");
        // The font comes second in the table and scroll last, so font is reported although scroll
        // was spoiled first.
        j["font"] = "Comic";
        const auto result = LookJson::decode(j);
        QCOMPARE(result.error().member, QStringLiteral("font"));
    }

    // JSON has no NaN or infinity, and the library would write null in their place, which decoding
    // rejects for a required number. Encoding must therefore fail outright.
    void nonFiniteNumbersDoNotEncode()
    {
        SignLook look;
        look.sizePercent = std::nan("");
        QVERIFY(!LookJson::encodeBytes(look));
        // Puts the first number right again, so the second failure can come only from the infinite
        // colour component.
        look.sizePercent = 100;
        look.backgroundColor.red = INFINITY;
        QVERIFY(!LookJson::encodeBytes(look));
    }
};

QTEST_APPLESS_MAIN(TestLookJson)
#include "tst_lookjson.moc"
