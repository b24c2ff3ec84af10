/*
 * Gives the engine's disk interface its Linux form over raw descriptors. Sources and sinks hand
 * each transfer to FileIo's raising calls, while saves and scratch files wrap SafeSave's pending
 * and scratch objects and keep them alive inside the returned object. Facts, Names, the open-file
 * limit and the interrupt mask are thin layers over stat, readdir, getrlimit/setrlimit and
 * pthread_sigmask. A saved file runs from pending, through an optional held state, to placed, and
 * only Place moves it between those states.
 */
#include "engine/LinuxDisk.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/SafeSave.h"
#include "rtl/FileIo.h"

size_t TFdSource::Read(void* Buffer, size_t Count)
{
    return FileIo::ReadFullOrRaise(FFd, Buffer, Count);
}

void TFdSink::Write(const void* Bytes, size_t Count)
{
    FileIo::WriteAllOrRaise(FFd, Bytes, Count);
}

void TFdSink::WriteAt(const void* Bytes, size_t Count, uint64_t Offset)
{
    FileIo::PWriteAllOrRaise(FFd, Bytes, Count, static_cast<off_t>(Offset));
}

size_t TFdSink::ReadAt(void* Buffer, size_t Count, uint64_t Offset)
{
    return FileIo::PReadFullOrRaise(FFd, Buffer, Count, static_cast<off_t>(Offset));
}

namespace {
namespace linuxdisk {

// An opened file the source owns.
class TOwnedSource : public TFdSource {
public:
    // The base class is built first, so File.Get() is read before FFile takes the descriptor over.
    // The source then reads the same descriptor that it closes at destruction.
    TOwnedSource(TFileDescriptor File, int64_t Size) noexcept : TFdSource(File.Get(), Size), FFile(std::move(File)) {}

private:
    TFileDescriptor FFile;
};

// A pending save; over a file that exists by then it is held (Place without Replace), to be
// placed over it later.
class TLinuxSavedFile : public TSavedFile {
public:
    explicit TLinuxSavedFile(const std::string& Path) : FPending(std::make_unique<TPendingSave>(Path)), FFileName(Path)
    {
    }
    const std::string& FileName() const noexcept override { return FFileName; }
    void Write(const void* Bytes, size_t Count) override { FileIo::WriteAllOrRaise(Fd(), Bytes, Count); }
    void WriteAt(const void* Bytes, size_t Count, uint64_t Offset) override
    {
        FileIo::PWriteAllOrRaise(Fd(), Bytes, Count, static_cast<off_t>(Offset));
    }
    size_t ReadAt(void* Buffer, size_t Count, uint64_t Offset) override
    {
        return FileIo::PReadFullOrRaise(Fd(), Buffer, Count, static_cast<off_t>(Offset));
    }
    // A held file stays held until a Place with Replace puts it over the existing one. A plain
    // Place on a held file raises ENameTakenError again, and a Place after a finished one raises
    // EFCreateError.
    void Place(bool Replace, bool Sync) override
    {
        if (FHeld) {
            if (!Replace)
                throw ENameTakenError("the file exists");
            FHeld->Place();
            FHeld.reset();
            return;
        }
        if (!FPending)
            throw EFCreateError("the file is placed already");
        std::unique_ptr<THeldSave> held;
        try {
            // Without Replace, SafeSave gets a slot in which it can hand back a held save instead
            // of replacing.
            FPending->Finish({Replace, Sync, Replace ? nullptr : &held});
        } catch (const EOutputExistsError& e) {
            // Made by someone else between the look and the link: this file is gone.
            FPending.reset();
            throw ENameTakenError(e.Message());
        }
        // Its descriptor closes now: a placed file holds none open.
        FPending.reset();
        // Once a held save is kept, the pending save is already gone, so Fd() and every write
        // raise from here on.
        if (held) {
            FHeld = std::move(held);
            throw ENameTakenError("the file exists");
        }
    }
    // Removes the placed name and ignores unlink's result.
    void Unplace() override { ::unlink(FFileName.c_str()); }

private:
    int Fd() const
    {
        if (!FPending)
            throw EWriteError(SWriteError);
        return FPending->Fd();
    }
    std::unique_ptr<TPendingSave> FPending;
    std::unique_ptr<THeldSave> FHeld;
    std::string FFileName;
};

class TScratchSink : public TFdSink {
public:
    // File->Fd() is read before the move, so the sink writes to the scratch file that FFile keeps
    // open for the sink's lifetime.
    explicit TScratchSink(std::unique_ptr<TScratchFile> File) : TFdSink(File->Fd()), FFile(std::move(File)) {}

private:
    std::unique_ptr<TScratchFile> FFile;
};

TFileFacts::TKind KindOf(mode_t Mode)
{
    using K = TFileFacts::TKind;
    if (S_ISREG(Mode))
        return K::Regular;
    if (S_ISDIR(Mode))
        return K::Folder;
    if (S_ISLNK(Mode))
        return K::Link;
    if (S_ISFIFO(Mode))
        return K::Fifo;
    if (S_ISCHR(Mode) || S_ISBLK(Mode))
        return K::Device;
    if (S_ISSOCK(Mode))
        return K::Socket;
    return K::Other;
}

} // namespace linuxdisk
} // namespace

using namespace linuxdisk;

TFileFacts TLinuxDisk::Facts(const std::string& Path, bool FollowLinks)
{
    TFileFacts facts;
    struct stat st;
    // An empty path is answered with ENOENT without calling stat.
    if (Path.empty() || !FileIo::Stat(Path.c_str(), st, FollowLinks)) {
        facts.Errno = Path.empty() ? ENOENT : errno;
        return facts;
    }
    facts.Kind = KindOf(st.st_mode);
    // Only a regular file reports a size, and every other kind reports 0.
    facts.Size = facts.Regular() ? static_cast<uint64_t>(st.st_size) : 0;
    facts.Device = st.st_dev;
    facts.Inode = st.st_ino;
    // The superuser may write anything: a file without any write bit is still meant to be kept.
    facts.Writable = ::access(Path.c_str(), W_OK) == 0 && (st.st_mode & 0222) != 0;
    if (facts.Kind == TFileFacts::TKind::Link) {
        // readlink writes no terminator and returns the byte count, so the buffer is cut to that
        // count. A failed call (-1) leaves LinkTarget empty.
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(Path.c_str(), target.data(), target.size());
        target.resize(n > 0 ? static_cast<size_t>(n) : 0);
        facts.LinkTarget = std::move(target);
    }
    return facts;
}

std::unique_ptr<TByteSource> TLinuxDisk::OpenRead(const std::string& Path)
{
    // O_NONBLOCK keeps the open of a FIFO that has no writer yet from blocking.
    TFileDescriptor file(FileIo::Open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.Valid())
        throw EFOpenError(std::strerror(errno));
    struct stat st;
    const bool regular = FileIo::FStat(file.Get(), st) && S_ISREG(st.st_mode);
    if (regular) {
        // Only a FIFO's open had to not wait; its reads, and all others, do.
        const int flags = ::fcntl(file.Get(), F_GETFL);
        if (flags >= 0)
            ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    // A size of -1 tells readers that the length is unknown (a FIFO or a device).
    return std::make_unique<TOwnedSource>(std::move(file), regular ? static_cast<int64_t>(st.st_size) : -1);
}

std::unique_ptr<TSavedFile> TLinuxDisk::Save(const std::string& Path)
{
    return std::make_unique<TLinuxSavedFile>(Path);
}

std::unique_ptr<TByteSink> TLinuxDisk::Scratch()
{
    // If the scratch file could not be made, Fd() is negative and Errno() holds the reason that
    // goes into the message.
    auto file = std::make_unique<TScratchFile>(TemporaryFolder(), ".hexquill-scratch");
    if (file->Fd() < 0)
        throw EWriteError(FileIo::WithReason(SWriteError, file->Errno()));
    return std::make_unique<TScratchSink>(std::move(file));
}

std::vector<std::string> TLinuxDisk::Names(const std::string& Folder)
{
    std::vector<std::string> names;
    // An empty folder means the current one, and a folder that cannot be opened gives an empty
    // list. Names come in readdir's order.
    DIR* dir = ::opendir(Folder.empty() ? "." : Folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

TByteSink& TLinuxDisk::StandardOutput()
{
    // One sink for the process over descriptor 1, which it never closes.
    static TFdSink out(STDOUT_FILENO);
    return out;
}

// Raises the soft limit only as far as Wanted. With soft 1024, hard 4096 and Wanted 2000, the soft
// limit is set to 2000 and 2000 is returned, or 1024 if setrlimit fails. With hard 1500 nothing
// changes and 1500 is returned.
uint64_t TLinuxDisk::FilesHeldOpen(uint64_t Wanted)
{
    rlimit limit{};
    // When the limit cannot be read, or has no bound, there is no limit to report, and UINT64_MAX
    // is returned.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    if (limit.rlim_cur >= Wanted)
        return limit.rlim_cur;
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= Wanted) {
        const rlim_t before = limit.rlim_cur;
        limit.rlim_cur = Wanted;
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 ? Wanted : before;
    }
    return limit.rlim_max;
}

// The returned pointer points at the previous mask, and its deleter restores that mask. The mask
// belongs to a thread, so it is restored on whichever thread drops the last copy.
std::shared_ptr<void> TLinuxDisk::HoldInterrupts()
{
    sigset_t stop;
    sigemptyset(&stop);
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stop, s);
    auto before = std::make_shared<sigset_t>();
    ::pthread_sigmask(SIG_BLOCK, &stop, before.get());
    // The deleter's captured copy of before keeps the saved mask alive until the restore runs.
    return std::shared_ptr<void>(before.get(),
                                 [before](void*) { ::pthread_sigmask(SIG_SETMASK, before.get(), nullptr); });
}

TDisk& DefaultDisk()
{
    static TLinuxDisk disk;
    return disk;
}
