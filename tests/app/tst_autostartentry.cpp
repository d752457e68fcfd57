/*
 * Turns an autostart entry on and off in a temporary config folder and reads the written desktop
 * file back. XDG_CONFIG_HOME is pointed at that folder before the first test, and the test that
 * needs a different folder sets the variable back when it ends.
 */
#include "autostartentry.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestAutostartEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before the other slots, so entries land in the temporary folder and not in
    // the autostart folder of whoever runs the tests.
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    void writtenAndRemoved_data()
    {
        QTest::addColumn<QString>("dataFolder");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << QStringLiteral("/srv/sign") << QStringLiteral("/srv/sign");
        // A path with special characters is wrapped in double quotes, `$` and `"` get a backslash,
        // and `%` is doubled because a single one starts a field code in an Exec line: 100%
        // becomes 100%%.
        QTest::newRow("space, dollar, quote, percent") << QStringLiteral("/srv/shop $window/\"front\" 100%")
                                                       << QStringLiteral("\"/srv/shop \\$window/\\\"front\\\" 100%%\"");
    }

    // The entry is a valid desktop entry that names this data folder, and turning it off leaves nothing.
    void writtenAndRemoved()
    {
        QFETCH(QString, dataFolder);
        QFETCH(QString, exec);
        AutostartEntry entry(QStringLiteral("/usr/bin/tavio"), dataFolder);
        QVERIFY(entry.filePath().startsWith(m_config.path() + QStringLiteral("/autostart/")));
        // Making the object must not write the entry; setEnabled does that.
        QVERIFY(!entry.isEnabled());
        QVERIFY2(entry.setEnabled(true), qPrintable(entry.error()));
        QVERIFY(entry.isEnabled());
        // The validator is optional: where it isn't installed this check is skipped and the Exec
        // comparison below still runs.
        if (const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
            !validator.isEmpty()) {
            QProcess check;
            check.start(validator, { entry.filePath() });
            QVERIFY(check.waitForFinished());
            QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput().constData());
        }
        QFile file(entry.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // The newlines at both ends pin the whole line, so extra arguments or a missing quote
        // would fail.
        QVERIFY2(text.contains(QStringLiteral("\nExec=/usr/bin/tavio --kiosk --data-dir ") + exec + QLatin1Char('\n')),
            qPrintable(text));
        // Another data folder has an entry of its own.
        QVERIFY(AutostartEntry(QStringLiteral("/usr/bin/tavio"), dataFolder + QStringLiteral("-2")).filePath()
            != entry.filePath());
        QVERIFY(entry.setEnabled(false));
        QVERIFY(!entry.isEnabled());
        // Turning it off again, with the entry already gone, still counts as success.
        QVERIFY(entry.setEnabled(false));
    }

    void unwritableFolderIsSaid()
    {
        QTemporaryDir dir;
        // A plain file sits where the autostart folder would have to be, so the folder can't be
        // made. Unlike removed permissions, this also holds when the tests run as root.
        QFile blocker(dir.filePath(QStringLiteral("autostart")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        AutostartEntry entry(QStringLiteral("/usr/bin/tavio"), QStringLiteral("/srv/sign"));
        QVERIFY(!entry.setEnabled(true));
        QVERIFY(entry.error().contains(QStringLiteral("autostart")));
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

private:
    // Lives as long as the test object, so the folder outlasts all the slots and is deleted at the
    // end.
    QTemporaryDir m_config;
};

QTEST_GUILESS_MAIN(TestAutostartEntry)
#include "tst_autostartentry.moc"
