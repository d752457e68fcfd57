/*
 * Lays out the bytes of E1.31, Art-Net and DDP packets; nothing is sent here. Each builder
 * allocates the packet at its final size, filled with zeros, and writes fields at fixed offsets,
 * so a field not written stays 0. Numbers go out high byte first, except Art-Net's opcode. Channel
 * data too long for a packet is cut, so callers slice it beforehand.
 */
#include "ledpackets.h"

#include <QtEndian>

namespace {

void put16(QByteArray& bytes, int at, quint16 value)
{
    qToBigEndian(value, bytes.data() + at);
}

void put32(QByteArray& bytes, int at, quint32 value)
{
    qToBigEndian(value, bytes.data() + at);
}

// E1.31 flags (0x7) and the PDU's length from this offset to the end.
void putFlagsAndLength(QByteArray& bytes, int at)
{
    // The length is taken from the array's size, so the array must have its final size before this
    // runs. A 638-byte packet (512 channels) gives 622 from offset 16, written as 0x726e, and 523
    // from offset 115, written as 0x720b.
    put16(bytes, at, quint16(0x7000 | ((bytes.size() - at) & 0x0fff)));
}

void putRootLayer(QByteArray& bytes, const QUuid& source, quint32 vector)
{
    static const char identifier[12] = { 'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0 };
    put16(bytes, 0, 0x0010); // preamble size
    put16(bytes, 2, 0x0000); // post-amble size
    std::copy(identifier, identifier + 12, bytes.data() + 4);
    putFlagsAndLength(bytes, 16);
    put32(bytes, 18, vector);
    // The 16 bytes of the sender's id, the same for each packet of a source so that receivers can
    // tell sources apart.
    const QByteArray cid = source.toRfc4122();
    std::copy(cid.begin(), cid.end(), bytes.data() + 22);
}

} // namespace

namespace LedPackets {

QByteArray e131Data(const QUuid& source, const QByteArray& sourceName, quint8 priority, quint16 universe,
    quint8 sequence, const QByteArray& channels, quint16 syncUniverse, quint8 options)
{
    const int count = std::min<int>(channels.size(), dmxChannels);
    QByteArray bytes(126 + count, '\0');
    putRootLayer(bytes, source, 0x00000004); // VECTOR_ROOT_E131_DATA
    // Framing layer.
    putFlagsAndLength(bytes, 38);
    put32(bytes, 40, 0x00000002); // VECTOR_E131_DATA_PACKET
    // The name field is 64 bytes, 44 to 107; stopping at 63 leaves a closing zero.
    std::copy(sourceName.begin(), sourceName.begin() + std::min<int>(sourceName.size(), 63), bytes.data() + 44);
    bytes[108] = char(priority);
    put16(bytes, 109, syncUniverse);
    bytes[111] = char(sequence);
    bytes[112] = char(options);
    put16(bytes, 113, universe);
    // DMP layer.
    putFlagsAndLength(bytes, 115);
    bytes[117] = 0x02; // VECTOR_DMP_SET_PROPERTY
    bytes[118] = char(0xa1); // address and data type
    put16(bytes, 119, 0x0000); // first property address
    put16(bytes, 121, 0x0001); // address increment
    put16(bytes, 123, quint16(count + 1)); // property values, with the START code
    bytes[125] = 0x00; // DMX START code
    std::copy(channels.begin(), channels.begin() + count, bytes.data() + 126);
    return bytes;
}

// Shares the root layer with the data packet but has its own vector, and carries no channels, so
// the size is fixed at 49 bytes.
QByteArray e131Sync(const QUuid& source, quint8 sequence, quint16 syncUniverse)
{
    QByteArray bytes(49, '\0');
    putRootLayer(bytes, source, 0x00000008); // VECTOR_ROOT_E131_EXTENDED
    putFlagsAndLength(bytes, 38);
    put32(bytes, 40, 0x00000001); // VECTOR_E131_EXTENDED_SYNCHRONIZATION
    bytes[44] = char(sequence);
    put16(bytes, 45, syncUniverse);
    return bytes; // two reserved bytes stay 0
}

QString e131MulticastGroup(quint16 universe)
{
    // The universe's two bytes end the group address: universe 300 is 0x012c, giving 1 and 44.
    return QStringLiteral("239.255.%1.%2").arg(universe >> 8).arg(universe & 0xff);
}

QByteArray artDmx(quint16 portAddress, quint8 sequence, const QByteArray& channels)
{
    int count = std::min<int>(channels.size(), dmxChannels);
    // Art-Net wants an even data length of at least 2, so three channels are sent as four with a
    // zero at the end.
    const int length = std::max(2, count + (count % 2));
    QByteArray bytes(18 + length, '\0');
    static const char identifier[8] = { 'A', 'r', 't', '-', 'N', 'e', 't', 0 };
    std::copy(identifier, identifier + 8, bytes.data());
    qToLittleEndian(quint16(0x5000), bytes.data() + 8); // OpDmx, low byte first
    put16(bytes, 10, 14); // protocol version
    bytes[12] = char(sequence);
    bytes[13] = 0; // physical port
    // The 15-bit port address is split in two: 300 puts 0x2c here and 1 in Net.
    bytes[14] = char(portAddress & 0xff); // SubUni: sub-net and universe
    bytes[15] = char((portAddress >> 8) & 0x7f); // Net
    put16(bytes, 16, quint16(length));
    std::copy(channels.begin(), channels.begin() + count, bytes.data() + 18);
    return bytes;
}

// The offset says where in the frame the data belongs, in bytes, and push tells the controller to
// show what it has gathered. Only the frame's last packet should set it, or a half-filled frame
// would be shown.
QByteArray ddpData(quint8 sequence, quint32 offset, const QByteArray& data, bool push)
{
    const int count = std::min<int>(data.size(), 0xffff);
    QByteArray bytes(10 + count, '\0');
    bytes[0] = char(0x40 | (push ? 0x01 : 0x00)); // version 1, push
    // The sequence has four bits; framePackets keeps it within 1 to 15, as 0 means it is not used.
    bytes[1] = char(sequence & 0x0f);
    bytes[2] = 0x0b; // RGB, 8 bits a channel
    bytes[3] = 0x01; // default output device
    put32(bytes, 4, offset);
    put16(bytes, 8, quint16(count));
    std::copy(data.begin(), data.begin() + count, bytes.data() + 10);
    return bytes;
}

} // namespace LedPackets
