#pragma once

#include "keyvaluestore.h"
#include "lookjson.h"
#include "notices.h"
#include "signdocument.h"
#include "signsettings.h"
#include "singleinstance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

// Real launches of the tavio program on the offscreen platform, on a data folder and a private runtime folder
// of their own, reading no settings file of the machine.
class AppProcesses
{
public:
    AppProcesses()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(runtimeFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~AppProcesses()
    {
        for (auto& process : m_processes) {
            process->kill();
            process->waitForFinished();
        }
    }

    [[nodiscard]] QString dataFolder() const { return m_dir.filePath(QStringLiteral("data")); }
    [[nodiscard]] QString runtimeFolder() const { return m_dir.filePath(QStringLiteral("run")); }
    [[nodiscard]] QString path(const QString& name) const { return m_dir.filePath(name); }
    [[nodiscard]] QString socketPath() const
    {
        QDir().mkpath(dataFolder());
        return SingleInstance(dataFolder(), runtimeFolder()).socketPath();
    }

    //! Starts `tavio --data-dir <folder> arguments...` in the fixture's folder; the process lives until the fixture
    //! ends.
    QProcess* start(const QStringList& arguments, const QStringList& environment = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        for (const QString& assignment : environment)
            env.insert(assignment.section(u'=', 0, 0), assignment.section(u'=', 1));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setWorkingDirectory(m_dir.path());
        process->start(
            QStringLiteral(TAVIO_BINARY), QStringList { QStringLiteral("--data-dir"), dataFolder() } + arguments);
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    //! The text of the look stored in the data folder, read as a relaunch would.
    [[nodiscard]] QString storedText() const
    {
        KeyValueStore store(dataFolder() + QStringLiteral("/defaults.sqlite"));
        const auto bytes = store.bytes(QLatin1String(SignDocument::lookKey));
        if (!bytes)
            return {};
        const auto look = LookJson::decodeBytes(*bytes);
        return look.hasValue() ? look.value().text : QString();
    }

private:
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};
