#pragma once
// Saving an output so that neither a failure nor a crash leaves a damaged one: the bytes go to a
// new file that takes the output's name only when all of them are written.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "rtl/SysUtils.h"

// The output exists and the save was not allowed to replace it.
class EOutputExistsError : public EFCreateError {
public:
    using EFCreateError::EFCreateError;
};

class THeldSave;

struct TSaveOptions {
    // Replace an existing output (a regular file, or a symbolic link itself, never its target).
    // Without it the save raises EOutputExistsError, also when the file appeared while it wrote.
    bool Replace = true;
    // Sync every output: the file before it takes its name, the folder after. Without it only a
    // save that replaces a file is synced, so that a crash leaves the old file or the new one.
    bool Sync = false;
    // Without Replace: a file written for an output that exists by then is handed over here, out
    // of place, instead of raising, so that the user can be asked once the bytes are known good.
    std::unique_ptr<THeldSave>* Hold = nullptr;
};

// A whole new file for an output that existed, not yet in place (TSaveOptions::Hold). Dropping it
// discards the file; the output stays as it was.
class THeldSave {
public:
    struct TFile;
    THeldSave(std::unique_ptr<TFile> File, std::string FileName, bool Sync);
    ~THeldSave();
    THeldSave(const THeldSave&) = delete;
    THeldSave& operator=(const THeldSave&) = delete;

    const std::string& FileName() const noexcept { return FFileName; }
    // Puts the file in place, replacing whatever is at FileName now; once only.
    void Place();

private:
    std::unique_ptr<TFile> FFile;
    std::string FFileName;
    bool FSync;
};

// Saves FileName through a descriptor: Write gets a new, empty file in FileName's folder, open for
// reading and writing, and returns true to keep it. Where the file system can, that file has no
// name until it takes FileName's (a kill at any moment leaves nothing behind); elsewhere it is a
// hidden temporary file, removed on failure and by RemovePendingTempFiles. When Write returns
// false or raises, FileName stays as it was and the result is false or the error travels on.
// A file that is replaced passes its permission bits (and owner and group, where the process may
// set them) on to the new one. Only a regular file or a symbolic link is ever replaced: anything
// else at FileName raises EFCreateError.
bool SaveViaDescriptor(const std::string& FileName, const std::function<bool(int Fd)>& Write,
                       const TSaveOptions& Options = {});

// The same for a writer that wants a file name (the converter's SaveToFile): Save writes the
// given temporary file, a new empty file with a name in FileName's folder.
bool SaveViaTempFile(const std::string& FileName, const std::function<bool(const std::string& TempName)>& Save,
                     bool Replace = true, bool Sync = false);
bool SaveViaTempFile(const std::string& FileName, const std::function<bool(const std::string& TempName)>& Save,
                     const TSaveOptions& Options);

// Removes every named temporary file a save (or a TScratchFile) holds at this moment.
// Async-signal-safe, for a signal handler that then ends the process: an interrupted command
// leaves nothing behind.
void RemovePendingTempFiles() noexcept;

// A file for the program's own use in Folder (standard input kept for a second read, say):
// unnamed where the file system can, so that nothing outlives the process; else a new name
// beginning with Prefix, noted for RemovePendingTempFiles before it exists and removed when the
// scratch file goes. Its descriptor is never 0, 1 or 2. When it cannot be made, Fd() is -1 and
// Errno() the system's reason.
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

// The system calls a save makes to put a file in place, in one table so that a test can watch
// their order (a sync before the link or rename, the folder's after).
struct TSaveSystemCalls {
    int (*FSync)(int Fd);
    int (*LinkAt)(int OldDirFd, const char* OldPath, int NewDirFd, const char* NewPath, int Flags);
    int (*RenameAt2)(int OldDirFd, const char* OldPath, int NewDirFd, const char* NewPath, unsigned Flags);
    // Whether files without a name may be made (a test turns it off to walk the named road).
    bool UnnamedFiles;
};
extern TSaveSystemCalls SaveSystemCalls;
