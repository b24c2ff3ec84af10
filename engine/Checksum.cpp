#include "engine/Checksum.h"

#include <isa-l/crc.h>

#include <algorithm>
#include <memory>

#include "engine/HexKernels.h"
#include "engine/LinePairs.h"

namespace {

constexpr size_t BlockSize = 256 * 1024;

} // namespace

uint32_t Crc32Of(const void* Data, size_t Size, uint32_t Crc) noexcept
{
    return ::crc32_gzip_refl(Crc, static_cast<const unsigned char*>(Data), Size);
}

uint32_t Crc32OfHexLines(const TStringArray& Lines, const std::function<void()>& BetweenBlocks)
{
    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(BlockSize);
    uint32_t crc = 0;
    size_t sinceCheck = 0;
    for (std::string_view line : Lines) {
        const std::string_view pairs = PairedPart(line);
        for (size_t at = 0; at + 1 < pairs.size(); at += 2 * BlockSize) {
            const size_t count = std::min(BlockSize, (pairs.size() - at) / 2);
            const size_t good = DecodeHexPairs(pairs.data() + at, count, bytes.get());
            crc = Crc32Of(bytes.get(), good, crc);
            sinceCheck += count;
            if (sinceCheck >= BlockSize && BetweenBlocks) {
                sinceCheck = 0;
                BetweenBlocks();
            }
        }
    }
    return crc;
}

