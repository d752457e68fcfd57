#include "frameencoder.h"

#include <QFile>

#include <webp/encode.h>
#include <webp/mux.h>

#include <cmath>

namespace {

class WebpEncoder final : public FrameEncoder
{
public:
    ~WebpEncoder() override
    {
        if (m_encoder)
            WebPAnimEncoderDelete(m_encoder);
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
        WebPAnimEncoderOptions options;
        if (!WebPAnimEncoderOptionsInit(&options))
            return fail(QStringLiteral("the WebP library does not match its headers"));
        options.anim_params.loop_count = 0;
        options.anim_params.bgcolor = 0xff000000;
        m_encoder = WebPAnimEncoderNew(size.width(), size.height(), &options);
        if (!m_encoder)
            return fail(QStringLiteral("out of memory"));
        if (!WebPConfigInit(&m_config))
            return fail(QStringLiteral("the WebP library does not match its headers"));
        m_config.quality = 82;
        m_config.method = 4;
        return true;
    }

    bool addFrame(const QImage& frame) override
    {
        const QImage rgba = frame.convertToFormat(QImage::Format_RGBA8888);
        if (rgba.size() != m_size)
            return fail(QStringLiteral("a frame has another size than the first"));
        WebPPicture picture;
        if (!WebPPictureInit(&picture))
            return fail(QStringLiteral("the WebP library does not match its headers"));
        picture.width = m_size.width();
        picture.height = m_size.height();
        picture.use_argb = 1;
        const bool imported = WebPPictureImportRGBA(&picture, rgba.constBits(), int(rgba.bytesPerLine()));
        const bool added = imported && WebPAnimEncoderAdd(m_encoder, &picture, timestamp(m_frames), &m_config);
        WebPPictureFree(&picture);
        if (!added)
            return fail(QString::fromUtf8(imported ? WebPAnimEncoderGetError(m_encoder) : "out of memory"));
        ++m_frames;
        return true;
    }

    bool finish() override
    {
        if (!WebPAnimEncoderAdd(m_encoder, nullptr, timestamp(m_frames), nullptr))
            return fail(QString::fromUtf8(WebPAnimEncoderGetError(m_encoder)));
        WebPData data;
        WebPDataInit(&data);
        if (!WebPAnimEncoderAssemble(m_encoder, &data))
            return fail(QString::fromUtf8(WebPAnimEncoderGetError(m_encoder)));
        QFile file(m_path);
        const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(reinterpret_cast<const char*>(data.bytes), qint64(data.size)) == qint64(data.size) && file.flush();
        WebPDataClear(&data);
        if (!written)
            return fail(file.errorString());
        file.close();
        return true;
    }

private:
    int timestamp(int frame) const { return int(std::lround(frame * 1000.0 / m_fps)); }

    WebPAnimEncoder* m_encoder = nullptr;
    WebPConfig m_config {};
    QString m_path;
    QSize m_size;
    double m_fps = 20;
    int m_frames = 0;
};

} // namespace

std::unique_ptr<FrameEncoder> makeWebpEncoder()
{
    return std::make_unique<WebpEncoder>();
}
