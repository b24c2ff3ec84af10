#pragma once
// Saving an output so that neither a failure nor a crash leaves a damaged one: the bytes go to a
// new file that takes the output's name only when all of them are written. Putting it in place is
// here; what an interrupt removes (PendingFiles.h), the hidden names and their sweep
// (HiddenNames.h), what a replacement keeps (KeptAttributes.h) and the scratch files that share
// its road to a new file (ScratchFile.h) come with this header.

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/HiddenNames.h"
#include "engine/KeptAttributes.h"
#include "engine/PendingFiles.h"
#include "engine/ScratchFile.h"
#include "rtl/SysUtils.h"

// The output exists and the save was not allowed to replace it.
class EOutputExistsError : public EFCreateError {
public:
    using EFCreateError::EFCreateError;
};

class THeldSave;
// The output's folder refused a new file (no write permission, a read-only file system): the
// folder is what refused, whatever the file's own permissions, since a file is only ever replaced
// whole, through its folder.
class EFolderRefusedError : public EFCreateError {
public:
    EFolderRefusedError(const std::string& FileName, std::string AFolder, int AErr);
    std::string Folder;
    int Err;
};

// The file at the output refused to be replaced although its folder took the new file: another
// user's file in a folder with the sticky bit (Sticky), or an immutable or append-only file.
class EReplaceRefusedError : public EFCreateError {
public:
    EReplaceRefusedError(const std::string& FileName, bool ASticky, int AErr);
    bool Sticky;
    int Err;
};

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
// name until it takes FileName's; elsewhere it is a hidden temporary file, removed on failure and
// by RemovePendingTempFiles. A replacement takes a hidden name for a moment before the rename (a
// link cannot replace). Hidden names say whose they are (".NAME.hexquill-<boot>-<pid>-<random>.tmp")
// and the writer holds a lock on its file, so that the next save in the folder can remove one a
// killed process left (RemoveStaleTempFiles). When Write returns false or raises, FileName stays
// as it was and the result is false or the error travels on.
// A file that is replaced passes on to the new one what it had: its permission bits, its access
// control list and its extended attributes, and its owner and group where the process may set
// them; what cannot be kept is dropped, never widened (KeepAttributesOf). Only a regular file or a
// symbolic link is ever replaced: anything else at FileName raises EFCreateError.
bool SaveViaDescriptor(const std::string& FileName, const std::function<bool(int Fd)>& Write,
                       const TSaveOptions& Options = {});

// A save in two steps, for a writer that fills a file over several calls (the parts of a file, as
// they arrive in any order): the new file is made at once, unnamed where the file system can, and
// takes FileName only on Finish. Dropped unfinished, it leaves nothing and FileName as it was.
class TPendingSave {
public:
    explicit TPendingSave(const std::string& FileName);
    ~TPendingSave();
    TPendingSave(const TPendingSave&) = delete;
    TPendingSave& operator=(const TPendingSave&) = delete;

    const std::string& FileName() const noexcept { return FFileName; }
    int Fd() const noexcept;
    // Puts the file in place, or holds it (TSaveOptions::Hold), as SaveViaDescriptor does; once.
    void Finish(const TSaveOptions& Options);

private:
    std::unique_ptr<THeldSave::TFile> FFile;
    std::string FFileName;
};

// The system calls a save makes to put a file in place, in one table so that a test can watch
// their order (a sync before the link or rename, the folder's after).
struct TSaveSystemCalls {
    int (*FSync)(int Fd);
    int (*LinkAt)(int OldDirFd, const char* OldPath, int NewDirFd, const char* NewPath, int Flags);
    int (*RenameAt2)(int OldDirFd, const char* OldPath, int NewDirFd, const char* NewPath, unsigned Flags);
};
extern TSaveSystemCalls SaveSystemCalls;
