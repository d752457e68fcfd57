/*
 * Turns a gallery failure into the text the user reads: publish and cloud failures show their
 * stored detail, the rest a fixed translated sentence.
 */
#include "galleryerror.h"

#include <QCoreApplication>

QString GalleryError::message() const
{
    switch (kind) {
    case Kind::publishFailed:
    case Kind::cloudError:
        return detail;
    case Kind::galleryUnavailable:
        return QCoreApplication::translate("GalleryError",
            "Publishing needs the Tavio gallery cloud. Check that the gallery is set up and reachable, then try "
            "again.");
    case Kind::missingIdentity:
        return QCoreApplication::translate("GalleryError", "Could not read your iCloud user.");
    case Kind::encodeFailed:
        return QCoreApplication::translate("GalleryError", "Could not encode this creation.");
    }
    // Reached only if kind holds a value outside the enum.
    return detail;
}
