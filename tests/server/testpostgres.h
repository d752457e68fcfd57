#pragma once

#include "cloudstorage.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

//! A throwaway PostgreSQL cluster for one test run: initdb into a temporary folder and a server that
//! listens only on a unix socket inside it. Run as root, the cluster belongs to the `postgres` user.
class TestPostgres
{
public:
    TestPostgres();
    ~TestPostgres();

    //! Creates and starts the cluster; false with `error` set when PostgreSQL cannot run here.
    bool start(QString* error);
    bool stop();
    //! Starts the cluster again after stop().
    bool restart();

    //! Settings for the cluster's shared "tavio" database.
    [[nodiscard]] CloudStorageSettings settings() const;
    //! Creates an empty database of its own for one test; nothing when createdb fails.
    std::optional<CloudStorageSettings> freshDatabase();
    [[nodiscard]] QString socketFolder() const { return m_dir ? m_dir->path() : QString(); }
    [[nodiscard]] int port() const { return m_port; }

private:
    bool run(const QString& program, const QStringList& arguments, QString* output = nullptr);
    bool pgCtl(const QStringList& arguments);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_binDir;
    int m_port = 0;
    int m_databases = 0;
    bool m_running = false;
};

//! Storage settings for `backend` ("sqlite" or "postgresql"): a new SQLite file in `folder`, or a new database of
//! `postgres`.
std::optional<CloudStorageSettings> testStorageSettings(
    const QString& backend, const QString& folder, TestPostgres& postgres);
