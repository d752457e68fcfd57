/*
 * Runs DesktopIdleInhibitor and BacklightBrightness against fake D-Bus services and checks the
 * exact calls that reach them. Each case registers the fakes it needs on a second bus connection,
 * drives the class under test, then waits for the calls to appear in one shared Recorder. Replies
 * and calls travel through the event loop, so the checks wait or retry instead of reading results
 * at once. The recorder is emptied before each case, and the service connection is dropped after
 * it, so that the next case starts with no portal or screen saver name on the bus.
 */
#include "brightnesscontrol.h"
#include "idleinhibitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The desktop implementations against a real, private session bus (the test runs under dbus-run-session),
// where small services of the test's own take the names of the desktop portal, the screen saver and logind
// and record what they are asked.

class Recorder : public QObject
{
    Q_OBJECT
public:
    QStringList calls;
    // The call is stored before the signal goes out, so a listener already finds it in the list.
    void record(const QString& call)
    {
        calls.append(call);
        Q_EMIT called();
    }
Q_SIGNALS:
    void called();
};

// The handle a portal returns for one inhibition. Close records its own path, which tells a test
// exactly which request was given up.
class PortalRequest : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    PortalRequest(Recorder& recorder, QString path)
        : m_recorder(recorder)
        , m_path(std::move(path))
    { }
public Q_SLOTS:
    void Close() { m_recorder.record(QStringLiteral("Close %1").arg(m_path)); }

private:
    Recorder& m_recorder;
    QString m_path;
};

// Stands in for the portal: every Inhibit exports a new request object and answers with its path.
// QDBusContext is inherited for access to the incoming message, which a delayed reply needs.
class PortalInhibit : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    PortalInhibit(Recorder& recorder, QDBusConnection bus)
        : m_recorder(recorder)
        , m_bus(std::move(bus))
    { }
    // When true, Inhibit sends no answer; the prepared replies pile up in the list below until the
    // test sends them itself.
    bool delayReplies = false;
    QList<QDBusMessage> delayed;

public Q_SLOTS:
    QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options)
    {
        // The count is raised before use, so a case's first request ends in /1, the path the tests
        // expect.
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/test/%1").arg(++m_count);
        m_recorder.record(QStringLiteral("Inhibit window=\"%1\" flags=%2 reason=%3")
                              .arg(window)
                              .arg(flags)
                              .arg(options.value(QStringLiteral("reason")).toString()));
        auto* request = new PortalRequest(m_recorder, path);
        // Owned by the portal, so requests last until the end of the case, whether or not they
        // were closed.
        request->setParent(this);
        // Exported before the answer leaves, so a Close sent as soon as the path arrives finds its
        // object.
        m_bus.registerObject(path, request, QDBusConnection::ExportAllSlots);
        if (delayReplies) {
            // Tells Qt not to send this slot's return value. The stored reply wraps the path as a
            // QDBusObjectPath, so that it goes out as an object path and not as a plain string.
            setDelayedReply(true);
            delayed.append(message().createReply(QVariant::fromValue(QDBusObjectPath(path))));
        }
        return QDBusObjectPath(path);
    }

private:
    Recorder& m_recorder;
    QDBusConnection m_bus;
    int m_count = 0;
};

// Stands in for the older screen saver service, which hands out a number instead of an object; the
// caller has to give the same number back to release its hold.
class ScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    explicit ScreenSaver(Recorder& recorder)
        : m_recorder(recorder)
    { }
public Q_SLOTS:
    uint Inhibit(const QString& application, const QString& reason)
    {
        m_recorder.record(QStringLiteral("Inhibit %1: %2").arg(application, reason));
        // A fixed, recognisable cookie: seeing 4711 in UnInhibit proves that the caller kept the
        // value it was given.
        return 4711;
    }
    void UnInhibit(uint cookie) { m_recorder.record(QStringLiteral("UnInhibit %1").arg(cookie)); }

private:
    Recorder& m_recorder;
};

// logind's session object: records the call and writes the level into the fake sysfs folder, as logind does.
class LoginSession : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
public:
    LoginSession(Recorder& recorder, QString root)
        : m_recorder(recorder)
        , m_root(std::move(root))
    { }
public Q_SLOTS:
    void SetBrightness(const QString& subsystem, const QString& name, uint brightness)
    {
        m_recorder.record(QStringLiteral("SetBrightness %1 %2 %3").arg(subsystem, name).arg(brightness));
        // Opening for writing only truncates the file, so going from 100 to 40 leaves no stray
        // digit behind.
        QFile file(m_root + u'/' + name + QStringLiteral("/brightness"));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::number(brightness));
    }

private:
    Recorder& m_recorder;
    QString m_root;
};

class TestDesktopPlatform : public QObject
{
    Q_OBJECT

    Recorder recorder;
    int serviceCount = 0;
    QString serviceName;

    // A connection of its own, so the services answer over the bus like another process would.
    QDBusConnection serviceBus()
    {
        // connectToBus returns the existing connection when a name is already in use, so the
        // counter makes every name new. The name is kept for cleanup to disconnect.
        serviceName = QStringLiteral("service%1").arg(++serviceCount);
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, serviceName);
    }

    // Waits up to five seconds for at least this many calls. Surplus calls do not fail here;
    // comparing the whole list afterwards catches those that have arrived.
    bool waitForCalls(int count)
    {
        return QTest::qWaitFor([&] { return recorder.calls.size() >= count; }, 5000);
    }

    // Lays out one backlight device as sysfs does: a folder with three small text files, each
    // value ending in a newline.
    static void writeDevice(const QString& root, const QString& name, const QString& type, int max, int value)
    {
        QDir().mkpath(root + u'/' + name);
        const auto write = [&](const QString& file, const QByteArray& bytes) {
            QFile f(root + u'/' + name + u'/' + file);
            // Inside a lambda a failed check returns from the lambda only; the remaining files are
            // still written.
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write(QStringLiteral("type"), type.toLatin1() + '\n');
        write(QStringLiteral("max_brightness"), QByteArray::number(max) + '\n');
        write(QStringLiteral("brightness"), QByteArray::number(value) + '\n');
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Skipping here skips every case, so a run without a bus is reported as skipped, not
        // failed.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus: run this test under dbus-run-session");
    }
    void init() { recorder.calls.clear(); }
    void cleanup()
    {
        // The case's own copies of the connection are out of scope by now, so this drops the last
        // one and the bus frees its names.
        if (!serviceName.isEmpty())
            QDBusConnection::disconnectFromBus(serviceName);
        serviceName.clear();
        // Names of the last case's services are gone before the next case asks for them.
        QVERIFY(QTest::qWaitFor([] {
            auto* bus = QDBusConnection::sessionBus().interface();
            return !bus->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop"))
                && !bus->isServiceRegistered(QStringLiteral("org.freedesktop.ScreenSaver"));
        }));
    }

    void portalHoldsAndCloses()
    {
        QDBusConnection bus = serviceBus();
        PortalInhibit portal(recorder, bus);
        QVERIFY(bus.registerObject(
            QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

        DesktopIdleInhibitor inhibitor;
        inhibitor.setIdleTimerDisabled(true);
        inhibitor.setIdleTimerDisabled(true); // once is enough
        // The holder changes only once the portal's answer has come in, hence the wait before
        // releasing.
        QVERIFY(QTest::qWaitFor([&] { return inhibitor.holder() == DesktopIdleInhibitor::Holder::portal; }, 5000));
        inhibitor.setIdleTimerDisabled(false);
        QVERIFY(waitForCalls(2));
        // The whole list is compared, so a second Inhibit from the repeated request above would
        // fail the case.
        QCOMPARE(recorder.calls,
            QStringList({ "Inhibit window=\"\" flags=8 reason=Playing a sign",
                "Close /org/freedesktop/portal/desktop/request/test/1" }));
        QCOMPARE(inhibitor.holder(), DesktopIdleInhibitor::Holder::none);
    }

    void releasedBeforeTheAnswerIsClosedWhenItComes()
    {
        QDBusConnection bus = serviceBus();
        PortalInhibit portal(recorder, bus);
        // Keeps the inhibitor waiting, so that the release below happens while it has no request
        // path to close yet.
        portal.delayReplies = true;
        QVERIFY(bus.registerObject(
            QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

        DesktopIdleInhibitor inhibitor;
        inhibitor.setIdleTimerDisabled(true);
        QVERIFY(waitForCalls(1));
        inhibitor.setIdleTimerDisabled(false);
        // The answer arrives only after the release. The inhibitor must still close the request it
        // names, or the hold would stay with nobody left to end it.
        bus.send(portal.delayed.takeFirst());
        QVERIFY(waitForCalls(2));
        QCOMPARE(recorder.calls.last(), QStringLiteral("Close /org/freedesktop/portal/desktop/request/test/1"));
        QCOMPARE(inhibitor.holder(), DesktopIdleInhibitor::Holder::none);
    }

    // Only the screen saver name is registered, so reaching this holder shows that the inhibitor
    // moved on after the portal failed to answer.
    void screenSaverWhereNoPortalAnswers()
    {
        QDBusConnection bus = serviceBus();
        ScreenSaver saver(recorder);
        QVERIFY(bus.registerObject(
            QStringLiteral("/org/freedesktop/ScreenSaver"), &saver, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

        DesktopIdleInhibitor inhibitor;
        inhibitor.setIdleTimerDisabled(true);
        QVERIFY(QTest::qWaitFor([&] { return inhibitor.holder() == DesktopIdleInhibitor::Holder::screenSaver; }, 5000));
        inhibitor.setIdleTimerDisabled(false);
        QVERIFY(waitForCalls(2));
        QCOMPARE(recorder.calls, QStringList({ "Inhibit Tavio: Playing a sign", "UnInhibit 4711" }));
    }

    void destroyedWhileHoldingGivesItBack()
    {
        QDBusConnection bus = serviceBus();
        ScreenSaver saver(recorder);
        QVERIFY(bus.registerObject(
            QStringLiteral("/org/freedesktop/ScreenSaver"), &saver, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        {
            // The inner scope ends the inhibitor while the fake service is still alive to receive
            // the call; no release is asked for, so UnInhibit can come only from the destruction.
            DesktopIdleInhibitor inhibitor;
            inhibitor.setIdleTimerDisabled(true);
            QVERIFY(
                QTest::qWaitFor([&] { return inhibitor.holder() == DesktopIdleInhibitor::Holder::screenSaver; }, 5000));
        }
        QVERIFY(waitForCalls(2));
        QCOMPARE(recorder.calls.last(), QStringLiteral("UnInhibit 4711"));
    }

    void neitherServiceIsSilentlyNothing()
    {
        DesktopIdleInhibitor inhibitor;
        // holderChanged is expected even though the holder ends as none: it is the sign that the
        // attempts are over, and the only thing to wait for here.
        QSignalSpy ended(&inhibitor, &DesktopIdleInhibitor::holderChanged);
        inhibitor.setIdleTimerDisabled(true);
        QVERIFY(ended.wait(5000));
        QCOMPARE(inhibitor.holder(), DesktopIdleInhibitor::Holder::none);
        inhibitor.setIdleTimerDisabled(false);
    }

    void noSessionBusIsNothing()
    {
        // A QDBusConnection made from a name that was never connected is a disconnected one, so
        // both classes are tried without any bus. Brightness must then read as empty and the
        // setters must simply return.
        DesktopIdleInhibitor inhibitor(QDBusConnection(QStringLiteral("never connected")));
        inhibitor.setIdleTimerDisabled(true);
        inhibitor.setIdleTimerDisabled(false);
        QCOMPARE(inhibitor.holder(), DesktopIdleInhibitor::Holder::none);
        BacklightBrightness backlight(
            QStringLiteral("/nonexistent"), QDBusConnection(QStringLiteral("never connected")));
        QVERIFY(!backlight.brightness(QGuiApplication::primaryScreen()));
        backlight.setBrightness(QGuiApplication::primaryScreen(), 1);
    }

    void backlightThroughLogind()
    {
        QTemporaryDir sysfs;
        // The two devices read differently, 40/100 = 0.4 against 1000/1000 = 1, so the first
        // brightness also tells which one was picked.
        writeDevice(sysfs.path(), QStringLiteral("acpi_video0"), QStringLiteral("firmware"), 100, 40);
        writeDevice(sysfs.path(), QStringLiteral("intel_backlight"), QStringLiteral("raw"), 1000, 1000);
        QDBusConnection bus = serviceBus();
        LoginSession login(recorder, sysfs.path());
        QVERIFY(bus.registerObject(
            QStringLiteral("/org/freedesktop/login1/session/auto"), &login, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.login1")));

        BacklightBrightness backlight(sysfs.path(), QDBusConnection::sessionBus());
        QCOMPARE(backlight.device(), QStringLiteral("acpi_video0"));
        QScreen* screen = QGuiApplication::primaryScreen();
        QCOMPARE(backlight.brightness(screen), 0.4);
        // Full level on this device is 1.0 × 100 = 100, the number logind is expected to receive;
        // 0.4 later gives 40.
        backlight.setBrightness(screen, 1.0);
        // Until logind answers, the level asked for is what a second look reads.
        QCOMPARE(backlight.brightness(screen), 1.0);
        QVERIFY(waitForCalls(1));
        // By now the fake has written 100 into the file, so the level must still be 1.0 when it is
        // read from there.
        QTRY_COMPARE(backlight.brightness(screen), 1.0);
        backlight.setBrightness(screen, 0.4);
        QVERIFY(waitForCalls(2));
        QCOMPARE(recorder.calls,
            QStringList({ "SetBrightness backlight acpi_video0 100", "SetBrightness backlight acpi_video0 40" }));
        QTRY_COMPARE(backlight.brightness(screen), 0.4);
        // Done here instead of in cleanup; the emptied name tells cleanup that nothing is left to
        // disconnect.
        QDBusConnection::disconnectFromBus(serviceName);
        serviceName.clear();
    }

    void noBacklightOrNoLogind()
    {
        // An empty folder holds no device: the name is empty, reading gives nothing and setting
        // does nothing.
        QTemporaryDir sysfs;
        BacklightBrightness none(sysfs.path(), QDBusConnection::sessionBus());
        QVERIFY(none.device().isEmpty());
        QVERIFY(!none.brightness(QGuiApplication::primaryScreen()));
        none.setBrightness(QGuiApplication::primaryScreen(), 1);

        // A maximum of 0 leaves no range to divide by, so the level must come back empty.
        writeDevice(sysfs.path(), QStringLiteral("panel"), QStringLiteral("raw"), 0, 0);
        BacklightBrightness zeroMax(sysfs.path(), QDBusConnection::sessionBus());
        QVERIFY(!zeroMax.brightness(QGuiApplication::primaryScreen()));

        // No logind on this bus: the refusal is swallowed and the file keeps its value.
        writeDevice(sysfs.path(), QStringLiteral("panel"), QStringLiteral("raw"), 10, 5);
        BacklightBrightness lonely(sysfs.path(), QDBusConnection::sessionBus());
        lonely.setBrightness(QGuiApplication::primaryScreen(), 1);
        // The file still says 5 of 10, so 0.5 is right. The check retries because the requested 1
        // may be what is read until the refusal arrives.
        QTRY_COMPARE(lonely.brightness(QGuiApplication::primaryScreen()), 0.5);
    }
};

// The moc include below is needed because the Q_OBJECT classes are declared in this .cpp and not
// in a header.
QTEST_MAIN(TestDesktopPlatform)
#include "tst_desktopplatform.moc"
