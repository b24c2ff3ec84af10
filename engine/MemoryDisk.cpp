/*
 * Keeps the disk's files in a map of path to shared, immutable bytes and its folders in a set.
 * Sources share those bytes, while sinks and saved files write into private strings that Place
 * moves into the map. A shared counter, FOpen, goes up with each live scratch or saved file and
 * down as each is destroyed. Standard output is a sink created on first use, and
 * StandardOutputBytes reads it back.
 */
#include "engine/MemoryDisk.h"

#include <algorithm>
#include <cstring>

namespace {
namespace memorydisk {

// Bytes that grow as they are written, at the end or at an offset.
class TMemorySink : public TByteSink {
public:
    // With a counter given, the sink counts itself alive from construction to destruction; without
    // one, it goes uncounted.
    explicit TMemorySink(std::shared_ptr<int> Alive = nullptr) : FAlive(std::move(Alive))
    {
        if (FAlive)
            ++*FAlive;
    }
    ~TMemorySink() override
    {
        if (FAlive)
            --*FAlive;
    }
    void Write(const void* Bytes, size_t Count) override { FBytes.append(static_cast<const char*>(Bytes), Count); }
    void WriteAt(const void* Bytes, size_t Count, uint64_t Offset) override
    {
        // Writing past the end first zero-fills the gap: 4 bytes at offset 10 into 6 bytes resize
        // to 14, and bytes 6 to 9 become 0.
        if (FBytes.size() < Offset + Count)
            FBytes.resize(Offset + Count, '\0');
        std::memcpy(FBytes.data() + Offset, Bytes, Count);
    }
    size_t ReadAt(void* Buffer, size_t Count, uint64_t Offset) override
    {
        // Reads at or past the end return 0 bytes.
        if (Offset >= FBytes.size())
            return 0;
        const size_t n = std::min<size_t>(Count, FBytes.size() - Offset);
        std::memcpy(Buffer, FBytes.data() + Offset, n);
        return n;
    }
    // Public so that a saved file's Place and StandardOutputBytes can take the bytes directly.
    std::string FBytes;

private:
    std::shared_ptr<int> FAlive;
};

// A file's bytes as they were when it was opened.
class TSharedSource : public TByteSource {
public:
    // Holds the map entry's shared bytes. A later AddFile on the same path stores a new string, so
    // this source keeps reading the bytes it was opened with.
    explicit TSharedSource(std::shared_ptr<const std::string> Bytes) : FBytes(std::move(Bytes)) {}
    size_t Read(void* Buffer, size_t Count) override
    {
        // FPos never passes the size, so the subtraction cannot wrap, and at the end n is 0.
        const size_t n = std::min(Count, FBytes->size() - FPos);
        std::memcpy(Buffer, FBytes->data() + FPos, n);
        FPos += n;
        return n;
    }
    int64_t Size() const override { return static_cast<int64_t>(FBytes->size()); }

private:
    std::shared_ptr<const std::string> FBytes;
    size_t FPos = 0;
};

} // namespace memorydisk
} // namespace

using namespace memorydisk;

// A file written in memory that takes its name on Place.
class TMemorySavedFile : public TSavedFile {
public:
    // The sink is given the disk's counter, so this file counts as open until it is destroyed.
    TMemorySavedFile(TMemoryDisk& Disk, std::string FileName)
        : FDisk(Disk), FFileName(std::move(FileName)), FSink(Disk.FOpen)
    {
    }
    const std::string& FileName() const noexcept override { return FFileName; }
    void Write(const void* Bytes, size_t Count) override { FSink.Write(Bytes, Count); }
    void WriteAt(const void* Bytes, size_t Count, uint64_t Offset) override { FSink.WriteAt(Bytes, Count, Offset); }
    size_t ReadAt(void* Buffer, size_t Count, uint64_t Offset) override { return FSink.ReadAt(Buffer, Count, Offset); }
    // Sync means nothing in memory. The checks run in order: placed already, then a taken name
    // without Replace, then a folder of that name even with Replace.
    void Place(bool Replace, bool) override
    {
        if (FPlaced)
            throw EFCreateError("the file is placed already");
        if (!Replace && (FDisk.FFiles.contains(FFileName) || FDisk.FFolders.contains(FFileName)))
            throw ENameTakenError("the file exists");
        if (FDisk.FFolders.contains(FFileName))
            throw EFCreateError("a folder has the name");
        // The written bytes are moved into the map, which gives them a fresh inode.
        FDisk.AddFile(FFileName, std::move(FSink.FBytes));
        FPlaced = true;
    }
    void Unplace() override { FDisk.FFiles.erase(FFileName); }

private:
    TMemoryDisk& FDisk;
    std::string FFileName;
    TMemorySink FSink;
    bool FPlaced = false;
};

void TMemoryDisk::AddFolder(const std::string& Path)
{
    // A trailing "/" is dropped, except from "/" itself, so "a/" and "a" name one folder.
    FFolders.insert(Path.size() > 1 && Path.back() == '/' ? Path.substr(0, Path.size() - 1) : Path);
}

void TMemoryDisk::AddFile(const std::string& Path, std::string Bytes)
{
    // Each call takes the next inode, even when it replaces an existing path, so a rewritten file
    // counts as a different file.
    FFiles[Path] = TFile{std::make_shared<const std::string>(std::move(Bytes)), FNextInode++};
}

std::string TMemoryDisk::FileBytes(const std::string& Path) const
{
    const auto found = FFiles.find(Path);
    if (found == FFiles.end())
        throw EFOpenError("No such file or directory");
    return *found->second.Bytes;
}

std::set<std::string> TMemoryDisk::FilePaths() const
{
    std::set<std::string> paths;
    for (const auto& [path, file] : FFiles)
        paths.insert(path);
    return paths;
}

const std::string& TMemoryDisk::StandardOutputBytes() const noexcept
{
    static const std::string none;
    // FOut is only ever set to a TMemorySink, which makes the cast sound. Before any output was
    // asked for, the answer is empty.
    return FOut ? static_cast<const TMemorySink&>(*FOut).FBytes : none;
}

TFileFacts TMemoryDisk::Facts(const std::string& Path, bool)
{
    TFileFacts facts;
    // Files are looked up as spelled, and folders with a trailing "/" dropped: "a/" finds folder
    // "a", but never a file "a".
    const std::string folder = Path.size() > 1 && Path.back() == '/' ? Path.substr(0, Path.size() - 1) : Path;
    if (const auto found = FFiles.find(Path); found != FFiles.end()) {
        facts.Kind = TFileFacts::TKind::Regular;
        facts.Size = found->second.Bytes->size();
        // Every file reports one device, so same-file tests tell files apart by inode alone.
        facts.Device = 1;
        facts.Inode = found->second.Inode;
    } else if (FFolders.contains(folder)) {
        facts.Kind = TFileFacts::TKind::Folder;
    } else {
        facts.Errno = 2; // ENOENT
    }
    return facts;
}

std::unique_ptr<TByteSource> TMemoryDisk::OpenRead(const std::string& Path)
{
    const auto found = FFiles.find(Path);
    if (found == FFiles.end())
        throw EFOpenError(FFolders.contains(Path) ? "Is a directory" : "No such file or directory");
    return std::make_unique<TSharedSource>(found->second.Bytes);
}

std::unique_ptr<TSavedFile> TMemoryDisk::Save(const std::string& Path)
{
    return std::make_unique<TMemorySavedFile>(*this, Path);
}

std::unique_ptr<TByteSink> TMemoryDisk::Scratch()
{
    return std::make_unique<TMemorySink>(FOpen);
}

std::vector<std::string> TMemoryDisk::Names(const std::string& Folder)
{
    // The current folder, given as "" or ".", matches top-level paths through an empty prefix.
    std::string prefix = Folder.empty() || Folder == "." ? std::string() : Folder;
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    std::vector<std::string> names;
    const auto add = [&](const std::string& Path) {
        // Keeps only direct children. For Folder "a" the prefix is "a/": "a/b.txt" gives "b.txt",
        // while "a/c/d" and "a/" itself are skipped. Files come first, then folders, each sorted.
        if (Path.size() > prefix.size() && Path.compare(0, prefix.size(), prefix) == 0 &&
            Path.find('/', prefix.size()) == std::string::npos)
            names.push_back(Path.substr(prefix.size()));
    };
    for (const auto& [path, file] : FFiles)
        add(path);
    for (const std::string& folder : FFolders)
        add(folder);
    return names;
}

TByteSink& TMemoryDisk::StandardOutput()
{
    // Made on first use and kept for the disk's lifetime, so every call writes to the same bytes.
    if (!FOut)
        FOut = std::make_unique<TMemorySink>();
    return *FOut;
}
