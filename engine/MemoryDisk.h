#pragma once
// A disk whose files and folders are held in memory: the tests' disk with no file system under
// it, and the base of the page's disk in a browser. Paths are taken as spelled ("a/b.txt" and
// "./a/b.txt" are two names); a folder is a path added with AddFolder ("" is always one).

#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/Disk.h"

class TMemoryDisk : public TDisk {
public:
    void AddFolder(const std::string& Path);
    void AddFile(const std::string& Path, std::string Bytes);
    // A file's bytes; raises EFOpenError for a missing one.
    std::string FileBytes(const std::string& Path) const;
    bool HasFile(const std::string& Path) const { return FFiles.contains(Path); }
    // Every file's path, in order.
    std::set<std::string> FilePaths() const;
    // What went to standard output.
    const std::string& StandardOutputBytes() const noexcept;
    // Scratch files and saved files alive now: a command that returned holds none (but a held one).
    int OpenFiles() const noexcept { return *FOpen; }

    TFileFacts Facts(const std::string& Path, bool FollowLinks = true) override;
    std::unique_ptr<TByteSource> OpenRead(const std::string& Path) override;
    std::unique_ptr<TSavedFile> Save(const std::string& Path) override;
    std::unique_ptr<TByteSink> Scratch() override;
    std::vector<std::string> Names(const std::string& Folder) override;
    TByteSink& StandardOutput() override;

    struct TFile {
        std::shared_ptr<const std::string> Bytes;
        uint64_t Inode = 0;
    };

private:
    std::map<std::string, TFile> FFiles;
    std::set<std::string> FFolders{""};
    uint64_t FNextInode = 1;
    std::unique_ptr<TByteSink> FOut;
    std::shared_ptr<int> FOpen = std::make_shared<int>(0);
    friend class TMemorySavedFile;
};
