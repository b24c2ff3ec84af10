#include "engine/SafeSave.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "rtl/FileIo.h"
#include "rtl/CodePage.h"

TSaveSystemCalls SaveSystemCalls{::fsync, ::linkat, ::renameat2, true};

EFolderRefusedError::EFolderRefusedError(const std::string& FileName, std::string AFolder, int AErr)
    : EFCreateError("Cannot create file \"" + FileName + "\". " + std::strerror(AErr)), Folder(std::move(AFolder)), Err(AErr)
{
}

EReplaceRefusedError::EReplaceRefusedError(const std::string& FileName, bool ASticky, int AErr)
    : EFCreateError("Cannot replace file \"" + FileName + "\". " + std::strerror(AErr)), Sticky(ASticky), Err(AErr)
{
}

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

// This boot and this process's PID namespace, as 8 hexadecimal digits: a hidden name carrying it
// names a process that a PID of this namespace tells about. "x" where /proc does not say: such
// names are never judged stale.
const std::string& HiddenNameTag()
{
    static const std::string tag = [] {
        char boot[64];
        const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
        const ssize_t n = fd >= 0 ? FileIo::ReadFull(fd, boot, sizeof boot) : -1;
        if (fd >= 0)
            ::close(fd);
        struct stat ns;
        if (n <= 0 || ::stat("/proc/self/ns/pid", &ns) != 0)
            return std::string("x");
        uint64_t h = 14695981039346656037ull; // FNV-1a
        const auto mix = [&h](const void* P, size_t Size) {
            for (size_t i = 0; i < Size; ++i)
                h = (h ^ static_cast<const unsigned char*>(P)[i]) * 1099511628211ull;
        };
        mix(boot, static_cast<size_t>(n));
        mix(&ns.st_dev, sizeof ns.st_dev);
        mix(&ns.st_ino, sizeof ns.st_ino);
        char out[16];
        std::snprintf(out, sizeof out, "%08x", static_cast<unsigned>(h ^ (h >> 32)));
        return std::string(out);
    }();
    return tag;
}

constexpr std::string_view HiddenMarker = ".hexquill-";

// A new hidden name beside FileName that says whose it is:
// ".NAME.hexquill-<tag>-<pid>-<12 hex digits>.tmp".
std::string TempNameFor(const std::string& FileName)
{
    // Keep the temporary name within the system's limit for one name.
    const std::string base = Utf8Truncate(ExtractFileName(FileName), 180);
    thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "-%ld-%012llx.tmp", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    return ExtractFilePath(FileName) + "." + base + std::string(HiddenMarker) + HiddenNameTag() + suffix;
}

// The process a hidden name of this boot and namespace was made by; 0 for any other name.
pid_t OwnerOfHiddenName(std::string_view Name)
{
    const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    const std::string& tag = HiddenNameTag();
    if (tag.size() != 8 || Name.size() < 2 || Name[0] != '.' || !Name.ends_with(".tmp"))
        return 0;
    Name.remove_suffix(4);
    if (Name.size() < 13 || Name[Name.size() - 13] != '-')
        return 0;
    for (char c : Name.substr(Name.size() - 12))
        if (!isHex(c))
            return 0;
    Name.remove_suffix(13);
    // A PID of at most 9 digits (the system's are 7 at most).
    pid_t pid = 0;
    size_t digits = 0;
    while (digits < Name.size() && digits < 10 && Name[Name.size() - 1 - digits] >= '0' && Name[Name.size() - 1 - digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 9 || digits == Name.size() || Name[Name.size() - 1 - digits] != '-')
        return 0;
    for (char c : Name.substr(Name.size() - digits))
        pid = pid * 10 + (c - '0');
    Name.remove_suffix(digits + 1);
    const std::string ending = std::string(HiddenMarker) + tag;
    // Something of the output's name stands between the leading dot and the marker.
    if (Name.size() <= ending.size() + 1 || !Name.ends_with(ending))
        return 0;
    return pid;
}

// Scans Folder for stale hidden files now and then: once a save began there in the last few
// seconds, another is not worth a look (a run of many outputs into one folder).
void RemoveStaleTempFilesNowAndThen(const std::string& Folder)
{
    static std::mutex lock;
    static std::map<std::pair<dev_t, ino_t>, std::chrono::steady_clock::time_point> scanned;
    struct stat st;
    if (::stat(Folder.c_str(), &st) != 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> guard(lock);
        auto& last = scanned[{st.st_dev, st.st_ino}];
        if (last.time_since_epoch().count() != 0 && now - last < std::chrono::seconds(10))
            return;
        last = now;
    }
    RemoveStaleTempFiles(Folder);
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

constexpr const char* AccessAclName = "system.posix_acl_access";

// The attributes of the file being replaced, read through a descriptor of that very file where it
// can be opened, else by its path (the access list of a file the process may not read still can).
class TOldAttributes {
public:
    TOldAttributes(const std::string& Path, const struct stat& Old) : FPath(Path)
    {
        FFd.Reset(FileIo::Open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st;
        if (FFd.Valid() && (::fstat(FFd.Get(), &st) != 0 || st.st_dev != Old.st_dev || st.st_ino != Old.st_ino))
            FFd.Reset();
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        const std::optional<std::string> list = Read([this](char* Buffer, size_t Size) {
            return FFd.Valid() ? ::flistxattr(FFd.Get(), Buffer, Size) : ::llistxattr(FPath.c_str(), Buffer, Size);
        });
        if (list)
            for (size_t at = 0; at < list->size();) {
                const size_t end = list->find('\0', at);
                names.push_back(list->substr(at, end - at));
                at = end == std::string::npos ? list->size() : end + 1;
            }
        return names;
    }

    std::optional<std::string> Value(const char* Name) const
    {
        return Read([this, Name](char* Buffer, size_t Size) {
            return FFd.Valid() ? ::fgetxattr(FFd.Get(), Name, Buffer, Size) : ::lgetxattr(FPath.c_str(), Name, Buffer, Size);
        });
    }

private:
    // Asks for the size, then the bytes; again when they grew in between.
    template <class F>
    static std::optional<std::string> Read(F Call)
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            const ssize_t size = Call(nullptr, 0);
            if (size < 0)
                return std::nullopt;
            std::string bytes(static_cast<size_t>(size), '\0');
            const ssize_t got = Call(bytes.data(), bytes.size());
            if (got >= 0) {
                bytes.resize(static_cast<size_t>(got));
                return bytes;
            }
            if (errno != ERANGE)
                return std::nullopt;
        }
        return std::nullopt;
    }

    std::string FPath;
    TFileDescriptor FFd;
};

// The extended attributes a replacement takes over: all a process may read, but the access lists
// (kept on their own) and what belongs to the old bytes, not to the file: file capabilities and
// the integrity marks of IMA and EVM.
bool CopiedAttribute(std::string_view Name)
{
    if (Name == "security.capability" || Name == "security.ima" || Name == "security.evm")
        return false;
    return Name.starts_with("user.") || Name.starts_with("trusted.") || Name.starts_with("security.");
}

// The entries of an access list as the system.posix_acl_access attribute holds them: a 4-byte
// version (2), then 8 bytes an entry: tag and permissions (16 bits each), id (32), little-endian.
constexpr uint16_t AclGroupObj = 0x04, AclMask = 0x10, AclOther = 0x20;

struct TAclEntries {
    size_t GroupObjAt = 0; // offset of the group entry's permissions
    unsigned GroupObj = 0, Mask = 7, Other = 0;
};

uint16_t Le16(const std::string& B, size_t At)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(B[At]) | static_cast<unsigned char>(B[At + 1]) << 8);
}

std::optional<TAclEntries> ReadAcl(const std::string& Acl)
{
    if (Acl.size() < 4 || (Acl.size() - 4) % 8 != 0 || Le16(Acl, 0) != 2 || Le16(Acl, 2) != 0)
        return std::nullopt;
    TAclEntries e;
    for (size_t at = 4; at < Acl.size(); at += 8) {
        const unsigned perm = Le16(Acl, at + 2) & 7;
        switch (Le16(Acl, at)) {
        case AclGroupObj:
            e.GroupObjAt = at + 2;
            e.GroupObj = perm;
            break;
        case AclMask:
            e.Mask = perm;
            break;
        case AclOther:
            e.Other = perm;
            break;
        }
    }
    if (e.GroupObjAt == 0)
        return std::nullopt;
    return e;
}

} // namespace

void KeepAttributesOf(int Fd, const std::string& OldPath, const struct stat& Old)
{
    const TOldAttributes old(OldPath, Old);
    // First, while the new file is still the process's to write: a user.* attribute takes write
    // permission, which the old file's mode may not give.
    for (const std::string& name : old.Names())
        if (CopiedAttribute(name))
            if (const std::optional<std::string> value = old.Value(name.c_str()))
                ::fsetxattr(Fd, name.c_str(), value->data(), value->size(), 0);

    mode_t mode = Old.st_mode & 07777;
    std::optional<std::string> acl = old.Value(AccessAclName);
    std::optional<TAclEntries> entries = acl ? ReadAcl(*acl) : std::nullopt;
    if (!entries)
        acl.reset();
    // With a list, the group bits show its mask; what the owning group may do is its entry within it.
    if (entries)
        mode = (mode & ~static_cast<mode_t>(070)) | ((entries->GroupObj & entries->Mask) << 3);

    // Owner and group only where the process may set them; a set-user or set-group bit only with them.
    bool groupKept = true;
    struct stat now;
    if (::fstat(Fd, &now) == 0 && (now.st_uid != Old.st_uid || now.st_gid != Old.st_gid)) {
        if (::fchown(Fd, Old.st_uid, Old.st_gid) != 0) {
            // Keep what can be kept: the group alone, else neither.
            if (::fchown(Fd, static_cast<uid_t>(-1), Old.st_gid) != 0) {
                mode &= ~static_cast<mode_t>(S_ISGID);
                groupKept = now.st_gid == Old.st_gid;
            }
            mode &= ~static_cast<mode_t>(S_ISUID);
        }
    }
    if (!groupKept) {
        // The new file's group was among the others of the old one: it gets no more than they had.
        const unsigned other = entries ? entries->Other : (mode & 07);
        mode &= ~static_cast<mode_t>((~other & 07) << 3);
        if (entries)
            (*acl)[entries->GroupObjAt] = static_cast<char>(entries->GroupObj & other);
    }
    // A list inherited from the folder's default is not the old file's.
    if (!acl)
        ::fremovexattr(Fd, AccessAclName);
    ::fchmod(Fd, mode);
    // Setting the list sets the group bits to its mask again; where it cannot be set, the mode
    // above is what the old file gave, never more.
    if (acl)
        ::fsetxattr(Fd, AccessAclName, acl->data(), acl->size(), 0);
}

namespace {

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

void CreateNewFile(TNewFile& f, const std::string& FileName, bool AllowUnnamed)
{
    RemoveStaleTempFilesNowAndThen(FolderOf(FileName));
    if (AllowUnnamed) {
        f.Fd.Reset(OpenUnnamed(FolderOf(FileName), 0666));
        if (f.Fd.Valid())
            return LockNewFile(f);
    }
    for (int attempt = 0;; ++attempt) {
        f.Named.emplace(TempNameFor(FileName));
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
        TPendingTemp temp(TempNameFor(FileName));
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

TPendingSave::TPendingSave(const std::string& FileName) : FFile(std::make_unique<THeldSave::TFile>()), FFileName(FileName)
{
    CreateNewFile(FFile->New, FileName, true);
}

TPendingSave::~TPendingSave() = default;

int TPendingSave::Fd() const noexcept
{
    return FFile ? FFile->New.Fd.Get() : -1;
}

void TPendingSave::Finish(const TSaveOptions& Options)
{
    if (FFile)
        ::Finish(std::move(FFile), FFileName, Options);
}

bool SaveViaDescriptor(const std::string& FileName, const std::function<bool(int Fd)>& Write, const TSaveOptions& Options)
{
    TPendingSave save(FileName);
    if (!Write(save.Fd()))
        return false;
    save.Finish(Options);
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

int RemoveStaleTempFiles(const std::string& Folder)
{
    TFileDescriptor folder(FileIo::Open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid())
        return 0;
    // Names made by processes of this boot and namespace that are gone; a PID in use again is
    // taken for the writer alive, and its file stays.
    std::vector<std::string> stale;
    if (DIR* listing = ::fdopendir(::fcntl(folder.Get(), F_DUPFD_CLOEXEC, 0))) {
        while (const dirent* e = ::readdir(listing)) {
            const pid_t owner = OwnerOfHiddenName(e->d_name);
            if (owner > 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH)
                stale.emplace_back(e->d_name);
        }
        ::closedir(listing);
    }
    int removed = 0;
    for (const std::string& name : stale) {
        TFileDescriptor f(::openat(folder.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st, now;
        if (!f.Valid() || ::fstat(f.Get(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Its writer locked it before it had a name and holds the lock while it lives.
        if (::flock(f.Get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (::fstatat(folder.Get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino && ::unlinkat(folder.Get(), name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

void RemovePendingTempFiles() noexcept
{
    for (TPendingSlot& slot : Pending)
        if (slot.State.load(std::memory_order_acquire) == SlotLive)
            ::unlink(slot.Path);
}

std::string TemporaryFolder()
{
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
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
