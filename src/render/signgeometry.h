#pragma once

#include "signlook.h"

#include <QColor>
#include <QRectF>
#include <QString>

//! The sign's layout rules that every layer and both text modes share: which text is shown, how tall it may be,
//! where the text area lies and what the canvas is filled with first.
namespace SignGeometry {

//! User-perceived characters of a look's text that are ever shaped or measured. The editor caps typed text at
//! 360; a gallery or stored look may hold any amount, and characters past this point never reach a canvas
//! (the LED mask stops at 480 columns), so they are left out before any work grows with them.
constexpr int maxShownCharacters = 1000;
//! UTF-16 code units kept of one user-perceived character: a base with a few dozen combining marks draws the
//! same; tens of thousands of marks stacked on one base only cost time.
constexpr int maxUnitsPerCharacter = 32;

//! The text a sign draws: the look's text, or "Type something" when it is empty; every line break (any Unicode
//! newline, CR LF counting as one) becomes one space; at most maxShownCharacters characters of at most
//! maxUnitsPerCharacter code units each, found within the text's first maxShownCharacters x maxUnitsPerCharacter
//! code units. The look's stored text is not changed.
[[nodiscard]] QString shownText(const SignLook& look);

//! The size percentage the text is drawn at: 140 under sunlight, else sizePercent clamped to 40...200 (NaN counts
//! as 200).
[[nodiscard]] double effectiveSizePercent(const SignLook& look);

//! The height the text may take in a text area `areaHeight` points tall.
[[nodiscard]] double textHeightBudget(double areaHeight, const SignLook& look);

//! The smallest distance from the canvas edge to the text area that keeps the text inside the frame.
[[nodiscard]] int frameInset(FrameStyle frame);

//! The opaque colour the canvas is filled with first.
[[nodiscard]] QColor baseColor(const SignLook& look);

//! The text area of a w x h canvas: the canvas shrunk by the larger of the safe inset and the frame's inset.
[[nodiscard]] QRectF textAreaRect(const SignLook& look, double w, double h, double safeInset);

//! Canvases are refused above this many device pixels (about 8K twice over), whatever their sides.
constexpr qint64 maxCanvasPixels = qint64(64) * 1024 * 1024;

} // namespace SignGeometry

using SignGeometry::effectiveSizePercent;
using SignGeometry::frameInset;
using SignGeometry::textAreaRect;

//! The opaque colour the canvas is filled with first.
[[nodiscard]] inline QColor signBaseColor(const SignLook& look)
{
    return SignGeometry::baseColor(look);
}
