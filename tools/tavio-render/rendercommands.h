#pragma once

#include "clierror.h"
#include "ledrenderer.h"
#include "renderoptions.h"

#include <QByteArray>

namespace RenderCli {

//! The look and pictures a run draws, with the time of its first frame.
struct PreparedSign
{
    LEDRenderer renderer;
    double time = 0;
};

//! Loads the look, applies the overrides and reads the pictures; a picture that does not decode is left out
//! with a warning on standard error.
[[nodiscard]] CliResult<PreparedSign> prepare(const RenderOptions& options);

//! The LED pixel mask of the look's shown text as one compact JSON object.
[[nodiscard]] QByteArray maskJson(const SignLook& look, bool withPoints);

//! Runs the command (a QGuiApplication must exist) and returns the exit status.
[[nodiscard]] int run(const RenderOptions& options);

} // namespace RenderCli
