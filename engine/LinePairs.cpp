#include "engine/LinePairs.h"

#include <algorithm>

#include "engine/HexCodec.h"
#include "engine/HexKernels.h"
#include "rtl/CodePage.h"

std::string_view PairedPart(std::string_view Line)
{
    if (Line.empty())
        return Line;
    if (!(static_cast<unsigned char>(Line.back()) & 0x80))
        return Line.substr(0, Line.size() & ~size_t{1});
    // Only a damaged line ends in a character that is not ASCII: count its characters.
    size_t chars = 0;
    for (char c : Line)
        chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (chars % 2 == 0)
        return Line;
    size_t last = Line.size() - 1;
    for (int k = 0; k < 3 && last > 0 && (static_cast<unsigned char>(Line[last]) & 0xC0) == 0x80; ++k)
        --last;
    return Line.substr(0, last);
}

uint64_t DecodedByteCount(const TStringArray& Lines)
{
    uint64_t n = 0;
    for (std::string_view line : Lines)
        n += PairedPart(line).size() / 2;
    return n;
}

std::string BadPairChars(std::string_view Rest)
{
    size_t end = 0;
    for (int k = 0; k < 2 && end < Rest.size() && Rest[end] != '\r' && Rest[end] != '\n'; ++k)
        end += std::min(Utf8CharLength(static_cast<unsigned char>(Rest[end])), Rest.size() - end);
    return std::string(Rest.substr(0, end));
}

void CheckPairs(const TStringArray& Lines)
{
    constexpr size_t Block = 4096;
    uint8_t out[Block];
    for (size_t i = 0; i < Lines.size(); ++i) {
        const std::string_view line = Lines[i];
        const size_t pairs = PairedPart(line).size() / 2;
        for (size_t k0 = 0; k0 < pairs; k0 += Block) {
            const size_t n = std::min(Block, pairs - k0);
            const size_t good = DecodeHexPairs(line.data() + 2 * k0, n, out);
            if (good < n)
                throw EHexPairError(BadPairChars(line.substr(2 * (k0 + good))), static_cast<int64_t>(i) + 1);
        }
    }
}
