#pragma once

#include "customfonterror.h"
#include "importedwebfont.h"
#include "webfonthosts.h"

#include <QByteArrayView>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

class CustomFontStore;
class QNetworkRequest;

//! The pure steps of a web-font import, each usable on its own.
namespace WebFontRules {

//! Font data begins with 00 01 00 00, "OTTO", "ttcf" or "true".
[[nodiscard]] bool isFontData(QByteArrayView bytes);
//! The http(s) address in pasted text: a link, an embed snippet, or an address missing its scheme.
[[nodiscard]] CustomFontResult<QUrl> findAddress(const QString& text, const WebFontHosts& hosts);
//! The longest url(...) entry read from a style sheet; longer ones are dropped.
inline constexpr qsizetype maxCSSEntryLength = 2048;
//! The text inside every url(...) of a style sheet, in document order, in time linear in its length.
[[nodiscard]] QList<QStringView> cssUrlEntries(QStringView css);
//! Whether the address is http or https with a host: the only addresses an import requests.
[[nodiscard]] bool isWebScheme(const QUrl& url);
//! Every http(s) url(...) of a style sheet, in document order; "//" entries get a scheme, others are dropped.
[[nodiscard]] QList<QUrl> cssUrlList(const QString& css, const WebFontHosts& hosts);
//! The last .ttf, else the first .otf, else the first .ttc.
[[nodiscard]] std::optional<QUrl> chooseFontURL(const QList<QUrl>& urls);
//! Whether any entry is a .woff or .woff2 file.
[[nodiscard]] bool hasWebFontOnly(const QList<QUrl>& urls);
//! "ttf", "otf" or "ttc", by the address's path and then by the bytes' signature.
[[nodiscard]] QString fileExtension(const QUrl& fontURL, QByteArrayView bytes);
//! The picker's name: the address's "family" query item, else the file's base name, else the PostScript name.
[[nodiscard]] QString displayName(const QUrl& address, const QUrl& fontURL, const QString& postScriptName);
//! UTF-8, or ISO Latin-1 when the bytes are not valid UTF-8.
[[nodiscard]] QString decodeText(QByteArrayView bytes);

} // namespace WebFontRules

//! Turns pasted text into an installed font: finds the address, follows CSS to the font file,
//! downloads, checks and stores it, registers it and adds it to the registry.
class WebFontImporter
{
public:
    WebFontImporter(CustomFontStore& store, WebFontHosts hosts);
    WebFontImporter(const WebFontImporter&) = delete;
    WebFontImporter& operator=(const WebFontImporter&) = delete;

    //! On success the record is already first in the registry; on failure nothing was added.
    //! The importer must outlive the returned task.
    [[nodiscard]] QCoro::Task<CustomFontResult<ImportedWebFont>> importFont(QString text);

    [[nodiscard]] const WebFontHosts& hosts() const { return m_hosts; }

    //! Each request is given up after this long, however steadily its bytes arrive.
    static constexpr int requestTimeoutMs = 60 * 1000;
    //! The most a style sheet may hold, unless it is a font file itself.
    static constexpr qint64 maxStyleSheetBytes = 1024 * 1024;
    //! Shortens the overall deadline of each request (tests).
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

private:
    enum class Body { styleSheet, fontFile };
    [[nodiscard]] QCoro::Task<CustomFontResult<QUrl>> fontFileUrl(QUrl address);
    [[nodiscard]] QCoro::Task<CustomFontResult<QByteArray>> fetch(QNetworkRequest request, Body expected);

    CustomFontStore& m_store;
    WebFontHosts m_hosts;
    QNetworkAccessManager m_network;
    int m_timeoutMs = requestTimeoutMs;
};
