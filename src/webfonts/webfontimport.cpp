/*
 * Works out one web address in pasted text, resolves it to a font file, and puts the checked bytes
 * into the custom font store. The text and byte rules in WebFontRules keep no state; the importer
 * strings them together as coroutines, and the first error ends the import. importFont asks
 * findAddress for the address, fontFileUrl for the font's own address (which can take two style
 * sheet requests), and fetch for the bytes. Every request goes through fetch, so scheme, status,
 * size and deadline are judged in one place. The store sees the font only after the signature and
 * face-count checks.
 */
#include "webfontimport.h"

#include "boundedfetch.h"

#include "customfontstore.h"
#include "referencetime.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTimer>
#include <QUuid>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>

#include <memory>

namespace WebFontRules {

namespace {

const QRegularExpression& linkPattern()
{
    // Group 1 is the address. Only quoted, absolute addresses match, so href="/style.css" is
    // passed over.
    static const QRegularExpression re(
        QStringLiteral(R"(href\s*=\s*['"](https?://[^'"]+)['"])"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& importPattern()
{
    // Group 1 is the opening quote, possibly empty, and \1 demands the same one at the end; the
    // address is therefore group 2.
    static const QRegularExpression re(
        QStringLiteral(R"(@import\s+url\((['"]?)(https?://[^)'"]+)\1\))"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& bareAddressPattern()
{
    // Stops at white space, a quote or an angle bracket, so an address inside markup ends where
    // its attribute or tag does.
    static const QRegularExpression re(
        QStringLiteral(R"(https?://[^\s"'<>]+)"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The service's embed snippet opens with preconnect links to its hosts; the style sheet is the link wanted.
std::optional<QString> linkAddress(const QString& text)
{
    static const QRegularExpression hintRel(QStringLiteral(R"(\brel\s*=\s*['"]?\s*(preconnect|dns-prefetch)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    // Kept as the fallback for text in which every link is a hint.
    std::optional<QString> first;
    auto it = linkPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!first)
            first = m.captured(1);
        const qsizetype open = text.lastIndexOf(u'<', m.capturedStart());
        const qsizetype close = text.indexOf(u'>', m.capturedEnd());
        const QString element = open < 0 ? QString() : text.mid(open, (close < 0 ? text.size() : close) - open);
        if (!hintRel.match(element).hasMatch())
            return m.captured(1);
    }
    return first;
}

std::optional<QUrl> parsed(const QString& candidate)
{
    // Strict mode refuses malformed text instead of repairing it. Text without a scheme parses as
    // relative and is refused too, which leaves it to the later steps of findAddress.
    const QUrl url(candidate, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

QString lowerPath(const QUrl& url)
{
    return url.path(QUrl::FullyDecoded).toLower();
}

bool pathEndsWith(const QUrl& url, const QString& suffix)
{
    // The path is already in lower case, so `suffix` must be as well. The query plays no part:
    // /a.ttf?v=2 still ends with .ttf.
    return lowerPath(url).endsWith(suffix);
}

// Percent-decoding that fails on a malformed escape or bytes that are not UTF-8.
std::optional<QString> strictPercentDecoded(const QString& text)
{
    // Works on bytes and decodes UTF-8 only at the end, because one character may span several
    // escapes: %C3%A9 is a single é.
    const QByteArray raw = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            bytes.append(raw[i]);
            continue;
        }
        // An escape needs two hex digits after the sign, so "50%" and "%zz" fail here.
        if (i + 2 >= raw.size() || !isxdigit(uchar(raw[i + 1])) || !isxdigit(uchar(raw[i + 2])))
            return std::nullopt;
        bytes.append(char(QByteArray::fromHex(raw.mid(i + 1, 2)).at(0)));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

std::optional<QString> familyQueryValue(const QUrl& address)
{
    // Split while still encoded; otherwise a %26 or %3D inside a value would be taken for a
    // separator.
    const QString query = address.query(QUrl::FullyEncoded);
    if (query.isEmpty())
        return std::nullopt;
    for (const QString& item : query.split(u'&')) {
        const qsizetype eq = item.indexOf(u'=');
        const QString name = eq < 0 ? item : item.left(eq);
        if (strictPercentDecoded(name).value_or(name) != u"family")
            continue;
        // The first "family" item decides, even when it has no value; later ones are not looked
        // at.
        if (eq < 0)
            return std::nullopt;
        const QString raw = item.mid(eq + 1);
        return strictPercentDecoded(raw).value_or(raw);
    }
    return std::nullopt;
}

} // namespace

bool isWebScheme(const QUrl& url)
{
    return (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

QList<QStringView> cssUrlEntries(QStringView css)
{
    // Reads url\((['"]?)([^)'"]+)\1\) as a pattern would, but in one pass: the text an entry may hold ends at
    // the first ) ' or " after it opens, and that end is found once for every entry opening before it.
    const auto isStop = [](QChar c) { return c == u')' || c == u'\'' || c == u'"'; };
    // The entries are views into `css`, which must stay alive and unchanged while they are used.
    QList<QStringView> entries;
    qsizetype from = 0;
    qsizetype stop = -1;
    for (;;) {
        const qsizetype at = css.indexOf(u"url(", from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        qsizetype start = at + 4;
        QChar quote;
        if (start < css.size() && (css[start] == u'\'' || css[start] == u'"'))
            quote = css[start++];
        // The end found earlier is reused until an entry opens beyond it, which keeps the scan
        // linear. In url(url(url('a') the first two entries open at 4 and 8 and share the stop at
        // 12, the quote; the third opens at 13, past it, so the stop moves to 14 and the entry is
        // "a".
        if (stop < start) {
            stop = start;
            while (stop < css.size() && !isStop(css[stop]))
                ++stop;
        }
        // `end` is where the closing parenthesis must be: at the stop itself, or one past it when
        // a quote has to close first. It can lie beyond the text, hence the bounds checks below.
        const qsizetype end = quote.isNull() ? stop : stop + 1;
        const bool closed = stop > start && (quote.isNull() || (stop < css.size() && css[stop] == quote))
            && end < css.size() && css[end] == u')';
        if (!closed) {
            // Resumes just after this "url(" and not at the stop, since a valid entry may open
            // inside the failed one.
            from = at + 1;
            continue;
        }
        // An entry over the limit is dropped, but the scan still continues behind it.
        if (stop - start <= maxCSSEntryLength)
            entries.append(css.sliced(start, stop - start));
        from = end + 1;
    }
    return entries;
}

bool isFontData(QByteArrayView bytes)
{
    if (bytes.size() < 4)
        return false;
    const QByteArrayView head = bytes.first(4);
    // The explicit length is needed because the signature contains zero bytes, and a view made
    // from the bare literal would end at the first one.
    return head == QByteArrayView("\x00\x01\x00\x00", 4) || head == QByteArrayView("OTTO")
        || head == QByteArrayView("ttcf") || head == QByteArrayView("true");
}

CustomFontResult<QUrl> findAddress(const QString& text, const WebFontHosts& hosts)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return CustomFontError::invalidURL();

    if (const auto whole = parsed(trimmed); whole && isWebScheme(*whole))
        return *whole;
    if (const auto link = linkAddress(trimmed)) {
        if (const auto url = parsed(*link))
            return *url;
    }
    if (const auto m = importPattern().match(trimmed); m.hasMatch()) {
        if (const auto url = parsed(m.captured(2)))
            return *url;
    }
    for (const QString& host : { hosts.cssHost, hosts.fileHost }) {
        // The slash makes the host name match as a whole; a longer name that merely begins with it
        // is not completed here.
        if (trimmed.startsWith(WebFontHosts::displayName(host) + u'/')) {
            if (const auto url = parsed(WebFontHosts::scheme(host) + QStringLiteral("://") + trimmed))
                return *url;
        }
    }
    if (const auto m = bareAddressPattern().match(trimmed); m.hasMatch()) {
        if (const auto url = parsed(m.captured(0)))
            return *url;
    }
    return CustomFontError::invalidURL();
}

QList<QUrl> cssUrlList(const QString& css, const WebFontHosts& hosts)
{
    // Protocol-relative entries go out over https; a font-file host setting with its own scheme
    // (a loopback server under test) keeps that scheme for its own entries.
    const QString fileAuthority = QStringLiteral("//") + WebFontHosts::displayName(hosts.fileHost);
    QList<QUrl> urls;
    for (const QStringView found : cssUrlEntries(css)) {
        QString entry = found.trimmed().toString();
        if (entry.startsWith(QLatin1String("//"))) {
            const bool onFileHost = entry.startsWith(fileAuthority)
                && (entry.size() == fileAuthority.size() || entry.at(fileAuthority.size()) == u'/');
            entry.prepend((onFileHost ? WebFontHosts::scheme(hosts.fileHost) : QStringLiteral("https")) + u':');
        }
        // Only web addresses: a style sheet must not reach local files or resources (file:, data:, qrc:).
        const QUrl url(entry, QUrl::StrictMode);
        // Relative entries such as a.ttf have neither scheme nor host and drop out here as well.
        if (url.isValid() && !entry.isEmpty() && isWebScheme(url))
            urls.append(url);
    }
    return urls;
}

std::optional<QUrl> chooseFontURL(const QList<QUrl>& urls)
{
    // Backwards for .ttf, forwards for the rest: a.ttc, b.otf, c.ttf, d.ttf gives d.ttf. Without
    // the two .ttf files b.otf wins, although a.ttc comes earlier, because the suffix is the outer
    // loop.
    for (auto it = urls.crbegin(); it != urls.crend(); ++it) {
        if (pathEndsWith(*it, QLatin1String(".ttf")))
            return *it;
    }
    for (const char* suffix : { ".otf", ".ttc" }) {
        for (const QUrl& url : urls) {
            if (pathEndsWith(url, QLatin1String(suffix)))
                return url;
        }
    }
    return std::nullopt;
}

bool hasWebFontOnly(const QList<QUrl>& urls)
{
    // True as soon as one entry matches, whatever else is listed. It means "only" because
    // fontFileUrl asks after chooseFontURL has found no desktop font.
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& url) {
        return pathEndsWith(url, QLatin1String(".woff")) || pathEndsWith(url, QLatin1String(".woff2"));
    });
}

QString fileExtension(const QUrl& fontURL, QByteArrayView bytes)
{
    // The path wins over the content: bytes beginning with OTTO from /a.ttf are still named ttf.
    for (const char* extension : { "otf", "ttc", "ttf" }) {
        if (pathEndsWith(fontURL, QLatin1String(".") + QLatin1String(extension)))
            return QLatin1String(extension);
    }
    // first() must not be asked for more bytes than there are, hence the minimum.
    const QByteArrayView head = bytes.first(std::min<qsizetype>(4, bytes.size()));
    if (head == QByteArrayView("OTTO"))
        return QStringLiteral("otf");
    if (head == QByteArrayView("ttcf"))
        return QStringLiteral("ttc");
    return QStringLiteral("ttf");
}

QString displayName(const QUrl& address, const QUrl& fontURL, const QString& postScriptName)
{
    // family=Open+Sans:400,700 is cut at the first colon to Open+Sans and becomes "Open Sans".
    // Empty pieces are skipped; if all are empty, the whole value is used.
    if (const auto value = familyQueryValue(address); value && !value->isEmpty()) {
        const QStringList pieces = value->split(u':');
        QString piece = *value;
        for (const QString& p : pieces) {
            if (!p.isEmpty()) {
                piece = p;
                break;
            }
        }
        // The value was decoded once already; this second pass resolves doubly encoded names,
        // Open%2520Sans for one. A piece that does not decode is kept as it is.
        QString name = strictPercentDecoded(piece).value_or(piece);
        name.replace(u'+', u' ');
        if (!name.isEmpty())
            return name;
    }
    const QStringList components = fontURL.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    if (!components.isEmpty()) {
        QString base = components.last();
        // A dot in first place is no extension, so the base name is never cut down to nothing.
        // Open_Sans-Bold.ttf gives "Open Sans Bold".
        if (const qsizetype dot = base.lastIndexOf(u'.'); dot > 0)
            base.truncate(dot);
        base.replace(u'-', u' ').replace(u'_', u' ');
        if (!base.isEmpty())
            return base;
    }
    return QString(postScriptName).replace(u'-', u' ');
}

QString decodeText(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error; a stateful decoder would hold it
    // back for a next call. Latin-1 below maps every byte, so the fallback cannot fail.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QString::fromLatin1(bytes.data(), bytes.size());
    return text;
}

} // namespace WebFontRules

namespace {

QNetworkRequest cssRequest(const QUrl& url, bool withUserAgent)
{
    QNetworkRequest request(url);
    // This limit is for a transfer that stalls; the total time is bounded by the deadline set in
    // fetch.
    request.setTransferTimeout(WebFontImporter::requestTimeoutMs);
    if (withUserAgent)
        request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(CustomFontStore::cssUserAgent));
    // Other types stay acceptable at low preference, because the address may serve the font
    // itself.
    request.setRawHeader("Accept", "text/css,*/*;q=0.1");
    return request;
}

QNetworkRequest fileRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(WebFontImporter::requestTimeoutMs);
    return request;
}

} // namespace

// The store is held by reference and must outlive the importer.
WebFontImporter::WebFontImporter(CustomFontStore& store, WebFontHosts hosts)
    : m_store(store)
    , m_hosts(std::move(hosts))
{ }

QCoro::Task<CustomFontResult<QByteArray>> WebFontImporter::fetch(QNetworkRequest request, Body expected)
{
    // Checked before anything goes out: whatever a style sheet names, only web addresses are requested.
    if (!WebFontRules::isWebScheme(request.url()))
        co_return CustomFontError::unsupportedScheme();
    BoundedFetch::Policy policy;
    policy.maxBytes = CustomFontStore::maxBytes;
    // A style sheet may turn out to be the font itself, so it may grow to a font's limit only once its first
    // bytes say it is one.
    policy.maxBytesFor = [expected](const QByteArray& body) {
        // Fewer than four bytes never count as a font, so a style sheet request starts under the
        // smaller limit.
        return expected == Body::styleSheet && !WebFontRules::isFontData(body) ? maxStyleSheetBytes
                                                                               : CustomFontStore::maxBytes;
    };
    policy.deadline = std::chrono::milliseconds(m_timeoutMs);
    // Fonts are often served through a redirect to a content network; an error page is never read.
    policy.followRedirects = true;
    policy.statusAtHeaders = true;
    // The task is a local, never a temporary inside the co_await: GCC 12 mishandles temporaries there.
    auto fetching = BoundedFetch::fetch(m_network, request, std::move(policy));
    const BoundedFetch::Answer answer = co_await fetching;

    const auto isSuccess = [](int status) { return status >= 200 && status <= 299; };
    // Status is judged before size, time and network error, so a missing page is reported as "HTTP
    // 404" and not as Qt's error text. Status 0 means that no HTTP answer came; that case is left
    // to the checks below.
    if (answer.outcome == BoundedFetch::Outcome::refusedStatus || (answer.status != 0 && !isSuccess(answer.status)))
        co_return CustomFontError::downloadFailed(QStringLiteral("HTTP ") + QString::number(answer.status));
    if (answer.outcome == BoundedFetch::Outcome::tooLarge) {
        // The cap in force tells which message fits. This works only while the font limit differs
        // from the style sheet limit.
        if (answer.cap == maxStyleSheetBytes)
            co_return CustomFontError::downloadFailed(QStringLiteral("the style sheet is larger than 1 MB"));
        co_return CustomFontError::tooLarge();
    }
    if (answer.outcome == BoundedFetch::Outcome::late)
        co_return CustomFontError::downloadFailed(QStringLiteral("the server took too long to answer"));
    if (answer.error != QNetworkReply::NoError)
        co_return CustomFontError::platform(answer.errorString);
    co_return answer.body;
}

QCoro::Task<CustomFontResult<QUrl>> WebFontImporter::fontFileUrl(QUrl address)
{
    using namespace WebFontRules;
    // A path that already names a desktop font needs no style sheet; importFont downloads and
    // checks it.
    const QString path = address.path(QUrl::FullyDecoded).toLower();
    if (path.endsWith(QLatin1String(".ttf")) || path.endsWith(QLatin1String(".otf"))
        || path.endsWith(QLatin1String(".ttc")))
        co_return address;

    auto first = co_await fetch(cssRequest(address, true), Body::styleSheet);
    if (!first)
        co_return first.error();
    const QByteArray& firstBody = *first;
    // Only the address is handed back, so importFont requests the same font again, this time as a
    // font file.
    if (isFontData(firstBody))
        co_return address;
    const QString firstText = decodeText(firstBody);
    if (const auto chosen = chooseFontURL(cssUrlList(firstText, m_hosts)))
        co_return *chosen;

    // Some CSS hosts offer desktop formats only to clients they do not recognise.
    auto second = co_await fetch(cssRequest(address, false), Body::styleSheet);
    if (!second)
        co_return second.error();
    const QByteArray& secondBody = *second;
    if (isFontData(secondBody))
        co_return address;
    const QString secondText = decodeText(secondBody);
    if (const auto chosen = chooseFontURL(cssUrlList(secondText, m_hosts)))
        co_return *chosen;

    // Reached when neither answer offered a desktop font; the list now only selects the error. A
    // sheet with just a .woff2 entry gives woffOnly, a page without url(...) gives notAFont.
    const QList<QUrl> listed = cssUrlList(firstText.isEmpty() ? secondText : firstText, m_hosts);
    co_return hasWebFontOnly(listed) ? CustomFontError::woffOnly() : CustomFontError::notAFont();
}

QCoro::Task<CustomFontResult<ImportedWebFont>> WebFontImporter::importFont(QString text)
{
    using namespace WebFontRules;
    const auto found = findAddress(text, m_hosts);
    if (!found)
        co_return found.error();
    // Refers into `found`, which lives in the coroutine frame and so lasts across every co_await
    // below.
    const QUrl& address = *found;
    const QString scheme = address.scheme().toLower();
    if (scheme.isEmpty())
        co_return CustomFontError::invalidURL();
    if (scheme != u"http" && scheme != u"https")
        co_return CustomFontError::unsupportedScheme();

    const auto located = co_await fontFileUrl(address);
    if (!located)
        co_return located.error();
    const QUrl& fontURL = *located;

    auto downloaded = co_await fetch(fileRequest(fontURL), Body::fontFile);
    if (!downloaded)
        co_return downloaded.error();
    const QByteArray body = *std::move(downloaded);
    // The suffix in the address proves nothing: a server may answer /a.ttf with an HTML page.
    if (!isFontData(body))
        co_return CustomFontError::notAFont();
    // Refused before it is written, so a collection the registry would not take leaves no file behind.
    if (auto refused = CustomFontStore::checkFaceCount(body))
        co_return *refused;

    ImportedWebFont font;
    // A fresh id for each import also names the file, so importing the same font twice does not
    // overwrite the first copy.
    font.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    font.fileName = font.id + u'.' + fileExtension(fontURL, body);
    const QString path = *m_store.filePath(font.fileName);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        co_return CustomFontError::platform(file.errorString());
    // QSaveFile puts the file at `path` only on commit, so a short write leaves no partial font
    // there, and installation has to wait until after it.
    if (file.write(body) != body.size() || !file.commit())
        co_return CustomFontError::platform(file.errorString());

    const auto installed = m_store.installFontFile(path);
    if (!installed)
        co_return installed.error();
    // The PostScript name is known only once the font is installed, and displayName needs it as
    // its last resort.
    font.postScriptName = *installed;
    font.displayName = displayName(address, fontURL, font.postScriptName);
    // Records the address found in the pasted text, not that of the font file it led to.
    font.sourceURL = address.toString(QUrl::FullyEncoded);
    font.importedAt = ReferenceTime::now();
    // Comes last, so the registry lists only fonts that were written and installed.
    if (!m_store.addImportedFont(font))
        co_return CustomFontError::platform(QStringLiteral("Could not save the list of imported fonts."));
    co_return font;
}
