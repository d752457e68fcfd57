#include "testlaunch.h"

#include <QDir>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The store's own connection: a page limit holds only for the connection that sets it.
QSqlDatabase storeConnection()
{
    const QStringList names = QSqlDatabase::connectionNames();
    for (const QString& name : names) {
        if (name.startsWith(QLatin1String("kv-")) && !name.endsWith(QLatin1String("-probe")))
            return QSqlDatabase::database(name);
    }
    return {};
}

// Caps the file at its current size, so that a write needing a new page answers "database or disk is full".
void capFile(bool capped)
{
    QSqlQuery q(storeConnection());
    QVERIFY(q.exec(QStringLiteral("PRAGMA page_count")) && q.next());
    const int pages = q.value(0).toInt();
    QVERIFY(q.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(capped ? pages : 1 << 30)));
}

const QString notice
    = QStringLiteral("Tavio cannot save your changes: database or disk is full. They are kept while Tavio runs.");

} // namespace

// Saving never fails silently: one notice when saving starts failing, none again before a write has succeeded.
class TestSaveFailure : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneNoticePerFailingStretch()
    {
        QTemporaryDir folder;
        Launch launch(folder.path());
        SignSettings& settings = *launch.settings;
        QVERIFY(!launch.store->saveError());
        QVERIFY(!settings.notices().statusMessage());
        QSignalSpy errors(launch.store.get(), &KeyValueStore::saveErrorChanged);

        capFile(true);
        settings.document().setOverlayImageData(picture('a', 64 * 1024));
        QCOMPARE(launch.store->saveError(), QStringLiteral("database or disk is full"));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(settings.notices().statusMessage(), notice);
        // Kept in memory; the next assignment tries again.
        QCOMPARE(settings.document().overlayImageData(), picture('a', 64 * 1024));

        settings.notices().setStatusMessage(std::nullopt); // the user dismissed it
        settings.document().setLook(lookWithText(QString(5000, u'x')));
        settings.document().setSaved({ SavedCreation::make(settings.document().look(), QStringLiteral("big")) });
        QVERIFY(!settings.notices().statusMessage());
        QCOMPARE(errors.count(), 1);

        capFile(false);
        settings.document().setLook(lookWithText(QStringLiteral("saved again")));
        QVERIFY(!launch.store->saveError());
        QVERIFY(!settings.notices().statusMessage());

        capFile(true);
        settings.document().setBackgroundImageData(picture('b', 64 * 1024));
        QCOMPARE(settings.notices().statusMessage(), notice);
        QCOMPARE(errors.count(), 3);

        capFile(false);
        Launch relaunch(folder.path());
        QCOMPARE(relaunch.document->look().text, QStringLiteral("saved again"));
        QVERIFY(!relaunch.document->overlayImageData());
        QVERIFY(!relaunch.notices->statusMessage());
    }

    void aStoreInMemorySaysSoAtStart()
    {
        QTemporaryDir folder;
        // A folder where the file should be: the store cannot open it and keeps everything in memory.
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("defaults.sqlite")));
        Launch launch(folder.path());
        QVERIFY(launch.store->isInMemory());
        const auto message = launch.notices->statusMessage();
        QVERIFY(message);
        QVERIFY2(
            message->startsWith(QStringLiteral("Tavio cannot save your changes: cannot open ")), qPrintable(*message));
        QVERIFY(message->endsWith(QStringLiteral(". They are kept while Tavio runs.")));

        launch.notices->setStatusMessage(std::nullopt);
        launch.document->setLook(lookWithText(QStringLiteral("only in memory")));
        QCOMPARE(launch.store->bytes(QLatin1String(SignDocument::lookKey)).has_value(), true);
        QVERIFY(launch.store->saveError());
        QVERIFY(!launch.notices->statusMessage());
    }
};

QTEST_GUILESS_MAIN(TestSaveFailure)
#include "tst_savefailure.moc"
