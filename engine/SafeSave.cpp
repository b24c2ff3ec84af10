#include "engine/SafeSave.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/ScratchFile.h"
#include "rtl/FileIo.h"

TSaveSystemCalls SaveSystemCalls{::fsync, ::linkat, ::renameat2};

EFolderRefusedError::EFolderRefusedError(const std::string& FileName, std::string AFolder, int AErr)
    : EFCreateError("Cannot create file \"" + FileName + "\". " + std::strerror(AErr)), Folder(std::move(AFolder)), Err(AErr)
{
}

EReplaceRefusedError::EReplaceRefusedError(const std::string& FileName, bool ASticky, int AErr)
    : EFCreateError("Cannot replace file \"" + FileName + "\". " + std::strerror(AErr)), Sticky(ASticky), Err(AErr)
{
}

namespace {

[[noreturn]] void RaiseCreateError(const std::string& FileName, int Err)
{
    throw EFCreateError("Cannot create file \"" + FileName + "\". " + std::strerror(Err));
}

[[noreturn]] void RaiseExists(const std::string& FileName)
{
    throw EOutputExistsError("Cannot create file \"" + FileName + "\". " + std::strerror(EEXIST));
}

std::string FolderOf(const std::string& FileName)
{
    const std::string folder = ExtractFilePath(FileName);
    return folder.empty() ? std::string(".") : folder;
}

// Gives the unnamed file Fd the name Path; never replaces (EEXIST).
int LinkUnnamed(int Fd, const std::string& Path)
{
    if (SaveSystemCalls.LinkAt(Fd, "", AT_FDCWD, Path.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    // Linking a descriptor itself takes a capability; its /proc entry does not.
    if (errno != ENOENT && errno != EPERM)
        return -1;
    return SaveSystemCalls.LinkAt(AT_FDCWD, ProcPathOf(Fd).c_str(), AT_FDCWD, Path.c_str(), AT_SYMLINK_FOLLOW);
}

// Renames Temp to FileName only when no FileName exists, in one step where the file system can.
void RenameNoReplace(const std::string& Temp, const std::string& FileName)
{
    if (SaveSystemCalls.RenameAt2(AT_FDCWD, Temp.c_str(), AT_FDCWD, FileName.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno == EEXIST)
        RaiseExists(FileName);
    if (errno != EINVAL && errno != ENOSYS)
        RaiseCreateError(FileName, errno);
    // A file system without that rename: a hard link fails just as well on an existing name.
    if (SaveSystemCalls.LinkAt(AT_FDCWD, Temp.c_str(), AT_FDCWD, FileName.c_str(), 0) == 0) {
        ::unlink(Temp.c_str());
        return;
    }
    if (errno == EEXIST)
        RaiseExists(FileName);
    // Nor hard links (FAT, some network shares): a last look, then the plain rename.
    struct stat st;
    if (::lstat(FileName.c_str(), &st) == 0)
        RaiseExists(FileName);
    if (SaveSystemCalls.RenameAt2(AT_FDCWD, Temp.c_str(), AT_FDCWD, FileName.c_str(), 0) != 0)
        RaiseCreateError(FileName, errno);
}

void SyncFolderOf(const std::string& FileName)
{
    TFileDescriptor folder(FileIo::Open(FolderOf(FileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid())
        RaiseCreateError(FileName, errno);
    // Some file systems keep no folder data to sync (EINVAL): nothing is lost there.
    if (SaveSystemCalls.FSync(folder.Get()) != 0 && errno != EINVAL && errno != EROFS)
        RaiseCreateError(FileName, errno);
}

// A create or a rename in FileName's folder failed with Err: the folder refused (no write
// permission, a read-only file system), or else the system's reason.
[[noreturn]] void RaiseFolderError(const std::string& FileName, int Err)
{
    if (Err == EACCES || Err == EPERM || Err == EROFS)
        throw EFolderRefusedError(FileName, FolderOf(FileName), Err);
    RaiseCreateError(FileName, Err);
}

// The rename over the existing file Old failed with Err. EPERM there is the file's refusal:
// another user's file in a sticky folder, or an immutable or append-only one.
[[noreturn]] void RaiseReplaceError(const std::string& FileName, const struct stat& Old, int Err)
{
    if (Err != EPERM)
        RaiseFolderError(FileName, Err);
    struct stat folder;
    const bool sticky = ::stat(FolderOf(FileName).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
                        ::geteuid() != Old.st_uid && ::geteuid() != folder.st_uid;
    throw EReplaceRefusedError(FileName, sticky, Err);
}

// A file being written for an output: unnamed, or under a pending temporary name. Its writer holds
// a lock on it (through Lock, which outlives the name) until it has its final name, so that no
// other process takes it for one a killed process left.
struct TNewFile {
    TFileDescriptor Lock;
    TFileDescriptor Fd;
    std::optional<TPendingTemp> Named;
};

void LockNewFile(TNewFile& f)
{
    f.Lock.Reset(::fcntl(f.Fd.Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (f.Lock.Valid())
        ::flock(f.Lock.Get(), LOCK_EX | LOCK_NB);
}

void CreateNewFile(TNewFile& f, const std::string& FileName)
{
    RemoveStaleTempFilesNowAndThen(FolderOf(FileName));
    f.Fd.Reset(OpenUnnamedFile(FolderOf(FileName), 0666));
    if (f.Fd.Valid())
        return LockNewFile(f);
    for (int attempt = 0;; ++attempt) {
        f.Named.emplace(HiddenNameFor(FileName));
        f.Fd.Reset(AboveStandardStreams(
            FileIo::Open(f.Named->Path().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666)));
        if (f.Fd.Valid())
            return LockNewFile(f);
        const int err = errno;
        f.Named->Keep(); // not ours to remove
        f.Named.reset();
        if (err != EEXIST || attempt >= 100)
            RaiseFolderError(FileName, err);
    }
}

// Gives the unnamed file Fd the name FileName over the existing file Old: a link never replaces,
// so it takes a hidden name first (pending, for the moment it has one) and is renamed over it.
void LinkUnnamedOver(int Fd, const std::string& FileName, const struct stat& Old)
{
    for (int attempt = 0;; ++attempt) {
        TPendingTemp temp(HiddenNameFor(FileName));
        if (LinkUnnamed(Fd, temp.Path()) != 0) {
            const int err = errno;
            temp.Keep();
            if (err != EEXIST || attempt >= 100)
                RaiseFolderError(FileName, err);
            continue;
        }
        if (SaveSystemCalls.RenameAt2(AT_FDCWD, temp.Path().c_str(), AT_FDCWD, FileName.c_str(), 0) != 0)
            RaiseReplaceError(FileName, Old, errno);
        temp.Keep();
        return;
    }
}

// Puts a fully written new file in place under FileName. The order is what makes it durable: the
// file's bytes reach the disk before it takes the name, and the name before the save returns.
void PutInPlace(TNewFile& File, const std::string& FileName, const TSaveOptions& Options)
{
    struct stat old;
    const bool exists = ::lstat(FileName.c_str(), &old) == 0;
    if (exists && !Options.Replace)
        RaiseExists(FileName);
    if (exists && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode))
        throw EFCreateError("Cannot create file \"" + FileName + "\". Only a regular file is replaced");
    if (exists && S_ISREG(old.st_mode))
        KeepAttributesOf(File.Fd.Get(), FileName, old);
    // A replaced file is gone once the name moves: its successor must be on the disk by then.
    const bool sync = Options.Sync || exists;
    if (sync && SaveSystemCalls.FSync(File.Fd.Get()) != 0)
        RaiseCreateError(FileName, errno);
    if (File.Named) {
        // A network file system may report a failed write only when the file is closed.
        if (const int err = File.Fd.Close())
            RaiseCreateError(FileName, err);
        if (!Options.Replace)
            RenameNoReplace(File.Named->Path(), FileName);
        else if (SaveSystemCalls.RenameAt2(AT_FDCWD, File.Named->Path().c_str(), AT_FDCWD, FileName.c_str(), 0) != 0)
            RaiseReplaceError(FileName, old, errno);
        File.Named->Keep();
    } else if (exists) {
        LinkUnnamedOver(File.Fd.Get(), FileName, old);
    } else if (LinkUnnamed(File.Fd.Get(), FileName) != 0) {
        if (errno != EEXIST)
            RaiseFolderError(FileName, errno);
        // Made by someone else since the look above.
        if (!Options.Replace)
            RaiseExists(FileName);
        if (::lstat(FileName.c_str(), &old) != 0)
            RaiseCreateError(FileName, errno);
        LinkUnnamedOver(File.Fd.Get(), FileName, old);
    }
    if (sync)
        SyncFolderOf(FileName);
}

} // namespace

struct THeldSave::TFile {
    TNewFile New;
};

THeldSave::THeldSave(std::unique_ptr<TFile> File, std::string FileName, bool Sync)
    : FFile(std::move(File)), FFileName(std::move(FileName)), FSync(Sync)
{
}

THeldSave::~THeldSave() = default;

void THeldSave::Place()
{
    if (!FFile)
        return;
    PutInPlace(FFile->New, FFileName, TSaveOptions{true, FSync});
    FFile.reset();
}

TPendingSave::TPendingSave(const std::string& FileName) : FFile(std::make_unique<THeldSave::TFile>()), FFileName(FileName)
{
    CreateNewFile(FFile->New, FileName);
}

TPendingSave::~TPendingSave() = default;

int TPendingSave::Fd() const noexcept
{
    return FFile ? FFile->New.Fd.Get() : -1;
}

void TPendingSave::Finish(const TSaveOptions& Options)
{
    if (!FFile)
        return;
    // Held when the output exists by now and the save may not replace it.
    struct stat st;
    if (Options.Hold && !Options.Replace && ::lstat(FFileName.c_str(), &st) == 0) {
        *Options.Hold = std::make_unique<THeldSave>(std::move(FFile), FFileName, Options.Sync);
        return;
    }
    // Once, whether or not it succeeds: a file that did not take the name goes.
    const std::unique_ptr<THeldSave::TFile> file = std::move(FFile);
    PutInPlace(file->New, FFileName, Options);
}

bool SaveViaDescriptor(const std::string& FileName, const std::function<bool(int Fd)>& Write, const TSaveOptions& Options)
{
    TPendingSave save(FileName);
    if (!Write(save.Fd()))
        return false;
    save.Finish(Options);
    return true;
}
