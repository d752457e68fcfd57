#pragma once

#include <QByteArray>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <memory>
#include <optional>

//! Durable key-value defaults: bytes or a boolean under a string key, one SQLite file.
//! Every assignment is one committed write before the call returns. A write that cannot be committed is
//! reported through `saveError` (the value in memory is the caller's to keep); the next write tries again.
class KeyValueStore : public QObject
{
    Q_OBJECT

public:
    //! Opens (or creates) the store at `filePath`. A damaged file, or another program's database, is moved
    //! aside with its journals under a ".corrupt-<timestamp>" suffix and a fresh store is used; a file that
    //! cannot be opened for a passing reason (locked, no access) is left alone and the store lives in memory.
    //! This never fails.
    explicit KeyValueStore(const QString& filePath, QObject* parent = nullptr);
    ~KeyValueStore() override;
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    //! The store's file name in a data folder.
    static constexpr const char* fileName = "defaults.sqlite";

    //! The bytes under `key`; nothing when the key is missing or holds a boolean.
    [[nodiscard]] std::optional<QByteArray> bytes(const QString& key) const;
    //! The boolean under `key`; false when the key is missing or holds bytes.
    [[nodiscard]] bool boolean(const QString& key) const;
    [[nodiscard]] bool contains(const QString& key) const;

    //! Each returns false when the write could not be committed; the previous value then stays.
    bool setBytes(const QString& key, const QByteArray& value);
    bool setBoolean(const QString& key, bool value);
    bool remove(const QString& key);

    [[nodiscard]] QString filePath() const { return m_filePath; }
    //! Where a damaged file found at open was moved; empty when none was.
    [[nodiscard]] QString movedAsidePath() const { return m_movedAside; }

    //! Whether the file could not be opened and everything written lives only as long as this store.
    [[nodiscard]] bool isInMemory() const { return m_inMemory; }
    //! Why changes are not being saved: the last write failed, or the store lives in memory. Absent while
    //! saving works; a committed write clears it.
    [[nodiscard]] const std::optional<QString>& saveError() const { return m_saveError; }

Q_SIGNALS:
    //! `saveError` appeared, went away or changed its reason.
    void saveErrorChanged();

private:
    enum class Kind { bytes = 0, boolean = 1 };
    struct Row
    {
        Kind kind;
        QByteArray value;
    };

    enum class Health { usable, damaged, unavailable };
    [[nodiscard]] Health probe(const QString& path);
    enum class MoveResult { failed, partial, complete };
    MoveResult moveAside();
    bool openDatabase(const QString& path);
    void closeDatabase();
    bool write(const QString& key, Kind kind, const QByteArray& value);
    bool finishWrite(QSqlQuery& query, const QString& key, bool ok);
    void setSaveError(const std::optional<QString>& error);
    [[nodiscard]] std::optional<Row> read(const QString& key) const;

    QString m_filePath;
    QString m_connection;
    QString m_movedAside;
    QString m_openError;
    bool m_inMemory = false;
    std::optional<QString> m_saveError;
    QSqlDatabase m_db;
    mutable std::unique_ptr<QSqlQuery> m_select;
    std::unique_ptr<QSqlQuery> m_upsert;
    std::unique_ptr<QSqlQuery> m_delete;
};
