/*
 * Drives ProjectionController's actions and checks their effect on the document, the stored look
 * and the projection flags. One panel object lasts for the whole class, while init builds a new
 * BrowserLaunch for each test and data row and attaches its settings to the panel. No event loop
 * is run between an action and its check, so the effects must be there when the call returns.
 */
#include "browserlaunch.h"
#include "lookjson.h"
#include "projectioncontroller.h"

#include <QSignalSpy>
#include <QTest>

// The projection panel's buttons: speed steps held to the slider's bounds, pause, and the end of projection.
class TestProjectionController : public QObject
{
    Q_OBJECT

    std::unique_ptr<BrowserLaunch> m_app;
    ProjectionController m_panel;

    // Writes the speed through the document and not the panel, so a test can start outside the
    // range the buttons keep to, such as at 1.5.
    void setSpeed(double speed)
    {
        SignLook look = m_app->document->look();
        look.speed = speed;
        m_app->document->setLook(look);
    }
    // Decodes what was saved, so a change that reached the document but not the store is noticed.
    // The look must have been stored before, as the result is dereferenced unchecked.
    SignLook storedLook() const
    {
        return LookJson::decodeBytes(*m_app->store->bytes(QLatin1String(SignDocument::lookKey))).value();
    }

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<BrowserLaunch>();
        m_panel.setSettings(m_app->settings.get());
    }
    void cleanup()
    {
        // Detach first: after the reset the panel would otherwise still refer to destroyed
        // settings.
        m_panel.setSettings(nullptr);
        m_app.reset();
    }

    void speedSteps_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<bool>("faster");
        QTest::addColumn<double>("once");
        QTest::addColumn<double>("twice");
        // A step is 0.1 and the result is held to 0.05 to 1.2: 1.15 + 0.1 = 1.25 becomes 1.2, and
        // a second press stays there.
        QTest::newRow("faster near the top") << 1.15 << true << 1.2 << 1.2;
        QTest::newRow("faster from the default") << 0.35 << true << 0.45 << 0.55;
        QTest::newRow("slower near the bottom") << 0.1 << false << 0.05 << 0.05;
        QTest::newRow("slower from the default") << 0.35 << false << 0.25 << 0.15;
        // A start above the range is pulled down to the top, even by the faster button.
        QTest::newRow("faster above the top") << 1.5 << true << 1.2 << 1.2;
    }
    void speedSteps()
    {
        QFETCH(double, start);
        QFETCH(bool, faster);
        QFETCH(double, once);
        QFETCH(double, twice);
        setSpeed(start);
        faster ? m_panel.faster() : m_panel.slower();
        // QCOMPARE compares doubles with a small tolerance, so rounding in sums like 0.35 + 0.1
        // does not matter.
        QCOMPARE(m_app->document->look().speed, once);
        QCOMPARE(storedLook().speed, once);
        faster ? m_panel.faster() : m_panel.slower();
        QCOMPARE(m_app->document->look().speed, twice);
    }

    void pauseAndResume()
    {
        QCOMPARE(m_panel.pauseLabel(), QStringLiteral("Pause"));
        QSignalSpy label(&m_panel, &ProjectionController::pauseLabelChanged);
        m_panel.togglePause();
        QVERIFY(!m_app->document->look().scroll);
        QVERIFY(!storedLook().scroll);
        QCOMPARE(m_panel.pauseLabel(), QStringLiteral("Resume"));
        // At least one signal is enough; the label may be announced more than once for a single
        // toggle.
        QVERIFY(label.size() >= 1);
        m_panel.togglePause();
        QVERIFY(m_app->document->look().scroll);
        QCOMPARE(m_panel.pauseLabel(), QStringLiteral("Pause"));
    }

    void endingClosesTheCoverThenLeavesProjection()
    {
        m_app->settings->setIsProjecting(true);
        m_app->settings->setIsShowingSign(true);
        QStringList order;
        // Connected only after both flags are set, so order records just the changes that
        // endProjection makes.
        connect(m_app->settings.get(), &SignSettings::isShowingSignChanged, this,
            [&] { order.append(QStringLiteral("cover")); });
        connect(m_app->settings.get(), &SignSettings::isProjectingChanged, this,
            [&] { order.append(QStringLiteral("projecting")); });
        m_panel.endProjection();
        QCOMPARE(order, (QStringList { "cover", "projecting" }));
        QVERIFY(!m_app->settings->isShowingSign());
        QVERIFY(!m_app->settings->isProjecting());
    }
};

QTEST_GUILESS_MAIN(TestProjectionController)
#include "tst_projectioncontroller.moc"
