#pragma once

#include <QImage>
#include <QList>
#include <QString>

//! An exported file read back through the same libraries' decoders: each shown picture and when it starts.
struct DecodedAnimation
{
    QString error;
    QSize size;
    QList<double> starts;
    QList<QImage> frames;
    double duration = 0;

    //! The picture shown at `seconds` from the start.
    [[nodiscard]] QImage at(double seconds) const;
};

[[nodiscard]] DecodedAnimation decodeGif(const QString& path);
[[nodiscard]] DecodedAnimation decodeWebp(const QString& path);
[[nodiscard]] DecodedAnimation decodeVideo(const QString& path);

//! Peak signal-to-noise ratio of b against a over the red, green and blue of every pixel, in dB.
[[nodiscard]] double psnr(const QImage& a, const QImage& b);
