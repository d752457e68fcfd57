#pragma once

#include "blur.h"
#include "dotsprites.h"
#include "layercache.h"
#include "lrucache.h"
#include "pixelmask.h"
#include "shapedtext.h"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class FrameCaches;

//! A picture reused from frame to frame as working space. It grows to what a frame needs and shrinks back to
//! what recent frames needed once a larger canvas has gone away.
class ScratchImage
{
public:
    explicit ScratchImage(FrameCaches& owner)
        : m_owner(owner)
    { }

    //! A premultiplied ARGB picture of at least `needed` pixels; its contents are left as they were.
    [[nodiscard]] QImage& atLeast(QSize needed);
    [[nodiscard]] qsizetype bytes() const { return m_image.sizeInBytes(); }
    void clear();

private:
    static constexpr int usesPerLook = 64; // uses between looks back at what was needed
    FrameCaches& m_owner;
    QImage m_image;
    QSize m_recent;
    int m_uses = 0;
};

//! What a cached LED mask is built from: the text, the font, the custom font (and the face it stands for now:
//! imported fonts are registered some time after the first frames), the rows, bold and outline.
struct MaskKey
{
    QString text;
    SignFont font = SignFont::systemBold;
    std::optional<QString> customFontID;
    QString customFace;
    int rows = 0;
    bool bold = false;
    bool outline = false;

    friend bool operator==(const MaskKey&, const MaskKey&) = default;
};
size_t qHash(const MaskKey& key, size_t seed = 0);

//! Encoded picture bytes as a key. The same shared buffer (one look shown frame after frame) compares without
//! reading it, and the hash reads only the size and both ends, so a large photo costs nothing per frame.
struct PictureKey
{
    QByteArray bytes;

    friend bool operator==(const PictureKey& a, const PictureKey& b)
    {
        return (a.bytes.constData() == b.bytes.constData() && a.bytes.size() == b.bytes.size()) || a.bytes == b.bytes;
    }
};
size_t qHash(const PictureKey& key, size_t seed = 0);

//! Dot images of one LED layer kept from frame to frame, one per band colour and sub-pixel phase. Palette
//! colours move every frame; repainting these few small images in place costs far less than making new ones in
//! the shared table and pushing older ones out of it.
struct SpritePool
{
    static constexpr std::size_t slots = std::size_t(12) * DotSprites::phases * DotSprites::phases;
    std::array<QImage, slots> images;
    std::array<DotSprites::SpriteKey, slots> keys;
};

//! The HD text at its final size, shaped whole and character by character, kept while the text, face, height
//! budget and device resolution stay the same.
struct ShapedSign
{
    QString key;
    QString text;
    double size = 0;
    QFont font;
    ShapedText whole;
    //! Each distinct user-perceived character shaped once; `characters` holds, per character, its index there.
    std::vector<ShapedText> shapes;
    std::vector<int> characters;
    bool charactersShaped = false;
    //! Set when the text joins or reorders across characters (Arabic, Hebrew, Indic scripts): then each character
    //! holds its glyphs as shaped in the whole line, placed relative to the line's origin, and is drawn there.
    bool joined = false;
    //! Per character, where its glyphs start and end on the line (joined texts only).
    std::vector<std::pair<double, double>> spans;

    [[nodiscard]] const ShapedText& character(int i) const { return shapes[std::size_t(characters[std::size_t(i)])]; }
};

//! A layer that changes now and then, in its latest state.
struct MovingLayer
{
    QString state;
    std::shared_ptr<Layer> layer;
};

//! Everything frames keep from one to the next: layers, decoded pictures, dot images, LED masks, shaped HD text
//! and scratch pictures, all under one byte budget, least recently used out first across kinds.
//!
//! Threading: one FrameCaches is used from one thread at a time; two threads drawing at once use two. Whoever
//! draws owns one: every SignCanvas shares the process's shared() instance (all canvases draw on the GUI
//! thread), tavio-render has its own, tests make a fresh one. The renderer's row-band workers only ever touch
//! pixels handed to them, never a FrameCaches.
class FrameCaches
{
public:
    //! The budget for canvases at `devicePixelRatio`: 96 MB at 1, growing with its square, at most 256 MB.
    [[nodiscard]] static qsizetype defaultBudget(double devicePixelRatio);

    explicit FrameCaches(qsizetype budgetBytes = defaultBudget(1));
    FrameCaches(const FrameCaches&) = delete;
    FrameCaches& operator=(const FrameCaches&) = delete;

    //! The instance SignCanvas draws with; GUI thread only.
    [[nodiscard]] static FrameCaches& shared();

    //! Raises the budget to defaultBudget(devicePixelRatio) when it is below that; never lowers it.
    void fitDevicePixelRatio(double devicePixelRatio);

    [[nodiscard]] qsizetype budgetBytes() const { return budget.limit(); }
    //! Bytes held now by every cache and scratch picture together.
    [[nodiscard]] qsizetype bytes() const { return budget.bytes(); }

    //! Drops everything kept, and zeroes the counters.
    void clear();

    //! Counts scratch pictures against the budget; ScratchImage calls it when it changes size.
    void scratchChanged();

    CacheBudget budget;
    LruCache<LayerKey, std::shared_ptr<const Layer>> layers { 256, &budget };
    LruCache<LayerKey, MovingLayer> movingLayers { 4, &budget };
    LruCache<PictureKey, QImage> pictures { 8, &budget };
    LruCache<DotSprites::SpriteKey, QImage> spriteCoverages { DotSprites::maxSprites / 4, &budget };
    LruCache<DotSprites::SpriteKey, QImage> sprites { DotSprites::maxSprites, &budget };
    //! Sized for a screen of thumbnails, each with its own text (the browsers show a dozen or more at once).
    LruCache<MaskKey, std::shared_ptr<const PixelMask>> masks { 64, &budget };
    std::array<SpritePool, 4> spritePools; // glow, shadow, lit, colour-glyph dots
    ShapedSign hdText;
    ScratchImage ledGlow { *this };
    ScratchImage hdGlow { *this };
    Blur::Buffers blur;

    int maskBuilds = 0;
    QString lastMaskKey;
    int pictureDecodes = 0;
};
