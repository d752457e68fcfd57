#pragma once

class FrameCaches;
class QPainter;
struct LEDRenderer;

//! Composes one frame from its layers: base colour, pattern and motion, background picture, text, overlay
//! picture, overlay effect and frame. With `cached`, the still layers come from `caches` whenever the painter maps
//! points to device pixels by a plain scale and a whole-pixel shift, and whole-canvas passes are laid straight
//! onto an unshared image canvas; otherwise everything is drawn straight from its definition.
namespace FrameComposer {

void compose(const LEDRenderer& renderer, FrameCaches& caches, QPainter& painter, double t, double w, double h,
    double safeInset, bool cached);

//! Only the layers behind the text: base colour, pattern and motion, background picture (cached as above).
void composeBackdrop(const LEDRenderer& renderer, FrameCaches& caches, QPainter& painter, double t, double w, double h);

} // namespace FrameComposer
