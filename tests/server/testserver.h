#pragma once

#include "cloudserver.h"

#include <memory>

//! The service as the program runs it, on a free loopback port (port() tells which); nothing when it cannot listen.
inline std::unique_ptr<CloudServer> startCloudServer(
    CloudStorage* storage, AbuseLimits* limits, int threads = 4, CloudServerSettings settings = {})
{
    settings.threads = threads;
    auto server = std::make_unique<CloudServer>(storage, limits, settings);
    if (!server->listen())
        return nullptr;
    return server;
}
