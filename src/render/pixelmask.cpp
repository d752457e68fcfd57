#include "pixelmask.h"

ScriptClass classifyScript(const QString& text)
{
    return ScriptClass::none;
}

int ledRowCount(const SignLook& look, ScriptClass script)
{
    return 25;
}

QString maskCacheKey(const SignLook& look, const QString& text, int rows)
{
    return text;
}

PixelMask buildPixelMask(const SignLook& look, const QString& text, int rows)
{
    return {};
}

const PixelMask& maskFor(const SignLook& look, const QString& text, int rows)
{
    static PixelMask empty;
    return empty;
}

namespace MaskCache {
int buildCount()
{
    return 0;
}
QString cachedKey()
{
    return {};
}
void reset()
{
}
} // namespace MaskCache
