/*
 * Hands AppConfig::resolve layers built by hand and compares the fields of the config that comes
 * back. The command line is played by a hash of option names, the environment by a
 * QProcessEnvironment made in the test, and the file by one written to a temporary folder, so the
 * arguments and variables of the test process are not passed in. Slots ending in `_data` fill the
 * table that the slot of the same name then runs through row by row. The tests share one config
 * file path, so a config must be resolved before the next file is written.
 */
#include "appconfig.h"

#include <QCommandLineParser>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

// Settings come from the command line, then TAVIO_* variables, then tavio.conf, then the defaults.
class TestAppConfig : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Truncate drops what an earlier row or test wrote to the same path. The file is closed when
    // `file` goes out of scope, so the contents are flushed before the caller resolves from the
    // returned path.
    QString writeConfig(const QByteArray& contents)
    {
        QString path = m_dir.filePath(QStringLiteral("tavio.conf"));
        QFile file(path);
        // A failed open gives a null path, the same as having no file, so it shows up later as
        // values that don't match.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(contents);
        return path;
    }

private Q_SLOTS:
    void layersInOrder_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("container");

        // A marker is needed because an empty string is a case of its own: a variable set to ""
        // must be told apart from one that isn't set.
        const QString unset = QStringLiteral("<unset>");
        QTest::addRow("defaults") << unset << unset << QByteArray() << "embedded"
                                  << "app.tavio.gallery";
        QTest::addRow("file") << unset << unset << QByteArray("cloud-endpoint=http://file.test\n") << "http://file.test"
                              << "app.tavio.gallery";
        QTest::addRow("environment over file")
            << unset << "http://env.test" << QByteArray("cloud-endpoint=http://file.test\n") << "http://env.test"
            << "app.tavio.gallery";
        QTest::addRow("command line over all")
            << "http://cli.test"
            << "http://env.test" << QByteArray("cloud-endpoint=http://file.test\n") << "http://cli.test"
            << "app.tavio.gallery";
        QTest::addRow("empty variable still counts")
            << unset << "" << QByteArray("cloud-endpoint=http://file.test\n") << ""
            << "app.tavio.gallery";
        // An empty value in the file counts as a value too, so the container ends up empty instead
        // of falling back to app.tavio.gallery.
        QTest::addRow("file turns the gallery off") << unset << unset << QByteArray("cloud-container=\n") << "embedded"
                                                    << "";
        QTest::addRow("unquoted comma") << unset << unset << QByteArray("cloud-endpoint=http://a.test/x,y\n")
                                        << "http://a.test/x,y"
                                        << "app.tavio.gallery";
        // Bytes that are not UTF-8 and a broken section header must leave the defaults in place
        // rather than stop the resolve.
        QTest::addRow("not a settings file") << unset << unset << QByteArray("\xff\xfe[[[\n=") << "embedded"
                                             << "app.tavio.gallery";
    }

    void layersInOrder()
    {
        QFETCH(QString, given);
        QFETCH(QString, variable);
        QFETCH(QByteArray, file);
        QFETCH(QString, endpoint);
        QFETCH(QString, container);

        QHash<QString, QString> commandLine;
        // The key is left out for the marker and inserted for anything else, the empty string
        // included, since presence is what decides whether a layer counts.
        if (given != QLatin1String("<unset>"))
            commandLine.insert(QStringLiteral("cloud-endpoint"), given);
        QProcessEnvironment environment;
        if (variable != QLatin1String("<unset>"))
            environment.insert(QStringLiteral("TAVIO_CLOUD_ENDPOINT"), variable);
        // A row with no file contents passes a null path and writes nothing, so a tavio.conf left
        // by an earlier row is not read.
        const QString path = file.isEmpty() ? QString() : writeConfig(file);

        const AppConfig config = AppConfig::resolve(SettingsLayers(commandLine, environment, path));
        QCOMPARE(config.gallery.endpoint, endpoint);
        QCOMPARE(config.gallery.containerIdentifier, container);
    }

    // Each setting here is given in one layer, some in the file and some as variables, which shows
    // that the layers are merged setting by setting and not chosen as a whole.
    void everyValueResolved()
    {
        const QString path = writeConfig("data-dir=" + m_dir.filePath(QStringLiteral("data")).toUtf8()
            + "\nwebfont-css-host=http://127.0.0.1:9\nsignin-issuer=https://id.test\nsignin-client-id=tavio\n");
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("TAVIO_SIGNIN_PROVIDER_NAME"), QStringLiteral("Test ID"));
        // Unlike the empty cloud endpoint, an empty font file host falls back to its default,
        // fonts.gstatic.com, as checked below.
        environment.insert(QStringLiteral("TAVIO_WEBFONT_FILE_HOST"), QStringLiteral(""));
        const AppConfig config = AppConfig::resolve(SettingsLayers({}, environment, path));
        QCOMPARE(config.dataDirectory, m_dir.filePath(QStringLiteral("data")));
        // The database path is not set anywhere above; it is derived from the data folder, as is
        // the store file at the end.
        QCOMPARE(config.gallery.databasePath, m_dir.filePath(QStringLiteral("data/gallery.sqlite")));
        QCOMPARE(config.webFontHosts.cssHost, QStringLiteral("http://127.0.0.1:9"));
        QCOMPARE(config.webFontHosts.fileHost, QStringLiteral("fonts.gstatic.com"));
        QCOMPARE(config.signInIssuer, QStringLiteral("https://id.test"));
        QCOMPARE(config.signInClientId, QStringLiteral("tavio"));
        QCOMPARE(config.signInProviderName, QStringLiteral("Test ID"));
        QCOMPARE(config.storeFile(), m_dir.filePath(QStringLiteral("data/defaults.sqlite")));
    }

    void fontsFolderFollowsTheDataFolder()
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("TAVIO_DATA_DIR"), m_dir.filePath(QStringLiteral("elsewhere")));
        const AppConfig config = AppConfig::resolve(SettingsLayers({}, environment, {}));
        QCOMPARE(config.fontsFolder(), m_dir.filePath(QStringLiteral("elsewhere/TavioFonts")));
    }

    // The `..` has to be folded as well: some/where/../here becomes some/here under the current
    // folder. absoluteFilePath does not clean a path, so the expected value is written already
    // folded.
    void relativeDataFolderIsMadeAbsolute()
    {
        QHash<QString, QString> commandLine { { QStringLiteral("data-dir"), QStringLiteral("some/where/../here") } };
        const AppConfig config = AppConfig::resolve(SettingsLayers(commandLine, {}, {}));
        QCOMPARE(config.dataDirectory, QDir::current().absoluteFilePath(QStringLiteral("some/here")));
    }

    void everySettingOnceAsOptionVariableAndKey()
    {
        QSet<QString> names;
        QSet<QString> variables;
        QCommandLineParser parser;
        const QList<Setting> settings = AppConfig::settings();
        // The options must be registered before the loop, because parse() returns false for an
        // option it doesn't know.
        SettingsLayers::addOptions(parser, settings);
        for (const Setting& setting : settings) {
            QVERIFY2(!names.contains(setting.name), qPrintable(setting.name));
            QVERIFY2(setting.variable.startsWith(QLatin1String("TAVIO_")), qPrintable(setting.variable));
            QVERIFY(!variables.contains(setting.variable));
            QVERIFY(!setting.description.isEmpty());
            names.insert(setting.name);
            variables.insert(setting.variable);
            // parse() reports failure through its result, where process() would end the test
            // program. The first item stands for the program name and is skipped; "v" is read as
            // the option's value, so an option declared without a value would fail the comparison
            // that follows.
            QVERIFY(
                parser.parse({ QStringLiteral("tavio"), QStringLiteral("--") + setting.name, QStringLiteral("v") }));
            QCOMPARE(SettingsLayers::fromParser(parser, settings).value(setting), QStringLiteral("v"));
        }
        // Names are unique by now, so the size is the number of settings; adding or removing one
        // means changing this number.
        QCOMPARE(names.size(), 11);
    }

    void remoteControlAddresses_data()
    {
        QTest::addColumn<QString>("addresses");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("expectedPort");
        // A null QString means the option is not given at all, while "" in the rows below gives it
        // with an empty value. Both lead to port 0.
        QTest::newRow("unset") << QString() << QString() << QStringList() << 0;
        QTest::newRow("one") << "127.0.0.1"
                             << "8080" << QStringList { "127.0.0.1" } << 8080;
        // The list is split at commas and the spaces around each address are dropped; IPv4 and
        // IPv6 can be mixed.
        QTest::newRow("two with spaces") << " 192.168.1.5 , fd00::1 "
                                         << "" << QStringList { "192.168.1.5", "fd00::1" } << 0;
        // A name or a typo is left out, never read as "every address".
        QTest::newRow("not addresses") << "my-laptop,0.0.0.0x"
                                       << "" << QStringList() << 0;
        // 70000 is above 65535, the highest port, so the port becomes 0 and the address is still
        // kept.
        QTest::newRow("port out of range") << "127.0.0.1"
                                           << "70000" << QStringList { "127.0.0.1" } << 0;
        QTest::newRow("port not a number") << "127.0.0.1"
                                           << "http" << QStringList { "127.0.0.1" } << 0;
    }

    void remoteControlAddresses()
    {
        QFETCH(QString, addresses);
        QFETCH(QString, port);
        QFETCH(QStringList, expected);
        QFETCH(int, expectedPort);
        QHash<QString, QString> commandLine;
        if (!addresses.isNull())
            commandLine.insert(QStringLiteral("remote-addresses"), addresses);
        if (!port.isNull())
            commandLine.insert(QStringLiteral("remote-port"), port);
        const AppConfig config = AppConfig::resolve(SettingsLayers(commandLine, {}, {}));
        // Addresses are compared as text, so a failure prints them readably, and their order
        // counts.
        QStringList got;
        for (const QHostAddress& address : config.remoteAddresses)
            got.append(address.toString());
        QCOMPARE(got, expected);
        QCOMPARE(int(config.remotePort), expectedPort);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_appconfig.moc"
