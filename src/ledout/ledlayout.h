#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <array>
#include <optional>
#include <vector>

//! How a matrix of LEDs is wired and how bright it may shine.
struct LedLayout
{
    enum class Corner { topLeft, topRight, bottomLeft, bottomRight };

    QSize size { 32, 8 }; //!< LEDs across and down, as wired
    Corner start = Corner::topLeft; //!< where the first LED sits
    bool serpentine = false; //!< every other row runs back the other way
    int rotation = 0; //!< 0, 90, 180 or 270: the picture turned clockwise on the matrix
    QString colorOrder = QStringLiteral("RGB"); //!< the order the LEDs take their three channels in
    double gamma = 2.2;
    double brightness = 0.5; //!< a cap on every channel, so a small power supply is not overdrawn

    static constexpr int largestMatrix = 65536;

    //! What is wrong with the layout, or nothing.
    [[nodiscard]] std::optional<QString> problem() const;
    //! The size of the picture to draw: the matrix turned back by the rotation.
    [[nodiscard]] QSize pictureSize() const;
    //! The pixel of a `pictureSize()` picture that LED `index` (in wiring order) shows.
    [[nodiscard]] QPoint pixelFor(int index) const;
    //! Three channels per LED in wiring order, gamma, brightness cap and colour order applied.
    [[nodiscard]] QByteArray channels(const QImage& picture) const;

    [[nodiscard]] static std::optional<Corner> cornerFromName(const QString& name);
    //! "top-left", "top-right", "bottom-left" or "bottom-right".
    [[nodiscard]] static QString cornerName(Corner corner);

    bool operator==(const LedLayout&) const = default;
};

//! `LedLayout::channels` worked out once for a layout: the pixel each LED shows and the level table, so a frame
//! costs one pass over the LEDs.
class LedChannelMap
{
public:
    explicit LedChannelMap(const LedLayout& layout);
    [[nodiscard]] QByteArray channels(const QImage& picture) const;

private:
    QSize m_picture;
    std::vector<int> m_pixels; // x + y * width of the picture, per LED in wiring order
    std::array<int, 3> m_shift {}; // where each of the LED's three channels sits in a 0xAARRGGBB pixel
    std::array<quint8, 256> m_levels {};
};

//! A picture scaled down to `size` by averaging every source pixel that falls in each target pixel.
[[nodiscard]] QImage areaAverage(const QImage& source, QSize size);
