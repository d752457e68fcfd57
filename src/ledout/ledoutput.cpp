#include "ledoutput.h"

#include "ledpackets.h"
#include "motion.h"

#include <QHostInfo>
#include <QUrlQuery>

#include <cmath>

std::variant<LedDestination, QString> LedDestination::fromUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return QStringLiteral("%1 is not a URL").arg(text);
    LedDestination d;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("e131") || scheme == QLatin1String("sacn"))
        d.protocol = Protocol::e131;
    else if (scheme == QLatin1String("artnet"))
        d.protocol = Protocol::artNet;
    else if (scheme == QLatin1String("ddp"))
        d.protocol = Protocol::ddp;
    else
        return QStringLiteral("%1: unknown protocol; use e131://, artnet:// or ddp://").arg(text);
    d.host = url.host();
    const quint16 standardPort = d.protocol == Protocol::e131 ? LedPackets::e131Port
        : d.protocol == Protocol::artNet                      ? LedPackets::artNetPort
                                                              : LedPackets::ddpPort;
    d.port = quint16(url.port(standardPort));
    if (d.host.isEmpty() && d.protocol != Protocol::e131)
        return QStringLiteral("%1: the controller's host is missing").arg(text);
    const QUrlQuery query(url);
    d.universe = d.protocol == Protocol::artNet ? 0 : 1;
    if (query.hasQueryItem(QStringLiteral("universe"))) {
        bool ok = false;
        d.universe = query.queryItemValue(QStringLiteral("universe")).toInt(&ok);
        const int lowest = d.protocol == Protocol::e131 ? 1 : 0;
        const int highest = d.protocol == Protocol::e131 ? 63999 : 32767;
        if (!ok || d.universe < lowest || d.universe > highest)
            return QStringLiteral("%1: the universe is a number from %2 to %3").arg(text).arg(lowest).arg(highest);
    }
    return d;
}

QList<QByteArray> framePackets(const LedDestination& destination, const QByteArray& channels, quint8 sequence, const QUuid& source)
{
    QList<QByteArray> packets;
    if (destination.protocol == LedDestination::Protocol::ddp) {
        for (int offset = 0; offset < channels.size(); offset += LedPackets::ddpChunk) {
            const QByteArray chunk = channels.mid(offset, LedPackets::ddpChunk);
            packets.append(LedPackets::ddpData(sequence % 15 + 1, quint32(offset), chunk, offset + chunk.size() >= channels.size()));
        }
        return packets;
    }
    const int perUniverse = LedPackets::ledsPerUniverse * 3;
    for (int offset = 0, universe = destination.universe; offset < channels.size(); offset += perUniverse, ++universe) {
        const QByteArray chunk = channels.mid(offset, perUniverse);
        if (destination.protocol == LedDestination::Protocol::e131)
            packets.append(LedPackets::e131Data(source, QByteArrayLiteral("Tavio"), 100, quint16(universe), sequence, chunk));
        else
            packets.append(LedPackets::artDmx(quint16(universe), sequence == 0 ? 1 : sequence, chunk));
    }
    return packets;
}

QImage matrixPicture(const LEDRenderer& renderer, const LedLayout& layout, double t)
{
    constexpr int supersampling = 4;
    const QSize picture = layout.pictureSize();
    // Composed as a sign 160 points high (the editor's preview) of the matrix's shape, then averaged to one pixel
    // per LED.
    const double unit = 160.0 / picture.height();
    const QSize points(std::max(1, int(std::lround(picture.width() * unit))), 160);
    const QImage large = renderFrame(renderer, points, supersampling / unit, t, 0);
    return areaAverage(large, picture);
}

LedOutput::LedOutput(LedLayout layout, LedDestination destination, QObject* parent)
    : QObject(parent)
    , m_layout(std::move(layout))
    , m_map(m_layout)
    , m_destination(std::move(destination))
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &LedOutput::tick);
}

void LedOutput::start(std::function<QImage(double)> picture, double fps)
{
    m_picture = std::move(picture);
    m_timer.setInterval(std::max(1, int(std::lround(1000 / fps))));
    if (m_destination.host.isEmpty()) {
        resolved(QHostAddress(LedPackets::e131MulticastGroup(quint16(m_destination.universe))));
        return;
    }
    if (QHostAddress literal; literal.setAddress(m_destination.host)) {
        resolved(literal);
        return;
    }
    QHostInfo::lookupHost(m_destination.host, this, [this](const QHostInfo& info) {
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            Q_EMIT failed(QStringLiteral("%1 does not resolve: %2").arg(m_destination.host, info.errorString()));
            return;
        }
        resolved(info.addresses().constFirst());
    });
}

void LedOutput::resolved(const QHostAddress& address)
{
    m_address = address;
    if (m_picture)
        m_timer.start();
}

void LedOutput::stop()
{
    const bool wasRunning = m_timer.isActive();
    m_timer.stop();
    if (wasRunning)
        sendFrame(QByteArray(m_layout.size.width() * m_layout.size.height() * 3, '\0'));
}

void LedOutput::tick()
{
    sendFrame(m_map.channels(m_picture(Motion::referenceSecondsNow())));
}

void LedOutput::sendFrame(const QByteArray& channels)
{
    m_sequence = quint8(m_sequence + 1);
    const QList<QByteArray> packets = framePackets(m_destination, channels, m_sequence, m_source);
    int universe = m_destination.universe;
    for (const QByteArray& packet : packets) {
        // Multicast E1.31 sends each universe to its own group.
        const QHostAddress to = m_destination.host.isEmpty() ? QHostAddress(LedPackets::e131MulticastGroup(quint16(universe++))) : m_address;
        if (m_socket.writeDatagram(packet, to, m_destination.port) == packet.size()) {
            ++m_packets;
            m_bytes += packet.size();
        }
    }
    ++m_frames;
}
