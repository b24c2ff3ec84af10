/*
 * Buffered file stream whose one 64 KiB buffer, allocated on first use, serves either as
 * read-ahead or as pending output. Write discards unread read-ahead before buffering, and Read,
 * ReadAhead, Seek and GetSize flush pending output first, so at most one of the two holds bytes.
 * The kernel position therefore leads the logical position by the unread bytes or trails it by the
 * pending ones, which Seek(0, soCurrent) corrects for.
 */
#include "rtl/Classes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "rtl/FileIo.h"
#include "rtl/RtlInternal.h"

namespace {

// Small enough to stay in the cache and cost few page faults; large enough for few system calls.
constexpr size_t FileBufferSize = 64 * 1024;

} // namespace

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : FFileName(FileName)
{
    if ((Mode & 0xFF00) == fmCreate) {
        const int access = (Mode & 3) == fmOpenWrite ? O_WRONLY : O_RDWR;
        FHandle = ::open(FileName.c_str(), access | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (FHandle < 0)
            throw EFCreateError(FileErrorText("Cannot create file", FileName, errno));
        return;
    }
    const int access = (Mode & 3) == fmOpenWrite ? O_WRONLY : (Mode & 3) == fmOpenReadWrite ? O_RDWR : O_RDONLY;
    if (access == O_RDONLY) {
        // OpenForReading raises EFOpenError naming the file; the size is taken once, at open.
        FHandle = OpenForReading(FileName);
        FReadOnly = true;
        FReadOnlySize = GetSize();
        return;
    }
    FHandle = ::open(FileName.c_str(), access | O_CLOEXEC);
    if (FHandle < 0)
        throw EFOpenError(FileErrorText("Cannot open file", FileName, errno));
}

TFileStream::~TFileStream()
{
    // Pending output is written, but a failure here goes unreported; callers that must know call
    // Flush first.
    FlushBuffer();
    ::close(FHandle);
}

void TFileStream::EnsureBuffer()
{
    if (!FBuf) {
        FBuf = std::make_unique_for_overwrite<uint8_t[]>(FileBufferSize);
        FBufCap = FileBufferSize;
    }
}

bool TFileStream::FlushBuffer() noexcept
{
    const bool ok = FileIo::WriteAll(FHandle, FBuf.get(), FWriteLen) == 0;
    FWriteLen = 0;
    return ok;
}

void TFileStream::DropReadAhead() noexcept
{
    // The kernel has already passed the unread bytes, so the position moves back by them to match
    // what the caller consumed.
    if (FReadEnd > FReadPos)
        ::lseek(FHandle, -static_cast<off_t>(FReadEnd - FReadPos), SEEK_CUR);
    FReadPos = FReadEnd = 0;
}

void TFileStream::Flush()
{
    if (!FlushBuffer())
        throw EWriteError(SWriteError);
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return 0;
    DropReadAhead();
    EnsureBuffer();
    FWriteCap = FBufCap;
    const auto count = static_cast<size_t>(Count);
    // With 60 KiB pending, a 10 KiB block flushes them and is then buffered, while a 100 KiB block
    // flushes them and goes straight to the file.
    if (count > FWriteCap - FWriteLen && !FlushBuffer())
        return 0;
    if (count <= FWriteCap - FWriteLen) {
        std::memcpy(FBuf.get() + FWriteLen, Buffer, count);
        FWriteLen += count;
        return Count;
    }
    // Large blocks go straight to the file.
    size_t done = 0;
    FileIo::WriteAll(FHandle, Buffer, count, &done);
    return static_cast<int64_t>(done);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return 0;
    Flush();
    FWriteCap = 0;
    EnsureBuffer();
    auto* p = static_cast<uint8_t*>(Buffer);
    auto want = static_cast<size_t>(Count);
    size_t done = 0;
    while (done < want) {
        if (FReadPos < FReadEnd) {
            const size_t n = std::min(want - done, FReadEnd - FReadPos);
            std::memcpy(p + done, FBuf.get() + FReadPos, n);
            FReadPos += n;
            done += n;
            continue;
        }
        // A request at least a buffer long bypasses the buffer and saves one copy; smaller ones
        // refill it and loop to copy from it.
        const bool direct = want - done >= FBufCap;
        const ssize_t n = direct ? FileIo::ReadSome(FHandle, p + done, want - done) : FileIo::ReadSome(FHandle, FBuf.get(), FBufCap);
        // End of file or an error ends the loop with the bytes gathered so far.
        if (n <= 0)
            break;
        if (direct) {
            done += static_cast<size_t>(n);
        } else {
            FReadPos = 0;
            FReadEnd = static_cast<size_t>(n);
        }
    }
    return static_cast<int64_t>(done);
}

const uint8_t* TFileStream::ReadAhead(size_t& Count)
{
    if (FReadPos == FReadEnd) {
        Flush();
        FWriteCap = 0;
        EnsureBuffer();
        const ssize_t n = FileIo::ReadSome(FHandle, FBuf.get(), FBufCap);
        FReadPos = 0;
        // An error leaves an empty buffer, so Count comes back as 0, just as at end of file.
        FReadEnd = n > 0 ? static_cast<size_t>(n) : 0;
    }
    Count = FReadEnd - FReadPos;
    return FBuf.get() + FReadPos;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    if (Offset == 0 && Origin == soCurrent)
        return ::lseek(FHandle, 0, SEEK_CUR) - static_cast<int64_t>(FReadEnd - FReadPos) + static_cast<int64_t>(FWriteLen);
    DropReadAhead();
    Flush();
    const int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
    return ::lseek(FHandle, Offset, whence);
}

int64_t TFileStream::GetSize()
{
    Flush();
    struct stat st;
    // A failed fstat reads as size 0.
    return ::fstat(FHandle, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}
