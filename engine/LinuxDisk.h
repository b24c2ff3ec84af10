#pragma once
// The disk on Linux: FileIo for transfers, SafeSave for outputs. DefaultDisk() is one of these.

#include "engine/Disk.h"

// A descriptor the caller owns, read from where it stands (standard input, an opened text).
class TFdSource : public TByteSource {
public:
    explicit TFdSource(int Fd, int64_t Size = -1) noexcept : FFd(Fd), FSize(Size) {}
    size_t Read(void* Buffer, size_t Count) override;
    int64_t Size() const override { return FSize; }

private:
    int FFd;
    int64_t FSize;
};

// A descriptor the caller owns, written from where it stands (standard output) or at offsets.
class TFdSink : public TByteSink {
public:
    explicit TFdSink(int Fd) noexcept : FFd(Fd) {}
    void Write(const void* Bytes, size_t Count) override;
    void WriteAt(const void* Bytes, size_t Count, uint64_t Offset) override;
    size_t ReadAt(void* Buffer, size_t Count, uint64_t Offset) override;

private:
    int FFd;
};

// Saves go through SafeSave's pending save (unnamed until placed, held over an existing file when
// not let replace it), scratch files are SafeSave's in the temporary folder.
class TLinuxDisk : public TDisk {
public:
    TFileFacts Facts(const std::string& Path, bool FollowLinks = true) override;
    std::unique_ptr<TByteSource> OpenRead(const std::string& Path) override;
    std::unique_ptr<TSavedFile> Save(const std::string& Path) override;
    std::unique_ptr<TByteSink> Scratch() override;
    std::vector<std::string> Names(const std::string& Folder) override;
    TByteSink& StandardOutput() override;
    // RLIMIT_NOFILE, its soft limit raised up to the hard one.
    uint64_t FilesHeldOpen(uint64_t Wanted) override;
    // SIGINT, SIGTERM and SIGHUP blocked on the calling thread.
    std::shared_ptr<void> HoldInterrupts() override;
};
