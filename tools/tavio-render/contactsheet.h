#pragma once

#include "clierror.h"

#include <QImage>
#include <QString>

#include <optional>

//! All built-in templates drawn at one moment as a labelled grid, one section per category in browser order.
namespace ContactSheet {

constexpr int columns = 6;
constexpr double thumbnailWidth = 240; //!< points
constexpr double thumbnailHeight = 96; //!< points; about a template card's height

//! The sheet at absolute time t (seconds since 2001-01-01T00:00:00Z), `scale` pixels per point.
[[nodiscard]] QImage render(double t, double scale = 1);

//! Renders and writes the sheet as PNG; a write failure is a status-1 error.
[[nodiscard]] std::optional<CliError> write(const QString& file, double t, double scale = 1);

} // namespace ContactSheet
