/*
 * Builds the functions that answer questions about playlist entries: the look, the title and the
 * seconds one pass takes. lookOf() and titleOf() branch alike on the entry's source, either a
 * template from the catalog or a saved sign found by id in the document. The lookup happens inside
 * the returned function on each call, so edits and deletions count without building it again.
 */
#include "playlistsources.h"

#include "exporttiming.h"
#include "framecaches.h"
#include "signdocument.h"
#include "templatecatalog.h"

#include <QPointer>

#include <memory>

namespace PlaylistSources {

PlaylistPlayer::LookOf lookOf(const SignDocument& document)
{
    // The returned function may outlive the document. This pointer then turns null and saved signs
    // give nothing, while templates are still found.
    QPointer<const SignDocument> source(&document);
    return [source](const PlaylistEntry& entry) -> std::optional<SignLook> {
        if (entry.source == PlaylistEntry::Source::templated) {
            const SignTemplate* found = TemplateCatalog::find(entry.reference);
            return found ? std::optional(found->look) : std::nullopt;
        }
        if (!source)
            return std::nullopt;
        // Text that is not a UUID parses to the null id, so it ends in no match unless a creation
        // carries the null id itself.
        const QUuid id = QUuid::fromString(entry.reference);
        for (const SavedCreation& creation : source->saved()) {
            if (creation.id == id)
                return creation.look;
        }
        return std::nullopt;
    };
}

std::function<std::optional<QString>(const PlaylistEntry&)> titleOf(const SignDocument& document)
{
    QPointer<const SignDocument> source(&document);
    return [source](const PlaylistEntry& entry) -> std::optional<QString> {
        if (entry.source == PlaylistEntry::Source::templated) {
            const SignTemplate* found = TemplateCatalog::find(entry.reference);
            return found ? std::optional(found->title) : std::nullopt;
        }
        if (!source)
            return std::nullopt;
        const QUuid id = QUuid::fromString(entry.reference);
        for (const SavedCreation& creation : source->saved()) {
            if (creation.id == id)
                return creation.title;
        }
        return std::nullopt;
    };
}

PlaylistPlayer::PassSeconds passSeconds(std::function<QSizeF()> canvasPoints)
{
    // Copies of the returned function share this one cache, which lives until the last copy goes.
    // std::function needs a copyable callable, so a unique_ptr could not be captured here.
    auto caches = std::make_shared<FrameCaches>();
    return [caches, canvasPoints = std::move(canvasPoints)](const SignLook& look) {
        const ExportTiming::TextGeometry geometry = ExportTiming::textGeometry(look, canvasPoints(), 0, *caches);
        return ExportTiming::passSeconds(look, geometry.block, geometry.area).value_or(ExportTiming::stillSeconds);
    };
}

} // namespace PlaylistSources
