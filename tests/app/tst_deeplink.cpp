/*
 * Opens one link per row against a fresh data folder and checks three things: whether the link was
 * taken, which tab is selected, and what look a second launch on the same folder reads back. A
 * null variant in the table means that the link must be refused and leave the tab and the look as
 * they were.
 */
#include "deeplink.h"
#include "testlaunch.h"

#include <QTemporaryDir>
#include <QTest>

// Deep links through the real handler into a real key-value store, read back after a relaunch.
class TestDeepLink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensTheTextAndKeepsIt_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QVariant>("text"); // null: the URL is ignored

        const QVariant ignored;
        QTest::addRow("escaped space") << "tavio://open?text=Hello%20world" << QVariant(QStringLiteral("Hello world"));
        QTest::addRow("no host, no path") << "tavio:?text=Hi" << QVariant(QStringLiteral("Hi"));
        QTest::addRow("scheme in capitals") << "TAVIO://x?text=Hi" << ignored;
        QTest::addRow("scheme partly in capitals") << "Tavio://x?text=Hi" << ignored;
        QTest::addRow("other item only") << "tavio://x?title=Hi" << ignored;
        QTest::addRow("no query") << "tavio://x" << ignored;
        QTest::addRow("empty query") << "tavio://x?" << ignored;
        QTest::addRow("no equals sign") << "tavio://x?text" << ignored;
        QTest::addRow("empty value") << "tavio://x?text=" << QVariant(QString());
        // With two items of the same name the first one wins.
        QTest::addRow("first text item") << "tavio://x?text=A&text=B" << QVariant(QStringLiteral("A"));
        // The first item named text decides even though it has no value, so the search doesn't go
        // on to B and the link is ignored.
        QTest::addRow("first text item has no value") << "tavio://x?text&text=B" << ignored;
        QTest::addRow("after another item") << "tavio://x?title=A&text=B" << QVariant(QStringLiteral("B"));
        QTest::addRow("name is case-sensitive") << "tavio://x?Text=Hi" << ignored;
        // Names are compared after decoding: te%78t is text.
        QTest::addRow("escaped name") << "tavio://x?te%78t=Hi" << QVariant(QStringLiteral("Hi"));
        // The value is decoded twice: %2541 becomes %41, and that becomes A.
        QTest::addRow("two rounds") << "tavio://x?text=%2541" << QVariant(QStringLiteral("A"));
        // The first round gives 100%, whose lone percent sign can't be decoded again, so the first
        // result is kept.
        QTest::addRow("second round fails") << "tavio://x?text=100%25" << QVariant(QStringLiteral("100%"));
        // After one round this is %E4%BD, two bytes of a three-byte UTF-8 character. The second
        // round is dropped rather than giving a broken character.
        QTest::addRow("second round not UTF-8") << "tavio://x?text=%25E4%25BD" << QVariant(QStringLiteral("%E4%BD"));
        // A plus is not read as a space, as it would be in form data; %2B also gives a plus.
        QTest::addRow("plus stays") << "tavio://x?text=a+b%2Bc" << QVariant(QStringLiteral("a+b+c"));
        QTest::addRow("UTF-8") << "tavio://x?text=%E4%BD%A0%E5%A5%BD" << QVariant(QStringLiteral("你好"));
        QTest::addRow("fragment is not the value") << "tavio://x?text=Hi#there" << QVariant(QStringLiteral("Hi"));
        QTest::addRow("bare percent, as typed") << "tavio://x?text=100%" << QVariant(QStringLiteral("100%"));
        QTest::addRow("space, as typed") << "tavio://x?text=Hi there" << QVariant(QStringLiteral("Hi there"));
        // The query has to be split into items before decoding, or the value would end at R.
        QTest::addRow("ampersand escaped") << "tavio://x?text=R%26B" << QVariant(QStringLiteral("R&B"));
        QTest::addRow("other scheme") << "https://example.org/?text=Hi" << ignored;
        QTest::addRow("no scheme") << "open?text=Hi" << ignored;
        QTest::addRow("empty scheme") << ":?text=Hi" << ignored;
        QTest::addRow("scheme only") << "tavio" << ignored;
        QTest::addRow("empty") << "" << ignored;
        QTest::addRow("malformed host") << "tavio://[x?text=Hi" << ignored;
        QTest::addRow("file URL") << "file:///tmp/a.txt?text=Hi" << ignored;
    }

    void opensTheTextAndKeepsIt()
    {
        QFETCH(QString, url);
        QFETCH(QVariant, text);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());

        SignLook before = lookWithText(QStringLiteral("Before"));
        // A second field besides the text, so comparing whole looks also shows that a link leaves
        // the rest alone.
        before.speed = 0.8;
        {
            // The inner scope destroys the first launch before the second opens the same files, so
            // the final comparison sees what was stored and not what was in memory.
            Launch launch(folder.path());
            launch.document->setLook(before);
            // Starts on a different tab from the one a link opens, so both a switch to create and
            // staying put can be seen.
            launch.settings->setSelectedTab(RootTab::saved);
            const bool applied = DeepLink::open(*launch.settings, url);
            QCOMPARE(applied, !text.isNull());
            QCOMPARE(launch.settings->selectedTab(), text.isNull() ? RootTab::saved : RootTab::create);
            // Holds for taken links too: the text is opened for editing and the sign is not
            // started.
            QVERIFY(!launch.settings->isShowingSign());
        }
        Launch relaunch(folder.path());
        SignLook expected = before;
        // An ignored link must leave the look from before, speed included; a taken one changes the
        // text alone.
        if (!text.isNull())
            expected.text = text.toString();
        QCOMPARE(relaunch.document->look(), expected);
    }
};

QTEST_GUILESS_MAIN(TestDeepLink)
#include "tst_deeplink.moc"
