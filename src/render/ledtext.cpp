#include "ledtext.h"

namespace TextDrawing {

void drawLEDText(QPainter& p, double w, double h, double t, QPointF drift, const SignLook& look)
{
}

} // namespace TextDrawing
