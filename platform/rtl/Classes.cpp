/*
 * Reads whole files into memory. OpenForReading, FileSizeHint and ReadFully run in that order:
 * open the file, size the first buffer from the file's size, then read until a read comes back
 * short of the room it was given, doubling the room each time it fills.
 */
#include "rtl/Classes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "rtl/FileIo.h"
#include "rtl/RtlInternal.h"

std::string FileErrorText(const char* what, const std::string& FileName, int err)
{
    // The message has the form: Cannot open file "a.txt". followed by the system's text for err.
    return std::string(what) + " \"" + FileName + "\". " + std::strerror(err);
}

int OpenForReading(const std::string& FileName)
{
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EFOpenError(FileErrorText("Cannot open file", FileName, errno));
    struct stat st;
    // A directory opens read-only without error, so it is caught here and reported as EISDIR. If
    // fstat fails, the descriptor is still returned.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw EFOpenError(FileErrorText("Cannot open file", FileName, EISDIR));
    }
    return fd;
}

// Reads into Buffer at Offset up to Count bytes; returns the bytes read (fewer only at the end).
size_t ReadFully(int fd, const std::string& FileName, uint8_t* Buffer, size_t Count)
{
    const ssize_t n = FileIo::ReadFull(fd, Buffer, Count);
    if (n < 0) {
        // errno is saved before close, which may overwrite it. Closing here means callers close
        // the descriptor only when reads succeed.
        const int err = errno;
        ::close(fd);
        throw EReadError(FileErrorText("Cannot read file", FileName, err));
    }
    return static_cast<size_t>(n);
}

int64_t FileSizeHint(int fd)
{
    struct stat st;
    // Pipes, devices and a failed fstat give 0, so callers start with 64 KiB.
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

void AdviseHugePages(void* Buffer, size_t Size) noexcept
{
    constexpr uintptr_t Huge = 2 * 1024 * 1024;
    if (Size < 4 * Huge)
        return;
    // Rounds the start up and the end down to 2 MiB. Buffer 0x1001000 with Size 10 MiB advises
    // 0x1200000 to 0x1A00000, which is 8 MiB.
    const auto b = (reinterpret_cast<uintptr_t>(Buffer) + Huge - 1) & ~(Huge - 1);
    const auto e = (reinterpret_cast<uintptr_t>(Buffer) + Size) & ~(Huge - 1);
    if (e > b)
        ::madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
}

// ---- TStream ----

int64_t TStream::GetSize()
{
    // The current position is taken before seeking to the end, so it can be restored.
    const int64_t pos = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

// ---- whole files ----

TCharBuffer ReadFileBuffer(const std::string& FileName)
{
    const int fd = OpenForReading(FileName);
    TCharBuffer data;
    const int64_t hint = FileSizeHint(fd);
    // One byte more than the size tells the end without a second read of a full buffer.
    data.reserve(static_cast<size_t>(hint > 0 ? hint + 1 : 64 * 1024));
    size_t size = 0;
    for (;;) {
        // Uses all of the reserved capacity as room to read into. A 100-byte file reserves 101
        // bytes, the read returns 100, and 100 < 101 ends the loop without a second read.
        data.resize_for_overwrite(data.capacity());
        size += ReadFully(fd, FileName, reinterpret_cast<uint8_t*>(data.data()) + size, data.size() - size);
        if (size < data.size())
            break;
        data.reserve(data.size() * 2);
    }
    ::close(fd);
    data.resize(size);
    return data;
}

std::string ReadFileBytes(const std::string& FileName)
{
    const int fd = OpenForReading(FileName);
    std::string data;
    const int64_t hint = FileSizeHint(fd);
    const auto initial = static_cast<size_t>(hint > 0 ? hint + 1 : 64 * 1024);
    data.reserve(initial);
    // The advice comes before resize zero-fills the string, so that first write already touches
    // advised pages.
    AdviseHugePages(data.data(), data.capacity());
    data.resize(initial);
    size_t size = 0;
    for (;;) {
        size += ReadFully(fd, FileName, reinterpret_cast<uint8_t*>(data.data()) + size, data.size() - size);
        if (size < data.size())
            break;
        data.resize(data.size() * 2);
    }
    ::close(fd);
    data.resize(size);
    return data;
}
