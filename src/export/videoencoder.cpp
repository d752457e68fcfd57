/*
 * Encodes frames as H.264 in MP4 or VP9 in WebM through the FFmpeg libraries. open sets up the
 * container, encoder, reusable frame and colour converter. addFrame pads odd sides, converts RGBA
 * to 4:2:0 and passes the frame to send, which writes whatever packets the encoder has ready.
 * Encoders hold frames back, so finish must drain them before it writes the trailer and closes the
 * file. A log callback keeps the libraries' last error line, and describe prefers it to the text
 * of the error code.
 */
#include "frameencoder.h"

#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cstdarg>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// The libraries' last error line, said in place of the error code: the code alone often says "Invalid data found
// when processing input" where the encoder ran out of memory. Encoders log from threads of their own.
QMutex libraryMessageLock;
// Shared by every encoder in the process and touched only under libraryMessageLock.
QString libraryMessage;

void keepLibraryMessage(void* context, int level, const char* format, va_list arguments)
{
    // Lower levels are more severe, so this keeps errors and anything worse.
    if (level > AV_LOG_ERROR)
        return;
    char line[1024] = {};
    int prefix = 0;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
    QString text = QString::fromUtf8(line).trimmed();
    // Drops the leading component tag, so "[libx264 @ ...] malloc failed" becomes "malloc failed".
    text.remove(QRegularExpression(QStringLiteral("^\\[[^\\]]*\\]\\s*")));
    text.remove(QStringLiteral("Additional information: "));
    // A blank line must not replace a useful message kept earlier.
    if (text.isEmpty())
        return;
    const QMutexLocker locker(&libraryMessageLock);
    libraryMessage = text;
}

// Empties the store as it reads, so a message is not reported again for a later, unrelated
// failure.
QString takeLibraryMessage()
{
    const QMutexLocker locker(&libraryMessageLock);
    return std::exchange(libraryMessage, QString());
}

// Gives the kept log line if there is one, else the library's text for the code. The line is used
// up, so call this once per failure.
QString describe(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    const QString detail = takeLibraryMessage();
    return detail.isEmpty() ? QString::fromUtf8(text) : detail;
}

class VideoEncoder final : public FrameEncoder
{
public:
    explicit VideoEncoder(ExportFormat format)
        : m_format(format)
    { }

    // Also cleans up after an open that stopped halfway: the free functions accept null pointers.
    // The file is closed separately because freeing the format context does not close it.
    ~VideoEncoder() override
    {
        sws_freeContext(m_scaler);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        if (m_output) {
            if (m_output->pb)
                avio_closep(&m_output->pb);
            avformat_free_context(m_output);
        }
    }

    bool open(const QString& path, QSize size, double fps) override
    {
        // The libraries' progress chatter is not for the user; failures come back as error codes.
        av_log_set_level(AV_LOG_ERROR);
        // The callback is set for the whole process, not for this encoder alone.
        av_log_set_callback(keepLibraryMessage);
        // Discards a line left over from earlier work, so it cannot be taken for the cause of a
        // failure here.
        takeLibraryMessage();
        if (size.isEmpty())
            return fail(QStringLiteral("the picture size is empty"));
        m_source = size;
        // 4:2:0 video needs even sides: an odd side gets one more row or column, repeated from the edge.
        m_coded = QSize(size.width() + size.width() % 2, size.height() + size.height() % 2);
        const bool mp4 = m_format == ExportFormat::mp4;
        const QByteArray file = QFile::encodeName(path);
        int result = avformat_alloc_output_context2(&m_output, nullptr, mp4 ? "mp4" : "webm", file.constData());
        if (result < 0 || !m_output)
            return fail(describe(result));
        // The named encoder is preferred because the options below are written for it; any other
        // encoder of the same codec is the fallback.
        const AVCodec* codec = avcodec_find_encoder_by_name(mp4 ? "libx264" : "libvpx-vp9");
        if (!codec)
            codec = avcodec_find_encoder(mp4 ? AV_CODEC_ID_H264 : AV_CODEC_ID_VP9);
        if (!codec)
            return fail(QStringLiteral("this machine's video library has no %1 encoder").arg(mp4 ? "H.264" : "VP9"));
        m_stream = avformat_new_stream(m_output, nullptr);
        m_codec = avcodec_alloc_context3(codec);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_stream || !m_codec || !m_frame || !m_packet)
            return fail(QStringLiteral("out of memory"));

        // Turns the rate into a fraction, such as 2997/100 for 29.97. The time base is its
        // inverse, so one tick is one frame.
        const AVRational rate = av_d2q(fps, 100000);
        m_codec->width = m_coded.width();
        m_codec->height = m_coded.height();
        m_codec->pix_fmt = AV_PIX_FMT_YUV420P;
        m_codec->framerate = rate;
        m_codec->time_base = av_inv_q(rate);
        // At most two seconds between keyframes: 40 frames at 20 frames per second. Very low rates
        // would round to 0, hence the minimum of 1.
        m_codec->gop_size = std::max(1, int(fps * 2));
        m_codec->color_primaries = AVCOL_PRI_BT709;
        m_codec->color_trc = AVCOL_TRC_IEC61966_2_1;
        m_codec->colorspace = AVCOL_SPC_BT709;
        m_codec->color_range = AVCOL_RANGE_MPEG;
        // Such containers keep the codec headers once for the whole file; the encoder must be told
        // before it is opened.
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Both encoders keep frames in flight, per thread and to look ahead: a bounded count of them, fewer as the
        // frames grow, holds an export under about 1.5 GB at the largest sizes.
        const qint64 frameBytes = qint64(m_coded.width()) * m_coded.height() * 3 / 2;
        // 512 MiB divided by the size of a frame, held between 4 and 25. An 844x390 frame takes
        // 493740 bytes and gets 25; an 8192x8192 one takes about 100 million and gets 5.
        const int inFlight = int(std::clamp<qint64>((qint64(512) << 20) / std::max<qint64>(frameBytes, 1), 4, 25));
        m_codec->thread_count = std::clamp(QThread::idealThreadCount(), 1, 8);
        AVDictionary* options = nullptr;
        if (mp4) {
            av_dict_set(&options, "preset", "medium", 0);
            av_dict_set(&options, "crf", "18", 0);
            av_dict_set_int(&options, "rc-lookahead", std::min(inFlight, 40), 0);
        } else {
            // With libvpx, a bit rate of zero makes crf a constant-quality target instead of a
            // limit within a bit rate.
            m_codec->bit_rate = 0;
            av_dict_set(&options, "crf", "28", 0);
            av_dict_set(&options, "deadline", "good", 0);
            av_dict_set(&options, "cpu-used", "4", 0);
            av_dict_set(&options, "row-mt", "1", 0);
            av_dict_set_int(&options, "lag-in-frames", inFlight, 0);
        }
        result = avcodec_open2(m_codec, codec, &options);
        // avcodec_open2 leaves options the encoder does not know in the dictionary; they are
        // dropped here without an error.
        av_dict_free(&options);
        if (result < 0)
            return failed(result);
        // Done after opening, since the encoder produces its headers then and the container needs
        // them.
        result = avcodec_parameters_from_context(m_stream->codecpar, m_codec);
        if (result < 0)
            return fail(describe(result));
        // Only a request: writing the header may change the stream's time base, which is why send
        // rescales each packet.
        m_stream->time_base = m_codec->time_base;
        m_stream->avg_frame_rate = rate;

        result = avio_open(&m_output->pb, file.constData(), AVIO_FLAG_WRITE);
        if (result < 0)
            return fail(describe(result));
        AVDictionary* muxing = nullptr;
        // Has the trailer step move the index to the front of the file, so playback can begin
        // before the whole file has arrived.
        if (mp4)
            av_dict_set(&muxing, "movflags", "+faststart", 0);
        result = avformat_write_header(m_output, &muxing);
        av_dict_free(&muxing);
        if (result < 0)
            return fail(describe(result));

        m_frame->format = m_codec->pix_fmt;
        m_frame->width = m_coded.width();
        m_frame->height = m_coded.height();
        m_frame->color_range = AVCOL_RANGE_MPEG;
        m_frame->colorspace = AVCOL_SPC_BT709;
        // The buffers are sized from the format, width and height set just above.
        result = av_frame_get_buffer(m_frame, 0);
        if (result < 0)
            return fail(describe(result));

        // Source and target sizes are equal, so this converts colours without resizing.
        m_scaler = sws_getContext(m_coded.width(), m_coded.height(), AV_PIX_FMT_RGBA, m_coded.width(), m_coded.height(),
            AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
        if (!m_scaler)
            return fail(QStringLiteral("the colour conversion could not be set up"));
        // Full-range RGB in, studio-range BT.709 out: what players expect of H.264 and VP9.
        sws_setColorspaceDetails(m_scaler, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
            0, 1 << 16, 1 << 16);
        return true;
    }

    bool addFrame(const QImage& frame) override
    {
        if (frame.size() != m_source)
            return fail(QStringLiteral("a frame has another size than the first"));
        QImage rgba = frame.convertToFormat(QImage::Format_RGBA8888);
        // An 845x391 frame becomes 846x392: the new column copies column 844 and the new row
        // repeats row 390, counting from 0.
        if (m_coded != m_source) {
            QImage padded(m_coded, QImage::Format_RGBA8888);
            for (int y = 0; y < m_coded.height(); ++y) {
                const auto* from
                    = reinterpret_cast<const quint32*>(rgba.constScanLine(std::min(y, m_source.height() - 1)));
                auto* to = reinterpret_cast<quint32*>(padded.scanLine(y));
                std::copy(from, from + m_source.width(), to);
                if (m_coded.width() > m_source.width())
                    to[m_source.width()] = from[m_source.width() - 1];
            }
            rgba = std::move(padded);
        }
        // The encoder may still refer to the buffers of the frame sent before; in that case this
        // gives m_frame new ones instead of letting the conversion overwrite them.
        const int result = av_frame_make_writable(m_frame);
        if (result < 0)
            return fail(describe(result));
        const uint8_t* planes[1] = { rgba.constBits() };
        const int strides[1] = { int(rgba.bytesPerLine()) };
        sws_scale(m_scaler, planes, strides, 0, m_coded.height(), m_frame->data, m_frame->linesize);
        // Counted in time-base ticks, so frame 40 at 20 frames per second is shown at 2 seconds.
        m_frame->pts = m_frames++;
        return send(m_frame);
    }

    bool finish() override
    {
        // A null frame tells the encoder that no more will come, and send then collects all it
        // still holds.
        if (!send(nullptr))
            return false;
        const int result = av_write_trailer(m_output);
        if (result < 0)
            return fail(describe(result));
        // The result matters because buffered data may fail to reach the disk only now. The
        // pointer is cleared too, so the destructor does not close it again.
        const int closed = avio_closep(&m_output->pb);
        if (closed < 0)
            return fail(describe(closed));
        return true;
    }

private:
    // What the encoder needs at this size, measured (8 threads, the lookahead above): said when it fails for memory.
    bool failed(int code)
    {
        QString message = describe(code);
        // An encoder can run out of memory yet return a general error code, so the message text is
        // searched as well.
        const bool memory = code == AVERROR(ENOMEM) || message.contains(QLatin1String("alloc"))
            || message.contains(QLatin1String("thread creation"));
        const double bytesPerPixel = m_format == ExportFormat::mp4 ? 210 : 85;
        const double gigabytes = double(m_coded.width()) * m_coded.height() * bytesPerPixel / 1e9;
        // A 3840x2160 MP4 comes to 8294400 * 210 bytes, shown as 1.7 GB. At 844x390 it is about
        // 0.07 GB, too little to be worth mentioning.
        if (memory && gigabytes >= 0.5)
            message += QStringLiteral("; exporting %1x%2 as %3 needs about %4 GB of memory")
                           .arg(m_source.width())
                           .arg(m_source.height())
                           .arg(m_format == ExportFormat::mp4 ? QStringLiteral("MP4") : QStringLiteral("WebM"))
                           .arg(gigabytes, 0, 'f', 1);
        return fail(message);
    }

    // Hands over one frame, then writes packets until the encoder has none ready. One frame may
    // yield no packet or several.
    bool send(AVFrame* frame)
    {
        int result = avcodec_send_frame(m_codec, frame);
        if (result < 0)
            return failed(result);
        for (;;) {
            result = avcodec_receive_packet(m_codec, m_packet);
            // EAGAIN means the encoder wants another frame first; EOF comes once a drain is
            // complete. Both are normal ends.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return true;
            if (result < 0)
                return fail(describe(result));
            // Converts frame ticks to the time base the container settled on; without it the file
            // would play at the wrong speed.
            av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            result = av_interleaved_write_frame(m_output, m_packet);
            // Done before the result is checked, so the packet is released on failure as well.
            av_packet_unref(m_packet);
            if (result < 0)
                return fail(describe(result));
        }
    }

    ExportFormat m_format;
    QSize m_source;
    QSize m_coded;
    AVFormatContext* m_output = nullptr;
    // Owned by m_output and freed with it, so the destructor does not mention it.
    AVStream* m_stream = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
    qint64 m_frames = 0;
};

} // namespace

std::unique_ptr<FrameEncoder> makeVideoEncoder(ExportFormat format)
{
    return std::make_unique<VideoEncoder>(format);
}
