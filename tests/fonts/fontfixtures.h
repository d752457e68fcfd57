#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtEndian>

//! Font files from the distribution's packages, and fixtures made from them at run time.
namespace FontFixtures {

inline QString dejaVuSans()
{
    return QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
}
inline QString dejaVuSansMono()
{
    return QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
}
inline QString dejaVuSerif()
{
    return QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
}
//! A CFF-flavoured OpenType file (its data begins "OTTO").
inline QString robotoSlabOTF()
{
    return QStringLiteral("/usr/share/fonts/opentype/roboto/slab/RobotoSlab-Regular.otf");
}
//! A real collection, larger than the import limit.
inline QString notoSansCJKCollection()
{
    return QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
}

inline QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

//! A font collection ("ttcf") holding the given single-font files, their tables moved to their new place.
inline QByteArray collection(const QList<QByteArray>& fonts)
{
    const qsizetype headerSize = 12 + 4 * fonts.size();
    QByteArray out(headerSize, '\0');
    out.replace(0, 4, "ttcf");
    qToBigEndian<quint32>(0x00010000, out.data() + 4);
    qToBigEndian<quint32>(quint32(fonts.size()), out.data() + 8);
    for (qsizetype i = 0; i < fonts.size(); ++i) {
        while (out.size() % 4)
            out.append('\0');
        const quint32 base = quint32(out.size());
        qToBigEndian<quint32>(base, out.data() + 12 + 4 * i);
        QByteArray font = fonts[i];
        const quint16 tables = qFromBigEndian<quint16>(font.constData() + 4);
        for (quint16 t = 0; t < tables; ++t) {
            char* offset = font.data() + 12 + 16 * t + 8;
            qToBigEndian<quint32>(qFromBigEndian<quint32>(offset) + base, offset);
        }
        out.append(font);
    }
    return out;
}

//! A collection header claiming `faces` faces, every one of them the single-font file `font` stored once.
inline QByteArray manyFaces(const QByteArray& font, quint32 faces)
{
    QByteArray out = collection({ font });
    const quint32 base = qFromBigEndian<quint32>(out.constData() + 12);
    const qsizetype extra = 4 * qsizetype(faces - 1);
    out.insert(16, QByteArray(extra, '\0'));
    qToBigEndian<quint32>(faces, out.data() + 8);
    // Everything after the header moved by `extra`: the face offsets and the table offsets inside the font.
    QByteArray moved = font;
    const quint16 tables = qFromBigEndian<quint16>(moved.constData() + 4);
    for (quint16 t = 0; t < tables; ++t) {
        char* offset = moved.data() + 12 + 16 * t + 8;
        qToBigEndian<quint32>(qFromBigEndian<quint32>(offset) + base + quint32(extra), offset);
    }
    out.replace(base + extra, moved.size(), moved);
    for (quint32 i = 0; i < faces; ++i)
        qToBigEndian<quint32>(base + quint32(extra), out.data() + 12 + 4 * i);
    return out;
}

//! `font` followed by zeros up to `size` bytes.
inline QByteArray padded(QByteArray font, qsizetype size)
{
    font.append(QByteArray(size - font.size(), '\0'));
    return font;
}

} // namespace FontFixtures
