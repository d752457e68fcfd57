/*
 * Parses a controller URL, cuts LED channels into protocol packets and sends them at a steady
 * rate. LedOutput::start checks the universes, settles the address (at once for a numeric one,
 * otherwise through HostLookup) and hands it to resolved(), which opens the socket and starts the
 * timer. Each tick draws a picture, maps it to channels and passes them to sendFrame. The running
 * timer is the state the rest relies on: stop() sends its black frame, and sendFrame reports
 * failures, only if it is active.
 */
#include "ledoutput.h"

#include "ledpackets.h"
#include "motion.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>

namespace {

struct UniverseRange
{
    int lowest;
    int highest;
};

UniverseRange universeRange(LedDestination::Protocol protocol)
{
    return protocol == LedDestination::Protocol::e131 ? UniverseRange { 1, 63999 } : UniverseRange { 0, 32767 };
}

QString protocolName(LedDestination::Protocol protocol)
{
    switch (protocol) {
    case LedDestination::Protocol::e131:
        return QStringLiteral("E1.31");
    case LedDestination::Protocol::artNet:
        return QStringLiteral("Art-Net");
    case LedDestination::Protocol::ddp:
        break;
    }
    return QStringLiteral("DDP");
}

} // namespace

Result<LedDestination, QString> LedDestination::fromUrl(const QString& text)
{
    // The port is read before QUrl sees it, since QUrl calls any port it does not take "not a URL".
    static const QRegularExpression authority(
        QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://(\\[[^\\]]*\\]|[^/:?#\\[]*)(:([^/?#]*))?"));
    // Group 1 is the host, with a bracketed IPv6 address taken whole so that its colons are not
    // read as a port; group 2 is the colon with the port, group 3 the port alone. A lone colon
    // still matches group 2 and is refused below as an empty number.
    const QRegularExpressionMatch parts = authority.match(text);
    QString withoutPort = text;
    std::optional<int> port;
    if (parts.hasMatch() && parts.capturedLength(2) > 0) {
        const QString digits = parts.captured(3);
        bool ok = false;
        const qint64 number = digits.toLongLong(&ok);
        // Signs are refused here because toLongLong would take them. Reading 64 bits lets a port
        // such as 3000000000 be reported as out of range, not as no number.
        if (!ok || digits.startsWith(u'+') || digits.startsWith(u'-'))
            return QStringLiteral("%1: port '%2' is not a number").arg(text, digits);
        if (number < 1 || number > 65535)
            return QStringLiteral("%1: port %2 is out of range (1 to 65535)").arg(text, digits);
        port = int(number);
        withoutPort.remove(parts.capturedStart(2), parts.capturedLength(2));
    }
    const QUrl url(withoutPort, QUrl::StrictMode);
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
    d.port = quint16(port.value_or(standardPort));
    // For E1.31 an empty host is valid and means multicast, which sendFrame later recognises by
    // the same empty host.
    if (d.host.isEmpty() && d.protocol != Protocol::e131)
        return QStringLiteral("%1: the controller's host is missing").arg(text);
    const QUrlQuery query(url);
    // Unknown keys are errors, not ignored, so a misspelt "universe" cannot quietly send to the
    // default one. DDP has no universes and takes no key at all.
    for (const auto& [key, value] : query.queryItems()) {
        if (key != QLatin1String("universe") || d.protocol == Protocol::ddp)
            return QStringLiteral("%1: unknown key '%2'").arg(text, key);
    }
    const UniverseRange range = universeRange(d.protocol);
    d.universe = d.protocol == Protocol::artNet ? 0 : 1;
    if (query.hasQueryItem(QStringLiteral("universe"))) {
        bool ok = false;
        // When the key is given twice, the first value counts.
        d.universe = query.queryItemValue(QStringLiteral("universe")).toInt(&ok);
        if (!ok || d.universe < range.lowest || d.universe > range.highest)
            return QStringLiteral("%1: the universe is a number from %2 to %3")
                .arg(text)
                .arg(range.lowest)
                .arg(range.highest);
    }
    return d;
}

std::optional<QString> LedDestination::problemWith(const LedLayout& layout) const
{
    if (protocol == Protocol::ddp)
        return std::nullopt;
    const qint64 leds = qint64(layout.size.width()) * layout.size.height();
    const qint64 count = (leds + LedPackets::ledsPerUniverse - 1) / LedPackets::ledsPerUniverse;
    const qint64 last = universe + count - 1;
    const UniverseRange range = universeRange(protocol);
    if (last <= range.highest)
        return std::nullopt;
    return QStringLiteral("a %1x%2 matrix takes %3 universes, %4 to %5; %6 universes end at %7")
        .arg(layout.size.width())
        .arg(layout.size.height())
        .arg(count)
        .arg(universe)
        .arg(last)
        .arg(protocolName(protocol))
        .arg(range.highest);
}

// The lower of the receivers' rate and the packet budget. An E1.31 frame of 10 packets could go
// out 400 times a second and is held to 44; one of 100 packets is held to 4000 / 100 = 40.
double LedDestination::maxFramesPerSecond(const LedLayout& layout) const
{
    constexpr double packetsPerSecond = 4000;
    const qint64 channels = qint64(layout.size.width()) * layout.size.height() * 3;
    const qint64 perPacket = protocol == Protocol::ddp ? LedPackets::ddpChunk : LedPackets::ledsPerUniverse * 3;
    const double packets = double(std::max<qint64>(1, (channels + perPacket - 1) / perPacket));
    const double receivers = protocol == Protocol::ddp ? 120 : 44;
    return std::min(receivers, std::floor(packetsPerSecond / packets));
}

// Slices the channels in order, the last packet taking what is left; no channels give no packets.
// DDP packets carry their byte offset and the last one is marked push, while the other protocols
// place a slice by its universe, counted up from the first.
QList<QByteArray> framePackets(
    const LedDestination& destination, const QByteArray& channels, quint8 sequence, const QUuid& source)
{
    QList<QByteArray> packets;
    if (destination.protocol == LedDestination::Protocol::ddp) {
        for (int offset = 0; offset < channels.size(); offset += LedPackets::ddpChunk) {
            const QByteArray chunk = channels.mid(offset, LedPackets::ddpChunk);
            packets.append(LedPackets::ddpData(
                sequence % 15 + 1, quint32(offset), chunk, offset + chunk.size() >= channels.size()));
        }
        return packets;
    }
    const int perUniverse = LedPackets::ledsPerUniverse * 3;
    for (int offset = 0, universe = destination.universe; offset < channels.size(); offset += perUniverse, ++universe) {
        const QByteArray chunk = channels.mid(offset, perUniverse);
        if (destination.protocol == LedDestination::Protocol::e131)
            packets.append(
                LedPackets::e131Data(source, QByteArrayLiteral("Tavio"), 100, quint16(universe), sequence, chunk));
        else
            packets.append(LedPackets::artDmx(quint16(universe), sequence == 0 ? 1 : sequence, chunk));
    }
    return packets;
}

// The map is built from m_layout, as the parameter has been moved from by then; this needs
// m_layout to stay declared before m_map.
LedOutput::LedOutput(LedLayout layout, LedDestination destination, QObject* parent)
    : QObject(parent)
    , m_layout(std::move(layout))
    , m_map(m_layout)
    , m_destination(std::move(destination))
    , m_clock([] { return Motion::referenceSecondsNow(); })
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &LedOutput::tick);
}

void LedOutput::start(std::function<QImage(double)> picture, double fps)
{
    // Reported from the event loop, so this failure arrives after start() has returned. With a
    // numeric address, `sending` or a socket failure is emitted inside start(), so connect the
    // signals before calling it.
    if (const auto problem = m_destination.problemWith(m_layout)) {
        QTimer::singleShot(0, this, [this, problem = *problem] { Q_EMIT failed(problem); });
        return;
    }
    m_picture = std::move(picture);
    m_fps = std::clamp(fps, 1.0, m_destination.maxFramesPerSecond(m_layout));
    // The timer takes whole milliseconds: 44 frames a second is 22.7 ms, set as 23. m_fps keeps
    // the unrounded rate.
    m_timer.setInterval(std::max(1, int(std::lround(1000 / m_fps))));
    // Multicast needs no lookup: the first universe's group is numeric, and it also serves as the
    // address shown in messages.
    const QString numericHost = m_destination.host.isEmpty()
        ? LedPackets::e131MulticastGroup(quint16(m_destination.universe))
        : m_destination.host;
    if (const auto literal = UdpAddress::numeric(numericHost, m_destination.port)) {
        resolved(*literal);
        return;
    }
    m_lookup.start(m_destination.host, m_destination.port, this, [this](const HostLookup::Answer& answer) {
        if (!answer) {
            Q_EMIT failed(QStringLiteral("%1 does not resolve: %2").arg(m_destination.host, answer.error()));
            return;
        }
        resolved(*answer);
    });
}

void LedOutput::resolved(const UdpAddress& address)
{
    m_address = address;
    if (!m_picture)
        return;
    // Art-Net nodes may answer to, and some only listen to, the protocol's own port; where another program holds
    // it (or the system refuses it), any port does.
    const bool artNet = m_destination.protocol == LedDestination::Protocol::artNet;
    if (!m_socket.open(address.family(), artNet ? std::optional<quint16>(LedPackets::artNetPort) : std::nullopt)) {
        Q_EMIT failed(QStringLiteral("no socket for %1: %2").arg(address.text(), m_socket.errorString()));
        return;
    }
    m_timer.start();
    Q_EMIT sending(address.text());
}

void LedOutput::stop()
{
    // Read before the timer stops, so that an output that never got going, or has already stopped,
    // sends nothing. Stopping first also keeps failures of the closing frames from being reported.
    const bool wasRunning = m_timer.isActive();
    m_timer.stop();
    if (!wasRunning)
        return;
    const QByteArray black(m_layout.size.width() * m_layout.size.height() * 3, '\0');
    sendFrame(black);
    // Receivers let go of the source at once instead of holding its last frame until their timeout.
    if (m_destination.protocol == LedDestination::Protocol::e131) {
        for (int i = 0; i < 3; ++i)
            sendFrame(black, LedPackets::e131StreamTerminated);
    }
}

void LedOutput::tick()
{
    if (!m_picture)
        return;
    if (sendFrame(m_map.channels(m_picture(Motion::referenceSecondsNow()))))
        m_failingSince.reset();
}

// Called for each frame with a failed packet while the timer runs. The first failure only notes
// the time, and tick() clears it after a frame sent whole, so only an unbroken run counts: failing
// from second 10, it reports at 13. m_reported is not cleared again, so one object reports once.
void LedOutput::noteFailure(const QString& why)
{
    const double now = m_clock();
    if (!m_failingSince) {
        m_failingSince = now;
        return;
    }
    if (m_reported || now - *m_failingSince < unreachableSeconds)
        return;
    m_reported = true;
    const QString message
        = QStringLiteral("%1 port %2 cannot be reached: %3").arg(m_address.text()).arg(m_destination.port).arg(why);
    // If no packet was ever accepted, the output gives up. Otherwise the timer goes on, and frames
    // get through again by themselves once sending works.
    if (m_packets == 0) {
        m_timer.stop();
        Q_EMIT failed(message);
    } else {
        Q_EMIT unreachable(message);
    }
}

bool LedOutput::sendFrame(const QByteArray& channels, quint8 options)
{
    // One step per frame, so all packets of a frame share the number; it wraps from 255 to 0.
    m_sequence = quint8(m_sequence + 1);
    QList<QByteArray> packets;
    // Options exist only in E1.31, and framePackets has no way to pass them. stop() is the one
    // caller that sets them, after checking the protocol.
    if (options != 0) {
        for (int offset = 0, universe = m_destination.universe; offset < channels.size();
             offset += LedPackets::ledsPerUniverse * 3, ++universe)
            packets.append(LedPackets::e131Data(m_source, QByteArrayLiteral("Tavio"), 100, quint16(universe),
                m_sequence, channels.mid(offset, LedPackets::ledsPerUniverse * 3), 0, options));
    } else {
        packets = framePackets(m_destination, channels, m_sequence, m_source);
    }
    // Counts along with the packets, which framePackets lists in universe order with one per
    // universe; it moves only for multicast. A failed packet does not keep the rest of the frame
    // from being sent.
    int universe = m_destination.universe;
    bool allSent = true;
    for (const QByteArray& packet : packets) {
        // Multicast E1.31 sends each universe to its own group.
        const UdpAddress to = m_destination.host.isEmpty()
            ? UdpAddress::numeric(LedPackets::e131MulticastGroup(quint16(universe++)), m_destination.port)
                  .value_or(m_address)
            : m_address;
        if (m_socket.send(packet, to)) {
            ++m_packets;
            m_bytes += packet.size();
        } else {
            allSent = false;
        }
    }
    ++m_frames;
    if (!allSent && m_timer.isActive())
        noteFailure(m_socket.errorString());
    return allSent;
}
