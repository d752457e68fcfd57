#pragma once

#include "signtemplate.h"

#include <QList>
#include <QStringList>
#include <QStringView>

//! The 92 built-in templates, built once on first use and never changed.
namespace TemplateCatalog {

//! Every template in its fixed catalog order.
[[nodiscard]] const QList<SignTemplate>& all();
//! The template with exactly this id; nullptr when no template has it.
[[nodiscard]] const SignTemplate* find(QStringView id);
//! The eight category names in the order the template browser shows them.
[[nodiscard]] const QStringList& categories();

} // namespace TemplateCatalog
