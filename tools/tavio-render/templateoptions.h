#pragma once

#include "clierror.h"
#include "signlook.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

//! The template options of tavio-render: a starting look, the catalog listing and the contact sheet.
struct TemplateOptions
{
    std::optional<QString> templateID; //!< --template ID
    bool listTemplates = false; //!< --list-templates
    QString contactSheet; //!< --contact-sheet FILE.png; empty when not asked for
};

namespace TemplateCli {

//! Takes --template, --list-templates and --contact-sheet (and their values, also as --name=value) out of
//! `arguments`, leaving every other argument in place for the rest of the command line.
[[nodiscard]] CliResult<TemplateOptions> extract(QStringList& arguments);

//! The look to start from: the named template's, or the default look when none is named.
//! An unknown id is a status-2 error that says so.
[[nodiscard]] CliResult<SignLook> startingLook(const TemplateOptions& options);

//! One compact JSON object per line, {"id", "title", "category", "text", "look"}, in catalog order.
[[nodiscard]] QByteArray listing();

//! Runs --list-templates or --contact-sheet and gives the exit status; nothing when neither was asked for.
//! `rest` is the command line without the template options: only --time and --scale go with these two.
[[nodiscard]] std::optional<int> run(const TemplateOptions& options, const QStringList& rest);

//! Help lines for the three options, in the tool's usage format.
[[nodiscard]] QString usage();

} // namespace TemplateCli
