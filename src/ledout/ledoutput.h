#pragma once

#include "ledlayout.h"
#include "ledrenderer.h"

#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

//! Where the frames go and in which protocol.
struct LedDestination {
    enum class Protocol { e131, artNet, ddp };

    Protocol protocol = Protocol::ddp;
    QString host; //!< empty for E1.31: the universes' multicast groups
    quint16 port = 0;
    int universe = 1; //!< the first universe (E1.31 1..63999, Art-Net port address 0..32767); unused by DDP

    //! `e131://host[:5568]?universe=1`, `e131://?universe=1` (multicast), `artnet://host?universe=0`,
    //! `ddp://host[:4048]`; an error names what is wrong.
    [[nodiscard]] static std::variant<LedDestination, QString> fromUrl(const QString& url);
};

//! The packets one frame of LED channels becomes.
[[nodiscard]] QList<QByteArray> framePackets(const LedDestination& destination, const QByteArray& channels, quint8 sequence,
    const QUuid& source);

//! The picture a matrix shows at time t: the sign composed at the matrix's shape, 4x supersampled and averaged
//! down, so backgrounds, frames and both render modes reach the LEDs as they look on screen.
[[nodiscard]] QImage matrixPicture(const LEDRenderer& renderer, const LedLayout& layout, double t);

//! Plays a sign to a network LED controller: one packet set per frame at the given rate, until stopped; stopping
//! sends one all-black frame. Sending never waits for the controller (UDP), so a controller that stops answering
//! cannot hold up the caller's thread.
class LedOutput : public QObject
{
    Q_OBJECT

public:
    LedOutput(LedLayout layout, LedDestination destination, QObject* parent = nullptr);

    //! Starts sending `picture(t)` every 1/fps seconds once the host has resolved; a failure arrives as `failed`.
    void start(std::function<QImage(double)> picture, double fps);
    void stop();
    [[nodiscard]] bool isRunning() const { return m_timer.isActive(); }

    [[nodiscard]] qint64 packetsSent() const { return m_packets; }
    [[nodiscard]] qint64 bytesSent() const { return m_bytes; }
    [[nodiscard]] qint64 framesSent() const { return m_frames; }

Q_SIGNALS:
    void failed(const QString& message);

private:
    void resolved(const QHostAddress& address);
    void sendFrame(const QByteArray& channels);
    void tick();

    LedLayout m_layout;
    LedChannelMap m_map;
    LedDestination m_destination;
    QUdpSocket m_socket;
    QTimer m_timer;
    QUuid m_source = QUuid::createUuid();
    QHostAddress m_address;
    std::function<QImage(double)> m_picture;
    quint8 m_sequence = 0;
    qint64 m_packets = 0;
    qint64 m_bytes = 0;
    qint64 m_frames = 0;
};
