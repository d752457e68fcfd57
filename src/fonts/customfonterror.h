#pragma once

#include "result.h"
#include "webfonthosts.h"

#include <QString>

//! The failures of the custom-font subsystem, each with the message the user sees.
struct CustomFontError
{
    enum class Kind {
        downloadFailed, //!< `detail` is what went wrong, e.g. "HTTP 404"
        registerFailed, //!< `detail` is what the font manager or the font file said
        invalidURL,
        unsupportedScheme,
        tooLarge,
        notAFont,
        woffOnly,
        platform, //!< a network or file error passed on unchanged; `detail` is its own description
    };
    Kind kind = Kind::invalidURL;
    QString detail;

    [[nodiscard]] static CustomFontError downloadFailed(const QString& detail)
    {
        return { Kind::downloadFailed, detail };
    }
    [[nodiscard]] static CustomFontError registerFailed(const QString& detail)
    {
        return { Kind::registerFailed, detail };
    }
    [[nodiscard]] static CustomFontError invalidURL() { return { Kind::invalidURL, {} }; }
    [[nodiscard]] static CustomFontError unsupportedScheme() { return { Kind::unsupportedScheme, {} }; }
    [[nodiscard]] static CustomFontError tooLarge() { return { Kind::tooLarge, {} }; }
    [[nodiscard]] static CustomFontError notAFont() { return { Kind::notAFont, {} }; }
    [[nodiscard]] static CustomFontError woffOnly() { return { Kind::woffOnly, {} }; }
    [[nodiscard]] static CustomFontError platform(const QString& description)
    {
        return { Kind::platform, description };
    }

    //! The user-facing message; two of them name the web-font service's hosts.
    [[nodiscard]] QString message(const WebFontHosts& hosts) const;

    bool operator==(const CustomFontError&) const = default;
};

//! A custom-font result or the reason there is none.
template <typename T> using CustomFontResult = Result<T, CustomFontError>;
