/*
 * Launches real app processes that share a data folder and checks that one stays running while
 * later launches pass their links or files to it and exit. The stored text shows which link was
 * applied, and the exit code shows whether a launch handed over. Other tests cover a leftover
 * socket after a kill, two launches racing each other, and options that answer without a display.
 */
#include "appconfig.h"
#include "appprocess.h"

#include <QFileInfo>
#include <QTest>

#include <csignal>

// One instance per user and data folder, with real processes of the app.
class TestSingleInstance : public QObject
{
    Q_OBJECT

    static bool handsOver(QProcess* launch)
    {
        // A launch that became the running instance itself would not finish, so the timeout makes
        // this false. A crash or a non-zero exit code counts as a failure too.
        return launch->waitForFinished(30000) && launch->exitStatus() == QProcess::NormalExit
            && launch->exitCode() == 0;
    }

private Q_SLOTS:
    void aSecondLaunchHandsItsLinkOver()
    {
        AppProcesses apps;
        QProcess* first = apps.start({ QStringLiteral("tavio://open?text=First") });
        // Wait for the socket before launching again, or the second process might find nobody to
        // hand over to and become the instance itself.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(apps.socketPath()), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(apps.storedText(), QStringLiteral("First"), 30000);

        QVERIFY(handsOver(apps.start({ QStringLiteral("tavio://open?text=Handed%20over") })));
        // Compared without polling: once a launch has exited with 0, the running instance must
        // already have applied and stored its link.
        QCOMPARE(apps.storedText(), QStringLiteral("Handed over"));
        // A file named relative to where the later launch runs, as a file manager's "Open with" passes it.
        QFile notes(apps.path(QStringLiteral("notes.txt")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("From\na file\n");
        // The content must be on disk before the next launch has it read.
        notes.close();
        QVERIFY(handsOver(apps.start({ QStringLiteral("notes.txt") })));
        QCOMPARE(apps.storedText(), QStringLiteral("From  \u00B7  a file"));
        // Only to be shown again: nothing changes.
        QVERIFY(handsOver(apps.start({})));
        // With the scheme in capitals the launch still hands over and exits with 0, but the text
        // must stay as it was.
        QVERIFY(handsOver(apps.start({ QStringLiteral("TAVIO://open?text=Ignored") })));
        QCOMPARE(apps.storedText(), QStringLiteral("From  \u00B7  a file"));
        QCOMPARE(first->state(), QProcess::Running);
    }

    void aKilledInstanceIsTakenOver()
    {
        AppProcesses apps;
        QProcess* first = apps.start({});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(apps.socketPath()), 30000);
        ::kill(pid_t(first->processId()), SIGKILL);
        // SIGKILL leaves the process no chance to clean up, so its socket file stays behind. The
        // check below confirms that, as otherwise the takeover would not be tested.
        QVERIFY(first->waitForFinished());
        QVERIFY(QFileInfo::exists(apps.socketPath()));

        QProcess* second = apps.start({ QStringLiteral("tavio://open?text=Second") });
        QTRY_COMPARE_WITH_TIMEOUT(apps.storedText(), QStringLiteral("Second"), 30000);
        // The first link proves only that the second process runs; this one proves that it listens
        // for launches as well.
        QVERIFY(handsOver(apps.start({ QStringLiteral("tavio:?text=Third") })));
        QCOMPARE(apps.storedText(), QStringLiteral("Third"));
        QCOMPARE(second->state(), QProcess::Running);
    }

    void twoLaunchesAtOnceMakeOneInstance()
    {
        AppProcesses apps;
        QProcess* a = apps.start({ QStringLiteral("tavio:?text=A") });
        // Started without waiting for the first, so either process may become the instance.
        QProcess* b = apps.start({ QStringLiteral("tavio:?text=B") });
        // One of them hands over and ends; the other keeps running with both links applied.
        QTRY_VERIFY_WITH_TIMEOUT(a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning, 30000);
        // If both had ended, a would be taken as the ended one and b as running, and the state
        // check at the end would fail.
        QProcess* ended = a->state() == QProcess::NotRunning ? a : b;
        QProcess* running = ended == a ? b : a;
        QCOMPARE(ended->exitCode(), 0);
        // Either link may be applied last, so both texts are accepted; the launch with C then
        // gives a definite result.
        QTRY_VERIFY_WITH_TIMEOUT(
            apps.storedText() == QLatin1String("A") || apps.storedText() == QLatin1String("B"), 30000);
        QVERIFY(handsOver(apps.start({ QStringLiteral("tavio:?text=C") })));
        QCOMPARE(apps.storedText(), QStringLiteral("C"));
        QCOMPARE(running->state(), QProcess::Running);
    }

    void helpAndVersionNeedNoDisplay()
    {
        AppProcesses apps;
        // Display :999 is meant to have no server behind it, so the option has to be answered
        // before any connection to a display is needed.
        QProcess* help = apps.start(
            { QStringLiteral("--help") }, { QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=:999") });
        QVERIFY(help->waitForFinished(30000));
        QCOMPARE(help->exitCode(), 0);
        const QString text = QString::fromLocal8Bit(help->readAllStandardOutput());
        // Goes through the app's own list of settings, so one added without its option and
        // variable in the help text fails here.
        for (const Setting& setting : AppConfig::settings()) {
            QVERIFY2(text.contains(QStringLiteral("--") + setting.name), qPrintable(setting.name));
            QVERIFY2(text.contains(setting.variable), qPrintable(setting.variable));
        }
        QProcess* version = apps.start({ QStringLiteral("--version") }, { QStringLiteral("DISPLAY=:999") });
        QVERIFY(version->waitForFinished(30000));
        QVERIFY(version->readAllStandardOutput().startsWith("tavio "));
        QProcess* wrong = apps.start({ QStringLiteral("--no-such-option") });
        QVERIFY(wrong->waitForFinished(30000));
        QCOMPARE(wrong->exitCode(), 2);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
