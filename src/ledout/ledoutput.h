#pragma once

#include "hostlookup.h"
#include "ledlayout.h"
#include "ledrenderer.h"
#include "panelpicture.h"
#include "result.h"
#include "udpsocket.h"

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

//! Where the frames go and in which protocol.
struct LedDestination
{
    enum class Protocol { e131, artNet, ddp };

    Protocol protocol = Protocol::ddp;
    QString host; //!< empty for E1.31: the universes' multicast groups
    quint16 port = 0;
    int universe = 1; //!< the first universe (E1.31 1..63999, Art-Net port address 0..32767); unused by DDP

    //! `e131://host[:5568]?universe=1`, `e131://?universe=1` (multicast), `artnet://host?universe=0`,
    //! `ddp://host[:4048]`; an error names what is wrong (the port, the key, the universe).
    [[nodiscard]] static Result<LedDestination, QString> fromUrl(const QString& url);

    //! The universes a matrix takes from `universe` on, checked against the protocol's range; nothing when they fit.
    [[nodiscard]] std::optional<QString> problemWith(const LedLayout& layout) const;

    //! The highest frame rate sent to this matrix: what receivers of the protocol refresh at (E1.31 and Art-Net
    //! carry DMX512, which refreshes a full universe 44 times a second; DDP controllers take up to 120), and at
    //! most 4,000 packets a second.
    [[nodiscard]] double maxFramesPerSecond(const LedLayout& layout) const;
};

//! The packets one frame of LED channels becomes.
[[nodiscard]] QList<QByteArray> framePackets(
    const LedDestination& destination, const QByteArray& channels, quint8 sequence, const QUuid& source);

//! Plays a sign to a network LED controller: one packet set per frame at the given rate, until stopped; stopping
//! sends one all-black frame (E1.31: then three packets marked Stream_Terminated). Sending never waits for the
//! controller (UDP), so a controller that stops answering cannot hold up the caller's thread. Sends that keep
//! failing for `unreachableSeconds` are reported once: as `failed` when no frame ever went out, else as
//! `unreachable`.
class LedOutput : public QObject
{
    Q_OBJECT

public:
    LedOutput(LedLayout layout, LedDestination destination, QObject* parent = nullptr);

    static constexpr double unreachableSeconds = 3;

    //! Starts sending `picture(t)` every 1/fps seconds (at most `maxFramesPerSecond`) once the host has resolved;
    //! `sending` says so, a failure arrives as `failed`.
    void start(std::function<QImage(double)> picture, double fps);
    void stop();
    [[nodiscard]] bool isRunning() const { return m_timer.isActive(); }

    [[nodiscard]] qint64 packetsSent() const { return m_packets; }
    [[nodiscard]] qint64 bytesSent() const { return m_bytes; }
    [[nodiscard]] qint64 framesSent() const { return m_frames; }
    [[nodiscard]] double framesPerSecond() const { return m_fps; }

    //! The clock failing sends are timed by (seconds; default: the wall clock).
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }
    //! Sends one frame now, as the timer does.
    void tick();

Q_SIGNALS:
    //! The host has resolved and frames are going out to `address`.
    void sending(const QString& address);
    void failed(const QString& message);
    //! Sends have failed for a while after frames went out; said once.
    void unreachable(const QString& message);

private:
    void resolved(const UdpAddress& address);
    bool sendFrame(const QByteArray& channels, quint8 options = 0);
    void noteFailure(const QString& why);

    LedLayout m_layout;
    LedChannelMap m_map;
    LedDestination m_destination;
    UdpSocket m_socket;
    HostLookup m_lookup;
    QTimer m_timer;
    QUuid m_source = QUuid::createUuid();
    UdpAddress m_address;
    std::function<QImage(double)> m_picture;
    std::function<double()> m_clock;
    double m_fps = 0;
    std::optional<double> m_failingSince;
    bool m_reported = false;
    quint8 m_sequence = 0;
    qint64 m_packets = 0;
    qint64 m_bytes = 0;
    qint64 m_frames = 0;
};
