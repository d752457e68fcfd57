/*
 * Reads GIF, WebP and video files back through giflib, libwebp and FFmpeg into whole pictures with
 * their start times in seconds. The three decoders fill the same structure: each picture is
 * converted to or painted in RGB32 and appended together with its start, so the two lists stay
 * parallel. If a file cannot be opened, they return early with the error text set. at() then picks
 * the picture for a moment from those lists, and psnr() measures how close it is to a reference.
 */
#include "decodedanimation.h"

#include <QFile>

#include <gif_lib.h>
#include <webp/demux.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>

// The last frame that has started wins, so a time past the end gives the last frame, and a time
// before the first start or an empty list gives a null image. With starts 0, 0.05 and 0.1, asking
// for 0.075 gives the second frame. The small tolerance keeps rounding from hiding a frame asked
// for exactly at its start.
QImage DecodedAnimation::at(double seconds) const
{
    QImage shown;
    for (int i = 0; i < frames.size(); ++i)
        if (starts[i] <= seconds + 1e-6)
            shown = frames[i];
    return shown;
}

DecodedAnimation decodeGif(const QString& path)
{
    DecodedAnimation result;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(QFile::encodeName(path).constData(), &error);
    if (!gif) {
        result.error = QString::fromUtf8(GifErrorString(error));
        return result;
    }
    // Reads the whole file into SavedImages, which the loop below walks.
    if (DGifSlurp(gif) == GIF_ERROR) {
        result.error = QString::fromUtf8(GifErrorString(gif->Error));
        DGifCloseFile(gif, &error);
        return result;
    }
    result.size = QSize(gif->SWidth, gif->SHeight);
    // One canvas serves all images, as a GIF image may cover just a part of the screen and relies
    // on what was painted before it.
    QImage canvas(result.size, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    double clock = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control {};
        // A zeroed block would make colour 0 transparent. This value is -1, which no index equals,
        // so an image without a control block is painted whole.
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &control);
        // An image's own palette takes precedence over the file's shared one. Both may be absent,
        // hence the null check below.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& box = image.ImageDesc;
        for (int y = 0; y < box.Height; ++y)
            for (int x = 0; x < box.Width; ++x) {
                // Rows are as wide as the image's box, not as the canvas.
                const int index = image.RasterBits[y * box.Width + x];
                // A skipped pixel keeps what earlier images left on the canvas.
                if (index == control.TransparentColor || !map || index >= map->ColorCount)
                    continue;
                const GifColorType c = map->Colors[index];
                canvas.setPixel(box.Left + x, box.Top + y, qRgb(c.Red, c.Green, c.Blue));
            }
        result.starts.append(clock);
        result.frames.append(canvas.copy());
        // Delays are in hundredths of a second, so 5 adds 0.05. Adding after the append makes the
        // clock read the frame's start above and the total length once the loop ends.
        clock += control.DelayTime / 100.0;
    }
    result.duration = clock;
    DGifCloseFile(gif, &error);
    return result;
}

DecodedAnimation decodeWebp(const QString& path)
{
    DecodedAnimation result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    // The decoder reads from this array without copying it, so it must live until the decoder is
    // deleted.
    const QByteArray bytes = file.readAll();
    WebPData data { reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()) };
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) {
        result.error = QStringLiteral("not an animated WebP file");
        return result;
    }
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    result.size = QSize(int(info.canvas_width), int(info.canvas_height));
    int previous = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t* pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp))
            break;
        // A frame's timestamp is when it ends.
        result.starts.append(previous / 1000.0);
        // The inner QImage merely wraps the decoder's buffer, which the next frame overwrites. The
        // conversion to another format makes a copy that the list can keep.
        result.frames.append(QImage(pixels, result.size.width(), result.size.height(), QImage::Format_RGBA8888)
                                 .convertToFormat(QImage::Format_RGB32));
        // Ends of 50, 100 and 150 ms thus give starts of 0, 0.05 and 0.1 s and a duration of 0.15
        // s.
        previous = timestamp;
    }
    result.duration = previous / 1000.0;
    WebPAnimDecoderDelete(decoder);
    return result;
}

DecodedAnimation decodeVideo(const QString& path)
{
    DecodedAnimation result;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
        result.error = QStringLiteral("cannot open");
        return result;
    }
    avformat_find_stream_info(input, nullptr);
    const AVCodec* codec = nullptr;
    const int streamIndex = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (streamIndex < 0 || !codec) {
        result.error = QStringLiteral("no video stream");
        avformat_close_input(&input);
        return result;
    }
    AVStream* stream = input->streams[streamIndex];
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, stream->codecpar);
    avcodec_open2(context, codec, nullptr);
    result.size = QSize(context->width, context->height);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    const double timeBase = av_q2d(stream->time_base);
    // A stream may begin at a time other than zero. Its start is subtracted from each frame's
    // time, so that times count from the first picture.
    const double start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time * timeBase;
    // Takes as many frames as the decoder has ready. One packet can yield none or several, because
    // decoders may hold frames back to reorder them.
    auto take = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                frame->width, frame->height, AV_PIX_FMT_RGBA, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                nullptr, nullptr, nullptr);
            // Source and target use BT.709 coefficients. The source range follows the frame, the
            // target is full range, and 1 << 16 is 1.0 in fixed point for contrast and saturation.
            sws_setColorspaceDetails(scaler, sws_getCoefficients(SWS_CS_ITU709), frame->color_range == AVCOL_RANGE_JPEG,
                sws_getCoefficients(SWS_CS_ITU709), 1, 0, 1 << 16, 1 << 16);
            QImage image(frame->width, frame->height, QImage::Format_RGBA8888);
            uint8_t* planes[1] = { image.bits() };
            const int strides[1] = { int(image.bytesPerLine()) };
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
            result.starts.append(frame->best_effort_timestamp * timeBase - start);
            result.frames.append(image.convertToFormat(QImage::Format_RGB32));
        }
    };
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == streamIndex) {
            avcodec_send_packet(context, packet);
            take();
        }
        // The packet is reused, so the data from this read is released before the next one.
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that the input has ended. Without it, frames still held back
    // would be missing at the end.
    avcodec_send_packet(context, nullptr);
    take();
    // The stream counts in its own time base, the container in AV_TIME_BASE units. If neither
    // states a duration it stays 0.
    if (stream->duration != AV_NOPTS_VALUE)
        result.duration = stream->duration * timeBase;
    else if (input->duration != AV_NOPTS_VALUE)
        result.duration = input->duration / double(AV_TIME_BASE);
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&input);
    return result;
}

// Compares the top left area that both images share, so a padded 122x48 picture can be held
// against a 121x47 one.
double psnr(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    const int w = std::min(x.width(), y.width());
    const int h = std::min(x.height(), y.height());
    double sum = 0;
    for (int row = 0; row < h; ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < w; ++col) {
            const double dr = qRed(p[col]) - qRed(q[col]);
            const double dg = qGreen(p[col]) - qGreen(q[col]);
            const double db = qBlue(p[col]) - qBlue(q[col]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    // For a null image this is 0 / 0, which is not a number. The result then fails a check such as
    // db >= 30.
    const double mse = sum / (3.0 * w * h);
    // Identical pictures would divide by zero, so they get 99. If every channel is off by 10, the
    // mean is 100 and the result about 28.1 dB.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}
