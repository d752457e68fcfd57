/*
 * Measures how far two pictures differ by walking their pixels together and gathering red, green,
 * blue and alpha differences in one result. Pictures of unequal size are not compared: sizesMatch
 * turns false and the numbers stay 0, so check it before trusting a largest of 0.
 */
#pragma once

#include <QImage>

#include <algorithm>
#include <cstdlib>

//! Per-channel difference of two pictures of the same size: the largest and the summed difference.
struct ImageDifference
{
    int largest = 0;
    qint64 sum = 0;
    // Grows by four per pixel, so mean() is per channel; 0 means nothing was compared.
    qint64 channels = 0;
    bool sizesMatch = true;

    [[nodiscard]] double mean() const { return channels ? double(sum) / double(channels) : 0; }
};

inline ImageDifference imageDifference(const QImage& a, const QImage& b)
{
    ImageDifference d;
    if (a.size() != b.size()) {
        d.sizesMatch = false;
        return d;
    }
    // A common format gives both the same memory layout for the QRgb reads below.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int diffs[4] = { std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col])) };
            for (const int v : diffs) {
                d.largest = std::max(d.largest, v);
                d.sum += v;
            }
            d.channels += 4;
        }
    }
    return d;
}
