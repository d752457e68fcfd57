#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class KeyValueStore;

//! Keeps the bytes of a stored value that did not fully decode: just before its key is first written again,
//! they go under the key + ".unreadable" (replacing an older backup), so no overwrite loses what could not be read.
class UnreadableBackup
{
public:
    explicit UnreadableBackup(QString key)
        : m_key(std::move(key))
    { }

    [[nodiscard]] static QString backupKey(const QString& key) { return key + QStringLiteral(".unreadable"); }

    //! The value read under the key did not fully decode; these are its bytes.
    void remember(QByteArray bytes) { m_bytes = std::move(bytes); }
    //! Call before writing the key. Keeps the remembered bytes once; false when they could not be kept, and then
    //! the key must not be written.
    [[nodiscard]] bool keepBeforeOverwrite(KeyValueStore& store);

private:
    QString m_key;
    std::optional<QByteArray> m_bytes;
};
