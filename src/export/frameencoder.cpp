#include "frameencoder.h"

std::unique_ptr<FrameEncoder> FrameEncoder::create(ExportFormat format)
{
    switch (format) {
    case ExportFormat::gif:
        return makeGifEncoder();
    case ExportFormat::webp:
        return makeWebpEncoder();
    case ExportFormat::mp4:
    case ExportFormat::webm:
        return makeVideoEncoder(format);
    }
    return nullptr;
}
