#pragma once

#include <QByteArray>
#include <QObject>
#include <QtQml/qqmlregistration.h>

//! A picked picture: the picked file's bytes exactly as received; never decoded, scaled or re-encoded here.
struct ImportedImageData
{
    Q_GADGET
    QML_VALUE_TYPE(importedImageData)
    Q_PROPERTY(QByteArray data MEMBER data)

public:
    QByteArray data;

    friend bool operator==(const ImportedImageData& a, const ImportedImageData& b) { return a.data == b.data; }
    friend bool operator!=(const ImportedImageData& a, const ImportedImageData& b) { return !(a == b); }
};

inline size_t qHash(const ImportedImageData& image, size_t seed = 0)
{
    return qHash(image.data, seed);
}

Q_DECLARE_METATYPE(ImportedImageData)
