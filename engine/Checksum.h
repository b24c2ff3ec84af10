#pragma once
// The CRC-32 a header records (zlib's crc32: the polynomial of zip, gzip and PNG).

#include <cstddef>
#include <cstdint>

// Crc continued over Size bytes of Data; start with 0.
uint32_t Crc32Of(const void* Data, size_t Size, uint32_t Crc = 0) noexcept;

