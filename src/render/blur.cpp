#include "blur.h"

namespace Blur {

void gaussianLike(QImage& image, double radius, QRect area)
{
}

} // namespace Blur
