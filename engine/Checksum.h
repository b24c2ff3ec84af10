#pragma once
// The CRC-32 a header records (zlib's crc32: the polynomial of zip, gzip and PNG).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "rtl/Classes.h"

// Crc continued over Size bytes of Data; start with 0.
uint32_t Crc32Of(const void* Data, size_t Size, uint32_t Crc = 0) noexcept;

// The CRC-32 of the bytes that Lines stand for (each line's PairedPart; the pairs must be
// hexadecimal). BetweenBlocks, when given, runs between blocks and may raise to stop.
uint32_t Crc32OfHexLines(const TStringArray& Lines, const std::function<void()>& BetweenBlocks = {});

