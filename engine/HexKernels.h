#pragma once
// The inner loops of the codec: a run of bytes to upper-case pairs and a run of pairs to bytes.
// The fastest version the processor supports is chosen once, at the first call.

#include <cstddef>
#include <cstdint>

// Writes 2 * Count characters "00".."FF" for Count bytes of Src to Dst.
void EncodeHexPairs(const uint8_t* Src, size_t Count, char* Dst) noexcept;

// Decodes Count pairs (2 * Count characters, digits of either case) of Src into Count bytes of Dst.
// Answers Count when every pair was hexadecimal; else the index of the first bad pair, with the
// bytes before it written.
size_t DecodeHexPairs(const char* Src, size_t Count, uint8_t* Dst) noexcept;
