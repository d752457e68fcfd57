#pragma once

#include "clierror.h"
#include "ledrenderer.h"
#include "renderoptions.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace RenderCli {

//! The look and pictures a run draws, with the time of its first frame.
struct PreparedSign
{
    LEDRenderer renderer;
    double time = 0;
};

//! Registers the imported fonts of the data folder `--data-dir` names (empty: the data-dir setting) with the
//! font database, for as long as the program runs.
using ImportedFonts = std::function<void(const QString& dataDir)>;

//! Loads the look, applies the overrides and reads the pictures; a picture that does not decode is left out
//! with a warning on standard error. `importedFonts` runs when the look names an imported font.
[[nodiscard]] CliResult<PreparedSign> prepare(const RenderOptions& options, const ImportedFonts& importedFonts = {});

//! The LED pixel mask of the look's shown text as one compact JSON object.
[[nodiscard]] QByteArray maskJson(const SignLook& look, bool withPoints);

//! Runs the command (a QGuiApplication must exist) and returns the exit status.
[[nodiscard]] int run(const RenderOptions& options, const ImportedFonts& importedFonts);

} // namespace RenderCli
