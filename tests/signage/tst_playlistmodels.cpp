/*
 * Drives the two list models over a real PlaylistLibrary and store, checking after an edit both
 * what the model shows and what the library holds. Edits go in through the model and come back out
 * through its roles, while some changes are made in the library or the title table behind the
 * model's back to see whether it follows. Titles stands in for the saved signs and is reached by
 * the entries model through a callback. A QAbstractItemModelTester watches each model throughout,
 * so a wrong row signal fails the test even where the final list is right.
 */
#include "keyvaluestore.h"
#include "playlistentriesmodel.h"
#include "playlistlibrary.h"
#include "playlistsmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kept = QStringLiteral("aaaaaaaa-0000-0000-0000-000000000001");
const QString deleted = QStringLiteral("aaaaaaaa-0000-0000-0000-000000000002");

// Saved signs by id; deleting one is taking it out of this table.
struct Titles
{
    QHash<QString, QString> saved { { kept, QStringLiteral("Open") }, { deleted, QStringLiteral("Sale") } };

    // The callback captures this, so the Titles object must outlive the model that holds it. It
    // reads the table on each call, so a later removal shows up at the next lookup. No value means
    // the reference names nothing.
    PlaylistEntriesModel::TitleOf function()
    {
        return [this](const PlaylistEntry& e) -> std::optional<QString> {
            if (e.source == PlaylistEntry::Source::templated)
                return e.reference == QLatin1String("party") ? std::optional(QStringLiteral("Party")) : std::nullopt;
            const auto it = saved.constFind(e.reference);
            return it == saved.cend() ? std::nullopt : std::optional(*it);
        };
    }
};

// Reads one role down the rows through data(), as a view would. Values are compared as text, so
// booleans appear as "true" and "false" and numbers as digits.
QStringList column(const QAbstractItemModel& model, int role)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values.append(model.data(model.index(row, 0), role).toString());
    return values;
}

} // namespace

class TestPlaylistModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void playlists()
    {
        QTemporaryDir dir;
        KeyValueStore store(dir.filePath(QStringLiteral("defaults.sqlite")));
        PlaylistLibrary library(store);
        PlaylistsModel model(library);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // create() answers with the row of the new playlist, which is at the end.
        QCOMPARE(model.create(QStringLiteral("Window")), 0);
        QCOMPARE(model.create(QStringLiteral("Night")), 1);
        // A blank name gets a name of its own.
        QCOMPARE(model.create(QStringLiteral("   ")), 2);
        QVERIFY(model.rename(1, QStringLiteral("Late")));
        // A blank name is refused here, unlike in create(), and the old name stays.
        QVERIFY(!model.rename(2, QStringLiteral(" ")));
        QVERIFY(!model.rename(7, QStringLiteral("Nowhere")));
        QVERIFY(model.rename(2, QStringLiteral("Desk")));
        QCOMPARE(column(model, PlaylistsModel::NameRole), (QStringList { "Window", "Late", "Desk" }));
        Schedule schedule;
        // The rule and the fallback both name the playlist in row 1, so removing that row has to
        // clear two references.
        schedule.rules.append({ 0x7F, 0, 600, library.playlists().at(1).id });
        schedule.fallback = library.playlists().at(1).id;
        library.setSchedule(schedule);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QVERIFY(model.remove(1));
        QCOMPARE(removed.size(), 1);
        // The schedule lets go of it too, though the model's own list changed while the library still worked.
        QVERIFY(library.schedule().rules.isEmpty());
        QCOMPARE(library.schedule().fallback, std::nullopt);
        QCOMPARE(column(model, PlaylistsModel::NameRole), (QStringList { "Window", "Desk" }));
        QVERIFY(!model.remove(-1));
        // Stored at once: a new library on the same store reads the same list.
        PlaylistLibrary again(store);
        QCOMPARE(again.playlists().size(), 2);
        QCOMPARE(again.playlists().at(1).name, QStringLiteral("Desk"));
    }

    // The editor of one playlist: adding, reordering, timing, and a deleted saved sign kept and shown as missing.
    void entries()
    {
        QTemporaryDir dir;
        KeyValueStore store(dir.filePath(QStringLiteral("defaults.sqlite")));
        PlaylistLibrary library(store);
        Titles titles;
        // The titles are declared before the model and so are destroyed after it, as the callback
        // needs.
        PlaylistEntriesModel model(library, titles.function());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QUuid id = library.create(QStringLiteral("Window"));
        model.setPlaylistIdText(id.toString());
        QVERIFY(model.addSaved(kept));
        QVERIFY(model.addTemplate(QStringLiteral("party")));
        QVERIFY(model.addSaved(deleted));
        // The callback knows no template but "party", so this one has no title and is refused.
        QVERIFY(!model.addTemplate(QStringLiteral("no such template")));
        QVERIFY(!model.addSaved(QStringLiteral("not an id")));
        // The two refused additions left no row behind.
        QCOMPARE(model.count(), 3);

        // The second argument is the row the entry ends up in, counted after the move. From Open,
        // Party, Sale, move(2, 0) gives Sale, Open, Party, and move(0, 2) puts Sale back at the
        // end.
        QVERIFY(model.move(2, 0));
        QCOMPARE(column(model, PlaylistEntriesModel::TitleRole), (QStringList { "Sale", "Open", "Party" }));
        QVERIFY(model.move(0, 2));
        QCOMPARE(column(model, PlaylistEntriesModel::TitleRole), (QStringList { "Open", "Party", "Sale" }));
        // With three entries the last valid target is row 2; one past the end is not taken as
        // "append".
        QVERIFY(!model.move(0, 3));

        QVERIFY(model.setPasses(1, 3));
        QVERIFY(model.setFade(1, true));
        QVERIFY(!model.setSeconds(0, 0.2));
        QVERIFY(!model.setPasses(0, 0));
        QVERIFY(model.setSeconds(2, 45));
        // The refused calls left row 0 at 0 passes and 10 seconds. Setting passes on row 1 did not
        // touch its seconds, which still read 10.
        QCOMPARE(column(model, PlaylistEntriesModel::PassesRole), (QStringList { "0", "3", "0" }));
        QCOMPARE(column(model, PlaylistEntriesModel::SecondsRole), (QStringList { "10", "10", "45" }));
        QCOMPARE(column(model, PlaylistEntriesModel::FadeRole), (QStringList { "false", "true", "false" }));
        // Seconds again drop the passes.
        QVERIFY(model.setSeconds(1, 20));
        QCOMPARE(model.data(model.index(1), PlaylistEntriesModel::PassesRole).toInt(), 0);

        titles.saved.remove(deleted);
        // Taking a title out of the table sends no signal, so the model has to be told to look the
        // titles up again.
        model.refresh();
        QCOMPARE(column(model, PlaylistEntriesModel::TitleRole), (QStringList { "Open", "Party", "Missing sign" }));
        QCOMPARE(column(model, PlaylistEntriesModel::MissingRole), (QStringList { "false", "false", "true" }));
        // A missing sign is a matter of display: the entry stays in the library until it is
        // removed by hand.
        QCOMPARE(library.find(id)->entries.size(), 3);

        QVERIFY(model.remove(2));
        QCOMPARE(model.count(), 2);
        QCOMPARE(library.find(id)->entries.size(), 2);

        // The playlist deleted under the editor leaves it empty.
        QVERIFY(library.remove(id));
        // No call was made on the model, so it must have followed the library's own change. With
        // no playlist left to edit, additions are then refused.
        QCOMPARE(model.count(), 0);
        QVERIFY(!model.addTemplate(QStringLiteral("party")));
    }
};

QTEST_GUILESS_MAIN(TestPlaylistModels)
#include "tst_playlistmodels.moc"
