#include "lookoverrides.h"

#include "lookjson.h"

#include <QFile>

#include <cstdio>

using nlohmann::json;

namespace LookOverrides {

namespace {

CliError decodeFailure(const QString& source, const DecodeError& error)
{
    return {QStringLiteral("%1: the look does not decode: %2").arg(source, error.message())};
}

} // namespace

std::variant<QByteArray, CliError> readFile(const QString& path, const QString& what)
{
    QFile file;
    bool opened = false;
    if (path == QLatin1String("-")) {
        opened = file.open(stdin, QIODevice::ReadOnly);
    } else {
        file.setFileName(path);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened)
        return CliError {QStringLiteral("%1 \"%2\" cannot be read: %3").arg(what, path, file.errorString())};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return CliError {QStringLiteral("%1 \"%2\" cannot be read: %3").arg(what, path, file.errorString())};
    return bytes;
}

std::variant<SignLook, CliError> decodeLook(const QByteArray& bytes, const QString& source)
{
    auto decoded = LookJson::decodeBytes(bytes);
    if (auto* error = std::get_if<DecodeError>(&decoded))
        return decodeFailure(source, *error);
    return std::get<SignLook>(decoded);
}

std::variant<SignLook, CliError> loadLook(const QString& path)
{
    if (path.isEmpty())
        return SignLook::defaultLook();
    auto bytes = readFile(path, QStringLiteral("look file"));
    if (auto* error = std::get_if<CliError>(&bytes))
        return *error;
    const QString source = path == QLatin1String("-") ? QStringLiteral("standard input") : QStringLiteral("\"%1\"").arg(path);
    return decodeLook(std::get<QByteArray>(bytes), source);
}

std::variant<SignLook, CliError> applyOverride(const SignLook& look, const QString& assignment)
{
    const qsizetype eq = assignment.indexOf(u'=');
    if (eq <= 0)
        return CliError {QStringLiteral("--set \"%1\": expected KEY=VALUE").arg(assignment)};
    const QString key = assignment.left(eq);
    const QString rawValue = assignment.mid(eq + 1);

    const auto encoded = LookJson::encode(look);
    if (!encoded)
        return CliError {QStringLiteral("--set %1: the look holds a number JSON cannot carry").arg(key)};
    json object = json::parse(encoded->dump());

    const QStringList parts = key.split(u'.');
    json* target = &object;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const std::string part = parts.at(i).toStdString();
        const bool last = i + 1 == parts.size();
        // customFontID is the one member an encoded look may lack.
        const bool known = target->is_object() && (target->contains(part) || (i == 0 && part == "customFontID"));
        if (!known || (!last && !(*target)[part].is_object()))
            return CliError {QStringLiteral("--set %1: \"%2\" is not a member of the look").arg(key, key)};
        target = &(*target)[part];
    }

    const std::string valueText = rawValue.toStdString();
    json value = json::parse(valueText, nullptr, false);
    if (value.is_discarded())
        value = valueText; // a bare word is a string
    *target = std::move(value);

    auto decoded = LookJson::decode(object);
    if (auto* error = std::get_if<DecodeError>(&decoded))
        return CliError {QStringLiteral("--set %1: %2").arg(key, error->message())};
    return std::get<SignLook>(decoded);
}

std::variant<SignLook, CliError> applyOverrides(SignLook look, const QStringList& assignments)
{
    for (const QString& assignment : assignments) {
        auto next = applyOverride(look, assignment);
        if (auto* error = std::get_if<CliError>(&next))
            return *error;
        look = std::get<SignLook>(next);
    }
    return look;
}

} // namespace LookOverrides
