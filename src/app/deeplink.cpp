#include "deeplink.h"

#include "signdocument.h"
#include "signsettings.h"

#include <QStringDecoder>
#include <QUrl>

namespace DeepLink {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One strict round: every '%' must start an escape of two hex digits and the bytes must be UTF-8.
std::optional<QString> decodeStrictly(const QString& text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.append(in[i]);
            continue;
        }
        const int high = i + 2 < in.size() ? hexValue(in[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(in[i + 2]) : -1;
        if (low < 0)
            return std::nullopt;
        out.append(char(high * 16 + low));
        i += 2;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8(out);
    if (utf8.hasError())
        return std::nullopt;
    return decoded;
}

// The first round, as a URL's components give an item: tolerant, since the URL itself was accepted.
QString decodeOnce(QStringView encoded)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded.toLatin1()));
}

} // namespace

std::optional<QString> text(const QString& url)
{
    // QUrl lowers the scheme, so the scheme is read from the text as written.
    const qsizetype colon = url.indexOf(u':');
    if (colon <= 0 || QStringView(url).left(colon) != QLatin1String(scheme))
        return std::nullopt;
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid() || !parsed.hasQuery())
        return std::nullopt;

    const QString query = parsed.query(QUrl::FullyEncoded);
    if (query.isEmpty())
        return std::nullopt;
    for (const QStringView item : QStringView(query).split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        if (decodeOnce(equals < 0 ? item : item.left(equals)) != QLatin1String("text"))
            continue;
        if (equals < 0)
            return std::nullopt;
        const QString once = decodeOnce(item.mid(equals + 1));
        return decodeStrictly(once).value_or(once);
    }
    return std::nullopt;
}

bool open(SignSettings& settings, const QString& url)
{
    const auto newText = text(url);
    if (!newText)
        return false;
    SignLook look = settings.document().look();
    look.text = *newText;
    settings.document().setLook(look);
    settings.setSelectedTab(RootTab::create);
    return true;
}

} // namespace DeepLink
