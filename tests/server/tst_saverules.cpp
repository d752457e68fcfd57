/*
 * Exercises SaveRules by calling decide() and claim() directly with records built in memory. Each
 * test is a pair of slots: the one ending in _data fills a table, and Qt Test then runs its
 * partner once per row. The helpers at the top build the records and the expected decisions, so a
 * row shows just what differs from the stored state. A decision is either an error or a set of
 * steps, while claim() returns an optional error and may also write to the record it is given.
 */
#include "saverules.h"

#include <QtTest>

namespace {

// Two distinct users: owner is the author in every record from creation(), viewer is somebody
// else. In the claim tests viewer is the caller.
const QString owner = QStringLiteral("_owner");
const QString viewer = QStringLiteral("_viewer");

// The record name stays rank-neon whatever templateID is passed, so a row can send a different
// template under a name already stored. An empty tag marks a create, sent without knowledge of a
// stored version.
CloudRecord rank(qint64 count, const QString& templateID = QStringLiteral("neon"), const QString& tag = {})
{
    CloudRecord r(QStringLiteral("TemplateRank"), QStringLiteral("rank-neon"));
    r.setValue(QStringLiteral("templateID"), templateID);
    r.setValue(QStringLiteral("useCount"), count);
    r.setChangeTag(tag);
    return r;
}

// The author is owner even in rows that viewer sends, so the text, count and tag are the only
// possible differences from the stored creation.
CloudRecord creation(qint64 count, const QString& text = QStringLiteral("hello"), const QString& tag = {})
{
    CloudRecord r(QStringLiteral("Creation"), QStringLiteral("Creation-1"));
    r.setValue(QStringLiteral("text"), text);
    r.setValue(QStringLiteral("author"), owner);
    r.setValue(QStringLiteral("useCount"), count);
    r.setChangeTag(tag);
    return r;
}

SaveRules::Decision steps(bool insert, bool update, bool raise)
{
    SaveRules::Decision d;
    d.insert = insert;
    d.updateOwnedFields = update;
    d.raiseCounterOnce = raise;
    return d;
}

// The description stays empty because decide() compares just the kind and separately requires some
// text in the actual error.
SaveRules::Decision refusal(CloudError::Kind kind)
{
    SaveRules::Decision d;
    d.error = CloudError { kind, {} };
    return d;
}

} // namespace

using Stored = std::optional<SaveRules::Stored>;
// addColumn() and QFETCH handle table cells through Qt's meta types, so both types are declared
// here, at global scope, ahead of the class.
Q_DECLARE_METATYPE(Stored)
Q_DECLARE_METATYPE(SaveRules::Decision)

// The use-count rules as one table: what is stored, what comes in, who sends it -> which steps run.
class TstSaveRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The values streamed into a row must follow the column order and match the column types.
    void decide_data()
    {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<CloudRecord>("incoming");
        QTest::addColumn<QString>("user");
        QTest::addColumn<SaveRules::Decision>("expected");

        const Stored nothing;
        const Stored storedRank = SaveRules::Stored { rank(3, QStringLiteral("neon"), QStringLiteral("t1")), owner };
        const Stored storedCreation
            = SaveRules::Stored { creation(3, QStringLiteral("hello"), QStringLiteral("t1")), owner };
        QTest::newRow("new record") << nothing << creation(999) << owner << steps(true, false, false);
        QTest::newRow("first use of a template") << nothing << rank(1) << owner << steps(true, false, false);
        // The incoming count of 1 is below the stored 3 and there is no tag, yet one raise is
        // expected: a rank create that finds the rank present counts as one more use.
        QTest::newRow("second first use of a template") << storedRank << rank(1) << viewer << steps(false, false, true);
        QTest::newRow("rank created again by its creator")
            << storedRank << rank(1) << owner << steps(false, false, true);
        QTest::newRow("rank create for another template")
            << storedRank << rank(1, QStringLiteral("retro")) << viewer << refusal(CloudError::Kind::permissionFailure);
        QTest::newRow("raise") << storedCreation << creation(4, QStringLiteral("hello"), QStringLiteral("t1")) << viewer
                               << steps(false, false, true);
        // The number sent is not taken over. Going from 3 to -50 differs from the stored count,
        // and any such difference at the current tag means one raise.
        QTest::newRow("raise to any number")
            << storedCreation << creation(-50, QStringLiteral("hello"), QStringLiteral("t1")) << viewer
            << steps(false, false, true);
        // The count equals the stored 3, but tag t0 is older than t1: the sender may have raised 2
        // to 3 while somebody else did the same. It still counts, whereas the next row, with 3 at
        // t1, changes nothing.
        QTest::newRow("raise from an older version")
            << storedCreation << creation(3, QStringLiteral("hello"), QStringLiteral("t0")) << viewer
            << steps(false, false, true);
        QTest::newRow("same version unchanged")
            << storedCreation << creation(3, QStringLiteral("hello"), QStringLiteral("t1")) << viewer
            << steps(false, false, false);
        // Unlike a rank, a creation sent again without a tag is not a use: 0 against 3 is ignored
        // as long as the other fields match.
        QTest::newRow("create repeated") << storedCreation << creation(0) << owner << steps(false, false, false);
        QTest::newRow("create repeated by another")
            << storedCreation << creation(0) << viewer << steps(false, false, false);
        QTest::newRow("create of a changed record") << storedCreation << creation(0, QStringLiteral("other")) << owner
                                                    << refusal(CloudError::Kind::serverRecordChanged);
        QTest::newRow("owner edits") << storedCreation << creation(3, QStringLiteral("edited"), QStringLiteral("t1"))
                                     << owner << steps(false, true, false);
        QTest::newRow("owner edits and uses")
            << storedCreation << creation(4, QStringLiteral("edited"), QStringLiteral("t1")) << owner
            << steps(false, true, true);
        // A stale tag blocks edits even for the owner, though it does not block a plain raise.
        QTest::newRow("owner edits a stale version")
            << storedCreation << creation(3, QStringLiteral("edited"), QStringLiteral("t0")) << owner
            << refusal(CloudError::Kind::serverRecordChanged);
        QTest::newRow("another user edits")
            << storedCreation << creation(3, QStringLiteral("edited"), QStringLiteral("t1")) << viewer
            << refusal(CloudError::Kind::permissionFailure);
        // The refusal covers the whole save; the raise from 3 to 4 is not carried out on its own.
        QTest::newRow("raise smuggled into an edit")
            << storedCreation << creation(4, QStringLiteral("edited"), QStringLiteral("t1")) << viewer
            << refusal(CloudError::Kind::permissionFailure);
        CloudRecord otherType(QStringLiteral("CreationUse"), QStringLiteral("Creation-1"));
        QTest::newRow("another type under the name")
            << storedCreation << otherType << owner << refusal(CloudError::Kind::permissionFailure);
    }

    void decide()
    {
        QFETCH(Stored, stored);
        QFETCH(CloudRecord, incoming);
        QFETCH(QString, user);
        QFETCH(SaveRules::Decision, expected);
        SaveRules::Decision got = SaveRules::decide(stored, incoming, user);
        if (expected.error) {
            QVERIFY(got.error);
            QCOMPARE(got.error->kind, expected.error->kind);
            QVERIFY(!got.error->description.isEmpty());
            // A refusal must not leave any step switched on alongside the error.
            QVERIFY(!got.insert && !got.updateOwnedFields && !got.raiseCounterOnce);
            return;
        }
        // The conditional keeps the message from reading an empty optional when there is no error.
        QVERIFY2(!got.error, got.error ? qPrintable(got.error->description) : "");
        QCOMPARE(got.insert, expected.insert);
        QCOMPARE(got.updateOwnedFields, expected.updateOwnedFields);
        QCOMPARE(got.raiseCounterOnce, expected.raiseCounterOnce);
    }

    // Every row is claimed by viewer; the speaker column is what the record itself says.
    void claimSpeaksForTheCaller_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key"); // the field naming what the record is about
        QTest::addColumn<QString>("speaker"); // the author or viewer sent; empty: none
        QTest::addColumn<int>("refusedAs"); // -1: accepted
        const int ok = -1;
        const int forbidden = int(CloudError::Kind::permissionFailure);
        const int invalid = int(CloudError::Kind::invalidArguments);
        QTest::newRow("creation") << "Creation"
                                  << "Creation-1"
                                  << ""
                                  << "" << ok;
        QTest::newRow("creation by the caller") << "Creation"
                                                << "Creation-1"
                                                << "" << viewer << ok;
        QTest::newRow("creation by another") << "Creation"
                                             << "Creation-1"
                                             << "" << owner << forbidden;
        // The use- and rank- prefixes are closed to creations, even when nothing else in the
        // record is wrong.
        QTest::newRow("creation on a use name") << "Creation"
                                                << "use-x"
                                                << ""
                                                << "" << forbidden;
        QTest::newRow("creation on a rank name") << "Creation"
                                                 << "rank-x"
                                                 << ""
                                                 << "" << forbidden;
        QTest::newRow("use") << "CreationUse"
                             << "use-Creation-1-_viewer"
                             << "creationID"
                             << "" << ok;
        QTest::newRow("use for another viewer") << "CreationUse"
                                                << "use-Creation-1-_viewer"
                                                << "creationID" << owner << forbidden;
        // No viewer field is sent here, so the ending of the name alone must give the mismatch
        // away.
        QTest::newRow("use in another's name") << "CreationUse"
                                               << "use-Creation-1-_owner"
                                               << "creationID"
                                               << "" << forbidden;
        // The name is right for the caller, but the missing creationID makes this an invalid
        // request, not a forbidden one.
        QTest::newRow("use without a creation") << "CreationUse"
                                                << "use-Creation-1-_viewer"
                                                << ""
                                                << "" << invalid;
        QTest::newRow("template use") << "TemplateUse"
                                      << "tpl-neon-_viewer"
                                      << "templateID" << viewer << ok;
        QTest::newRow("template use in another's name") << "TemplateUse"
                                                        << "tpl-neon-_owner"
                                                        << "templateID"
                                                        << "" << forbidden;
        QTest::newRow("rank") << "TemplateRank"
                              << "rank-neon"
                              << "templateID"
                              << "" << ok;
        // The test body sets templateID to neon, which does not fit the name rank-retro.
        QTest::newRow("rank of another template") << "TemplateRank"
                                                  << "rank-retro"
                                                  << "templateID"
                                                  << "" << forbidden;
    }

    void claimSpeaksForTheCaller()
    {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(QString, speaker);
        QFETCH(int, refusedAs);
        CloudRecord record(type, name);
        // An empty key leaves the field unset; otherwise its value is fixed by the key, so
        // mismatches come from the name column.
        if (!key.isEmpty())
            record.setValue(
                key, key == QLatin1String("creationID") ? QStringLiteral("Creation-1") : QStringLiteral("neon"));
        const QString speakerKey
            = type == QLatin1String("Creation") ? QStringLiteral("author") : QStringLiteral("viewer");
        if (!speaker.isEmpty())
            record.setValue(speakerKey, speaker);
        const std::optional<CloudError> refused = SaveRules::claim(record, viewer);
        QCOMPARE(refused ? int(refused->kind) : -1, refusedAs);
        // An accepted record must name the caller afterwards, even if the row sent no speaker:
        // claim() fills in author or viewer. Ranks are left out of this check.
        if (!refused && type != QLatin1String("TemplateRank"))
            QCOMPARE(record.string(speakerKey), viewer);
    }
};

// Runs the tests without a GUI application. The moc include after it is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstSaveRules)
#include "tst_saverules.moc"
