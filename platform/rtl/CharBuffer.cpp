#include "rtl/Classes.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t HugePage = 2 * 1024 * 1024;
constexpr size_t SmallPage = 4096;
// Below this a block comes from the heap; the heap keeps small ones warm.
constexpr size_t MappedFrom = 1024 * 1024;

} // namespace

TCharBuffer& TCharBuffer::operator=(const TCharBuffer& o)
{
    if (this != &o) {
        TCharBuffer copy(o);
        swap(copy);
    }
    return *this;
}

void TCharBuffer::swap(TCharBuffer& o) noexcept
{
    std::swap(FData, o.FData);
    std::swap(FSize, o.FSize);
    std::swap(FCapacity, o.FCapacity);
    std::swap(FMapped, o.FMapped);
}

void TCharBuffer::Release() noexcept
{
    if (FMapped)
        ::munmap(FData, FMapped);
    else
        std::free(FData);
    FData = nullptr;
    FSize = FCapacity = FMapped = 0;
}

void TCharBuffer::reserve(size_t Chars)
{
    if (Chars > FCapacity)
        Grow(Chars);
}

// The mapping is cut to start on a huge-page boundary and to end right after the last page the
// block needs: a huge page is only used where the whole 2 MiB belongs to the block, so the memory
// counted against the process stays close to the bytes written.
void TCharBuffer::Grow(size_t MinCapacity)
{
    size_t cap = std::max(MinCapacity, FCapacity + FCapacity / 2);
    char* mem = nullptr;
    size_t mapped = 0;
    if (cap >= MappedFrom) {
        cap = (cap + SmallPage - 1) & ~(SmallPage - 1);
        // A last huge page that would be mostly used is taken whole: far fewer faults for a
        // little memory.
        if ((cap & (HugePage - 1)) >= HugePage / 4 * 3)
            cap = (cap + HugePage - 1) & ~(HugePage - 1);
        void* p = ::mmap(nullptr, cap + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        const auto raw = reinterpret_cast<uintptr_t>(p);
        const uintptr_t start = (raw + HugePage - 1) & ~(HugePage - 1);
        if (start > raw)
            ::munmap(p, start - raw);
        if (raw + cap + HugePage > start + cap)
            ::munmap(reinterpret_cast<void*>(start + cap), raw + cap + HugePage - (start + cap));
        mem = reinterpret_cast<char*>(start);
        mapped = cap;
        if (cap >= HugePage)
            ::madvise(mem, cap & ~(HugePage - 1), MADV_HUGEPAGE);
    } else {
        mem = static_cast<char*>(std::malloc(cap));
        if (!mem)
            throw std::bad_alloc();
    }
    if (FSize)
        std::memcpy(mem, FData, FSize);
    const size_t size = FSize;
    Release();
    FData = mem;
    FSize = size;
    FCapacity = cap;
    FMapped = mapped;
}

void TCharBuffer::replace(size_t Pos, size_t Len, std::string_view S)
{
    const size_t tail = FSize - Pos - Len;
    const size_t newSize = FSize - Len + S.size();
    if (newSize > FCapacity) {
        // S may point into this buffer: build the result aside.
        TCharBuffer r;
        r.reserve(newSize);
        r.append(std::string_view(FData, Pos));
        r.append(S);
        r.append(std::string_view(FData + Pos + Len, tail));
        swap(r);
        return;
    }
    if (S.data() >= FData && S.data() < FData + FSize) {
        const std::string copy(S);
        replace(Pos, Len, copy);
        return;
    }
    std::memmove(FData + Pos + S.size(), FData + Pos + Len, tail);
    if (!S.empty())
        std::memcpy(FData + Pos, S.data(), S.size());
    FSize = newSize;
}
