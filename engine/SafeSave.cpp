#include "engine/SafeSave.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "rtl/CodePage.h"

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
    explicit TPendingTemp(const std::string& Path) : FPath(Path), FSlot(NotePending(Path)) {}
    ~TPendingTemp()
    {
        if (!FKept)
            ::unlink(FPath.c_str());
        ForgetPending(FSlot);
    }
    TPendingTemp(const TPendingTemp&) = delete;
    TPendingTemp& operator=(const TPendingTemp&) = delete;
    // The file was renamed into place (or never made): nothing to remove.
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

// The new file takes over the permission bits, owner and group of the one it replaces. Owner and
// group only where the process may set them; a set-user or set-group bit only with them.
void TakeOverAttributes(const std::string& Temp, const std::string& FileName)
{
    struct stat old;
    if (::lstat(FileName.c_str(), &old) != 0 || !S_ISREG(old.st_mode))
        return;
    mode_t mode = old.st_mode & 07777;
    struct stat now;
    if (::stat(Temp.c_str(), &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
        if (::chown(Temp.c_str(), old.st_uid, old.st_gid) != 0) {
            // Keep what can be kept: the group alone, else neither.
            if (::chown(Temp.c_str(), static_cast<uid_t>(-1), old.st_gid) != 0)
                mode &= ~static_cast<mode_t>(S_ISGID);
            mode &= ~static_cast<mode_t>(S_ISUID);
        }
    }
    ::chmod(Temp.c_str(), mode);
}

// Renames Temp to FileName only when no FileName exists, in one step where the file system can.
void RenameNoReplace(const std::string& Temp, const std::string& FileName)
{
    if (::renameat2(AT_FDCWD, Temp.c_str(), AT_FDCWD, FileName.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno == EEXIST)
        RaiseExists(FileName);
    if (errno != EINVAL && errno != ENOSYS)
        RaiseCreateError(FileName, errno);
    // A file system without that rename: a hard link fails just as well on an existing name.
    if (::link(Temp.c_str(), FileName.c_str()) == 0) {
        ::unlink(Temp.c_str());
        return;
    }
    if (errno == EEXIST)
        RaiseExists(FileName);
    // Nor hard links (FAT, some network shares): a last look, then the plain rename.
    struct stat st;
    if (::lstat(FileName.c_str(), &st) == 0)
        RaiseExists(FileName);
    if (::rename(Temp.c_str(), FileName.c_str()) != 0)
        RaiseCreateError(FileName, errno);
}

} // namespace

bool SaveViaTempFile(const std::string& FileName, const std::function<bool(const std::string& TempName)>& Save,
                     bool Replace)
{
    const std::string folder = ExtractFilePath(FileName);
    // Keep the temporary name within the system's limit for one name.
    const std::string base = Utf8Truncate(ExtractFileName(FileName), 200);
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0;; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%012llx.tmp", static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        const std::string temp = folder + "." + base + suffix;
        TPendingTemp pending(temp);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int err = errno;
            pending.Keep(); // not ours to remove
            if (err != EEXIST || attempt >= 100)
                RaiseCreateError(FileName, err);
            continue;
        }
        ::close(fd);
        if (!Save(temp))
            return false;
        if (Replace) {
            TakeOverAttributes(temp, FileName);
            if (::rename(temp.c_str(), FileName.c_str()) != 0)
                RaiseCreateError(FileName, errno);
        } else {
            RenameNoReplace(temp, FileName);
        }
        pending.Keep();
        return true;
    }
}

void RemovePendingTempFiles() noexcept
{
    for (TPendingSlot& slot : Pending)
        if (slot.State.load(std::memory_order_acquire) == SlotLive)
            ::unlink(slot.Path);
}
