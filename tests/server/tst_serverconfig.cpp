/*
 * Feeds ServerConfig::resolve with SettingsLayers built from hand-made command-line values,
 * environments and small files in a temporary folder, then compares either the resolved fields or
 * the exact error sentence. The result is first tested as a bool; its fields are read after a
 * success and error() after a refusal. Cases that need just command-line values go through
 * given(), while the tests of layering and of full resolution put the three layers together
 * themselves. The last test resolves nothing and instead checks that the table from
 * ServerConfig::settings() agrees with itself.
 */
#include "serverconfig.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

// The service's settings come from the command line, then TAVIO_CLOUD_* variables, then the settings file, then
// the defaults; a value that cannot be used ends the program with a sentence naming its option.
class TestServerConfig : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Answers the path of the written file, or a null string when it cannot be opened. The file is
    // closed, and so flushed, when the local QFile goes out of scope, before a caller hands the
    // path on. Truncating lets data rows reuse one name, as the layersInOrder rows do with
    // cloud.conf.
    QString writeFile(const QString& name, const QByteArray& contents)
    {
        QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(contents);
        return path;
    }

    // The default-constructed QProcessEnvironment is empty, not a copy of the system's, so a
    // TAVIO_CLOUD_ variable set in the shell that runs the tests cannot change a result.
    static SettingsLayers given(const QHash<QString, QString>& commandLine)
    {
        return SettingsLayers(commandLine, QProcessEnvironment(), QString());
    }

private Q_SLOTS:
    void defaults()
    {
        const auto config = ServerConfig::resolve(given({}));
        // A failed QVERIFY returns from the test function, so the lines below do not read through
        // a config that holds no value.
        QVERIFY(config);
        QCOMPARE(config->server.address, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(config->server.port, quint16(8470));
        QCOMPARE(config->server.threads, 8);
        QVERIFY(!config->server.tls);
        QVERIFY(config->server.logRequests);
        QCOMPARE(config->storage.driver, CloudStorageSettings::Driver::postgresql);
        QCOMPARE(config->storage.sqliteFile, QStringLiteral("tavio-cloud.sqlite"));
        QCOMPARE(config->storage.host, QString());
        QCOMPARE(config->storage.port, 5432);
        QCOMPARE(config->storage.databaseName, QStringLiteral("tavio"));
        QCOMPARE(config->storage.userName, QString());
        QCOMPARE(config->limits.registrationsPerMinute, 10);
        QCOMPARE(config->limits.registrationsPerDay, 1000);
        QCOMPARE(config->limits.writesPerMinute, 120);
    }

    void layersInOrder_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("port");

        // A marker rather than an empty string for "not given", because an empty value counts as
        // given: the "port set empty" row further down expects it to be refused.
        const QString unset = QStringLiteral("<unset>");
        // The lower layers keep their own value while a higher one is added, so the expected port
        // tells which layer won: 9001 is the file's, 9002 the variable's and 9003 the command
        // line's.
        QTest::addRow("file") << unset << unset << QByteArray("port=9001\n") << 9001;
        QTest::addRow("environment over file") << unset << "9002" << QByteArray("port=9001\n") << 9002;
        QTest::addRow("command line over all") << "9003"
                                               << "9002" << QByteArray("port=9001\n") << 9003;
        // 0 is a usable port and has to come through as 0, not be mistaken for a missing value and
        // replaced by the default 8470.
        QTest::addRow("zero picks a free one") << "0" << unset << QByteArray() << 0;
    }

    void layersInOrder()
    {
        QFETCH(QString, option);
        QFETCH(QString, variable);
        QFETCH(QByteArray, file);
        QFETCH(int, port);

        QHash<QString, QString> commandLine;
        if (option != QLatin1String("<unset>"))
            commandLine.insert(QStringLiteral("port"), option);
        QProcessEnvironment environment;
        if (variable != QLatin1String("<unset>"))
            environment.insert(QStringLiteral("TAVIO_CLOUD_PORT"), variable);
        // An empty file column passes no path at all, rather than the path of an empty file.
        const QString path = file.isEmpty() ? QString() : writeFile(QStringLiteral("cloud.conf"), file);

        const auto config = ServerConfig::resolve(SettingsLayers(commandLine, environment, path));
        QVERIFY(config);
        QCOMPARE(config->server.port, quint16(port));
    }

    // The values are spread over the three layers and differ from the ones defaults() expects, so
    // a setting that was dropped on the way shows up as its default. The port is left out here,
    // since layersInOrder covers it.
    void everyValueResolved()
    {
        const QString certificate = writeFile(QStringLiteral("chain.pem"), "CHAIN");
        const QString key = writeFile(QStringLiteral("key.pem"), "KEY");
        // The key workers ends up in server.threads, and register-per-minute=0 shows that a limit
        // of 0 is accepted and kept.
        const QString path = writeFile(QStringLiteral("every.conf"),
            "listen=::1\nstorage=sqlite\nsqlite-file=/srv/records.sqlite\npg-host=/run/postgresql\npg-port=5433\n"
            "pg-database=gallery\npg-user=tavio\nregister-per-minute=0\nregister-per-day=5\nworkers=3\n");
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("TAVIO_CLOUD_WRITES_PER_MINUTE"), QStringLiteral("7"));
        environment.insert(QStringLiteral("TAVIO_CLOUD_LOG_REQUESTS"), QStringLiteral("off"));
        // The certificate comes from the environment and its key from the command line: the two
        // must be recognised as a pair even when different layers supply them.
        environment.insert(QStringLiteral("TAVIO_CLOUD_TLS_CERTIFICATE"), certificate);
        const QHash<QString, QString> commandLine { { QStringLiteral("tls-key"), key } };

        const auto config = ServerConfig::resolve(SettingsLayers(commandLine, environment, path));
        // error() is asked for just when there is no value, because the message expression may be
        // evaluated even if the check passes.
        QVERIFY2(config, qPrintable(config ? QString() : config.error()));
        QCOMPARE(config->server.address, QHostAddress(QHostAddress::LocalHostIPv6));
        QCOMPARE(config->server.threads, 3);
        QVERIFY(!config->server.logRequests);
        QVERIFY(config->server.tls);
        // The settings name paths, but the resolved config carries the bytes read from those
        // files.
        QCOMPARE(config->server.tls->certificateChain, QByteArray("CHAIN"));
        QCOMPARE(config->server.tls->privateKey, QByteArray("KEY"));
        QCOMPARE(config->storage.driver, CloudStorageSettings::Driver::sqlite);
        QCOMPARE(config->storage.sqliteFile, QStringLiteral("/srv/records.sqlite"));
        QCOMPARE(config->storage.host, QStringLiteral("/run/postgresql"));
        QCOMPARE(config->storage.port, 5433);
        QCOMPARE(config->storage.databaseName, QStringLiteral("gallery"));
        QCOMPARE(config->storage.userName, QStringLiteral("tavio"));
        QCOMPARE(config->limits.registrationsPerMinute, 0);
        QCOMPARE(config->limits.registrationsPerDay, 5);
        QCOMPARE(config->limits.writesPerMinute, 7);
    }

    // Names are written without the leading dashes, as the command-line hash holds them; the
    // expected messages add them.
    void unusableValuesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::addRow("storage") << "storage"
                                 << "mysql"
                                 << "--storage must be postgresql or sqlite";
        // One more than a quint16 holds. Cut down to 16 bits it would become 0, which is a valid
        // port, so the range has to be checked before any narrowing.
        QTest::addRow("port too large") << "port"
                                        << "65536"
                                        << "--port must be a number from 0 to 65535";
        QTest::addRow("port not a number") << "port"
                                           << "http"
                                           << "--port must be a number from 0 to 65535";
        QTest::addRow("port set empty") << "port"
                                        << ""
                                        << "--port must be a number from 0 to 65535";
        // A host name is refused, not looked up, even though the default address is the local
        // host.
        QTest::addRow("host name") << "listen"
                                   << "localhost"
                                   << "--listen must be an IP address";
        QTest::addRow("negative limit") << "register-per-day"
                                        << "-1"
                                        << "--register-per-day must be a number of 0 or more";
        QTest::addRow("limit not a number") << "writes-per-minute"
                                            << "many"
                                            << "--writes-per-minute must be a number of 0 or more";
        // The expected sentence is the one about the missing partner, not the one about an
        // unreadable file, so the pair is judged before the file's content matters.
        QTest::addRow("certificate alone") << "tls-certificate"
                                           << "chain.pem"
                                           << "--tls-certificate and --tls-key go together";
        QTest::addRow("log switch") << "log-requests"
                                    << "yes"
                                    << "--log-requests must be on or off";
    }

    void unusableValuesAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, message);
        const auto config = ServerConfig::resolve(given({ { name, value } }));
        QVERIFY(!config);
        QCOMPARE(config.error(), message);
    }

    // The key file does exist, so the refusal comes from the missing certificate alone. The
    // sentence names neither file, as it serves for both.
    void unreadableCertificateIsRefused()
    {
        const auto config = ServerConfig::resolve(
            given({ { QStringLiteral("tls-certificate"), m_dir.filePath(QStringLiteral("no.pem")) },
                { QStringLiteral("tls-key"), writeFile(QStringLiteral("lone-key.pem"), "KEY") } }));
        QVERIFY(!config);
        QCOMPARE(config.error(), QStringLiteral("cannot read the TLS certificate or key"));
    }

    // A new setting has to bring a name and a variable that no other one uses, the TAVIO_CLOUD_
    // prefix, and a description that mentions its variable.
    void everySettingOnceWithItsVariable()
    {
        QSet<QString> names;
        QSet<QString> variables;
        for (const Setting& setting : ServerConfig::settings()) {
            QVERIFY2(!names.contains(setting.name), qPrintable(setting.name));
            QVERIFY2(setting.variable.startsWith(QLatin1String("TAVIO_CLOUD_")), qPrintable(setting.variable));
            QVERIFY(!variables.contains(setting.variable));
            QVERIFY2(setting.description.contains(setting.variable), qPrintable(setting.description));
            names.insert(setting.name);
            variables.insert(setting.variable);
        }
    }
};

// Guiless gives the tests a QCoreApplication, so they need no display or platform plugin.
QTEST_GUILESS_MAIN(TestServerConfig)
#include "tst_serverconfig.moc"
