/*
 * Holds one map for the process and replaces it whole; a lookup hands out a copy of the name,
 * which stays valid after a replacement.
 */
#include "customfontlookup.h"

namespace CustomFontLookup {

namespace {

QHash<QString, QString>& table()
{
    static QHash<QString, QString> map;
    return map;
}

} // namespace

std::optional<QString> postScriptName(const QString& fontId)
{
    const auto& map = table();
    const auto it = map.constFind(fontId);
    if (it == map.cend())
        return std::nullopt;
    return *it;
}

void replaceFontLookup(const std::vector<std::pair<QString, QString>>& pairs)
{
    // The new map is filled aside and swapped in, so ids absent from the pairs disappear.
    QHash<QString, QString> next;
    next.reserve(qsizetype(pairs.size()));
    for (const auto& [id, name] : pairs)
        next.insert(id, name);
    table().swap(next);
}

} // namespace CustomFontLookup
