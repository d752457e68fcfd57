#pragma once

#include <QByteArray>

//! Incompressible filler of `size` bytes (a linear congruential stream), standing in for a picture.
inline QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = char(seed >> 24);
    }
    return bytes;
}
