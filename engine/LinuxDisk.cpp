#include "engine/LinuxDisk.h"

#include "rtl/FileIo.h"

size_t TFdSource::Read(void* Buffer, size_t Count)
{
    return FileIo::ReadFullOrRaise(FFd, Buffer, Count);
}
