#include "remotecontrol.h"
#include "testlaunch.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The remote page in real browsers (Debian's chromium driven by chromedriver through Selenium) against the real
// server and settings store: a phone pairs by the link, types a text and plays; a second browser follows it.
class TestRemoteBrowser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void phonePairsTypesAndPlays()
    {
        QTemporaryDir dir;
        Launch app(dir.path());
        RemoteConfig config;
        config.addresses = { QHostAddress(QHostAddress::LocalHost) };
        config.port = 0;
        RemoteControl remote(*app.store, *app.settings, config);
        remote.setEnabled(true);
        QVERIFY2(remote.enabled(), qPrintable(remote.error()));

        const QString shots = qEnvironmentVariable("TAVIO_REMOTE_SCREENSHOTS", dir.path());
        QDir().mkpath(shots);
        QProcess browser;
        browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(&browser, &QProcess::readyReadStandardOutput, this, [&] {
            while (browser.canReadLine()) {
                const QByteArray line = browser.readLine().trimmed();
                qInfo("browser: %s", line.constData());
                if (line == "NEED_CODE") {
                    remote.startPairing();
                    browser.write(remote.pairingUrl().toUtf8() + '\n');
                }
            }
        });
        QSignalSpy finished(&browser, &QProcess::finished);
        // Debian's own interpreter, where python3-selenium is installed.
        browser.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(TAVIO_REMOTE_BROWSER_SCRIPT), remote.pairingUrl(), shots });
        QVERIFY(finished.wait(180'000));
        QCOMPARE(browser.exitStatus(), QProcess::NormalExit);
        QCOMPARE(browser.exitCode(), 0);

        QCOMPARE(app.document->look().text, QStringLiteral("Second change"));
        QVERIFY(app.settings->isShowingSign());
        QCOMPARE(remote.devices().size(), 2);
        QVERIFY(!remote.lastChangeFrom().isEmpty());
        // Stored as an edit in the app is: a relaunch has it.
        Launch relaunch(dir.path());
        QCOMPARE(relaunch.document->look().text, QStringLiteral("Second change"));
        if (qEnvironmentVariableIsSet("TAVIO_REMOTE_SCREENSHOTS"))
            qInfo("screenshots in %s", qPrintable(shots));
    }
};

QTEST_MAIN(TestRemoteBrowser)
#include "tst_remotebrowser.moc"
