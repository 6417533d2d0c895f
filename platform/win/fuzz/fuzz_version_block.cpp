// The input is a version resource as a file would hold it; its first byte also picks how much of the buffer
// the caller offers, so that cut-off buffers are tried too.
#include "FuzzQuery.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const unsigned char shrink = data[0];
    const std::size_t needed = win::version::VersionInfoSize(data + 1, size - 1);
    if (needed == 0)
        return 0;
    const std::size_t offered = shrink < 128 ? needed : needed * (shrink - 127) / 129;
    std::vector<unsigned char> buffer(offered);
    if (win::version::FillVersionInfo(data + 1, size - 1, buffer.data(), buffer.size()))
        fuzz::queryAll(buffer);
    return 0;
}
