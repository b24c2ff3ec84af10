#pragma once
// Files for the program's own use that nothing outlives, and the road to a new file that a save
// takes too: unnamed where the file system can, never on a standard stream's descriptor.

#include <sys/types.h>

#include <string>

// Where the program's own scratch files go: $TMPDIR, else /tmp.
std::string TemporaryFolder();

// A file for the program's own use in Folder (standard input kept for a second read, say):
// unnamed where the file system can; else a new name beginning with Prefix, noted pending
// (PendingFiles.h) before it exists and removed when the scratch file goes. Its descriptor is
// never 0, 1 or 2. When it cannot be made, Fd() is -1 and Errno() the system's reason.
class TScratchFile {
public:
    TScratchFile(const std::string& Folder, const std::string& Prefix);
    ~TScratchFile();
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;

    int Fd() const noexcept { return FFd; }
    int Errno() const noexcept { return FErrno; }
    // A path that opens this file: its name, or /proc/self/fd/N for an unnamed one.
    const std::string& OpenPath() const noexcept { return FOpenPath; }
    bool Unnamed() const noexcept { return FName.empty(); }

private:
    int FFd = -1;
    int FErrno = 0;
    int FSlot = -1;
    std::string FName;
    std::string FOpenPath;
};

// Whether new files may be made without a name (a test turns it off to walk the named road).
extern bool UnnamedFilesAllowed;

// A new file in Folder without a name, open for reading and writing, above the standard streams;
// -1 where the file system (or the kernel) has none such, or where it could never be named.
int OpenUnnamedFile(const std::string& Folder, mode_t Mode);

// Fd moved above the standard streams (closing Fd): a program started with one of them closed
// must not write its output, or read its scratch file, through a descriptor some code takes for a
// stream.
int AboveStandardStreams(int Fd) noexcept;

// The path that opens the file Fd, named or not.
std::string ProcPathOf(int Fd);
