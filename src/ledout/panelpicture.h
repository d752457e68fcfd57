#pragma once

#include "framecaches.h"
#include "ledlayout.h"
#include "ledrenderer.h"

#include <QImage>
#include <QSize>

#include <memory>
#include <optional>

//! How a matrix's picture is made from the sign.
enum class LedFrameStyle {
    automatic, //!< `panel` below `PanelPicture::averagedFromRows` rows, `averaged` from there
    panel, //!< drawn at the panel's own resolution: one LED per text pixel
    averaged, //!< the sign composed at 160 points high and averaged down to one pixel per LED
};

//! "auto", "panel" or "averaged"; nothing for any other name.
[[nodiscard]] std::optional<LedFrameStyle> ledFrameStyleFromName(const QString& name);

//! Frames drawn for a panel at its own resolution. The text is a pixel mask built for exactly the rows it takes
//! (the panel's, times the size percentage up to 100 %), each lit pixel one LED at the text's full colour (HD
//! mode: each LED covered in part takes that part of the colour); it moves by the scroll law with the panel read
//! as a sign 160 points high, in whole LEDs, and keeps the palettes, blinking, mirroring and the finish flash.
//! Behind it the base colour, pattern, motion and background picture are averaged down and dimmed to a third;
//! the frame, the overlay effect and the overlay picture are left out, since on a few rows of LEDs they would
//! cover the rows the text needs. Keeps the last mask and its own caches, so a frame costs one pass over the LEDs
//! when the sign has no backdrop.
class PanelPicture
{
public:
    //! Panels this many rows high and higher show the averaged picture unless told otherwise.
    static constexpr int averagedFromRows = 96;
    //! How many rows the text takes on a panel `panelRows` high.
    [[nodiscard]] static int textRows(const SignLook& look, int panelRows);

    [[nodiscard]] QImage draw(const LEDRenderer& renderer, QSize picture, double t);
    //! The mask the last frame drew (empty before the first).
    [[nodiscard]] const PixelMask& mask() const;

private:
    QImage backdrop(const LEDRenderer& renderer, QSize picture, double t);

    QString m_maskKey;
    std::shared_ptr<const PixelMask> m_mask;
    std::unique_ptr<FrameCaches> m_caches;
};

//! The picture a matrix shows at time t in the given style; `automatic` picks by the panel's height.
[[nodiscard]] QImage matrixPicture(
    const LEDRenderer& renderer, const LedLayout& layout, double t, LedFrameStyle style = LedFrameStyle::automatic);

//! The sign composed at the matrix's shape 160 points high, 4x supersampled and averaged down, so backgrounds,
//! frames and both render modes reach the LEDs as they look on screen: for large matrices.
[[nodiscard]] QImage averagedMatrixPicture(const LEDRenderer& renderer, QSize picture, double t);
