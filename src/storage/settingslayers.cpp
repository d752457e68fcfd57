/*
 * Merges three sources of settings and answers a lookup from the strongest one that has it. The
 * constructor reads the config file once into m_file, so later edits to it are not seen.
 * addOptions() must run before the parser processes its arguments, and fromParser() after.
 */
#include "settingslayers.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

SettingsLayers::SettingsLayers()
    : SettingsLayers({}, QProcessEnvironment::systemEnvironment(), defaultConfigFile())
{ }

SettingsLayers::SettingsLayers(
    QHash<QString, QString> commandLine, const QProcessEnvironment& environment, const QString& configFile)
    : m_commandLine(std::move(commandLine))
    , m_environment(environment)
    , m_configFile(configFile)
{
    // A missing file is no error: both m_file and m_configError stay empty.
    if (configFile.isEmpty() || !QFileInfo::exists(configFile))
        return;
    const QSettings file(configFile, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        m_configError = file.status() == QSettings::FormatError
            ? QStringLiteral("%1 is not a settings file").arg(configFile)
            : QStringLiteral("cannot read %1").arg(configFile);
        return;
    }
    const QStringList keys = file.allKeys();
    for (const QString& key : keys) {
        // An unquoted a,b arrives as the list {a, b} and is joined back to "a,b".
        const QVariant value = file.value(key);
        // QSettings reads an unquoted comma as a list; a setting is always one text.
        m_file.insert(
            key, value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',') : value.toString());
    }
}

void SettingsLayers::addOptions(QCommandLineParser& parser, const QList<Setting>& settings)
{
    for (const Setting& setting : settings)
        parser.addOption(
            { setting.name, setting.description + QStringLiteral(" [%1]").arg(setting.variable), setting.valueName });
}

SettingsLayers SettingsLayers::fromParser(const QCommandLineParser& parser, const QList<Setting>& settings)
{
    QHash<QString, QString> given;
    for (const Setting& setting : settings) {
        // An unset option must stay out of the hash: its empty value would count as set and hide
        // the weaker layers.
        if (parser.isSet(setting.name))
            given.insert(setting.name, parser.value(setting.name));
    }
    return SettingsLayers(std::move(given), QProcessEnvironment::systemEnvironment(), defaultConfigFile());
}

QString SettingsLayers::defaultConfigFile()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Tavio/tavio.conf");
}

std::optional<QString> SettingsLayers::value(const Setting& setting) const
{
    if (const auto it = m_commandLine.constFind(setting.name); it != m_commandLine.cend())
        return *it;
    // Presence decides, not content: with TAVIO_DATA_DIR="" and data-dir=/srv/x in the file, the
    // answer is "", which resolveDataDirectory() turns into the default folder. A setting without
    // a variable name skips this layer.
    if (!setting.variable.isEmpty() && m_environment.contains(setting.variable))
        return m_environment.value(setting.variable);
    if (const auto it = m_file.constFind(setting.name); it != m_file.cend())
        return *it;
    return std::nullopt;
}
