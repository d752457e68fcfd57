#pragma once

#include "playlistplayer.h"

#include <QSizeF>

#include <functional>

class SignDocument;

//! Where the player finds what an entry shows and how long a pass of it takes.
namespace PlaylistSources {

//! A saved sign from the settings' list as it is when asked (nothing once deleted), a template from the catalog.
[[nodiscard]] PlaylistPlayer::LookOf lookOf(const SignDocument& document);
//! The title of an entry's sign: the saved sign's title or the template's; nothing once the saved sign is gone.
[[nodiscard]] std::function<std::optional<QString>(const PlaylistEntry&)> titleOf(const SignDocument& document);
//! One pass of a look's text by the scroll law on a canvas of `canvasPoints` (asked each time, since the play
//! window's size can change); a look that does not scroll counts a still pass.
[[nodiscard]] PlaylistPlayer::PassSeconds passSeconds(std::function<QSizeF()> canvasPoints);

} // namespace PlaylistSources
