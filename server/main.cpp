#include "cloudservice.h"
#include "cloudstorage.h"
#include "settingslayers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A command-line option wins over its TAVIO_CLOUD_* environment variable, then tavio.conf, then the default.
QString setting(const SettingsLayers& layers, const QString& option, const char* variable, const QString& fallback)
{
    return layers.value({option, QLatin1String(variable), {}, {}}, fallback);
}

// A listening socket that other threads of this process can open on the same port: the kernel then
// spreads new connections over them, so every serving thread does its own HTTP work.
int sharedListener(const QHostAddress& address, quint16 port)
{
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof(one));
    sockaddr_storage storage {};
    socklen_t length = 0;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        const Q_IPV6ADDR raw = address.toIPv6Address();
        std::memcpy(&a->sin6_addr, &raw, sizeof(raw));
        length = sizeof(sockaddr_in6);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 512) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

quint16 boundPort(int fd)
{
    sockaddr_storage storage {};
    socklen_t length = sizeof(storage);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    return storage.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

int fail(const QString& message)
{
    std::fprintf(stderr, "tavio-cloud: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavio-cloud"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The Tavio gallery record service."));
    parser.addHelpOption();
    const QList<QCommandLineOption> options {
        { QStringLiteral("listen"), QStringLiteral("Address to listen on (TAVIO_CLOUD_LISTEN, default 127.0.0.1)."), QStringLiteral("address") },
        { QStringLiteral("port"), QStringLiteral("Port (TAVIO_CLOUD_PORT, default 8470; 0 picks a free one)."), QStringLiteral("port") },
        { QStringLiteral("storage"), QStringLiteral("postgresql or sqlite (TAVIO_CLOUD_STORAGE, default postgresql)."), QStringLiteral("kind") },
        { QStringLiteral("sqlite-file"), QStringLiteral("SQLite file (TAVIO_CLOUD_SQLITE_FILE, default tavio-cloud.sqlite)."), QStringLiteral("path") },
        { QStringLiteral("pg-host"), QStringLiteral("PostgreSQL host or socket folder (TAVIO_CLOUD_PG_HOST, default libpq's)."), QStringLiteral("host") },
        { QStringLiteral("pg-port"), QStringLiteral("PostgreSQL port (TAVIO_CLOUD_PG_PORT, default 5432)."), QStringLiteral("port") },
        { QStringLiteral("pg-database"), QStringLiteral("PostgreSQL database (TAVIO_CLOUD_PG_DATABASE, default tavio)."), QStringLiteral("name") },
        { QStringLiteral("pg-user"), QStringLiteral("PostgreSQL user (TAVIO_CLOUD_PG_USER, default libpq's). The password comes from PGPASSWORD or ~/.pgpass."), QStringLiteral("name") },
        { QStringLiteral("tls-certificate"), QStringLiteral("PEM certificate chain for HTTPS (TAVIO_CLOUD_TLS_CERTIFICATE)."), QStringLiteral("path") },
        { QStringLiteral("tls-key"), QStringLiteral("PEM private key for HTTPS (TAVIO_CLOUD_TLS_KEY)."), QStringLiteral("path") },
        { QStringLiteral("workers"), QStringLiteral("Serving threads, each with its own connections (TAVIO_CLOUD_WORKERS, default 8; SQLite uses one)."), QStringLiteral("count") },
    };
    parser.addOptions(options);
    parser.process(app);
    QHash<QString, QString> given;
    for (const QCommandLineOption& option : options) {
        if (parser.isSet(option))
            given.insert(option.names().constFirst(), parser.value(option));
    }
    const SettingsLayers layers(given, QProcessEnvironment::systemEnvironment(), SettingsLayers::defaultConfigFile());

    CloudStorageSettings storageSettings;
    const QString kind = setting(layers, QStringLiteral("storage"), "TAVIO_CLOUD_STORAGE", QStringLiteral("postgresql"));
    if (kind == QLatin1String("sqlite"))
        storageSettings.driver = CloudStorageSettings::Driver::sqlite;
    else if (kind != QLatin1String("postgresql"))
        return fail(QStringLiteral("--storage must be postgresql or sqlite"));
    storageSettings.sqliteFile = setting(layers, QStringLiteral("sqlite-file"), "TAVIO_CLOUD_SQLITE_FILE", QStringLiteral("tavio-cloud.sqlite"));
    storageSettings.host = setting(layers, QStringLiteral("pg-host"), "TAVIO_CLOUD_PG_HOST", QString());
    storageSettings.port = setting(layers, QStringLiteral("pg-port"), "TAVIO_CLOUD_PG_PORT", QStringLiteral("5432")).toInt();
    storageSettings.databaseName = setting(layers, QStringLiteral("pg-database"), "TAVIO_CLOUD_PG_DATABASE", QStringLiteral("tavio"));
    storageSettings.userName = setting(layers, QStringLiteral("pg-user"), "TAVIO_CLOUD_PG_USER", QString());

    bool ok = false;
    const int port = setting(layers, QStringLiteral("port"), "TAVIO_CLOUD_PORT", QStringLiteral("8470")).toInt(&ok);
    if (!ok || port < 0 || port > 65535)
        return fail(QStringLiteral("--port must be a number from 0 to 65535"));
    const QHostAddress address(setting(layers, QStringLiteral("listen"), "TAVIO_CLOUD_LISTEN", QStringLiteral("127.0.0.1")));
    if (address.isNull())
        return fail(QStringLiteral("--listen must be an IP address"));
    const int workers = setting(layers, QStringLiteral("workers"), "TAVIO_CLOUD_WORKERS", QStringLiteral("8")).toInt();

    CloudStorage storage(storageSettings);
    CloudResult<bool> migrated = storage.migrate();
    if (auto* e = std::get_if<CloudError>(&migrated)) {
        if (e->kind != CloudError::Kind::serviceUnavailable)
            return fail(e->description);
        // Requests answer 503 and try again until the database is reachable.
        std::fprintf(stderr, "tavio-cloud: the database is not reachable yet; serving 503 until it is\n");
    }

    const QString certificatePath = setting(layers, QStringLiteral("tls-certificate"), "TAVIO_CLOUD_TLS_CERTIFICATE", QString());
    const QString keyPath = setting(layers, QStringLiteral("tls-key"), "TAVIO_CLOUD_TLS_KEY", QString());
    if (certificatePath.isEmpty() != keyPath.isEmpty())
        return fail(QStringLiteral("--tls-certificate and --tls-key go together"));
    std::optional<QSslConfiguration> tls;
    if (!certificatePath.isEmpty()) {
        QFile certificateFile(certificatePath);
        QFile keyFile(keyPath);
        if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read the TLS certificate or key"));
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certificateFile.readAll(), QSsl::Pem);
        const QByteArray keyBytes = keyFile.readAll();
        QSslKey key(keyBytes, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyBytes, QSsl::Ec, QSsl::Pem);
        if (chain.isEmpty() || key.isNull())
            return fail(QStringLiteral("the TLS certificate or key is not valid PEM"));
        tls = QSslConfiguration::defaultConfiguration();
        tls->setLocalCertificateChain(chain);
        tls->setPrivateKey(key);
        tls->setProtocol(QSsl::TlsV1_2OrLater);
    }

    // One serving thread per worker, each accepting on the same port and serving its requests itself.
    const bool sqlite = storageSettings.driver == CloudStorageSettings::Driver::sqlite;
    const int threads = sqlite ? 1 : std::max(1, workers);
    quint16 bound = quint16(port);
    std::vector<int> listeners;
    for (int i = 0; i < threads; ++i) {
        const int fd = sharedListener(address, bound);
        if (fd < 0)
            return fail(QStringLiteral("cannot listen on %1:%2").arg(address.toString()).arg(bound));
        bound = boundPort(fd);
        listeners.push_back(fd);
    }
    std::vector<std::unique_ptr<QThread>> serving;
    for (int fd : listeners) {
        auto thread = std::make_unique<QThread>();
        QObject::connect(thread.get(), &QThread::started, [&storage, fd, tls] {
            auto* service = new CloudService(&storage, 0);
            QTcpServer* server = nullptr;
            if (tls) {
                auto* secure = new QSslServer(service);
                secure->setSslConfiguration(*tls);
                server = secure;
            } else {
                server = new QTcpServer(service);
            }
            server->setSocketDescriptor(fd);
            service->bind(server);
        });
        thread->start();
        serving.push_back(std::move(thread));
    }
    std::printf("tavio-cloud: listening on %s://%s:%u\n", tls ? "https" : "http", qPrintable(address.toString()), unsigned(bound));
    std::fflush(stdout);
    return app.exec();
}
