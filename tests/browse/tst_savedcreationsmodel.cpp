/*
 * Checks the saved-creations list model against a real document and settings store. Every test
 * gets a fresh application, model and model tester from init(). The tests change the document
 * through save() or setSaved(), or act on the model itself, then read the result back through the
 * model's roles and the document. Signal spies tell a change of a single row from a full reset,
 * which the row contents alone would not show.
 */
#include "browserlaunch.h"
#include "localdatetime.h"
#include "savedcreationsmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

// The Saved tab's list: it follows the store's list row by row, writes dates for the user, opens and deletes.
class TestSavedCreationsModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<BrowserLaunch> m_app;
    std::unique_ptr<SavedCreationsModel> m_model;
    // Watches the model for as long as both live and turns any breach of the item model contract
    // into a test failure, so every test also checks the model's signals and indexes.
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    // Goes through the document, never the model, so a new row can only appear if the model
    // follows the store. The text of the look is what titles() later reads as the title.
    void save(const QString& text)
    {
        SignLook look = SignLook::defaultLook();
        look.text = text;
        m_app->document->setLook(look);
        m_app->document->saveCurrentLook();
    }

    // Reads through the model's data role, as a view would, so a stale row shows up here even when
    // the document is right.
    QStringList titles() const
    {
        QStringList out;
        for (int row = 0; row < m_model->rowCount(); ++row)
            out.append(m_model->index(row).data(SavedCreationsModel::TitleRole).toString());
        return out;
    }

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<BrowserLaunch>();
        m_model = std::make_unique<SavedCreationsModel>();
        // Attached before setSettings(), so the first filling of the model is checked as well.
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_model->setSettings(m_app->settings.get());
    }
    void cleanup()
    {
        // Reverse order of init(): the tester watches the model, and the model was given a plain
        // pointer to settings that m_app owns.
        m_tester.reset();
        m_model.reset();
        m_app.reset();
    }

    void followsTheStoreRowByRow()
    {
        save(QStringLiteral("one"));
        save(QStringLiteral("two"));
        save(QStringLiteral("three"));
        // The newest creation comes first, so the save order one, two, three reads back reversed.
        QCOMPARE(titles(), (QStringList { "three", "two", "one" }));

        // The spies start after the three saves, so the counts below cover only what follows.
        QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
        m_model->remove(1);
        QCOMPARE(titles(), (QStringList { "three", "one" }));
        QCOMPARE(removed.size(), 1);
        // rowsRemoved carries parent, first and last; argument 1 is the first removed row, here
        // the row of "two".
        QCOMPARE(removed.first().at(1).toInt(), 1);
        save(QStringLiteral("four"));
        QCOMPARE(inserted.size(), 1);
        // A new creation enters at row 0, in line with the newest-first order.
        QCOMPARE(inserted.first().at(1).toInt(), 0);

        // Publishing links a creation in place: the row changes, nothing moves.
        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
        // The list is now four, three, one, so index 2 is "one", and that is the row dataChanged
        // must name.
        QList<SavedCreation> list = m_app->document->saved();
        list[2].cloudRecordName = QStringLiteral("Creation-1");
        m_app->document->setSaved(list);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);

        // A reordered list, as another window could write, is read again whole.
        std::reverse(list.begin(), list.end());
        m_app->document->setSaved(list);
        // This spy has run since before the removal, so a count of one also proves that removing,
        // inserting and linking did it without a reset.
        QCOMPARE(reset.size(), 1);
        QCOMPARE(titles(), (QStringList { "one", "three", "four" }));
    }

    void deletingTheLastCreationEmptiesTheList()
    {
        save(QStringLiteral("only"));
        QSignalSpy count(m_model.get(), &SavedCreationsModel::countChanged);
        m_model->remove(0);
        QCOMPARE(m_model->count(), 0);
        QCOMPARE(count.size(), 1);
        QVERIFY(m_app->document->saved().isEmpty());
        // An emptied list is written as an empty JSON array; the key itself stays in the store.
        const auto stored = m_app->store->bytes(QLatin1String(SignDocument::savedKey));
        QVERIFY(stored);
        QCOMPARE(*stored, QByteArray("[]"));
        m_model->remove(0); // nothing left: nothing happens
        QCOMPARE(count.size(), 1);
    }

    void openingLoadsTheLookAndShowsCreate()
    {
        save(QStringLiteral("older"));
        save(QStringLiteral("newer"));
        // Index 1 is the older one, because the list is newest first.
        const SavedCreation older = m_app->document->saved().at(1);
        // Moves the document away from both saved looks, so the match below can only come from
        // open().
        m_app->document->setLook(SignLook::defaultLook());
        m_app->settings->setSelectedTab(RootTab::saved);
        m_model->open(1);
        QCOMPARE(m_app->document->look(), older.look);
        QCOMPARE(m_app->settings->selectedTab(), RootTab::create);
        // Opening only reads the creation: its stored entry stays equal to the copy taken before.
        QCOMPARE(m_app->document->saved().at(1), older);
        // Only rows 0 and 1 exist; a row past the end leaves the current look alone.
        m_model->open(5);
        QCOMPARE(m_app->document->look(), older.look);
    }

    void datesInTheUsersLocale_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::newRow("US English") << QByteArray("en_US") << QByteArray("UTC") << QStringLiteral("Mar 5, 2026")
                                    << QStringLiteral("4:07");
        QTest::newRow("German") << QByteArray("de_DE") << QByteArray("UTC") << QStringLiteral("05.03.2026")
                                << QStringLiteral("16:07");
        // Tokyo is nine hours ahead of UTC, so 16:07 on 5 March becomes 1:07 on 6 March: this row
        // checks that the date moves along with the time.
        QTest::newRow("Japanese in Tokyo") << QByteArray("ja_JP") << QByteArray("Asia/Tokyo")
                                           << QStringLiteral("2026/03/06") << QStringLiteral("1:07");
    }
    void datesInTheUsersLocale()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QByteArray, zone);
        QFETCH(QString, date);
        QFETCH(QString, time);
        // The 42 seconds occur in none of the expected dates or times, so finding "42" in the text
        // would mean that seconds are shown.
        const QDateTime when(QDate(2026, 3, 5), QTime(16, 7, 42), Qt::UTC);
        const QString text = LocalDateTime::abbreviated(when, locale, zone);
        // Looks for the parts instead of the whole text, which leaves room for the separators and
        // day-period marks that differ between locales.
        QVERIFY2(text.contains(date) && text.contains(time) && !text.contains(QStringLiteral("42")), qPrintable(text));

        save(QStringLiteral("dated"));
        // Set after the row exists, so the text read below has to use the new locale and zone for
        // a creation already listed.
        m_model->setLocale(locale);
        m_model->setTimeZone(zone);
        const SavedCreation c = m_app->document->saved().first();
        // The creation time is the moment of the save and not known beforehand, so the model is
        // compared with the formatter whose output was checked above.
        QCOMPARE(m_model->index(0).data(SavedCreationsModel::DateTextRole).toString(),
            LocalDateTime::abbreviated(c.createdAtDateTime(), locale, zone));
    }
};

// The model needs no window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestSavedCreationsModel)
#include "tst_savedcreationsmodel.moc"
