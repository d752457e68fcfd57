#pragma once

#include "clierror.h"

#include "signlook.h"
#include "signtemplate.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

//! All built-in templates drawn at one moment as a labelled grid, one section per category in browser order.
namespace ContactSheet {

constexpr int columns = 6;
constexpr double thumbnailWidth = 240; //!< points
constexpr double thumbnailHeight = 96; //!< points; about a template card's height

//! The look a cell draws: the template's at rest (not scrolling, not blinking) so that its text is in view as a
//! poster shows it, then `overrides` (KEY=VALUE, as --set) on top; an override that does not apply is an error.
[[nodiscard]] CliResult<SignLook> cellLook(const SignTemplate& t, const QStringList& overrides);

//! The sheet at absolute time t (seconds since 2001-01-01T00:00:00Z), `scale` pixels per point.
[[nodiscard]] CliResult<QImage> render(double t, double scale = 1, const QStringList& overrides = {});

//! The sign area of every cell in the rendered sheet's pixels, in the order the cells are drawn.
[[nodiscard]] QList<QRect> cellRects(double scale = 1);

//! Renders and writes the sheet in the format of the file's extension; a write failure is a status-1 error.
[[nodiscard]] std::optional<CliError> write(
    const QString& file, double t, double scale = 1, const QStringList& overrides = {});

} // namespace ContactSheet
