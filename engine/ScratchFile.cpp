#include "engine/ScratchFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "engine/PendingFiles.h"
#include "rtl/FileIo.h"

bool UnnamedFilesAllowed = true;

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

int OpenUnnamedFile(const std::string& Folder, mode_t Mode)
{
    // A file without a name can be given one (and opened again) through /proc where the process
    // lacks the right to link a descriptor directly; without /proc only the superuser can.
    static const bool linkable = ::access("/proc/self/fd", X_OK) == 0 || ::geteuid() == 0;
    if (!UnnamedFilesAllowed || !linkable)
        return -1;
    return AboveStandardStreams(FileIo::Open(Folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, Mode));
}

std::string ProcPathOf(int Fd)
{
    return "/proc/self/fd/" + std::to_string(Fd);
}

std::string TemporaryFolder()
{
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

TScratchFile::TScratchFile(const std::string& Folder, const std::string& Prefix)
{
    FFd = OpenUnnamedFile(Folder, 0600);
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
