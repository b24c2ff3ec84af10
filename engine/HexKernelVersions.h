#pragma once
// The versions of the hex kernels, each under its own name; HexKernels.cpp chooses among them.

#include <cstddef>
#include <cstdint>

namespace hexkernels {

void EncodePortable(const uint8_t* Src, size_t Count, char* Dst) noexcept;
size_t DecodePortable(const char* Src, size_t Count, uint8_t* Dst) noexcept;

#if defined(__x86_64__) || defined(__i386__)
#define HQ_HEX_KERNELS_X86 1
// Each needs the instruction set its name says; the callers check it first.
void EncodeSse2(const uint8_t* Src, size_t Count, char* Dst) noexcept;
size_t DecodeSse2(const char* Src, size_t Count, uint8_t* Dst) noexcept;
void EncodeSsse3(const uint8_t* Src, size_t Count, char* Dst) noexcept;
size_t DecodeSsse3(const char* Src, size_t Count, uint8_t* Dst) noexcept;
void EncodeAvx2(const uint8_t* Src, size_t Count, char* Dst) noexcept;
size_t DecodeAvx2(const char* Src, size_t Count, uint8_t* Dst) noexcept;
#endif

} // namespace hexkernels
