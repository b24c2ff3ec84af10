/*
 * Growable in-memory byte stream: FMemory holds FCapacity bytes, the first FSize of them content,
 * and FPosition is the cursor that Read and Write move. Grow reallocates and copies the content
 * for Write, SetSize and LoadFromFile.
 */
#include "rtl/Classes.h"

#include <unistd.h>

#include <algorithm>

#include "rtl/RtlInternal.h"

int64_t TMemoryStream::Read(void* Buffer, int64_t Count)
{
    // At or past the end nothing is copied.
    if (Count <= 0 || FPosition >= FSize)
        return 0;
    const int64_t n = std::min(Count, FSize - FPosition);
    std::memcpy(Buffer, FMemory.get() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count)
{
    if (Count <= 0 || FPosition < 0)
        return 0;
    const int64_t end = FPosition + Count;
    if (end > FCapacity)
        Grow(end);
    std::memcpy(FMemory.get() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition = end;
    if (end > FSize)
        FSize = end;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    switch (Origin) {
    case soBeginning: FPosition = Offset; break;
    case soCurrent: FPosition += Offset; break;
    case soEnd: FPosition = FSize + Offset; break;
    }
    return FPosition;
}

void TMemoryStream::Grow(int64_t MinCapacity)
{
    // Capacity grows by half, to at least 4096 and at least what is needed: from 8192 with 9000
    // needed it becomes 12288.
    int64_t cap = std::max<int64_t>(FCapacity + FCapacity / 2, 4096);
    if (cap < MinCapacity)
        cap = MinCapacity;
    auto mem = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(cap));
    AdviseHugePages(mem.get(), static_cast<size_t>(cap));
    if (FSize > 0)
        std::memcpy(mem.get(), FMemory.get(), static_cast<size_t>(FSize));
    FMemory = std::move(mem);
    FCapacity = cap;
}

void TMemoryStream::SetSize(int64_t NewSize)
{
    if (NewSize < 0)
        RaiseRangeError();
    if (NewSize > FCapacity)
        Grow(NewSize);
    FSize = NewSize;
    if (FPosition > FSize)
        FPosition = FSize;
}

void TMemoryStream::Clear()
{
    FMemory.reset();
    FSize = FCapacity = FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName)
{
    // The file is opened before Clear, so a file that cannot be opened leaves the content
    // untouched.
    const int fd = OpenForReading(FileName);
    Clear();
    int64_t cap = FileSizeHint(fd);
    // The size is a hint: a file that grows (or a pipe) is read to its end.
    cap = cap > 0 ? cap + 1 : 64 * 1024;
    FMemory = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(cap));
    AdviseHugePages(FMemory.get(), static_cast<size_t>(cap));
    FCapacity = cap;
    for (;;) {
        FSize += static_cast<int64_t>(
            ReadFully(fd, FileName, FMemory.get() + FSize, static_cast<size_t>(FCapacity - FSize)));
        if (FSize < FCapacity)
            break;
        Grow(FCapacity * 2);
    }
    ::close(fd);
    FPosition = 0;
}

void TMemoryStream::SaveToFile(const std::string& FileName)
{
    TFileStream f(FileName, fmCreate);
    f.WriteBuffer(FMemory.get(), FSize);
    // TFileStream's destructor ignores write errors, so this Flush is what reports them.
    f.Flush();
}
