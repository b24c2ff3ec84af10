#include "engine/SafeSave.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include "engine/FileIo.h"
#include "rtl/CodePage.h"

TSaveSystemCalls SaveSystemCalls{::fsync, ::linkat, ::renameat2, true};

namespace {

// The temporary files being written, kept where a signal handler can read them without a lock or
// an allocation: a fixed table of slots, each free, being filled or live.
struct TPendingSlot {
    std::atomic<int> State{0};
    char Path[PATH_MAX];
};
enum : int { SlotFree = 0, SlotFilling = 1, SlotLive = 2 };
constexpr int PendingSlots = 64;
TPendingSlot Pending[PendingSlots];

// Notes Path as pending; -1 when the table is full or the path too long (the file is then only
// removed by the normal ways).
int NotePending(const std::string& Path) noexcept
{
    if (Path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < PendingSlots; ++i) {
        int expected = SlotFree;
        if (Pending[i].State.compare_exchange_strong(expected, SlotFilling, std::memory_order_acquire)) {
            std::memcpy(Pending[i].Path, Path.c_str(), Path.size() + 1);
            Pending[i].State.store(SlotLive, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void ForgetPending(int Slot) noexcept
{
    if (Slot >= 0)
        Pending[Slot].State.store(SlotFree, std::memory_order_release);
}

// A pending temporary file: noted before it is created, removed (and forgotten) unless kept.
class TPendingTemp {
public:
    explicit TPendingTemp(std::string Path) : FPath(std::move(Path)), FSlot(NotePending(FPath)) {}
    ~TPendingTemp()
    {
        if (!FKept)
            ::unlink(FPath.c_str());
        ForgetPending(FSlot);
    }
    TPendingTemp(const TPendingTemp&) = delete;
    TPendingTemp& operator=(const TPendingTemp&) = delete;
    const std::string& Path() const noexcept { return FPath; }
    // The file took its final name (or was never made): nothing to remove.
    void Keep() noexcept { FKept = true; }

private:
    std::string FPath;
    int FSlot;
    bool FKept = false;
};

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

// A new hidden name beside FileName: ".NAME.<12 hex digits>.tmp".
std::string TempNameFor(const std::string& FileName)
{
    // Keep the temporary name within the system's limit for one name.
    const std::string base = Utf8Truncate(ExtractFileName(FileName), 200);
    thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%012llx.tmp", static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    return ExtractFilePath(FileName) + "." + base + suffix;
}

// Fd moved above the standard streams: a program started with one of them closed must not write
// its output, or read its scratch file, through a descriptor some code takes for a stream.
int AboveStandardStreams(int Fd) noexcept
{
    if (Fd < 0 || Fd > STDERR_FILENO)
        return Fd;
    const int moved = ::fcntl(Fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int err = errno;
    ::close(Fd);
    errno = err;
    return moved;
}

// A file without a name can be given one through /proc where the process lacks the right to link
// a descriptor directly; without /proc only the superuser can.
bool UnnamedFilesLinkable()
{
    static const bool linkable = ::access("/proc/self/fd", X_OK) == 0 || ::geteuid() == 0;
    return SaveSystemCalls.UnnamedFiles && linkable;
}

// A new file in Folder without a name; -1 where the file system (or the kernel) has none such.
int OpenUnnamed(const std::string& Folder, mode_t Mode)
{
    if (!UnnamedFilesLinkable())
        return -1;
    return AboveStandardStreams(FileIo::Open(Folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, Mode));
}

std::string ProcPathOf(int Fd)
{
    return "/proc/self/fd/" + std::to_string(Fd);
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

// The new file takes over the permission bits, owner and group of the one it replaces. Owner and
// group only where the process may set them; a set-user or set-group bit only with them.
void TakeOverAttributes(int Fd, const struct stat& Old)
{
    mode_t mode = Old.st_mode & 07777;
    struct stat now;
    if (::fstat(Fd, &now) == 0 && (now.st_uid != Old.st_uid || now.st_gid != Old.st_gid)) {
        if (::fchown(Fd, Old.st_uid, Old.st_gid) != 0) {
            // Keep what can be kept: the group alone, else neither.
            if (::fchown(Fd, static_cast<uid_t>(-1), Old.st_gid) != 0)
                mode &= ~static_cast<mode_t>(S_ISGID);
            mode &= ~static_cast<mode_t>(S_ISUID);
        }
    }
    ::fchmod(Fd, mode);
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

// A file being written for an output: unnamed, or under a pending temporary name.
struct TNewFile {
    TFileDescriptor Fd;
    std::optional<TPendingTemp> Named;
};

void CreateNewFile(TNewFile& f, const std::string& FileName, bool AllowUnnamed)
{
    if (AllowUnnamed) {
        f.Fd.Reset(OpenUnnamed(FolderOf(FileName), 0666));
        if (f.Fd.Valid())
            return;
    }
    for (int attempt = 0;; ++attempt) {
        f.Named.emplace(TempNameFor(FileName));
        f.Fd.Reset(AboveStandardStreams(
            FileIo::Open(f.Named->Path().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666)));
        if (f.Fd.Valid())
            return;
        const int err = errno;
        f.Named->Keep(); // not ours to remove
        f.Named.reset();
        if (err != EEXIST || attempt >= 100)
            RaiseCreateError(FileName, err);
    }
}

// Gives the unnamed file Fd the name FileName over an existing file: a link never replaces, so it
// takes a hidden name first (pending, for the moment it has one) and is renamed over the old one.
void LinkUnnamedOver(int Fd, const std::string& FileName)
{
    for (int attempt = 0;; ++attempt) {
        TPendingTemp temp(TempNameFor(FileName));
        if (LinkUnnamed(Fd, temp.Path()) != 0) {
            const int err = errno;
            temp.Keep();
            if (err != EEXIST || attempt >= 100)
                RaiseCreateError(FileName, err);
            continue;
        }
        if (SaveSystemCalls.RenameAt2(AT_FDCWD, temp.Path().c_str(), AT_FDCWD, FileName.c_str(), 0) != 0)
            RaiseCreateError(FileName, errno);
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
        TakeOverAttributes(File.Fd.Get(), old);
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
            RaiseCreateError(FileName, errno);
        File.Named->Keep();
    } else if (exists) {
        LinkUnnamedOver(File.Fd.Get(), FileName);
    } else if (LinkUnnamed(File.Fd.Get(), FileName) != 0) {
        if (errno != EEXIST)
            RaiseCreateError(FileName, errno);
        // Made by someone else since the look above.
        if (!Options.Replace)
            RaiseExists(FileName);
        LinkUnnamedOver(File.Fd.Get(), FileName);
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

namespace {

// A written file in place, or held when the output exists and the save may not replace it.
void Finish(std::unique_ptr<THeldSave::TFile> File, const std::string& FileName, const TSaveOptions& Options)
{
    struct stat st;
    if (Options.Hold && !Options.Replace && ::lstat(FileName.c_str(), &st) == 0) {
        *Options.Hold = std::make_unique<THeldSave>(std::move(File), FileName, Options.Sync);
        return;
    }
    PutInPlace(File->New, FileName, Options);
}

} // namespace

bool SaveViaDescriptor(const std::string& FileName, const std::function<bool(int Fd)>& Write, const TSaveOptions& Options)
{
    auto file = std::make_unique<THeldSave::TFile>();
    CreateNewFile(file->New, FileName, true);
    if (!Write(file->New.Fd.Get()))
        return false;
    Finish(std::move(file), FileName, Options);
    return true;
}

bool SaveViaTempFile(const std::string& FileName, const std::function<bool(const std::string& TempName)>& Save,
                     const TSaveOptions& Options)
{
    auto file = std::make_unique<THeldSave::TFile>();
    CreateNewFile(file->New, FileName, false);
    if (!Save(file->New.Named->Path()))
        return false;
    Finish(std::move(file), FileName, Options);
    return true;
}

bool SaveViaTempFile(const std::string& FileName, const std::function<bool(const std::string& TempName)>& Save,
                     bool Replace, bool Sync)
{
    return SaveViaTempFile(FileName, Save, TSaveOptions{Replace, Sync});
}

void RemovePendingTempFiles() noexcept
{
    for (TPendingSlot& slot : Pending)
        if (slot.State.load(std::memory_order_acquire) == SlotLive)
            ::unlink(slot.Path);
}

TScratchFile::TScratchFile(const std::string& Folder, const std::string& Prefix)
{
    FFd = OpenUnnamed(Folder, 0600);
    if (FFd >= 0) {
        FOpenPath = ProcPathOf(FFd);
        return;
    }
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0;; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%012llx", static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        FName = Folder + "/" + Prefix + suffix;
        // Noted before it exists: an interrupt at any moment removes it.
        FSlot = NotePending(FName);
        FFd = AboveStandardStreams(FileIo::Open(FName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (FFd >= 0) {
            FOpenPath = FName;
            return;
        }
        FErrno = errno;
        ForgetPending(FSlot);
        FSlot = -1;
        if (FErrno != EEXIST || attempt >= 100) {
            FName.clear();
            return;
        }
    }
}

TScratchFile::~TScratchFile()
{
    if (FFd >= 0)
        ::close(FFd);
    if (!FName.empty())
        ::unlink(FName.c_str());
    ForgetPending(FSlot);
}
