#include "hdtext.h"

namespace TextDrawing {

void drawHDText(QPainter& p, double w, double h, double t, QPointF drift, const SignLook& look)
{
}

} // namespace TextDrawing
