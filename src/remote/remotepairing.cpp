/*
 * Draws the random secrets for pairing and judges the codes a device offers. open() must run
 * before attempt() can succeed; a match, a sixth wrong code or the clock reaching the expiry ends
 * the window.
 */
#include "remotepairing.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace RemoteSecrets {

QString randomToken(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray tokenHash(const QString& token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex();
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace RemoteSecrets

RemotePairing::RemotePairing(Clock clock)
    : m_clock(std::move(clock))
{ }

void RemotePairing::open()
{
    static constexpr char alphabet[] = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
    m_code = RemoteSecrets::randomToken(32);
    m_shortCode.clear();
    // sizeof counts the terminating zero, so the bound is 31 and the index runs from 0 to 30.
    for (int i = 0; i < shortCodeLength; ++i)
        m_shortCode += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    m_expiresAt = m_clock() + lifetimeSeconds;
    m_failed = 0;
    m_open = true;
}

void RemotePairing::close()
{
    m_open = false;
    m_code.clear();
    m_shortCode.clear();
}

bool RemotePairing::isOpen() const
{
    return m_open && m_clock() < m_expiresAt;
}

RemotePairing::Result RemotePairing::attempt(const QString& candidate)
{
    const double now = m_clock();
    // open() leaves this minute's count alone, so a new pairing window brings no new attempts.
    if (m_windowStart < 0 || now - m_windowStart >= 60) {
        m_windowStart = now;
        m_attemptsInWindow = 0;
    }
    if (++m_attemptsInWindow > maxAttemptsPerMinute)
        return Result::rateLimited;
    // This must come before the comparison: close() empties both codes, and an empty candidate
    // would equal them.
    if (!isOpen())
        return Result::closed;
    const QByteArray given = candidate.trimmed().toUtf8();
    const bool matches = RemoteSecrets::constantTimeEquals(given, m_code.toUtf8())
        || RemoteSecrets::constantTimeEquals(given.toUpper(), m_shortCode.toUtf8());
    if (matches) {
        close();
        return Result::paired;
    }
    // Five wrong codes leave the window open; the sixth closes it and still answers wrongCode.
    if (++m_failed > maxFailedAttempts)
        close();
    return Result::wrongCode;
}
