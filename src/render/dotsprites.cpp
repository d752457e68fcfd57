#include "dotsprites.h"

namespace DotSprites {

QPainterPath dotPath(PixelShape shape, const QRectF& square)
{
    QPainterPath path;
    path.addEllipse(square);
    return path;
}

} // namespace DotSprites
