#include "galleryconfig.h"

#include <QtGlobal>

GalleryConfig GalleryConfig::fromEnvironment()
{
    GalleryConfig config;
    if (qEnvironmentVariableIsSet("TAVIO_CLOUD_CONTAINER"))
        config.containerIdentifier = qEnvironmentVariable("TAVIO_CLOUD_CONTAINER").trimmed();
    if (qEnvironmentVariableIsSet("TAVIO_CLOUD_ENDPOINT"))
        config.endpoint = qEnvironmentVariable("TAVIO_CLOUD_ENDPOINT").trimmed();
    return config;
}
