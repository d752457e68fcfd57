#pragma once

#include "clouddatabase.h"
#include "result.h"

#include <QString>

#include <optional>

//! The gallery store's failures, each with the message the user sees.
struct GalleryError
{
    enum class Kind {
        publishFailed, //!< the save of a new creation failed; `detail` is the service's description
        galleryUnavailable, //!< no usable cloud container or account
        missingIdentity,
        encodeFailed,
        cloudError, //!< an error of the cloud service passed on unchanged; `detail` is its description
    };
    Kind kind = Kind::galleryUnavailable;
    QString detail;
    std::optional<CloudError> cloud; //!< the passed-on error, for cloudError

    [[nodiscard]] static GalleryError publishFailed(const QString& message)
    {
        return { Kind::publishFailed, message, std::nullopt };
    }
    [[nodiscard]] static GalleryError galleryUnavailable() { return { Kind::galleryUnavailable, {}, std::nullopt }; }
    [[nodiscard]] static GalleryError missingIdentity() { return { Kind::missingIdentity, {}, std::nullopt }; }
    [[nodiscard]] static GalleryError encodeFailed() { return { Kind::encodeFailed, {}, std::nullopt }; }
    [[nodiscard]] static GalleryError fromCloud(const CloudError& error)
    {
        return { Kind::cloudError, error.description, error };
    }

    //! The user-facing message.
    [[nodiscard]] QString message() const;

    bool operator==(const GalleryError&) const = default;
};

//! A gallery result or the reason there is none.
template <typename T> using GalleryResult = Result<T, GalleryError>;
