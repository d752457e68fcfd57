#pragma once

#include <QHash>
#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

class QCommandLineParser;

//! One setting of the Tavio programs. Its name is both the command-line option (--name) and the key in tavio.conf.
struct Setting
{
    QString name; //!< "data-dir"
    QString variable; //!< "TAVIO_DATA_DIR"
    QString valueName; //!< "DIR", shown in --help
    QString description; //!< one sentence for --help and the docs, naming the default
};

//! Where settings come from, strongest first: the command line, the TAVIO_* environment variables, tavio.conf in
//! the config folder, the built-in default (the caller's). A value set to "" in a stronger layer still counts as set.
class SettingsLayers
{
public:
    //! The environment and the config file of this process, no command line.
    SettingsLayers();
    SettingsLayers(
        QHash<QString, QString> commandLine, const QProcessEnvironment& environment, const QString& configFile);

    //! `settings` as options of `parser`, each naming its environment variable.
    static void addOptions(QCommandLineParser& parser, const QList<Setting>& settings);
    //! The options of `settings` given to `parser` (already processed) over this process's environment and config file.
    [[nodiscard]] static SettingsLayers fromParser(const QCommandLineParser& parser, const QList<Setting>& settings);

    //! "Tavio/tavio.conf" in the user's config folder, shared by every Tavio program.
    [[nodiscard]] static QString defaultConfigFile();

    //! The value of the strongest layer that sets `setting`; nothing when none does.
    [[nodiscard]] std::optional<QString> value(const Setting& setting) const;
    [[nodiscard]] QString value(const Setting& setting, const QString& fallback) const
    {
        return value(setting).value_or(fallback);
    }

    [[nodiscard]] QString configFile() const { return m_configFile; }
    //! Why tavio.conf could not be read; empty when it was read or is absent.
    [[nodiscard]] QString configError() const { return m_configError; }

private:
    QHash<QString, QString> m_commandLine;
    QProcessEnvironment m_environment;
    QHash<QString, QString> m_file;
    QString m_configFile;
    QString m_configError;
};
