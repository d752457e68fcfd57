#pragma once

#include "clierror.h"
#include "ledrenderer.h"
#include "renderoptions.h"

#include <optional>

namespace RenderCli {

//! --export: the sign written as an animated GIF or WebP, or an MP4 or WebM video.
[[nodiscard]] std::optional<CliError> exportSign(
    const RenderOptions& options, const LEDRenderer& renderer, double time);

//! --led-out: the sign played to a network LED controller until interrupted.
//! Writes the picture the matrix shows at `time`, each LED a dot on a dark panel.
[[nodiscard]] std::optional<CliError> writeLedPicture(
    const RenderOptions& options, const LEDRenderer& renderer, double time);
[[nodiscard]] std::optional<CliError> playToLeds(const RenderOptions& options, const LEDRenderer& renderer);

} // namespace RenderCli
