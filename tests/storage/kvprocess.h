#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QString>

#include <optional>

// Values the kill test writes: they carry their own key, generation and checksum, so a torn or mixed value is
// recognised. Sizes vary from a few bytes to a few hundred KiB, so some values span many pages.
namespace KvProcess {

inline constexpr int keyCount = 6;

inline QString keyName(int key)
{
    return QStringLiteral("tavio.test.%1").arg(key);
}

inline qsizetype valueSize(int key, qint64 generation)
{
    QRandomGenerator rng(quint32(key * 7919 + generation));
    const quint32 pick = rng.bounded(10);
    return pick < 6 ? qsizetype(rng.bounded(64, 4096)) : qsizetype(rng.bounded(4096, 400 * 1024));
}

inline QByteArray makeValue(int key, qint64 generation)
{
    const QByteArray head = QByteArray("K") + QByteArray::number(key) + ":G" + QByteArray::number(generation) + ":";
    QByteArray body(valueSize(key, generation), Qt::Uninitialized);
    QRandomGenerator rng(quint32(generation * 31 + key));
    for (char& c : body)
        c = char(rng.bounded(256));
    const QByteArray payload = head + body;
    return payload + QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
}

//! The generation a stored value carries, or nothing when it is not a complete value written for `key`.
inline std::optional<qint64> checkValue(int key, const QByteArray& value)
{
    if (value.size() < 32)
        return std::nullopt;
    const QByteArray payload = value.first(value.size() - 32);
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha256) != value.last(32))
        return std::nullopt;
    const qsizetype colon = payload.indexOf(':', payload.indexOf(":G") + 2);
    const QByteArray head = QByteArray("K") + QByteArray::number(key) + ":G";
    if (!payload.startsWith(head) || colon < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 generation = payload.mid(head.size(), colon - head.size()).toLongLong(&ok);
    if (!ok || value != makeValue(key, generation))
        return std::nullopt;
    return generation;
}

} // namespace KvProcess
