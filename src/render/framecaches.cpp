/*
 * Holds the state kept between frames and keeps its memory within one budget. Scratch pictures are
 * not table entries, so whenever one is resized or cleared it reports back and the budget is
 * enforced with the new total. The hash functions here serve the mask and picture tables.
 */
#include "framecaches.h"

#include <QHashFunctions>

#include <algorithm>

QImage& ScratchImage::atLeast(QSize needed)
{
    m_recent = m_recent.expandedTo(needed);
    const bool tooSmall = m_image.width() < needed.width() || m_image.height() < needed.height();
    // m_recent is the largest size asked for in the current window of 64 uses. At the window's end
    // it restarts from this request, so one old peak cannot hold memory for long.
    if (++m_uses >= usesPerLook) {
        // Much larger than anything lately needed: a larger canvas has gone away.
        const bool tooLarge = qint64(m_image.width()) * m_image.height() > 2 * qint64(m_recent.width()) * m_recent.height();
        if (tooLarge && !tooSmall) {
            m_image = QImage(m_recent, QImage::Format_ARGB32_Premultiplied);
            m_owner.scratchChanged();
        }
        m_uses = 0;
        m_recent = needed;
    }
    if (tooSmall) {
        // Growing takes the larger of each dimension, so 100 x 20 followed by 20 x 100 settles at
        // 100 x 100 and stops reallocating.
        m_image = QImage(needed.expandedTo(m_image.size()), QImage::Format_ARGB32_Premultiplied);
        m_owner.scratchChanged();
    }
    return m_image;
}

void ScratchImage::clear()
{
    m_image = QImage();
    m_recent = QSize();
    m_uses = 0;
    m_owner.scratchChanged();
}

size_t qHash(const MaskKey& key, size_t seed)
{
    return qHashMulti(seed, key.text, int(key.font), key.customFontID.value_or(QString()), key.customFontID.has_value(),
        key.customFace, key.rows, key.bold, key.outline);
}

size_t qHash(const PictureKey& key, size_t seed)
{
    constexpr qsizetype sample = 4096;
    const QByteArrayView bytes(key.bytes);
    // Up to 8192 bytes are hashed whole; beyond that, pictures with equal size and ends collide
    // and are told apart by the key's equality.
    if (bytes.size() <= 2 * sample)
        return qHash(bytes, seed);
    return qHashMulti(seed, bytes.size(), qHash(bytes.first(sample)), qHash(bytes.last(sample)));
}

qsizetype FrameCaches::defaultBudget(double devicePixelRatio)
{
    constexpr qsizetype base = qsizetype(96) << 20;
    constexpr qsizetype most = qsizetype(256) << 20;
    // Ratios outside 1 to 16, and NaN, count as 1. A ratio of 1.5 gives 216 MB, while 2 would give
    // 384 MB and is capped.
    const double ratio = devicePixelRatio > 1 && devicePixelRatio < 16 ? devicePixelRatio : 1;
    return std::min(most, qsizetype(double(base) * ratio * ratio));
}

FrameCaches::FrameCaches(qsizetype budgetBytes)
    : budget(budgetBytes)
{
}

FrameCaches& FrameCaches::shared()
{
    static FrameCaches caches;
    return caches;
}

void FrameCaches::fitDevicePixelRatio(double devicePixelRatio)
{
    const qsizetype wanted = defaultBudget(devicePixelRatio);
    if (wanted > budget.limit())
        budget.setLimit(wanted);
}

void FrameCaches::clear()
{
    layers.clear();
    movingLayers.clear();
    pictures.clear();
    spriteCoverages.clear();
    sprites.clear();
    masks.clear();
    spritePools = {};
    hdText = ShapedSign {};
    ledGlow.clear();
    hdGlow.clear();
    maskBuilds = 0;
    lastMaskKey.clear();
    pictureDecodes = 0;
}

void FrameCaches::scratchChanged()
{
    // The new scratch total has to be set first, or enforcement would work from the old one.
    budget.setExtraBytes(ledGlow.bytes() + hdGlow.bytes());
    budget.enforce(nullptr);
}
