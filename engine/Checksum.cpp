#include "engine/Checksum.h"

#include <isa-l/crc.h>

uint32_t Crc32Of(const void* Data, size_t Size, uint32_t Crc) noexcept
{
    return ::crc32_gzip_refl(Crc, static_cast<const unsigned char*>(Data), Size);
}
