/*
 * Wraps the POSIX file calls so callers see neither EINTR nor short transfers. TFileDescriptor
 * owns one descriptor and closes it on reset, move-assignment or destruction. ReadFull, PReadFull,
 * WriteAll and PWriteAll share two loops that take the actual system call as a lambda. The OrRaise
 * forms turn an error result into EReadError or EWriteError with the system's reason appended.
 */
#include "rtl/FileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rtl/SysUtils.h"

void TFileDescriptor::Reset(int Fd) noexcept
{
    // Resetting to the descriptor already held closes nothing, so Reset(Get()) leaves it open.
    if (FFd >= 0 && FFd != Fd)
        ::close(FFd);
    FFd = Fd;
}

int TFileDescriptor::Close() noexcept
{
    if (FFd < 0)
        return 0;
    // Linux frees the descriptor even when close() fails, so it is never retried.
    const int r = ::close(Release());
    // Release runs first, so the object holds -1 whatever close answers; EINTR counts as success,
    // and any other failure returns its errno.
    return r == 0 || errno == EINTR ? 0 : errno;
}

namespace FileIo {

int Open(const char* Path, int Flags, mode_t Mode) noexcept
{
    // Only EINTR repeats the call; a valid descriptor or any other error returns at once.
    for (;;) {
        const int fd = ::open(Path, Flags, Mode);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

ssize_t ReadSome(int Fd, void* Buffer, size_t Count) noexcept
{
    for (;;) {
        const ssize_t n = ::read(Fd, Buffer, Count);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

namespace {

// Reads until Count bytes are in or the input ends. Read(At, Want, Done) is one call; a call
// interrupted by a signal is made again.
template <class TRead> ssize_t ReadUntilFull(void* Buffer, size_t Count, TRead Read) noexcept
{
    auto* p = static_cast<char*>(Buffer);
    size_t done = 0;
    while (done < Count) {
        // Done is passed so that positioned readers can add it to their starting offset.
        const ssize_t n = Read(p + done, Count - done, done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // Zero means end of input: the count so far, less than Count, is returned.
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Writes until all Count bytes are out: 0, or the errno of the call that failed (EIO for one that
// wrote nothing). Write(At, Want, Done) is one call; Written gets the count written either way.
template <class TWrite> int WriteUntilDone(const void* Buffer, size_t Count, size_t* Written, TWrite Write) noexcept
{
    const auto* p = static_cast<const char*>(Buffer);
    size_t done = 0;
    int err = 0;
    while (done < Count) {
        const ssize_t n = Write(p + done, Count - done, done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write returning 0 would loop without progress, so it ends the loop as EIO.
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Written is set on success and failure alike, so a caller can tell how far the output got.
    if (Written)
        *Written = done;
    return err;
}

} // namespace

ssize_t ReadFull(int Fd, void* Buffer, size_t Count) noexcept
{
    return ReadUntilFull(Buffer, Count, [Fd](char* At, size_t Want, size_t) { return ::read(Fd, At, Want); });
}

ssize_t PReadFull(int Fd, void* Buffer, size_t Count, off_t Offset) noexcept
{
    return ReadUntilFull(Buffer, Count, [Fd, Offset](char* At, size_t Want, size_t Done) {
        // Each pass starts at Offset plus the bytes already read: 100 bytes at 4096 that stop
        // after 60 make the next pread start at 4156.
        return ::pread(Fd, At, Want, Offset + static_cast<off_t>(Done));
    });
}

int WriteAll(int Fd, const void* Buffer, size_t Count, size_t* Written) noexcept
{
    return WriteUntilDone(Buffer, Count, Written, [Fd](const char* At, size_t Want, size_t) { return ::write(Fd, At, Want); });
}

int PWriteAll(int Fd, const void* Buffer, size_t Count, off_t Offset) noexcept
{
    return WriteUntilDone(Buffer, Count, nullptr, [Fd, Offset](const char* At, size_t Want, size_t Done) {
        return ::pwrite(Fd, At, Want, Offset + static_cast<off_t>(Done));
    });
}

bool Stat(const char* Path, struct stat& St, bool FollowLinks) noexcept
{
    return (FollowLinks ? ::stat(Path, &St) : ::lstat(Path, &St)) == 0;
}

bool FStat(int Fd, struct stat& St) noexcept
{
    return ::fstat(Fd, &St) == 0;
}

std::string WithReason(const char* Prefix, int Errno)
{
    return std::string(Prefix) + ": " + std::strerror(Errno);
}

size_t ReadSomeOrRaise(int Fd, void* Buffer, size_t Count)
{
    const ssize_t n = ReadSome(Fd, Buffer, Count);
    if (n < 0)
        throw EReadError(WithReason(SReadError, errno));
    return static_cast<size_t>(n);
}

size_t ReadFullOrRaise(int Fd, void* Buffer, size_t Count)
{
    const ssize_t n = ReadFull(Fd, Buffer, Count);
    if (n < 0)
        throw EReadError(WithReason(SReadError, errno));
    return static_cast<size_t>(n);
}

size_t PReadFullOrRaise(int Fd, void* Buffer, size_t Count, off_t Offset)
{
    const ssize_t n = PReadFull(Fd, Buffer, Count, Offset);
    if (n < 0)
        throw EReadError(WithReason(SReadError, errno));
    return static_cast<size_t>(n);
}

void WriteAllOrRaise(int Fd, const void* Buffer, size_t Count)
{
    // WriteAll returns the errno value itself, so err is used instead of errno, which later calls
    // may change.
    if (const int err = WriteAll(Fd, Buffer, Count))
        throw EWriteError(WithReason(SWriteError, err));
}

void PWriteAllOrRaise(int Fd, const void* Buffer, size_t Count, off_t Offset)
{
    if (const int err = PWriteAll(Fd, Buffer, Count, Offset))
        throw EWriteError(WithReason(SWriteError, err));
}

void SeekOrRaise(int Fd, off_t Offset)
{
    // A failed seek is reported as a read error, with the read-error prefix.
    if (::lseek(Fd, Offset, SEEK_SET) < 0)
        throw EReadError(WithReason(SReadError, errno));
}

} // namespace FileIo
