#pragma once
// The inner loops of the codec: a run of bytes to upper-case pairs and a run of pairs to bytes.
// The fastest version the processor supports is chosen once, at the first call; the environment
// variable HQ_HEX_KERNEL (portable, sse2, ssse3, avx2) asks for one by name.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Writes 2 * Count characters "00".."FF" for Count bytes of Src to Dst.
void EncodeHexPairs(const uint8_t* Src, size_t Count, char* Dst) noexcept;

// Decodes Count pairs (2 * Count characters, digits of either case) of Src into Count bytes of Dst.
// Answers Count when every pair was hexadecimal; else the index of the first bad pair, with the
// bytes before it written.
size_t DecodeHexPairs(const char* Src, size_t Count, uint8_t* Dst) noexcept;

// Decodes whole lines of Pairs pairs (Pairs > 0), each followed by its line end (CR LF when CrLf,
// else LF), from the Chars characters at Src into Dst, which has room for Room bytes. Stops before
// the first line that is not such a line, or that is cut off by the end of the characters or of
// the room. Answers the lines decoded, whose bytes are written one after another; more of the
// room may have been overwritten.
size_t DecodeHexLines(const char* Src, size_t Chars, size_t Pairs, bool CrLf, uint8_t* Dst, size_t Room) noexcept;

// One version of the calls, for tests and benchmarks that compare them.
struct THexKernel {
    const char* Name;
    void (*Encode)(const uint8_t* Src, size_t Count, char* Dst) noexcept;
    size_t (*Decode)(const char* Src, size_t Count, uint8_t* Dst) noexcept;
    size_t (*DecodeLines)(const char* Src, size_t Chars, size_t Pairs, bool CrLf, uint8_t* Dst, size_t Room) noexcept;
};

// The versions this build holds and this processor runs, the portable one first, fastest last.
std::vector<THexKernel> SupportedHexKernels();
// Makes the named version the one the calls use; false (and no change) when it is not
// supported here.
bool SelectHexKernel(std::string_view Name);
// The name of the version the calls use.
const char* ActiveHexKernel();
