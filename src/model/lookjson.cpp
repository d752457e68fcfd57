/*
 * Converts a SignLook to JSON and back, and supplies the strict member readers that other stored
 * forms use too. Each reader returns an error or nothing and hands its value over through `out`;
 * decoding stops at the first error and returns that instead of a partly filled look. The dotted
 * path travels down with the calls, so an error deep in a colour still names its full place.
 * Encoding and decoding spell the member names separately, so a new or renamed member has to be
 * changed in both.
 */
#include "lookjson.h"

#include <cmath>

using nlohmann::json;
using nlohmann::ordered_json;

// There is no default case, so a compiler that checks enum switches can point out a kind left out
// here. The return after the switch covers a value outside the enum.
QString DecodeError::kindName() const
{
    switch (kind) {
    case Kind::keyNotFound:
        return QStringLiteral("key not found");
    case Kind::valueNotFound:
        return QStringLiteral("value not found");
    case Kind::typeMismatch:
        return QStringLiteral("type mismatch");
    case Kind::dataCorrupted:
        return QStringLiteral("data corrupted");
    }
    return {};
}

// Empty parts are left out with their punctuation. A wrong type for speed reads: type mismatch at
// "speed": expected a number.
QString DecodeError::message() const
{
    QString text = kindName();
    if (!member.isEmpty())
        text += QStringLiteral(" at \"%1\"").arg(member);
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    return text;
}

namespace LookJson {

namespace {

// An empty path means the root, so "speed" stays as it is; "textColor" and "red" give
// "textColor.red", and an array element gives "[2].speed".
QString memberPath(const QString& path, const char* key)
{
    const QString k = QString::fromUtf8(key);
    return path.isEmpty() ? k : path + u'.' + k;
}

// Finds a required member: missing is keyNotFound, null is valueNotFound.
std::optional<DecodeError> requireMember(const json& object, const char* key, const QString& path, const json*& value)
{
    // Tested before the search, since find on a value that is not an object comes back as end and
    // would be reported as a missing key.
    if (!object.is_object())
        return DecodeError { DecodeError::Kind::typeMismatch, path, QStringLiteral("expected an object") };
    const auto it = object.find(key);
    if (it == object.end())
        return DecodeError { DecodeError::Kind::keyNotFound, memberPath(path, key), {} };
    if (it->is_null())
        return DecodeError { DecodeError::Kind::valueNotFound, memberPath(path, key), {} };
    // Points into the caller's object, so it is good for as long as that object lives unchanged.
    value = &*it;
    return std::nullopt;
}

// Builds the error for a member that is present but has the wrong type; `expected` is the phrase
// that follows the word "expected".
DecodeError mismatch(const QString& path, const char* key, const char* expected)
{
    return { DecodeError::Kind::typeMismatch, memberPath(path, key),
        QStringLiteral("expected %1").arg(QLatin1String(expected)) };
}

// Works on a value already found, so that optional members can share it with required ones. A
// value that is not a string is a type mismatch, and a string that names no case is corrupted
// data; in both cases `out` keeps its old value.
template <typename E>
std::optional<DecodeError> readEnumValue(const json& value, const char* key, const QString& path, E& out)
{
    if (!value.is_string())
        return mismatch(path, key, "a string");
    const auto& raw = value.get_ref<const std::string&>();
    const auto parsed = fromRawString<E>(raw);
    if (!parsed) {
        return DecodeError { DecodeError::Kind::dataCorrupted, memberPath(path, key),
            QStringLiteral("\"%1\" is not a known case").arg(fromStd(raw)) };
    }
    out = *parsed;
    return std::nullopt;
}

// The form for required members: missing and null are turned down before the value is looked at.
template <typename E>
std::optional<DecodeError> readEnum(const json& object, const char* key, const QString& path, E& out)
{
    const json* value = nullptr;
    if (auto error = requireMember(object, key, path, value))
        return error;
    return readEnumValue(*value, key, path, out);
}

// Decodes into a separate colour first, so `out` is not left half changed when, say, blue is at
// fault.
std::optional<DecodeError> readColor(const json& object, const char* key, const QString& path, SignColor& out)
{
    const json* value = nullptr;
    if (auto error = requireMember(object, key, path, value))
        return error;
    const QString colorPath = memberPath(path, key);
    // Checked here so that the message names the colour member and what was expected of it; the
    // components are then read with "textColor" or the like as their path.
    if (!value->is_object())
        return mismatch(path, key, "an object");
    auto decoded = decodeColor(*value, colorPath);
    if (!decoded)
        return decoded.error();
    out = *decoded;
    return std::nullopt;
}

bool finite(double v)
{
    return std::isfinite(v);
}

} // namespace

// The text is taken by reference and converted from UTF-8 once. An empty string is a valid value.
std::optional<DecodeError> readString(const json& object, const char* key, const QString& path, QString& out)
{
    const json* value = nullptr;
    if (auto error = requireMember(object, key, path, value))
        return error;
    if (!value->is_string())
        return mismatch(path, key, "a string");
    out = fromStd(value->get_ref<const std::string&>());
    return std::nullopt;
}

// Whole numbers are accepted too, so 5 reads as 5.0, but a number in quotes is not. `out` is
// written before the range check, so after an error its value must not be used.
std::optional<DecodeError> readDouble(const json& object, const char* key, const QString& path, double& out)
{
    const json* value = nullptr;
    if (auto error = requireMember(object, key, path, value))
        return error;
    if (!value->is_number())
        return mismatch(path, key, "a number");
    out = value->get<double>();
    // A literal beyond double range parses as infinity; it is not a representable value.
    if (!finite(out))
        return DecodeError { DecodeError::Kind::dataCorrupted, memberPath(path, key),
            QStringLiteral("number out of range") };
    return std::nullopt;
}

// Strict: 0, 1 and "true" are type mismatches.
std::optional<DecodeError> readBool(const json& object, const char* key, const QString& path, bool& out)
{
    const json* value = nullptr;
    if (auto error = requireMember(object, key, path, value))
        return error;
    if (!value->is_boolean())
        return mismatch(path, key, "true or false");
    out = value->get<bool>();
    return std::nullopt;
}

// Does not check the numbers; encode does that before it calls this. Any other caller has to do
// the same, because the library writes NaN as null, which decodeColor then turns down as a value
// not found.
ordered_json encodeColor(const SignColor& color)
{
    ordered_json object = ordered_json::object();
    object["red"] = color.red;
    object["green"] = color.green;
    object["blue"] = color.blue;
    object["opacity"] = color.opacity;
    return object;
}

Decoded<SignColor> decodeColor(const json& object, const QString& path)
{
    SignColor color;
    if (auto e = readDouble(object, "red", path, color.red))
        return *e;
    if (auto e = readDouble(object, "green", path, color.green))
        return *e;
    if (auto e = readDouble(object, "blue", path, color.blue))
        return *e;
    if (auto e = readDouble(object, "opacity", path, color.opacity))
        return *e;
    return color;
}

// Either the whole look is encoded or nothing is: the numbers are checked before the first member
// is written.
std::optional<ordered_json> encode(const SignLook& look)
{
    const SignColor& tc = look.textColor;
    const SignColor& bc = look.backgroundColor;
    // Lists every double written below, those inside both colours included. A new one has to be
    // added here as well, or a NaN in it would be written as null and fail to decode.
    for (double v : { look.sizePercent, look.backgroundBrightness, look.speed, tc.red, tc.green, tc.blue, tc.opacity,
             bc.red, bc.green, bc.blue, bc.opacity }) {
        if (!finite(v))
            return std::nullopt;
    }
    // Enums are stored by their raw strings, which fromRawString has to recognise when the look is
    // read back.
    const auto raw = [](auto value) { return std::string(rawString(value)); };
    // An ordered object keeps members in the order they are set, so the order of the lines below
    // is the order in the output.
    ordered_json o = ordered_json::object();
    o["text"] = toStd(look.text);
    o["font"] = raw(look.font);
    // Left out altogether when there is no custom font; decode reads a missing member as none.
    if (look.customFontID)
        o["customFontID"] = toStd(*look.customFontID);
    o["sizePercent"] = look.sizePercent;
    o["textColor"] = encodeColor(look.textColor);
    o["textPalette"] = raw(look.textPalette);
    o["bold"] = look.bold;
    o["outline"] = look.outline;
    o["shadow"] = look.shadow;
    o["direction"] = raw(look.direction);
    o["flipVertical"] = look.flipVertical;
    o["mirror"] = look.mirror;
    o["mode"] = raw(look.mode);
    o["backgroundColor"] = encodeColor(look.backgroundColor);
    o["backgroundBrightness"] = look.backgroundBrightness;
    o["backgroundStyle"] = raw(look.backgroundStyle);
    o["backgroundMotion"] = raw(look.backgroundMotion);
    o["frame"] = raw(look.frame);
    o["overlay"] = raw(look.overlay);
    o["pixelShape"] = raw(look.pixelShape);
    o["speed"] = look.speed;
    o["finishEvent"] = raw(look.finishEvent);
    o["stopAfterLoop"] = look.stopAfterLoop;
    o["lockingEnabled"] = look.lockingEnabled;
    o["glowing"] = look.glowing;
    o["blinking"] = look.blinking;
    o["sunlight"] = look.sunlight;
    o["scroll"] = look.scroll;
    return o;
}

// Passes on the refusal of a look with a number that is not finite, so a caller has to check
// before storing the bytes.
std::optional<QByteArray> encodeBytes(const SignLook& look)
{
    const auto object = encode(look);
    if (!object)
        return std::nullopt;
    // Strict UTF-8: a QString always converts to valid UTF-8, so dump cannot throw here.
    const std::string text = object->dump(-1, ' ', false, json::error_handler_t::replace);
    // Copies the bytes, since the string they come from ends with this function.
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Members may come in any order in the input; the order here just settles which error is reported
// when several are wrong. Members not asked for below are ignored.
Decoded<SignLook> decode(const json& o, const QString& path)
{
    if (!o.is_object())
        return DecodeError { DecodeError::Kind::typeMismatch, path, QStringLiteral("expected an object") };

    // Starts from the defaults of SignLook, which remain for the optional members when the input
    // does not have them.
    SignLook look;
    if (auto e = readString(o, "text", path, look.text))
        return *e;
    if (auto e = readEnum(o, "font", path, look.font))
        return *e;
    // One of two optional members: missing and null both mean no custom font, while a value of
    // another type is still an error.
    if (const auto it = o.find("customFontID"); it != o.end() && !it->is_null()) {
        if (!it->is_string())
            return mismatch(path, "customFontID", "a string");
        look.customFontID = fromStd(it->get_ref<const std::string&>());
    }
    // Here and for brightness and speed any finite number is accepted; limits are not applied at
    // this point.
    if (auto e = readDouble(o, "sizePercent", path, look.sizePercent))
        return *e;
    if (auto e = readColor(o, "textColor", path, look.textColor))
        return *e;
    // Missing or null keeps the default palette. A palette that is present has to be a known case,
    // so a misspelt name fails instead of quietly becoming the default.
    if (const auto it = o.find("textPalette"); it != o.end() && !it->is_null()) {
        if (auto e = readEnumValue(*it, "textPalette", path, look.textPalette))
            return *e;
    }
    if (auto e = readBool(o, "bold", path, look.bold))
        return *e;
    if (auto e = readBool(o, "outline", path, look.outline))
        return *e;
    if (auto e = readBool(o, "shadow", path, look.shadow))
        return *e;
    // As with the other enums, an unknown name fails the whole look rather than falling back to a
    // default.
    if (auto e = readEnum(o, "direction", path, look.direction))
        return *e;
    if (auto e = readBool(o, "flipVertical", path, look.flipVertical))
        return *e;
    if (auto e = readBool(o, "mirror", path, look.mirror))
        return *e;
    if (auto e = readEnum(o, "mode", path, look.mode))
        return *e;
    if (auto e = readColor(o, "backgroundColor", path, look.backgroundColor))
        return *e;
    if (auto e = readDouble(o, "backgroundBrightness", path, look.backgroundBrightness))
        return *e;
    if (auto e = readEnum(o, "backgroundStyle", path, look.backgroundStyle))
        return *e;
    if (auto e = readEnum(o, "backgroundMotion", path, look.backgroundMotion))
        return *e;
    if (auto e = readEnum(o, "frame", path, look.frame))
        return *e;
    if (auto e = readEnum(o, "overlay", path, look.overlay))
        return *e;
    if (auto e = readEnum(o, "pixelShape", path, look.pixelShape))
        return *e;
    if (auto e = readDouble(o, "speed", path, look.speed))
        return *e;
    if (auto e = readEnum(o, "finishEvent", path, look.finishEvent))
        return *e;
    if (auto e = readBool(o, "stopAfterLoop", path, look.stopAfterLoop))
        return *e;
    if (auto e = readBool(o, "lockingEnabled", path, look.lockingEnabled))
        return *e;
    if (auto e = readBool(o, "glowing", path, look.glowing))
        return *e;
    if (auto e = readBool(o, "blinking", path, look.blinking))
        return *e;
    if (auto e = readBool(o, "sunlight", path, look.sunlight))
        return *e;
    if (auto e = readBool(o, "scroll", path, look.scroll))
        return *e;
    return look;
}

// The last argument turns parse exceptions off; bad input then comes back as a discarded value,
// which has to be tested before use. Empty input is not valid JSON and ends up here too. What kind
// of value was parsed is left for the caller to check.
Decoded<json> parse(QByteArrayView bytes)
{
    json value = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded())
        return DecodeError { DecodeError::Kind::dataCorrupted, {}, QStringLiteral("not valid JSON") };
    return value;
}

// Bytes that are no JSON at all give corrupted data, while valid JSON of the wrong shape, such as
// [], passes the parser and gives a type mismatch from decode. The path starts out empty, so
// errors name members from the root.
Decoded<SignLook> decodeBytes(QByteArrayView bytes)
{
    auto parsed = parse(bytes);
    if (!parsed)
        return parsed.error();
    return decode(*parsed);
}

} // namespace LookJson
