#include "appprocess.h"

#include <QRegularExpression>
#include <QTest>

#include <optional>

// The real app on a real X server (Xvfb), alone and under a window manager (openbox): the playing sign stays the
// top window and keeps the keyboard through later launches, hand-overs and the editor being brought forward.
class TestPlayInFront : public QObject
{
    Q_OBJECT

    // One X server of the test's own, on the display number it picks itself, and the window manager if asked.
    struct Display
    {
        QProcess server;
        QProcess manager;
        QString name;

        ~Display()
        {
            for (QProcess* process : { &manager, &server }) {
                if (process->state() != QProcess::NotRunning) {
                    process->terminate();
                    if (!process->waitForFinished(5000))
                        process->kill();
                    process->waitForFinished();
                }
            }
        }
    };

    static bool startDisplay(Display& display, bool windowManager)
    {
        // -displayfd writes the number chosen to standard output once the server accepts clients.
        display.server.start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        if (!display.server.waitForStarted(10000))
            return false;
        QByteArray number;
        while (!number.contains('\n') && display.server.waitForReadyRead(20000))
            number += display.server.readAllStandardOutput();
        if (!number.contains('\n'))
            return false;
        display.name = u':' + QString::fromLatin1(number.trimmed());
        if (!windowManager)
            return true;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display.name);
        display.manager.setProcessEnvironment(env);
        display.manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        display.manager.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
        if (!display.manager.waitForStarted(10000))
            return false;
        // The manager is ready once it has announced its supported hints on the root window.
        return QTest::qWaitFor(
            [&] {
                return x11(display, QStringLiteral("xprop"),
                    { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") })
                    .contains("window id");
            },
            20000);
    }

    static QString x11(const Display& display, const QString& program, const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display.name);
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        process.waitForFinished(20000);
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    }

    //! The app's top-level windows in stacking order, bottom first, each with its size: the window manager's own
    //! list when one runs (its frames hide the stacking of the app's windows), else the root's children.
    struct Window
    {
        QString id;
        QSize size;
    };
    static QList<Window> stacking(const Display& display, bool windowManager)
    {
        QStringList ids;
        if (windowManager) {
            const QString line = x11(display, QStringLiteral("xprop"),
                { QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING") });
            static const QRegularExpression id(QStringLiteral("0x[0-9a-f]+"));
            for (auto it = id.globalMatch(line); it.hasNext();)
                ids.append(it.next().captured());
        } else {
            // xwininfo prints the children from the top of the stack down.
            const QString tree
                = x11(display, QStringLiteral("xwininfo"), { QStringLiteral("-root"), QStringLiteral("-children") });
            static const QRegularExpression child(
                QStringLiteral("^\\s+(0x[0-9a-f]+) \"Tavio\""), QRegularExpression::MultilineOption);
            for (auto it = child.globalMatch(tree); it.hasNext();)
                ids.prepend(it.next().captured(1));
        }
        QList<Window> windows;
        for (const QString& id : ids) {
            const QString info = x11(display, QStringLiteral("xwininfo"), { QStringLiteral("-id"), id });
            if (!info.contains(QLatin1String("Map State: IsViewable")))
                continue;
            static const QRegularExpression width(QStringLiteral("Width: (\\d+)")),
                height(QStringLiteral("Height: (\\d+)"));
            windows.append(
                { id, QSize(width.match(info).captured(1).toInt(), height.match(info).captured(1).toInt()) });
        }
        return windows;
    }

    //! The top window covers the whole screen: the play window, not the editor.
    static bool signOnTop(const Display& display, bool windowManager)
    {
        const QList<Window> windows = stacking(display, windowManager);
        return windows.size() >= 2 && windows.last().size == QSize(1280, 800);
    }

    static std::optional<QString> editorWindow(const Display& display, bool windowManager)
    {
        for (const Window& window : stacking(display, windowManager)) {
            if (window.size != QSize(1280, 800))
                return window.id;
        }
        return std::nullopt;
    }

    static bool handsOver(QProcess* launch)
    {
        return launch->waitForFinished(30000) && launch->exitStatus() == QProcess::NormalExit
            && launch->exitCode() == 0;
    }

private Q_SLOTS:
    void theLockedSignStaysInFront_data()
    {
        QTest::addColumn<bool>("windowManager");
        QTest::newRow("no window manager") << false;
        QTest::newRow("openbox") << true;
    }
    void theLockedSignStaysInFront()
    {
        QFETCH(bool, windowManager);
        Display display;
        QVERIFY2(startDisplay(display, windowManager), "Xvfb or openbox did not start");
        AppProcesses apps;
        const QStringList x11Env { QStringLiteral("QT_QPA_PLATFORM=xcb"), u"DISPLAY="_qs + display.name };
        QProcess* app = apps.start({ QStringLiteral("tavio:?text=Hi") }, x11Env);
        QTRY_COMPARE_WITH_TIMEOUT(apps.storedText(), QStringLiteral("Hi"), 60000);
        std::optional<QString> editor;
        QTRY_VERIFY_WITH_TIMEOUT((editor = editorWindow(display, windowManager)).has_value(), 60000);

        // A plain second start first, as a user starting the app again would.
        QVERIFY(handsOver(apps.start({}, x11Env)));
        // Typing reaches the editor's text field while nothing plays.
        x11(display, QStringLiteral("xdotool"), { QStringLiteral("windowfocus"), QStringLiteral("--sync"), *editor });
        x11(display, QStringLiteral("xdotool"),
            { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("End"),
                QStringLiteral("space"), QStringLiteral("x") });
        QTRY_COMPARE_WITH_TIMEOUT(apps.storedText(), QStringLiteral("Hi x"), 30000);

        // Ctrl+Enter plays: the sign is the top window, and typing changes nothing.
        x11(display, QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("ctrl+Return") });
        QTRY_VERIFY_WITH_TIMEOUT(signOnTop(display, windowManager), 30000);
        x11(display, QStringLiteral("xdotool"),
            { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("space"),
                QStringLiteral("t"), QStringLiteral("BackSpace"), QStringLiteral("BackSpace") });

        // A later launch during play hands its link over, and the sign stays in front.
        QVERIFY(handsOver(apps.start({ QStringLiteral("tavio:?text=Handed%20over") }, x11Env)));
        QTRY_COMPARE_WITH_TIMEOUT(apps.storedText(), QStringLiteral("Handed over"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(signOnTop(display, windowManager), 30000);
        QVERIFY(handsOver(apps.start({}, x11Env)));
        QTRY_VERIFY_WITH_TIMEOUT(signOnTop(display, windowManager), 30000);

        // The editor brought forward (Alt+Tab, a click) gives way to the locked sign again. With no window manager
        // another client may still take the keyboard for the editor; its keys then go to the sign as well.
        if (windowManager) {
            x11(display, QStringLiteral("xdotool"), { QStringLiteral("windowactivate"), *editor });
            QTRY_VERIFY_WITH_TIMEOUT(signOnTop(display, windowManager), 30000);
        } else {
            x11(display, QStringLiteral("xdotool"),
                { QStringLiteral("windowfocus"), QStringLiteral("--sync"), *editor });
        }
        x11(display, QStringLiteral("xdotool"),
            { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("y"),
                QStringLiteral("BackSpace") });

        // Return held on the lock control leaves; the keys typed before it reached the app first, and changed nothing.
        // (Return, not Space: under load Qt may not mark the key's repeats as repeats once the sign has gone.)
        x11(display, QStringLiteral("xdotool"), { QStringLiteral("keydown"), QStringLiteral("Return") });
        QTRY_VERIFY_WITH_TIMEOUT(stacking(display, windowManager).size() == 1, 30000);
        x11(display, QStringLiteral("xdotool"), { QStringLiteral("keyup"), QStringLiteral("Return") });
        QCOMPARE(apps.storedText(), QStringLiteral("Handed over"));
        QCOMPARE(app->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestPlayInFront)
#include "tst_playinfront.moc"
