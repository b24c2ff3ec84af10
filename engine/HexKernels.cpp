#include "engine/HexKernels.h"

namespace {

struct TPairTables {
    char Pairs[256][2];
    uint8_t Nibble[256]; // value of a hexadecimal digit of either case, 0xFF for any other byte
    constexpr TPairTables() : Pairs(), Nibble()
    {
        const char* digits = "0123456789ABCDEF";
        for (int i = 0; i < 256; ++i) {
            Pairs[i][0] = digits[i >> 4];
            Pairs[i][1] = digits[i & 15];
            Nibble[i] = 0xFF;
        }
        for (int i = 0; i < 10; ++i)
            Nibble['0' + i] = static_cast<uint8_t>(i);
        for (int i = 0; i < 6; ++i) {
            Nibble['A' + i] = static_cast<uint8_t>(10 + i);
            Nibble['a' + i] = static_cast<uint8_t>(10 + i);
        }
    }
};
constexpr TPairTables Tables;

} // namespace

void EncodeHexPairs(const uint8_t* Src, size_t Count, char* Dst) noexcept
{
    for (size_t i = 0; i < Count; ++i) {
        Dst[2 * i] = Tables.Pairs[Src[i]][0];
        Dst[2 * i + 1] = Tables.Pairs[Src[i]][1];
    }
}

size_t DecodeHexPairs(const char* Src, size_t Count, uint8_t* Dst) noexcept
{
    for (size_t i = 0; i < Count; ++i) {
        const uint8_t hi = Tables.Nibble[static_cast<uint8_t>(Src[2 * i])];
        const uint8_t lo = Tables.Nibble[static_cast<uint8_t>(Src[2 * i + 1])];
        if ((hi | lo) & 0xF0)
            return i;
        Dst[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return Count;
}
