#pragma once

#include "signoptions.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

//! Which root tab and which editor section card are shown; stored nowhere, raw values are their case names.
namespace AppSections {
Q_NAMESPACE
QML_NAMED_ELEMENT(AppSections)

enum class RootTab { create, templates, saved, account };
Q_ENUM_NS(RootTab)

enum class EditorSection { text, background, control, effect };
Q_ENUM_NS(EditorSection)

} // namespace AppSections

using AppSections::EditorSection;
using AppSections::RootTab;

template <> struct EnumCases<RootTab>
{
    static constexpr auto table = std::to_array<std::pair<RootTab, std::string_view>>({ { RootTab::create, "create" },
        { RootTab::templates, "templates" }, { RootTab::saved, "saved" }, { RootTab::account, "account" } });
};

template <> struct EnumCases<EditorSection>
{
    static constexpr auto table = std::to_array<std::pair<EditorSection, std::string_view>>(
        { { EditorSection::text, "text" }, { EditorSection::background, "background" },
            { EditorSection::control, "control" }, { EditorSection::effect, "effect" } });
};
