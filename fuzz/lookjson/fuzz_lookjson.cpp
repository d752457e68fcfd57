// libFuzzer target for look decoding: any bytes give a look or a typed error, and every look that decodes
// survives an encode/decode round trip unchanged.
#include "lookjson.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& detail = {})
{
    std::fprintf(stderr, "fuzz_lookjson: %s %s\n", what, detail.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto decoded = LookJson::decodeBytes(input);
    if (!decoded) {
        if (decoded.error().message().isEmpty())
            fail("an error without a message");
        return 0;
    }
    const SignLook& look = decoded.value();

    const auto encoded = LookJson::encodeBytes(look);
    if (!encoded)
        fail("a decoded look does not encode");
    const auto again = LookJson::decodeBytes(*encoded);
    if (!again)
        fail("its encoding does not decode:", again.error().message().toUtf8() + " in " + *encoded);
    const SignLook& back = again.value();
    if (back != look)
        fail("the round trip changed the look:", *encoded);
    if (qHash(back) != qHash(look))
        fail("equal looks hash differently:", *encoded);
    if (LookJson::encodeBytes(back) != encoded)
        fail("encoding is not stable:", *encoded);
    return 0;
}
