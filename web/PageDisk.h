#pragma once
// The page's disk: the files the page was given are Blobs (picked, dropped or pasted), read in
// slices as the engine asks, synchronously (FileReaderSync, in the engine's worker); a saved file
// is kept in chunks here and handed to the page as a Blob when placed, then freed. One flat
// folder: names are the names the page gave, with no folders. The worker's script keeps the Blobs
// in Module.hqDisk ({ blobs: Map name → Blob, placed: Map name → Blob }).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Disk.h"

// Bytes in memory, in chunks, written anywhere and read back: a saved file before it is placed,
// and a scratch file.
class TChunkedBytes : public TByteSink {
public:
    static constexpr size_t ChunkBytes = 1 << 20;
    void Write(const void* Bytes, size_t Count) override;
    void WriteAt(const void* Bytes, size_t Count, uint64_t Offset) override;
    size_t ReadAt(void* Buffer, size_t Count, uint64_t Offset) override;
    uint64_t Size() const noexcept { return FSize; }
    // Hands the chunks over in order (each with the bytes of the file it holds), freeing each.
    template <class F>
    void Drain(F&& Take)
    {
        for (size_t i = 0; i < FChunks.size(); ++i) {
            const uint64_t start = static_cast<uint64_t>(i) * ChunkBytes;
            const size_t n = start >= FSize ? 0 : static_cast<size_t>(std::min<uint64_t>(ChunkBytes, FSize - start));
            Take(FChunks[i].get(), n);
            FChunks[i].reset();
        }
        FChunks.clear();
        FSize = 0;
    }

private:
    std::vector<std::unique_ptr<uint8_t[]>> FChunks;
    uint64_t FSize = 0;
};

class TPageDisk : public TDisk {
public:
    TFileFacts Facts(const std::string& Path, bool FollowLinks = true) override;
    std::unique_ptr<TByteSource> OpenRead(const std::string& Path) override;
    std::unique_ptr<TSavedFile> Save(const std::string& Path) override;
    std::unique_ptr<TByteSink> Scratch() override;
    std::vector<std::string> Names(const std::string& Folder) override;
    TByteSink& StandardOutput() override;
};
