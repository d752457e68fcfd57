/*
 * Runs a private PostgreSQL cluster for the tests. start() finds the programs, makes a folder,
 * runs initdb, starts the server, leaves a watchdog behind and creates the first database;
 * freshDatabase() then adds a new one per call. The commands go through run(), which needs the
 * program and cluster folders that start() sets, so start() comes first. m_running follows the
 * outcome of starting and stopping and tells the destructor whether there is a server to stop.
 */
#include "testpostgres.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

namespace {

constexpr const char* clusterUser = "tavio";

QString findBinDir()
{
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    // Names are sorted as text from high to low, so 16 is tried before 15. A folder without initdb
    // is passed over, as it may hold client programs only.
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString& v : found) {
        QString bin = versions.filePath(v + QStringLiteral("/bin"));
        if (QFileInfo::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    return initdb.isEmpty() ? QString() : QFileInfo(initdb).absolutePath();
}

} // namespace

TestPostgres::TestPostgres() = default;

TestPostgres::~TestPostgres()
{
    // Members are destroyed after this body, so the server is told to stop before the temporary
    // folder is removed under it.
    if (m_running)
        stop();
}

bool TestPostgres::run(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A program that asks a question gets end of file here and does not wait for an answer.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setWorkingDirectory(m_dir->path());
    const QString path = m_binDir + u'/' + program;
    // PostgreSQL refuses to run as root, so root hands the cluster to the postgres system user.
    if (::geteuid() == 0)
        process.start(QStringLiteral("runuser"),
            QStringList { QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), path } + arguments);
    else
        process.start(path, arguments);
    // After a timeout the process is killed and collected, and its abnormal exit makes the check
    // below return false.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    const QString text = QString::fromLocal8Bit(process.readAll());
    if (output)
        *output = text;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), qPrintable(text.right(2000)));
        return false;
    }
    return true;
}

bool TestPostgres::pgCtl(const QStringList& arguments)
{
    // With -w the command waits until the server is up or down, so after a success the next step
    // can rely on it at once.
    return run(QStringLiteral("pg_ctl"),
        QStringList { QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-w"),
            QStringLiteral("-t"), QStringLiteral("60") }
            + arguments);
}

bool TestPostgres::start(QString* error)
{
    m_binDir = findBinDir();
    if (m_binDir.isEmpty()) {
        *error = QStringLiteral("PostgreSQL is not installed (scripts/setup installs it)");
        return false;
    }
    // Socket paths are limited to about 100 bytes, so the cluster lives directly under /tmp.
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/tavio-pg-XXXXXX"));
    if (!m_dir->isValid()) {
        *error = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    // The folder is private to its creator, so initdb under the postgres user could not write to
    // it while root owns it.
    if (::geteuid() == 0) {
        const passwd* pw = ::getpwnam("postgres");
        if (!pw || ::chown(QFile::encodeName(m_dir->path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
            *error = QStringLiteral("running as root needs the postgres system user to own the cluster");
            return false;
        }
    }
    // Gives 20000 to 39999, so process 54321 uses 34321. With no TCP listener the number only
    // names the socket file.
    m_port = 20000 + int(QCoreApplication::applicationPid() % 20000);
    if (!run(QStringLiteral("initdb"),
            { QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-U"),
                QLatin1String(clusterUser), QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
                QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync") })) {
        *error = QStringLiteral("initdb failed");
        return false;
    }
    if (!restart()) {
        *error = QStringLiteral("the PostgreSQL server did not start");
        return false;
    }
    // A test that crashes never reaches the destructor: a watchdog stops the cluster once this process is gone.
    const QString pgCtlCommand = (::geteuid() == 0 ? QStringLiteral("runuser -u postgres -- ") : QString()) + m_binDir
        + QStringLiteral("/pg_ctl");
    // kill -0 sends no signal and only tests whether the process exists. After a normal exit the
    // stop finds no server and its messages are dropped, and rm -rf accepts a missing folder.
    const QString watchdog = QStringLiteral(
        "while kill -0 %1 2>/dev/null; do sleep 1; done; %2 -D '%3' -m immediate stop >/dev/null 2>&1; rm -rf '%4'")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(pgCtlCommand, m_dir->filePath(QStringLiteral("data")), m_dir->path());
    QProcess::startDetached(QStringLiteral("sh"), { QStringLiteral("-c"), watchdog });
    if (!run(QStringLiteral("createdb"),
            { QStringLiteral("-h"), m_dir->path(), QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"),
                QLatin1String(clusterUser), QStringLiteral("tavio") })) {
        *error = QStringLiteral("createdb failed");
        return false;
    }
    return true;
}

// This only starts the server: a running one has to be stopped with stop() first.
bool TestPostgres::restart()
{
    // No TCP listener at all: the server is reachable only through the socket in the private folder.
    const QString options = QStringLiteral("-k %1 -p %2 -c listen_addresses='' -c fsync=off -c max_connections=200")
                                .arg(m_dir->path())
                                .arg(m_port);
    m_running = pgCtl({ QStringLiteral("-l"), m_dir->filePath(QStringLiteral("server.log")), QStringLiteral("-o"),
        options, QStringLiteral("start") });
    return m_running;
}

bool TestPostgres::stop()
{
    if (!m_running)
        return true;
    // Fast mode disconnects open sessions instead of waiting for them. If it fails, m_running
    // stays true and the destructor tries again.
    m_running = !pgCtl({ QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("stop") });
    return !m_running;
}

CloudStorageSettings TestPostgres::settings() const
{
    CloudStorageSettings s;
    s.driver = CloudStorageSettings::Driver::postgresql;
    s.host = socketFolder();
    s.port = m_port;
    s.databaseName = QStringLiteral("tavio");
    s.userName = QLatin1String(clusterUser);
    return s;
}

std::optional<CloudStorageSettings> TestPostgres::freshDatabase()
{
    // The counter rises even when createdb fails, so names run test1, test2 and so on without
    // repeating in a cluster.
    const QString name = QStringLiteral("test%1").arg(++m_databases);
    if (!run(QStringLiteral("createdb"),
            { QStringLiteral("-h"), m_dir->path(), QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"),
                QLatin1String(clusterUser), name }))
        return std::nullopt;
    CloudStorageSettings s = settings();
    s.databaseName = name;
    return s;
}

std::optional<CloudStorageSettings> testStorageSettings(
    const QString& backend, const QString& folder, TestPostgres& postgres)
{
    if (backend == QLatin1String("postgresql"))
        return postgres.freshDatabase();
    // Any other backend name means SQLite. The file name is fixed, so a caller that wants a
    // separate database passes a separate folder.
    CloudStorageSettings s;
    s.driver = CloudStorageSettings::Driver::sqlite;
    s.sqliteFile = folder + QStringLiteral("/cloud.sqlite");
    return s;
}
