/*
 * Writes encoded pictures to files and raw bytes to standard output, turning failures into error
 * values. The name check and the writer derive the format from the path through the same helper,
 * so a name that passes the check is encoded in the format that was checked.
 */
#include "imageoutput.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ImageOutput {

namespace {

// The suffix is lowercased to match Qt's format names, so "sign.PNG" gives "png".
QByteArray formatOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix.isEmpty() ? QByteArray("png") : suffix.toLatin1();
}

bool isWritableFormat(const QByteArray& format)
{
    return QImageWriter::supportedImageFormats().contains(format);
}

CliError writeFailure(const QString& path, const QString& reason)
{
    return {QStringLiteral("\"%1\" could not be written: %2").arg(path, reason), 1};
}

} // namespace

std::optional<CliError> checkName(const QString& option, const QString& path)
{
    const QByteArray format = formatOf(path);
    if (isWritableFormat(format))
        return std::nullopt;
    QStringList known;
    for (const QByteArray& f : QImageWriter::supportedImageFormats())
        known.append(QString::fromLatin1(f));
    return CliError {QStringLiteral("%1 \"%2\": \".%3\" is not a picture format written here (%4)")
            .arg(option, path, QString::fromLatin1(format), known.join(QStringLiteral(", ")))};
}

std::optional<CliError> write(const QImage& image, const QString& path)
{
    if (image.isNull())
        return CliError {QStringLiteral("the picture for \"%1\" could not be drawn").arg(path), 1};
    // Encoding goes to memory first, so an encoder failure never touches the target.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, formatOf(path));
        if (!writer.write(image))
            return writeFailure(path, writer.errorString());
    }
    // A device or other special file is written straight; anything else goes through a file beside it, so that a
    // failure leaves no half-written picture behind.
    const QFileInfo info(path);
    // Replacing a device with a new file would remove the device itself, hence the direct write. A
    // directory is left to QSaveFile, which reports the error.
    if (info.exists() && !info.isFile() && !info.isDir()) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
            return writeFailure(path, file.errorString());
        file.close();
        // Closing can fail too, so the error state is checked once more before success is
        // reported.
        if (file.error() != QFileDevice::NoError)
            return writeFailure(path, file.errorString());
        return std::nullopt;
    }
    QSaveFile file(path);
    // A short write counts as failure, and without a commit the old file stays in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return writeFailure(path, file.errorString());
    return std::nullopt;
}

std::optional<CliError> toStandardOutput(const QByteArray& bytes)
{
    // Cleared so that a stale value is not reported as the reason; if the failure sets none, EIO
    // stands in below.
    errno = 0;
    const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size());
    // Buffered bytes may fail only when flushed, so a full fwrite count alone does not prove
    // success.
    if (written && std::fflush(stdout) == 0 && !std::ferror(stdout))
        return std::nullopt;
    const int error = errno;
    return CliError {QStringLiteral("standard output could not be written: %1")
            .arg(QString::fromLocal8Bit(std::strerror(error != 0 ? error : EIO))), 1};
}

} // namespace ImageOutput
