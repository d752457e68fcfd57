#pragma once

#include "signgeometry.h"
#include "signlook.h"

#include <QImage>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

//! Classification of a text for font fallback, row count, spacing and dot shape.
enum class ScriptClass { none, han, kana, hangul, complex };

//! kana before hangul before han before complex; an empty text is none.
[[nodiscard]] ScriptClass classifyScript(const QString& text);

//! Number of LED dot rows the text occupies.
[[nodiscard]] int ledRowCount(const SignLook& look, ScriptClass script);

//! The text as a grid of dot brightnesses, with the lit dots listed in row-major order.
struct PixelMask
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bits;
    uint8_t threshold = 0;
    std::vector<QPoint> litPoints;
    //! Lit cells that a colour glyph (an emoji) covers, left out of litPoints: they show the glyph's own colour
    //! whatever the text colour or palette.
    std::vector<QPoint> colouredPoints;
    //! One pixel per cell: the glyph's opaque colour at each of colouredPoints, transparent elsewhere; null when
    //! the text has no colour glyph.
    QImage colours;

    [[nodiscard]] bool isEmpty() const { return width == 0 || height == 0; }
};

//! The cache key: text, font, custom font id, rows, bold and outline, joined by "|".
[[nodiscard]] QString maskCacheKey(const SignLook& look, const QString& text, int rows);

//! Builds the mask without touching the cache.
[[nodiscard]] PixelMask buildPixelMask(const SignLook& look, const QString& text, int rows);

//! The text as a panel of exactly `rows` LEDs shows it: the font sized so that the text's ink spans the rows from
//! the first to the last, rasterised four times finer and averaged per LED. `bits` hold each LED's coverage
//! (0...255); lit are the LEDs at least half covered, and those a stroke thinner than an LED covers most. The
//! columns run from the ink's left edge to its right.
[[nodiscard]] PixelMask buildPanelMask(const SignLook& look, const QString& text, int rows);

class FrameCaches;

//! The mask cached in `caches` for these inputs, else a newly built one, cached there (a few dozen are kept,
//! least recently used out first, so that a screen of thumbnails each with its own text builds each mask once).
[[nodiscard]] std::shared_ptr<const PixelMask> cachedMask(
    FrameCaches& caches, const SignLook& look, const QString& text, int rows);

//! The same through the process's shared caches (GUI thread); the reference holds until the cache next changes.
[[nodiscard]] const PixelMask& maskFor(const SignLook& look, const QString& text, int rows);

//! Inspection of the shared caches' masks, for tests and tools.
namespace MaskCache {
//! How many masks maskFor has built since start (or the last reset).
[[nodiscard]] int buildCount();
//! The key of the mask asked for last; empty when nothing is cached.
[[nodiscard]] QString cachedKey();
//! Drops the cached masks and zeroes the build count.
void reset();
} // namespace MaskCache
