#pragma once
// The versions of the hex kernels, each under its own name; HexKernels.cpp chooses among them.

#include <cstddef>
#include <cstdint>

namespace hexkernels {

using TDecodeRun = size_t (*)(const char* Src, size_t Count, uint8_t* Dst) noexcept;

// DecodeHexLines on top of one version's run decoder. Each version instantiates it in a function
// of its own instruction set that inlines everything (flatten), so that the decoder's constants
// are set up once for all the lines, not once a line.
template <TDecodeRun Decode>
inline size_t DecodeLinesWith(const char* Src, size_t Chars, size_t Pairs, bool CrLf, uint8_t* Dst,
                              size_t Room) noexcept
{
    const size_t stride = 2 * Pairs + (CrLf ? 2 : 1);
    size_t lines = 0;
    for (; Pairs > 0 && Chars >= stride && Room >= Pairs; ++lines) {
        const char* end = Src + 2 * Pairs;
        if (CrLf ? end[0] != '\r' || end[1] != '\n' : end[0] != '\n')
            break;
        if (Decode(Src, Pairs, Dst) != Pairs)
            break;
        Src += stride;
        Chars -= stride;
        Dst += Pairs;
        Room -= Pairs;
    }
    return lines;
}

void EncodePortable(const uint8_t* Src, size_t Count, char* Dst) noexcept;
size_t DecodePortable(const char* Src, size_t Count, uint8_t* Dst) noexcept;
size_t DecodeLinesPortable(const char* Src, size_t Chars, size_t Pairs, bool CrLf, uint8_t* Dst, size_t Room) noexcept;

#if defined(__x86_64__) || defined(__i386__)
#define HQ_HEX_KERNELS_X86 1
// Each needs the instruction set its name says; the callers check it first.
void EncodeSse2(const uint8_t* Src, size_t Count, char* Dst) noexcept;
size_t DecodeSse2(const char* Src, size_t Count, uint8_t* Dst) noexcept;
size_t DecodeLinesSse2(const char* Src, size_t Chars, size_t Pairs, bool CrLf, uint8_t* Dst, size_t Room) noexcept;
void EncodeSsse3(const uint8_t* Src, size_t Count, char* Dst) noexcept;
size_t DecodeSsse3(const char* Src, size_t Count, uint8_t* Dst) noexcept;
size_t DecodeLinesSsse3(const char* Src, size_t Chars, size_t Pairs, bool CrLf, uint8_t* Dst, size_t Room) noexcept;
void EncodeAvx2(const uint8_t* Src, size_t Count, char* Dst) noexcept;
size_t DecodeAvx2(const char* Src, size_t Count, uint8_t* Dst) noexcept;
size_t DecodeLinesAvx2(const char* Src, size_t Chars, size_t Pairs, bool CrLf, uint8_t* Dst, size_t Room) noexcept;
#endif

} // namespace hexkernels
