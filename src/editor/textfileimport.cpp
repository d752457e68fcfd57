/*
 * Turns a text file into a single line and stores it as the look's text. importFile reads the
 * bytes, and importBytes decodes, flattens and caps them before storing. A failure at any of these
 * steps posts a status message and leaves the look unchanged. After a success the create tab's
 * text section is selected, so the user sees the result.
 */
#include "textfileimport.h"

#include "notices.h"
#include "signdocument.h"
#include "signsettings.h"
#include "textcap.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace TextFileImport {

namespace {

const QString failurePrefix = QStringLiteral("Could not import text: ");

std::optional<QString> decodeWith(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    QStringDecoder decoder(encoding);
    QString text = decoder.decode(bytes);
    // UTF-16 text in Latin letters is full of zero bytes, which are valid UTF-8. Refusing zeros
    // lets the next decoder have its turn.
    if (decoder.hasError() || text.contains(QChar(0)))
        return std::nullopt;
    return text;
}

std::optional<QString> decodeUtf16(const QByteArray& bytes)
{
    // UTF-16 units take two bytes, so an odd length cannot be UTF-16.
    if (bytes.size() % 2)
        return std::nullopt;
    // The decoders for one byte order skip a leading byte-order mark of their own order.
    if (bytes.startsWith("\xFF\xFE"))
        return decodeWith(QStringConverter::Utf16LE, bytes);
    return decodeWith(QStringConverter::Utf16BE, bytes);
}

std::optional<QString> decodeAscii(const QByteArray& bytes)
{
    for (const char byte : bytes) {
        if (byte == 0 || (uchar(byte) & 0x80))
            return std::nullopt;
    }
    return QString::fromLatin1(bytes);
}

bool isNewline(QChar c)
{
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isSpace(QChar c)
{
    // Covers the no-break space too, but not the zero-width space, which is in another category.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

template <typename Predicate> QString trimmed(const QString& text, Predicate drop)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Text made up wholly of dropped characters ends with begin equal to end, which gives an empty
    // string.
    while (begin < end && drop(text[begin]))
        ++begin;
    while (end > begin && drop(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

void setText(SignSettings& settings, const QString& text)
{
    SignLook look = settings.document().look();
    look.text = text;
    settings.document().setLook(look);
}

} // namespace

std::optional<QString> decode(const QByteArray& bytes)
{
    // UTF-8 must come first because UTF-16 accepts almost any even number of bytes: "Hi" would
    // become the single character U+4869. Empty input decodes to an empty text here, which
    // importBytes reports as an empty file.
    if (auto text = decodeWith(QStringConverter::Utf8, bytes))
        return text;
    if (auto text = decodeUtf16(bytes))
        return text;
    return decodeAscii(bytes);
}

QString flatten(const QString& text)
{
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(u'\r', u'\n');

    QStringList pieces;
    qsizetype start = 0;
    // Runs one step past the last character so that a final line without a newline is kept; the
    // size test comes first and guards the index. " a \r\n\r\n b" gives the pieces "a" and "b",
    // the blank line being dropped.
    for (qsizetype i = 0; i <= unified.size(); ++i) {
        if (i == unified.size() || isNewline(unified[i])) {
            const QString piece = trimmed(unified.mid(start, i - start), isSpace);
            if (!piece.isEmpty())
                pieces.append(piece);
            start = i + 1;
        }
    }
    return trimmed(pieces.join(separator), [](QChar c) { return isSpace(c) || isNewline(c); });
}

Result<QByteArray, QString> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failurePrefix + file.errorString();
    // The limit is spelled out in this message, so a change of maxBytes must be made here as well.
    QString tooLarge = failurePrefix + QStringLiteral("The file is larger than 16 MB.");
    if (file.size() > maxBytes)
        return tooLarge;
    // A size of zero is also what pipes and special files report: read one byte past the bound to tell.
    QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return failurePrefix + file.errorString();
    if (bytes.size() > maxBytes)
        return tooLarge;
    return bytes;
}

void importBytes(SignSettings& settings, const QByteArray& bytes, const QString& fileName)
{
    const std::optional<QString> decoded = decode(bytes);
    if (!decoded) {
        settings.notices().setStatusMessage(QStringLiteral("Could not read that text file encoding."));
        return;
    }
    const QString line = flatten(*decoded);
    if (line.isEmpty()) {
        settings.notices().setStatusMessage(QStringLiteral("That text file is empty."));
        return;
    }
    // A line of 500 characters is stored as its first 360; one of exactly 360 takes the other
    // branch and is stored whole.
    if (const std::optional<QString> cut = TextCap::capped(line)) {
        setText(settings, *cut);
        settings.notices().setStatusMessage(
            QStringLiteral("Imported first %1 characters (longer files slow LED Play).").arg(TextCap::maxCharacters));
    } else {
        setText(settings, line);
        settings.notices().setStatusMessage(QStringLiteral("Imported %1.").arg(QFileInfo(fileName).fileName()));
    }
    // Reached only once a text is stored, so a failed import does not move the user away.
    settings.setSelectedTab(RootTab::create);
    settings.setEditorSection(EditorSection::text);
}

void importFile(SignSettings& settings, const QString& path)
{
    const Result<QByteArray, QString> read = readFile(path);
    if (!read) {
        settings.notices().setStatusMessage(read.error());
        return;
    }
    importBytes(settings, *read, QFileInfo(path).fileName());
}

void pickerFailed(SignSettings& settings, const QString& description)
{
    settings.notices().setStatusMessage(failurePrefix + description);
}

} // namespace TextFileImport
