#pragma once
// What the commands ask of the place files live, and nothing more: facts about a name, a file to
// read, a file to save, a scratch file, a folder's names, standard output. Reading, writing,
// joining and checking texts go through it alone, so that they build and run where there is no
// POSIX file system (the page, in a browser). The Linux side is engine/LinuxDisk.h, on FileIo and
// SafeSave; engine/MemoryDisk.h holds its files in memory.
//
// Errors are raised as the run-time library's: EFOpenError whose message is the reason alone (the
// caller names the file), EFCreateError for a file that cannot be made or placed, EReadError and
// EWriteError ("Stream read error: <reason>") for a transfer.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/SysUtils.h"

struct TFileFacts {
    enum class TKind { Missing, Regular, Folder, Link, Fifo, Device, Socket, Other };
    TKind Kind = TKind::Missing;
    int Errno = 0;              // why Missing: ENOENT, EACCES, ...
    uint64_t Size = 0;          // a regular file's
    uint64_t Device = 0, Inode = 0; // the same file under two names has the same pair (0, 0: unknown)
    // The program may write it (for the superuser too, only when one of its write bits is set).
    bool Writable = true;
    std::string LinkTarget;     // a link's (Facts without FollowLinks)
    bool Exists() const noexcept { return Kind != TKind::Missing; }
    bool Regular() const noexcept { return Kind == TKind::Regular; }
    bool Folder() const noexcept { return Kind == TKind::Folder; }
    bool SameFileAs(const TFileFacts& Other) const noexcept
    {
        return Exists() && Other.Exists() && (Device | Inode) != 0 && Device == Other.Device && Inode == Other.Inode;
    }
};

// The name a saved file was to take is taken, and Place was not let replace what is there.
class ENameTakenError : public EFCreateError {
public:
    using EFCreateError::EFCreateError;
};

// Bytes read once from the start to the end: a file, or a pipe.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    // Up to Count bytes, fewer only at the end (0 there).
    virtual size_t Read(void* Buffer, size_t Count) = 0;
    // The size when it is known before reading (a regular file), else -1.
    virtual int64_t Size() const { return -1; }
};

// Bytes written from the start on; a file also takes bytes at an offset and gives them back.
class TByteSink {
public:
    virtual ~TByteSink() = default;
    virtual void Write(const void* Bytes, size_t Count) = 0;
    // For a sink that holds a file (not standard output): writes over or past what it holds.
    virtual void WriteAt(const void* Bytes, size_t Count, uint64_t Offset) = 0;
    // Up to Count bytes of what the file holds from Offset, fewer only at its end.
    virtual size_t ReadAt(void* Buffer, size_t Count, uint64_t Offset) = 0;
};

// A file being saved under a name: it takes the name only on Place, whole; dropped before that,
// it leaves nothing and the name as it was.
class TSavedFile : public TByteSink {
public:
    virtual const std::string& FileName() const noexcept = 0;
    // Puts the file in place, once. Without Replace a file at FileName by then is not replaced
    // (ENameTakenError) and this file stays unplaced, to be placed later or dropped. With Sync
    // the file and its folder are on the disk when Place returns (a file that replaces one always
    // is).
    virtual void Place(bool Replace, bool Sync) = 0;
    // Removes the file from FileName again after Place, when a later step failed and it was put
    // where no file was.
    virtual void Unplace() = 0;
};

class TDisk {
public:
    virtual ~TDisk() = default;
    // What is at Path (the link itself without FollowLinks).
    virtual TFileFacts Facts(const std::string& Path, bool FollowLinks = true) = 0;
    // What is at Path opened for reading, without waiting for a writer (a FIFO); its Size() is -1
    // when it is not a regular file.
    virtual std::unique_ptr<TByteSource> OpenRead(const std::string& Path) = 0;
    // A new, empty file for Path, in Path's folder, named only when placed.
    virtual std::unique_ptr<TSavedFile> Save(const std::string& Path) = 0;
    // A file for the program's own use that nothing outlives.
    virtual std::unique_ptr<TByteSink> Scratch() = 0;
    // The names in Folder ("" is the current one), without "." and "..", in no order.
    virtual std::vector<std::string> Names(const std::string& Folder) = 0;
    virtual TByteSink& StandardOutput() = 0;
    // How many files the program may hold open at once, raised to Wanted first where it can;
    // UINT64_MAX for no limit.
    virtual uint64_t FilesHeldOpen(uint64_t /*Wanted*/) { return UINT64_MAX; }
    // While the answer lives, what would end the program at once (an interrupt) waits, so that
    // several files take their names as one step. Nothing where nothing interrupts.
    virtual std::shared_ptr<void> HoldInterrupts() { return nullptr; }
};

// The disk the commands use when a request names none.
TDisk& DefaultDisk();
