#pragma once
// The one road to the system for files, below the run-time library's streams and the engine: every
// call goes on after a signal interrupts it (EINTR) and after a short transfer, and an owned
// descriptor is closed however its owner ends.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Owns one file descriptor (or none: -1) and closes it when it goes.
class TFileDescriptor {
public:
    TFileDescriptor() noexcept = default;
    explicit TFileDescriptor(int Fd) noexcept : FFd(Fd) {}
    ~TFileDescriptor() { Reset(); }
    TFileDescriptor(TFileDescriptor&& Other) noexcept : FFd(Other.Release()) {}
    TFileDescriptor& operator=(TFileDescriptor&& Other) noexcept
    {
        if (this != &Other)
            Reset(Other.Release());
        return *this;
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    int Get() const noexcept { return FFd; }
    bool Valid() const noexcept { return FFd >= 0; }
    // Gives the descriptor up without closing it.
    int Release() noexcept
    {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }
    // Closes the held descriptor (errors ignored) and holds Fd instead.
    void Reset(int Fd = -1) noexcept;
    // Closes now and answers 0 or the errno of close(): a write's last error may show only here.
    int Close() noexcept;

private:
    int FFd = -1;
};

namespace FileIo {

// open(2), retried after EINTR (a FIFO's open can be interrupted). -1 with errno on failure.
int Open(const char* Path, int Flags, mode_t Mode = 0) noexcept;

// One read(2) of at most Count bytes, retried after EINTR: the count (0 at the end), or -1 with
// errno.
ssize_t ReadSome(int Fd, void* Buffer, size_t Count) noexcept;
// Reads until Count bytes or the end: the count, or -1 with errno.
ssize_t ReadFull(int Fd, void* Buffer, size_t Count) noexcept;
// The same at Offset, leaving the file position alone.
ssize_t PReadFull(int Fd, void* Buffer, size_t Count, off_t Offset) noexcept;
// Writes all Count bytes: 0, or the errno of the write that failed (EIO for one that wrote
// nothing); Written, when given, gets the count written either way.
int WriteAll(int Fd, const void* Buffer, size_t Count, size_t* Written = nullptr) noexcept;
// The same at Offset, leaving the file position alone.
int PWriteAll(int Fd, const void* Buffer, size_t Count, off_t Offset) noexcept;

// stat(2) of Path (lstat(2) without FollowLinks) and fstat(2): false with errno on failure.
bool Stat(const char* Path, struct stat& St, bool FollowLinks = true) noexcept;
bool FStat(int Fd, struct stat& St) noexcept;

// The same, raising the run-time library's stream errors: EReadError "Stream read error: <the
// system's reason>", EWriteError "Stream write error: <reason>".
size_t ReadSomeOrRaise(int Fd, void* Buffer, size_t Count);
size_t ReadFullOrRaise(int Fd, void* Buffer, size_t Count);
size_t PReadFullOrRaise(int Fd, void* Buffer, size_t Count, off_t Offset);
void WriteAllOrRaise(int Fd, const void* Buffer, size_t Count);
void PWriteAllOrRaise(int Fd, const void* Buffer, size_t Count, off_t Offset);
// Moves the file position to Offset from the start.
void SeekOrRaise(int Fd, off_t Offset);

// "<Prefix>: <strerror(Errno)>".
std::string WithReason(const char* Prefix, int Errno);

} // namespace FileIo
