#pragma once

#include "exportformat.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

//! Writes frames of one size and rate into one file as they come, holding no more than a few frames.
//! Every call answers false with `error()` set when it fails; after a failure only destruction is allowed.
class FrameEncoder
{
public:
    virtual ~FrameEncoder() = default;

    //! Starts the file at `path` for frames of `size` pixels at `fps` frames per second.
    virtual bool open(const QString& path, QSize size, double fps) = 0;
    //! Adds the next frame (any QImage format of the opened size).
    virtual bool addFrame(const QImage& frame) = 0;
    //! Writes what is left and closes the file.
    virtual bool finish() = 0;

    [[nodiscard]] const QString& error() const { return m_error; }

    //! Before `open`: 0...100 for lossy frames, nothing for lossless; formats without the choice ignore it.
    void setQuality(std::optional<int> quality)
    {
        m_quality = quality;
        m_qualitySet = true;
    }

    [[nodiscard]] static std::unique_ptr<FrameEncoder> create(ExportFormat format);

protected:
    //! The smallest rectangle holding every pixel that differs between two 32-bit frames of one size; empty when
    //! none does.
    [[nodiscard]] static QRect changedRect(const QImage& now, const QImage& before);

    std::optional<int> m_quality;
    bool m_qualitySet = false;

    bool fail(const QString& message)
    {
        if (m_error.isEmpty())
            m_error = message;
        return false;
    }

private:
    QString m_error;
};

[[nodiscard]] std::unique_ptr<FrameEncoder> makeGifEncoder();
[[nodiscard]] std::unique_ptr<FrameEncoder> makeWebpEncoder();
[[nodiscard]] std::unique_ptr<FrameEncoder> makeVideoEncoder(ExportFormat format);
