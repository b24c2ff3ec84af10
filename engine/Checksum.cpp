#include "engine/Checksum.h"

#include <isa-l/crc.h>

uint32_t Crc32Of(const void* Data, size_t Size, uint32_t Crc) noexcept
{
    return ::crc32_gzip_refl(Crc, static_cast<const unsigned char*>(Data), Size);
}

namespace {

// Polynomials over GF(2) modulo the CRC's, bit-reflected as the CRC is: bit 31 is x^0.
constexpr uint32_t Polynomial = 0xEDB88320u;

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
