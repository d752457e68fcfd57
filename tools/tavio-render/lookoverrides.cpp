/*
 * Loads a look from a file, standard input or the built-in default, and applies KEY=VALUE
 * assignments to it. An override encodes the look as JSON, replaces one member there and decodes
 * the whole again, so the decoder's rules judge overridden values as they judge files. Errors
 * travel back as values that name their source, and the caller's look stays unchanged.
 */
#include "lookoverrides.h"

#include "lookjson.h"
#include "lookmembers.h"

#include <QFile>

#include <algorithm>
#include <cstdio>

using nlohmann::json;

namespace LookOverrides {

namespace {

CliError decodeFailure(const QString& source, const DecodeError& error)
{
    return { QStringLiteral("%1: the look does not decode: %2").arg(source, error.message()) };
}

} // namespace

// The path "-" stands for standard input; `what` only words the error messages.
CliResult<QByteArray> readFile(const QString& path, const QString& what, qint64 limit)
{
    QFile file;
    bool opened = false;
    if (path == QLatin1String("-")) {
        opened = file.open(stdin, QIODevice::ReadOnly);
    } else {
        file.setFileName(path);
        opened = file.open(QIODevice::ReadOnly);
    }
    // The reason is fetched when the lambda is called, so the same one serves both open and read
    // errors.
    const auto failure = [&] {
        return CliError { QStringLiteral("%1 \"%2\" cannot be read: %3").arg(what, path, file.errorString()) };
    };
    if (!opened)
        return failure();
    const auto tooLarge = [&] {
        return CliError {
            QStringLiteral("%1 \"%2\" is larger than %3, the most that is read").arg(what, path, byteCount(limit))
        };
    };
    // A regular file says its size up front; a pipe or a device (/dev/zero) is read no further than one byte past
    // the limit.
    if (!file.isSequential() && file.size() > limit)
        return tooLarge();
    QByteArray bytes;
    // Reads chunks of at most 1 MiB until the end or one byte past the limit. With a limit of 10,
    // a tenth byte is still followed by a request for one more, and an eleventh proves the input
    // too large.
    while (bytes.size() <= limit) {
        const QByteArray chunk = file.read(std::min<qint64>(limit + 1 - bytes.size(), 1 << 20));
        if (chunk.isEmpty())
            break;
        bytes.append(chunk);
    }
    // An empty chunk can mean the end or an error, so the two are told apart here.
    if (file.error() != QFileDevice::NoError)
        return failure();
    if (bytes.size() > limit)
        return tooLarge();
    return bytes;
}

// Uses the largest unit that divides evenly: 65536 gives "64 KiB", while 1536 stays "1536 bytes".
QString byteCount(qint64 bytes)
{
    if (bytes % (1 << 20) == 0)
        return QStringLiteral("%1 MiB").arg(bytes >> 20);
    if (bytes % (1 << 10) == 0)
        return QStringLiteral("%1 KiB").arg(bytes >> 10);
    return QStringLiteral("%1 bytes").arg(bytes);
}

CliResult<SignLook> decodeLook(const QByteArray& bytes, const QString& source)
{
    auto decoded = LookJson::decodeBytes(bytes);
    if (!decoded)
        return decodeFailure(source, decoded.error());
    return *decoded;
}

CliResult<SignLook> loadLook(const QString& path)
{
    // No path means the default look, not an error.
    if (path.isEmpty())
        return SignLook::defaultLook();
    auto bytes = readFile(path, QStringLiteral("look file"), maxLookFileBytes);
    if (!bytes)
        return bytes.error();
    const QString source
        = path == QLatin1String("-") ? QStringLiteral("standard input") : QStringLiteral("\"%1\"").arg(path);
    return decodeLook(*bytes, source);
}

CliResult<SignLook> applyOverride(const SignLook& look, const QString& assignment)
{
    const qsizetype eq = assignment.indexOf(u'=');
    // Rejects both a missing equals sign and an empty key. The first sign splits the text, so the
    // value may contain further ones.
    if (eq <= 0)
        return CliError { QStringLiteral("--set \"%1\": expected KEY=VALUE").arg(assignment) };
    const QString key = assignment.left(eq);
    const QString rawValue = assignment.mid(eq + 1);

    const auto encoded = LookJson::encode(look);
    if (!encoded)
        return CliError { QStringLiteral("--set %1: the look holds a number JSON cannot carry").arg(key) };
    json object = json::parse(encoded->dump());

    const QStringList parts = key.split(u'.');
    json* target = &object;
    // Follows the dotted key down the object, so "a.b" requires a to be an object that holds b.
    // Unknown names are refused before the index operator, which would otherwise add them.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const std::string part = parts.at(i).toStdString();
        const bool last = i + 1 == parts.size();
        // customFontID is the one member an encoded look may lack.
        const bool known = target->is_object() && (target->contains(part) || (i == 0 && part == "customFontID"));
        if (!known || (!last && !(*target)[part].is_object()))
            return CliError { QStringLiteral("--set %1: \"%2\" is not a member of the look").arg(key, key) };
        target = &(*target)[part];
    }

    const std::string valueText = rawValue.toStdString();
    // The member's kind matters only for a key without dots; a part such as a colour's red is read
    // by the general rules below.
    const LookMembers::Member* member = LookMembers::find(parts.first());
    const bool wholeMember = parts.size() == 1 && member;
    const bool textMember = wholeMember
        && (member->kind == LookMembers::Member::Kind::text || member->kind == LookMembers::Member::Kind::optionalText
            || member->kind == LookMembers::Member::Kind::option);
    json value;
    // A value that begins like JSON must be JSON; "text={"a":" is a mistake, not a text.
    if (rawValue.startsWith(u'"') || rawValue.startsWith(u'{') || rawValue.startsWith(u'[')) {
        // With exceptions turned off, a parse error comes back as a discarded value.
        value = json::parse(valueText, nullptr, false);
        if (value.is_discarded())
            return CliError { QStringLiteral("--set %1: %2 is not valid JSON").arg(key, rawValue) };
    } else if (textMember && !(member->kind == LookMembers::Member::Kind::optionalText && rawValue == u"null")) {
        value = valueText; // text=2024 is the text "2024"
    } else {
        // Here 0.5 becomes a number and true a boolean.
        value = json::parse(valueText, nullptr, false);
        if (value.is_discarded())
            value = valueText; // a bare word is a string, and the member's own rules judge it
    }
    // Checked before decoding so that the message can list the accepted cases. A quoted value is
    // checked as well, because it is a string by now.
    if (wholeMember && member->kind == LookMembers::Member::Kind::option && value.is_string()
        && !member->cases.contains(LookJson::fromStd(value.get<std::string>()))) {
        return CliError { QStringLiteral("--set %1: \"%2\" is not one of %3")
                              .arg(key, LookJson::fromStd(value.get<std::string>()),
                                  member->cases.join(QStringLiteral(", "))) };
    }
    *target = std::move(value);

    // Decoding covers the whole look, so a value of the wrong type or one its member does not
    // accept is reported under the key that was set.
    auto decoded = LookJson::decode(object);
    if (!decoded)
        return CliError { QStringLiteral("--set %1: %2").arg(key, decoded.error().message()) };
    return *decoded;
}

// Assignments apply in order, each to the result of the one before, so the last one for a member
// wins. The first failure ends the run, and no partly changed look is returned.
CliResult<SignLook> applyOverrides(SignLook look, const QStringList& assignments)
{
    for (const QString& assignment : assignments) {
        auto next = applyOverride(look, assignment);
        if (!next)
            return next.error();
        look = *next;
    }
    return look;
}

} // namespace LookOverrides
