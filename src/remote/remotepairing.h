#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

//! One pairing window: a long one-time code for the QR link and a short one to type, both ending at the first
//! pairing, after five minutes, or after too many wrong attempts. Time comes from the injected clock (seconds).
class RemotePairing
{
public:
    using Clock = std::function<double()>;

    static constexpr double lifetimeSeconds = 5 * 60;
    //! Wrong codes a window survives; the next one ends it (the short code has about 40 bits).
    static constexpr int maxFailedAttempts = 5;
    //! Attempts of any kind within a minute; more are refused without being judged.
    static constexpr int maxAttemptsPerMinute = 10;
    static constexpr int shortCodeLength = 8;

    explicit RemotePairing(Clock clock);

    //! A new window with fresh codes, ending any open one.
    void open();
    void close();
    [[nodiscard]] bool isOpen() const;

    //! 32 bytes from the system's generator, base64url: the code in the QR link.
    [[nodiscard]] QString code() const { return isOpen() ? m_code : QString(); }
    //! Eight characters without look-alikes (no 0/O, 1/I/L).
    [[nodiscard]] QString shortCode() const { return isOpen() ? m_shortCode : QString(); }
    //! When the window ends (clock seconds); meaningful while open.
    [[nodiscard]] double expiresAt() const { return m_expiresAt; }

    enum class Result { paired, wrongCode, closed, rateLimited };
    //! Judges one attempt; a right code ends the window, so it pairs once only.
    Result attempt(const QString& candidate);

private:
    Clock m_clock;
    QString m_code;
    QString m_shortCode;
    double m_expiresAt = 0;
    bool m_open = false;
    int m_failed = 0;
    double m_windowStart = -1;
    int m_attemptsInWindow = 0;
};

//! Random secrets and their stored form, from the system's generator.
namespace RemoteSecrets {
//! `bytes` random bytes, base64url without padding.
[[nodiscard]] QString randomToken(int bytes);
//! SHA-256 of the token, hex: all the app keeps of a device token.
[[nodiscard]] QByteArray tokenHash(const QString& token);
//! Equal without leaking where two values first differ.
[[nodiscard]] bool constantTimeEquals(const QByteArray& a, const QByteArray& b);
} // namespace RemoteSecrets
