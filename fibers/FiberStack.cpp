#include "fibers/FiberStack.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <new>

TFiberStack::TFiberStack(std::size_t size) : FSize(size)
{
    // Reserve guard and stack without access, then open the stack: the guard never takes memory.
    void* mapping = mmap(nullptr, GuardSize + size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        throw std::bad_alloc();
    FLimit = static_cast<char*>(mapping) + GuardSize;
    if (mprotect(FLimit, size, PROT_READ | PROT_WRITE) != 0) {
        munmap(mapping, GuardSize + size);
        throw std::bad_alloc();
    }
    // The mapping may take the address of a freed stack whose frames AddressSanitizer still
    // holds as poisoned.
    ASAN_UNPOISON_MEMORY_REGION(FLimit, size);
}

TFiberStack::~TFiberStack()
{
    // Frames left on the stack stay poisoned unless cleared before the address space goes back.
    ASAN_UNPOISON_MEMORY_REGION(FLimit, FSize);
    munmap(FLimit - GuardSize, GuardSize + FSize);
}
