#pragma once
// The CRC-32 a header records (zlib's crc32: the polynomial of zip, gzip and PNG).

#include <cstddef>
#include <cstdint>

// Crc continued over Size bytes of Data; start with 0.
uint32_t Crc32Of(const void* Data, size_t Size, uint32_t Crc = 0) noexcept;

// The same CRC in plain C++ (slicing by 8): what Crc32Of computes in a build without ISA-L.
uint32_t PortableCrc32Of(const void* Data, size_t Size, uint32_t Crc = 0) noexcept;

// The CRC-32 of the blocks handed to Add, in their order (a stream's bytes as they pass).
struct TCrc32Sink {
    uint32_t Crc = 0;
    void Add(const uint8_t* Bytes, size_t Count) noexcept { Crc = Crc32Of(Bytes, Count, Crc); }
};


// The CRC-32 of A's bytes followed by B's, from the CRC-32 of each and B's length: the parts of a
// file give the whole file's checksum without its bytes read again, in any order they arrive.
uint32_t Crc32Combine(uint32_t CrcA, uint32_t CrcB, uint64_t LengthB) noexcept;
