/*
 * Turns a run of images into one animated WebP file. A frame that differs from the one before is
 * cropped to the change, compressed and kept as the pending frame. It goes to the mux only when
 * the next change or the end arrives, because its duration is not known until then. The calls must
 * come in the order open, addFrame for each picture, finish: open creates the mux and sets the
 * size and rate that the others use. The output file is not touched until finish, which assembles
 * the whole animation in memory first.
 */
#include "frameencoder.h"

#include <QFile>

#include <webp/encode.h>
#include <webp/mux.h>

#include <cmath>
#include <vector>

namespace {

// Each frame is encoded by itself, opaque (no alpha channel) and cut to what changed since the frame before, then
// laid over it unblended: a sign is opaque, and an alpha channel would only cost bytes and decoding time.
class WebpEncoder final : public FrameEncoder
{
public:
    ~WebpEncoder() override
    {
        if (m_mux)
            WebPMuxDelete(m_mux);
    }

    bool open(const QString& path, QSize size, double fps) override
    {
        if (size.isEmpty())
            return fail(QStringLiteral("the picture size is empty"));
        if (size.width() > WEBP_MAX_DIMENSION || size.height() > WEBP_MAX_DIMENSION)
            return fail(QStringLiteral("WebP pictures are at most %1 pixels a side").arg(WEBP_MAX_DIMENSION));
        m_path = path;
        m_size = size;
        m_fps = fps;
        if (!WebPConfigInit(&m_config))
            return fail(QStringLiteral("the WebP library does not match its headers"));
        // A quality that was set but holds no value selects lossless. One that was never set falls
        // to the lossy branch, where the default is 82.
        if (m_qualitySet && !m_quality) {
            // Lossless: quality is the effort spent on compression.
            m_config.lossless = 1;
            m_config.quality = 75;
            m_config.exact = 1;
        } else {
            m_config.quality = float(m_quality.value_or(82));
        }
        m_config.method = 4;
        m_mux = WebPMuxNew();
        if (!m_mux)
            return fail(QStringLiteral("out of memory"));
        const WebPMuxAnimParams params { 0xff000000, 0 }; // black behind, looping for ever
        if (WebPMuxSetAnimationParams(m_mux, &params) != WEBP_MUX_OK
            || WebPMuxSetCanvasSize(m_mux, size.width(), size.height()) != WEBP_MUX_OK)
            return fail(QStringLiteral("out of memory"));
        return true;
    }

    bool addFrame(const QImage& frame) override
    {
        // Four bytes per pixel is the layout that encode() relies on when it computes the address
        // of the box's first pixel.
        QImage rgbx = frame.convertToFormat(QImage::Format_RGBX8888);
        if (rgbx.size() != m_size)
            return fail(QStringLiteral("a frame has another size than the first"));
        // The first frame has nothing to be compared with, so it covers the whole canvas; later
        // ones need only the part that differs.
        QRect box = m_previous.isNull() ? QRect(QPoint(0, 0), m_size) : changedRect(rgbx, m_previous);
        if (box.isEmpty()) {
            // Nothing moved: the frame before is shown for longer.
            ++m_frames;
            return true;
        }
        // This must run before m_frames is advanced: the pending frame ends where this one starts,
        // and pushPending reads that moment from m_frames.
        if (!m_pending.empty() && !pushPending())
            return false;
        // Frames sit at even offsets.
        box.setLeft(box.left() & ~1);
        // Moving the left or top edge keeps the opposite edge in place, so the box grows by a
        // pixel at most. A box from x = 7 to 20 becomes 6 to 20, and its width goes from 14 to 15.
        box.setTop(box.top() & ~1);
        if (!encode(rgbx, box))
            return false;
        // The pending frame remembers its own index, while m_frames moves on to the index of the
        // next one.
        m_pendingStart = m_frames++;
        m_previous = std::move(rgbx);
        return true;
    }

    bool finish() override
    {
        if (!m_pending.empty() && !pushPending())
            return false;
        WebPData data;
        WebPDataInit(&data);
        if (WebPMuxAssemble(m_mux, &data) != WEBP_MUX_OK)
            return fail(QStringLiteral("the animation could not be put together"));
        QFile file(m_path);
        // The flush is part of the test because QFile buffers writes, so a full disk may show up
        // only here.
        const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(reinterpret_cast<const char*>(data.bytes), qint64(data.size)) == qint64(data.size)
            && file.flush();
        WebPDataClear(&data);
        if (!written)
            return fail(file.errorString());
        file.close();
        return true;
    }

private:
    // Start time of a frame in milliseconds. Durations are differences of these rounded times, so
    // rounding errors do not add up: at 30 fps the frames start at 0, 33, 67 and 100, giving
    // durations of 33, 34 and 33.
    int timestamp(int frame) const { return int(std::lround(frame * 1000.0 / m_fps)); }

    bool encode(const QImage& rgbx, const QRect& box)
    {
        WebPPicture picture;
        if (!WebPPictureInit(&picture))
            return fail(QStringLiteral("the WebP library does not match its headers"));
        picture.width = box.width();
        picture.height = box.height();
        // Set before the import, as it decides whether the pixels are kept as ARGB, which lossless
        // coding works on, or converted to YUV for lossy coding.
        picture.use_argb = m_config.lossless;
        WebPMemoryWriter writer;
        WebPMemoryWriterInit(&writer);
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &writer;
        // The import starts at the box's corner but steps by the full image's row length, so the
        // box is read in place without copying a cropped image.
        const uchar* first = rgbx.constScanLine(box.top()) + qsizetype(box.left()) * 4;
        const bool imported = WebPPictureImportRGBX(&picture, first, int(rgbx.bytesPerLine()));
        const bool encoded = imported && WebPEncode(&m_config, &picture);
        const WebPEncodingError error = picture.error_code;
        WebPPictureFree(&picture);
        if (!encoded) {
            // A failed encode may already have written part of its output, so the writer's memory
            // is released on this path too.
            WebPMemoryWriterClear(&writer);
            return fail(error == VP8_ENC_ERROR_OUT_OF_MEMORY || !imported
                    ? QStringLiteral("out of memory")
                    : QStringLiteral("a frame could not be encoded (%1)").arg(int(error)));
        }
        m_pending.assign(writer.mem, writer.mem + writer.size);
        WebPMemoryWriterClear(&writer);
        m_pendingAt = box.topLeft();
        return true;
    }

    bool pushPending()
    {
        WebPMuxFrameInfo info {};
        info.bitstream.bytes = m_pending.data();
        info.bitstream.size = m_pending.size();
        info.id = WEBP_CHUNK_ANMF;
        info.x_offset = m_pendingAt.x();
        info.y_offset = m_pendingAt.y();
        info.duration = timestamp(m_frames) - timestamp(m_pendingStart);
        // The canvas is left as it is after each frame, which the cropping depends on: pixels
        // outside the next box must still show the earlier picture.
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        info.blend_method = WEBP_MUX_NO_BLEND;
        // The last argument makes the mux copy the bitstream, so m_pending can be cleared and
        // reused straight after.
        const bool pushed = WebPMuxPushFrame(m_mux, &info, 1) == WEBP_MUX_OK;
        m_pending.clear();
        return pushed || fail(QStringLiteral("out of memory"));
    }

    WebPMux* m_mux = nullptr;
    WebPConfig m_config {};
    QString m_path;
    QSize m_size;
    double m_fps = 20;
    QImage m_previous;
    std::vector<uint8_t> m_pending;
    QPoint m_pendingAt;
    int m_pendingStart = 0;
    int m_frames = 0;
};

} // namespace

std::unique_ptr<FrameEncoder> makeWebpEncoder()
{
    return std::make_unique<WebpEncoder>();
}
