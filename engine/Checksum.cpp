#include "engine/Checksum.h"

#ifdef HQ_WITH_ISAL
#include <isa-l/crc.h>
#endif

namespace {

// Polynomials over GF(2) modulo the CRC's, bit-reflected as the CRC is: bit 31 is x^0.
constexpr uint32_t Polynomial = 0xEDB88320u;

// Table[0][b]: the CRC state after byte b enters an empty one; Table[n][b]: the same with n zero
// bytes after it, so 8 bytes go in at once as 8 independent lookups.
struct TSlicingTables {
    uint32_t Table[8][256];
    constexpr TSlicingTables() : Table()
    {
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t crc = b;
            for (int bit = 0; bit < 8; ++bit)
                crc = crc & 1 ? (crc >> 1) ^ Polynomial : crc >> 1;
            Table[0][b] = crc;
        }
        for (int n = 1; n < 8; ++n)
            for (uint32_t b = 0; b < 256; ++b)
                Table[n][b] = (Table[n - 1][b] >> 8) ^ Table[0][Table[n - 1][b] & 0xFF];
    }
};
constexpr TSlicingTables Slicing;

// Little-endian whatever the processor's order; compilers make it one load.
inline uint32_t LoadLittle32(const uint8_t* P) noexcept
{
    return uint32_t{P[0]} | uint32_t{P[1]} << 8 | uint32_t{P[2]} << 16 | uint32_t{P[3]} << 24;
}

} // namespace

uint32_t PortableCrc32Of(const void* Data, size_t Size, uint32_t Crc) noexcept
{
    const auto& t = Slicing.Table;
    const uint8_t* p = static_cast<const uint8_t*>(Data);
    uint32_t crc = ~Crc;
    for (; Size >= 8; p += 8, Size -= 8) {
        const uint32_t low = LoadLittle32(p) ^ crc, high = LoadLittle32(p + 4);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; Size; ++p, --Size)
        crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t Crc32Of(const void* Data, size_t Size, uint32_t Crc) noexcept
{
#ifdef HQ_WITH_ISAL
    return ::crc32_gzip_refl(Crc, static_cast<const unsigned char*>(Data), Size);
#else
    return PortableCrc32Of(Data, Size, Crc);
#endif
}

namespace {

uint32_t MultiplyModP(uint32_t A, uint32_t B) noexcept
{
    uint32_t product = 0;
    for (uint32_t m = 1u << 31; m; m >>= 1) {
        if (A & m)
            product ^= B;
        B = B & 1 ? (B >> 1) ^ Polynomial : B >> 1;
    }
    return product;
}

// x^(8 * Bytes) modulo the polynomial: what appending Bytes zero bytes multiplies a CRC's state by.
uint32_t ShiftFor(uint64_t Bytes) noexcept
{
    uint32_t result = 1u << 31;     // x^0
    uint32_t square = 1u << (31 - 8); // x^8, then x^16, x^32, ...
    for (; Bytes; Bytes >>= 1) {
        if (Bytes & 1)
            result = MultiplyModP(square, result);
        square = MultiplyModP(square, square);
    }
    return result;
}

} // namespace

uint32_t Crc32Combine(uint32_t CrcA, uint32_t CrcB, uint64_t LengthB) noexcept
{
    return MultiplyModP(ShiftFor(LengthB), CrcA) ^ CrcB;
}
