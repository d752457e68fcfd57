/*
 * Exercises KeyValueStore inside one process, on a fresh temporary folder per test. The tests
 * write through one store and read through the same one, a reopened one or a second one open on
 * the same file. They also fix what callers may rely on when a key is absent, holds the other kind
 * of value, or the file cannot be used.
 */
#include "keyvaluestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestKeyValueStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valuesSurviveReopen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.sqlite"));
        {
            // The scope closes this store, so the values read below can only come from the file.
            KeyValueStore store(path);
            QVERIFY(store.movedAsidePath().isEmpty());
            // An absent key gives no bytes at all, while a boolean falls back to false.
            QVERIFY(!store.bytes(QStringLiteral("tavio.look")));
            QCOMPARE(store.boolean(QStringLiteral("tavio.lockHint")), false);
            QVERIFY(store.setBytes(QStringLiteral("tavio.look"), QByteArray("{\"a\":1}")));
            // An empty value counts as stored: reading it back gives an empty array and not an
            // absent one.
            QVERIFY(store.setBytes(QStringLiteral("empty"), QByteArray()));
            // The length is given because the leading zero byte would otherwise end the string.
            QVERIFY(store.setBytes(QStringLiteral("binary"), QByteArray("\0\1\2\xff", 4)));
            QVERIFY(store.setBoolean(QStringLiteral("tavio.lockHint"), true));
            QVERIFY(store.setBytes(QStringLiteral("tavio.look"), QByteArray("{\"a\":2}")));
        }
        KeyValueStore store(path);
        QCOMPARE(*store.bytes(QStringLiteral("tavio.look")), QByteArray("{\"a\":2}"));
        QCOMPARE(*store.bytes(QStringLiteral("empty")), QByteArray());
        QCOMPARE(*store.bytes(QStringLiteral("binary")), QByteArray("\0\1\2\xff", 4));
        QCOMPARE(store.boolean(QStringLiteral("tavio.lockHint")), true);
    }

    void kindsDoNotMix()
    {
        QTemporaryDir dir;
        KeyValueStore store(dir.filePath(QStringLiteral("kv.sqlite")));
        store.setBoolean(QStringLiteral("flag"), true);
        store.setBytes(QStringLiteral("data"), QByteArray("1"));
        // A value read as the other kind behaves as if it were absent, so the bytes "1" are not
        // taken for true.
        QVERIFY(!store.bytes(QStringLiteral("flag")));
        QCOMPARE(store.boolean(QStringLiteral("data")), false);
        store.setBoolean(QStringLiteral("flag"), false);
        QCOMPARE(store.boolean(QStringLiteral("flag")), false);
        // boolean() gives false both for a stored false and for no value; contains() tells them
        // apart.
        QVERIFY(store.contains(QStringLiteral("flag")));
    }

    void removeForgetsKey()
    {
        QTemporaryDir dir;
        KeyValueStore store(dir.filePath(QStringLiteral("kv.sqlite")));
        store.setBytes(QStringLiteral("tavio.overlayImage"), QByteArray(1024, 'x'));
        QVERIFY(store.remove(QStringLiteral("tavio.overlayImage")));
        QVERIFY(!store.contains(QStringLiteral("tavio.overlayImage")));
        // Removing a key that does not exist counts as success.
        QVERIFY(store.remove(QStringLiteral("never-there")));
    }

    void unopenableFileIsLeftAlone()
    {
        // Not damage, just unusable: nothing may be moved, and the run goes on in memory.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.sqlite"));
        // A folder stands where the file should be, so it cannot be opened as a database; the
        // subfolder shows whether it was left in place.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/keep")));
        KeyValueStore store(path);
        QVERIFY(store.movedAsidePath().isEmpty());
        QVERIFY(QFileInfo(path + QStringLiteral("/keep")).isDir());
        QVERIFY(store.setBytes(QStringLiteral("k"), QByteArray("v")));
        QCOMPARE(store.bytes(QStringLiteral("k")), std::optional<QByteArray>(QByteArray("v")));
    }

    void twoStoresOnOneFileSeeEachOther()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kv.sqlite"));
        KeyValueStore a(path);
        KeyValueStore b(path);
        a.setBytes(QStringLiteral("k"), QByteArray("from a"));
        // The second store was open before the write, so it must read from the file and not from a
        // copy taken on opening.
        QCOMPARE(*b.bytes(QStringLiteral("k")), QByteArray("from a"));
    }
};

QTEST_GUILESS_MAIN(TestKeyValueStore)
#include "tst_keyvaluestore.moc"
