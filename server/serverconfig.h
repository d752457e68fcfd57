#pragma once

#include "abuselimits.h"
#include "cloudserver.h"
#include "cloudstorage.h"
#include "result.h"
#include "settingslayers.h"

#include <QList>
#include <QString>

//! Every setting of the gallery service, read once through the settings layers: the command line, the
//! TAVIO_CLOUD_* environment variables, the settings file, the defaults. The service's parts are made from it.
struct ServerConfig
{
    CloudStorageSettings storage;
    AbuseLimitSettings limits;
    //! The address, port, serving threads, TLS certificate and key (read from their files) and request log.
    CloudServerSettings server;

    //! Every setting, in the order --help lists them; --config, which picks the settings file, is not one.
    [[nodiscard]] static QList<Setting> settings();
    //! The settings over the defaults, or the sentence that says which one cannot be used.
    [[nodiscard]] static Result<ServerConfig, QString> resolve(const SettingsLayers& layers);
};
