#include "cloudstorage.h"

#include "cloudstorelog.h"
#include "sqlitedatabase.h"
#include "storerows.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <sys/statvfs.h>

using namespace StoreRows;

CloudError CloudStorage::storageFailure(QSqlDatabase& db, const QString& what, const QSqlError& error)
{
    const QSqlError reason = error.isValid() ? error : db.lastError();
    // The reason stays in the service's log; clients learn only what kind of failure it was.
    qCWarning(lcCloudStore).noquote() << what << "failed:" << reason.text();
    CloudError unavailable { CloudError::Kind::serviceUnavailable,
        QStringLiteral("The gallery storage is not available right now; try again later.") };
    if (!db.isOpen())
        return unavailable;
    db.rollback();
    // Contention the database asks to retry: serialization failure, deadlock, lock timeout; a busy or locked file.
    const QString code = reason.nativeErrorCode();
    const bool retry = isPostgres(db)
        ? (code == QLatin1String("40001") || code == QLatin1String("40P01") || code == QLatin1String("55P03"))
        : ((code.toInt() & 0xff) == 5 || (code.toInt() & 0xff) == 6);
    if (retry)
        return unavailable;
    // A statement that failed on a connection that still answers failed because of this request: the
    // connection stays, and the request gets a plain failure instead of a "try again" that never succeeds.
    QSqlQuery probe(db);
    if (reason.type() == QSqlError::StatementError && probe.exec(QStringLiteral("SELECT 1")))
        return CloudError { CloudError::Kind::other,
            QStringLiteral("The gallery storage could not handle this request.") };
    db.close();
    return unavailable;
}

QString CloudStorage::connectionName() const
{
    return m_connectionPrefix + QString::number(quintptr(QThread::currentThreadId()));
}

void CloudStorage::closeThisThread()
{
    const QString name = connectionName();
    if (!QSqlDatabase::contains(name))
        return;
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

CloudResult<QSqlDatabase> CloudStorage::connection()
{
    const QString name = connectionName();
    QSqlDatabase db;
    if (QSqlDatabase::contains(name)) {
        db = QSqlDatabase::database(name, false);
        if (db.driver() && db.driver()->thread() != QThread::currentThread()) {
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
    }
    if (m_settings.driver == CloudStorageSettings::Driver::sqlite) {
        if (db.isOpen())
            return db;
        // A connection closed after a failure is made anew, pragmas and all.
        if (db.isValid())
            Sqlite::close(db, name);
        CloudError unavailable { CloudError::Kind::serviceUnavailable,
            QStringLiteral("The gallery storage is not available right now; try again later.") };
        Result<QSqlDatabase, Sqlite::Error> opened = Sqlite::open(name, m_settings.sqliteFile);
        if (!opened) {
            qCWarning(lcCloudStore).noquote() << "opening the database failed:" << opened.error().message;
            return unavailable;
        }
        db = *opened;
        if (Result<Done, Sqlite::Error> configured = Sqlite::configure(db, sqliteSchemaVersion); !configured) {
            db.close();
            // The foundation has said why in the log already.
            if (configured.error().kind == Sqlite::Error::Kind::newerSchema)
                return CloudError { CloudError::Kind::other,
                    QStringLiteral(
                        "The gallery storage was written by a newer version of Tavio; it is left untouched.") };
            qCWarning(lcCloudStore).noquote() << "configuring the database failed:" << configured.error().message;
            return unavailable;
        }
        return db;
    }
    if (!db.isValid()) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(m_settings.host);
        db.setPort(m_settings.port);
        db.setDatabaseName(m_settings.databaseName);
        db.setUserName(m_settings.userName);
        db.setConnectOptions(QStringLiteral("connect_timeout=3"));
    }
    if (db.isOpen())
        return db;
    if (!db.open())
        return storageFailure(db, QStringLiteral("opening the database"));
    return db;
}

CloudResult<Done> CloudStorage::ping()
{
    CloudResult<QSqlDatabase> c = connection();
    if (!c)
        return c.error();
    QSqlDatabase db = *c;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT 1")))
        return storageFailure(db, QStringLiteral("checking the database"), q.lastError());
    return ensureMigrated();
}

CloudResult<Done> CloudStorage::checkWrites()
{
    CloudResult<QSqlDatabase> c = connection();
    if (!c)
        return c.error();
    QSqlDatabase db = *c;
    CloudError unwritable { CloudError::Kind::serviceUnavailable,
        QStringLiteral("The gallery storage cannot take writes right now; try again later.") };
    QSqlQuery q(db);
    if (isPostgres(db)) {
        if (!q.exec(QStringLiteral("SELECT pg_is_in_recovery() OR current_setting('transaction_read_only') = 'on'"))
            || !q.next())
            return storageFailure(db, QStringLiteral("checking that writes work"), q.lastError());
        if (q.value(0).toBool())
            return unwritable;
        return Done {};
    }
    // A save takes at most about its body in new pages: a disk with less room left than the largest body
    // could fail any save, so it counts as full.
    struct statvfs disk
    {
    };
    const QByteArray folder = QFile::encodeName(QFileInfo(m_settings.sqliteFile).absolutePath());
    if (::statvfs(folder.constData(), &disk) == 0 && quint64(disk.f_bavail) * disk.f_frsize < minimumFreeBytes) {
        qCWarning(lcCloudStore).noquote() << "the disk holding" << m_settings.sqliteFile << "is full";
        return unwritable;
    }
    // Taking the write lock finds a file that cannot be written or is held by another program.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return storageFailure(db, QStringLiteral("checking that writes work"), q.lastError());
    q.exec(QStringLiteral("ROLLBACK"));
    return Done {};
}
