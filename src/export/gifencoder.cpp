/*
 * Writes a looping GIF in which each frame after the first covers only the rectangle that changed.
 * A frame's delay is known only when the next different frame arrives, so addFrame reduces the
 * colours of the changed part and holds it as pending. Identical frames merely lengthen that
 * pending one. The next change, or finish, sends it to the file through writePending. One pending
 * frame and the last picture are all the image data kept between calls.
 */
#include "frameencoder.h"

#include <QFile>

#include <gif_lib.h>
#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Index 255 is never given to a colour: it marks the pixels a frame leaves as the frame before drew them.
constexpr int transparentIndex = 255;

// Position and size of a region in picture pixels. The default, like the box made from an empty
// QRect, counts as empty.
struct Box
{
    int left = 0, top = 0, width = 0, height = 0;
    [[nodiscard]] bool isEmpty() const { return width <= 0 || height <= 0; }
};

class GifEncoder final : public FrameEncoder
{
public:
    // Closes a file that finish never reached, as after a failure or a cancelled export.
    ~GifEncoder() override
    {
        if (m_gif) {
            int error = 0;
            EGifCloseFile(m_gif, &error);
        }
    }

    bool open(const QString& path, QSize size, double fps) override
    {
        if (size.isEmpty())
            return fail(QStringLiteral("the picture size is empty"));
        // GIF stores its sides in 16 bits.
        if (size.width() > 65535 || size.height() > 65535)
            return fail(QStringLiteral("GIF pictures are at most 65535 pixels a side"));
        m_size = size;
        m_frameSeconds = 1.0 / fps;
        int error = 0;
        m_gif = EGifOpenFileName(QFile::encodeName(path).constData(), false, &error);
        if (!m_gif)
            return fail(QString::fromUtf8(GifErrorString(error)));
        // The looping and delay extensions belong to the 89a version of GIF, so this is set before
        // anything is written.
        EGifSetGifVersion(m_gif, true);
        // No global colour map is given, because writePending sends a map with each image.
        if (EGifPutScreenDesc(m_gif, size.width(), size.height(), 8, 0, nullptr) == GIF_ERROR)
            return writeFailed();
        // Loop for ever.
        static const unsigned char application[] = "NETSCAPE2.0";
        static const unsigned char loop[] = { 1, 0, 0 };
        if (EGifPutExtensionLeader(m_gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR
            || EGifPutExtensionBlock(m_gif, 11, application) == GIF_ERROR
            || EGifPutExtensionBlock(m_gif, 3, loop) == GIF_ERROR || EGifPutExtensionTrailer(m_gif) == GIF_ERROR)
            return writeFailed();
        return true;
    }

    bool addFrame(const QImage& frame) override
    {
        // One 32-bit layout for every frame lets changedRect and quantize compare pixels as whole
        // words.
        QImage rgba = frame.convertToFormat(QImage::Format_RGBX8888);
        if (rgba.size() != m_size)
            return fail(QStringLiteral("a frame has another size than the first"));
        // The first frame has nothing to be compared with, so it covers the whole picture.
        const Box box = m_previous.isNull() ? Box { 0, 0, m_size.width(), m_size.height() } : changedBox(rgba);
        if (box.isEmpty()) {
            // Nothing moved: the frame before is shown for longer.
            m_pendingSeconds += m_frameSeconds;
            m_previous = std::move(rgba);
            return true;
        }
        // The pending frame must go out first: quantize overwrites the indices, colours, box and
        // transparency flag that writePending reads.
        if (m_havePending && !writePending())
            return false;
        if (!quantize(rgba, box))
            return false;
        m_pendingSeconds = m_frameSeconds;
        m_havePending = true;
        // Replaced only after quantize, which still compares against the old picture and takes a
        // null one as the sign of the first frame.
        m_previous = std::move(rgba);
        return true;
    }

    bool finish() override
    {
        if (m_havePending && !writePending())
            return false;
        int error = 0;
        const int result = EGifCloseFile(m_gif, &error);
        // Cleared whatever the result, so the destructor does not close the same handle again.
        m_gif = nullptr;
        if (result == GIF_ERROR)
            return fail(QString::fromUtf8(GifErrorString(error)));
        return true;
    }

private:
    // Reads the error from the open handle, so it serves only while m_gif is set.
    bool writeFailed() { return fail(QString::fromUtf8(GifErrorString(m_gif->Error))); }

    Box changedBox(const QImage& frame) const
    {
        const QRect r = changedRect(frame, m_previous);
        return { r.left(), r.top(), r.width(), r.height() };
    }

    // Reduces the box to at most 256 colours and leaves the outcome in m_indices, m_colors,
    // m_transparent and m_box for writePending.
    bool quantize(const QImage& frame, const Box& box)
    {
        const bool first = m_previous.isNull();
        // The box is copied into tightly packed rows because the quantizer is given no stride,
        // while the frame's rows span the whole picture. The vector must outlive the liq_image,
        // which reads from it.
        std::vector<unsigned char> pixels(size_t(box.width) * box.height * 4);
        for (int y = 0; y < box.height; ++y)
            std::memcpy(&pixels[size_t(y) * box.width * 4], frame.constScanLine(box.top + y) + box.left * 4,
                size_t(box.width) * 4);

        // The quantizer's worker threads spin while they wait: beside a busy preview (or a busy machine) that made
        // exports four times slower than one thread.
        omp_set_num_threads(1);
        liq_attr* attributes = liq_attr_create();
        // Later frames get one colour fewer, so palette indices end at 254 and 255 stays free for
        // transparency. The first frame has no transparent pixels and may use all 256.
        liq_set_max_colors(attributes, first ? 256 : 255);
        liq_set_speed(attributes, 6);
        liq_image* image = liq_image_create_rgba(attributes, pixels.data(), box.width, box.height, 0);
        liq_result* result = nullptr;
        const liq_error quantized = image ? liq_image_quantize(image, attributes, &result) : LIQ_INVALID_POINTER;
        bool ok = quantized == LIQ_OK;
        m_indices.assign(size_t(box.width) * box.height, 0);
        if (ok) {
            liq_set_dithering_level(result, 0.5f);
            ok = liq_write_remapped_image(result, image, m_indices.data(), m_indices.size()) == LIQ_OK;
        }
        if (ok) {
            const liq_palette* palette = liq_get_palette(result);
            // The table is always filled to 256 entries, whatever the palette's size, since
            // writePending builds its map from that many.
            m_colors.assign(256, GifColorType { 0, 0, 0 });
            for (unsigned i = 0; i < palette->count; ++i)
                m_colors[i] = GifColorType { palette->entries[i].r, palette->entries[i].g, palette->entries[i].b };
        }
        // The quantizer's objects are released before ok is tested, so the failing path frees them
        // too.
        if (result)
            liq_result_destroy(result);
        if (image)
            liq_image_destroy(image);
        liq_attr_destroy(attributes);
        if (!ok)
            return fail(QStringLiteral("the colours of a frame could not be reduced"));

        // Pixels the frame before drew from the same colour stay as they are shown: smaller files, no shimmer.
        m_transparent = !first;
        if (m_transparent) {
            for (int y = 0; y < box.height; ++y) {
                const auto* now = reinterpret_cast<const quint32*>(frame.constScanLine(box.top + y)) + box.left;
                const auto* before = reinterpret_cast<const quint32*>(m_previous.constScanLine(box.top + y)) + box.left;
                unsigned char* row = &m_indices[size_t(y) * box.width];
                for (int x = 0; x < box.width; ++x)
                    if (now[x] == before[x])
                        row[x] = transparentIndex;
            }
        }
        m_box = box;
        return true;
    }

    // Writes the held frame: its delay and transparency first, then its position and colour map,
    // then its rows from the top.
    bool writePending()
    {
        // Delays are whole hundredths of a second: carry the rounding so the total length stays exact.
        m_elapsed += m_pendingSeconds;
        // At 30 frames per second the elapsed time rounds to 3, 7 and 10 hundredths, so the delays
        // are 3, 4 and 3. A delay raised to 1 is counted in full and shortens later ones.
        const int delay = std::max(1, int(std::lround(m_elapsed * 100)) - m_writtenCentiseconds);
        m_writtenCentiseconds += delay;
        m_havePending = false;

        GraphicsControlBlock control {};
        // The drawn picture must stay on screen, because the next frame redraws only its box and
        // leaves the transparent pixels in it untouched.
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = delay;
        control.TransparentColor = m_transparent ? transparentIndex : NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(m_gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR)
            return writeFailed();
        ColorMapObject* map = GifMakeMapObject(256, m_colors.data());
        if (!map)
            return fail(QStringLiteral("out of memory"));
        const int described = EGifPutImageDesc(m_gif, m_box.left, m_box.top, m_box.width, m_box.height, false, map);
        // Freed before the result is checked, so a failed write does not leak the map.
        GifFreeMapObject(map);
        if (described == GIF_ERROR)
            return writeFailed();
        for (int y = 0; y < m_box.height; ++y)
            if (EGifPutLine(m_gif, &m_indices[size_t(y) * m_box.width], m_box.width) == GIF_ERROR)
                return writeFailed();
        return true;
    }

    GifFileType* m_gif = nullptr;
    QSize m_size;
    double m_frameSeconds = 0.05;
    // The last picture added, null until the first frame has been accepted.
    QImage m_previous;
    // This, m_colors, m_box and m_transparent describe the one pending frame and are valid
    // together while m_havePending is set.
    std::vector<unsigned char> m_indices;
    std::vector<GifColorType> m_colors;
    Box m_box;
    bool m_transparent = false;
    bool m_havePending = false;
    double m_pendingSeconds = 0;
    // Exact seconds of all frames written so far; m_writtenCentiseconds is the sum of the delays
    // given to them.
    double m_elapsed = 0;
    int m_writtenCentiseconds = 0;
};

} // namespace

std::unique_ptr<FrameEncoder> makeGifEncoder()
{
    return std::make_unique<GifEncoder>();
}
