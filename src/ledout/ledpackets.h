#pragma once

#include <QByteArray>
#include <QUuid>

#include <cstdint>

//! The packets network LED controllers listen to, each laid out field by field as its standard publishes it.
//! One place per header: nothing else in the program writes these bytes.
namespace LedPackets {

inline constexpr quint16 e131Port = 5568;
inline constexpr quint16 artNetPort = 6454;
inline constexpr quint16 ddpPort = 4048;

//! Channels a DMX universe carries; a universe of RGB LEDs holds 170 of them (510 channels).
inline constexpr int dmxChannels = 512;
inline constexpr int ledsPerUniverse = 170;
//! Data bytes in one DDP packet: 480 RGB LEDs, so a packet fits an Ethernet frame.
inline constexpr int ddpChunk = 1440;

//! Framing layer option bits of an E1.31 data packet.
inline constexpr quint8 e131PreviewData = 0x80;
inline constexpr quint8 e131StreamTerminated = 0x40;

//! ANSI E1.31-2018 data packet (root, framing and DMP layers) for one universe; `channels` at most 512 bytes.
[[nodiscard]] QByteArray e131Data(const QUuid& source, const QByteArray& sourceName, quint8 priority, quint16 universe,
    quint8 sequence, const QByteArray& channels, quint16 syncUniverse = 0, quint8 options = 0);
//! ANSI E1.31-2018 universe synchronisation packet.
[[nodiscard]] QByteArray e131Sync(const QUuid& source, quint8 sequence, quint16 syncUniverse);
//! The multicast group of an E1.31 universe: 239.255.hi.lo.
[[nodiscard]] QString e131MulticastGroup(quint16 universe);

//! Art-Net 4 ArtDmx for a 15-bit port address; the data is padded to an even length of at least 2.
[[nodiscard]] QByteArray artDmx(quint16 portAddress, quint8 sequence, const QByteArray& channels);

//! DDP data packet (version 1, RGB 8 bits a channel, default output); `push` on the last packet of a frame.
[[nodiscard]] QByteArray ddpData(quint8 sequence, quint32 offset, const QByteArray& data, bool push);

} // namespace LedPackets
