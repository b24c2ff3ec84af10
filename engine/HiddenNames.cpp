#include "engine/HiddenNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "rtl/CodePage.h"
#include "rtl/FileIo.h"
#include "rtl/SysUtils.h"

namespace {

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

} // namespace

std::string HiddenNameFor(const std::string& FileName)
{
    // 180 bytes of the name leave room for the rest within the limit of 255.
    const std::string base = Utf8Truncate(ExtractFileName(FileName), 180);
    thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "-%ld-%012llx.tmp", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    return ExtractFilePath(FileName) + "." + base + std::string(HiddenMarker) + HiddenNameTag() + suffix;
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
        if (::flock(f.Get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (::fstatat(folder.Get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino && ::unlinkat(folder.Get(), name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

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
