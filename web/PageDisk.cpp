#include "web/PageDisk.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/SafeSave.h"

// The worker's side, on Module.hqDisk.
EM_JS(double, hq_disk_blob_size, (const char* Name), {
    const blob = Module.hqDisk.blobs.get(UTF8ToString(Name));
    return blob ? blob.size : -1;
});
// Each synchronous read costs a round trip to the browser, whatever its length: the engine's
// blocks come from a slice of some megabytes read ahead.
EM_JS(int, hq_disk_blob_read, (const char* Name, double Offset, uint8_t* Buffer, int Count), {
    const disk = Module.hqDisk;
    const name = UTF8ToString(Name);
    const blob = disk.blobs.get(name);
    const n = Math.max(0, Math.min(Count, blob.size - Offset));
    if (n === 0) return 0;
    let ahead = disk.ahead;
    if (!ahead || ahead.name !== name || Offset < ahead.start || Offset + n > ahead.start + ahead.bytes.length) {
        const end = Math.min(blob.size, Offset + Math.max(16 << 20, n));
        disk.reader = disk.reader || new FileReaderSync();
        ahead = disk.ahead = {name: name, start: Offset, bytes: new Uint8Array(disk.reader.readAsArrayBuffer(blob.slice(Offset, end)))};
    }
    HEAPU8.set(ahead.bytes.subarray(Offset - ahead.start, Offset - ahead.start + n), Buffer);
    return n;
});
EM_JS(int, hq_disk_placed, (const char* Name), { return Module.hqDisk.placed.has(UTF8ToString(Name)) ? 1 : 0; });
EM_JS(void, hq_disk_place_chunk, (const char* Name, const uint8_t* Bytes, int Count, int First), {
    const name = UTF8ToString(Name);
    const part = HEAPU8.slice(Bytes, Bytes + Count);
    Module.hqDisk.placing = new Blob(First ? [part] : [Module.hqDisk.placing, part]);
});
EM_JS(void, hq_disk_place_end, (const char* Name), {
    Module.hqDisk.placed.set(UTF8ToString(Name), Module.hqDisk.placing || new Blob([]));
    Module.hqDisk.placing = null;
});
EM_JS(void, hq_disk_unplace, (const char* Name), { Module.hqDisk.placed.delete(UTF8ToString(Name)); });
EM_JS(int, hq_disk_names_length, (), {
    Module.hqDisk.names = [...new Set([...Module.hqDisk.blobs.keys(), ...Module.hqDisk.placed.keys()])].join('\n');
    return lengthBytesUTF8(Module.hqDisk.names) + 1;
});
EM_JS(void, hq_disk_names_copy, (char* Buffer, int Size), {
    stringToUTF8(Module.hqDisk.names, Buffer, Size);
    Module.hqDisk.names = null;
});

// ---- TChunkedBytes ----------------------------------------------------------------------------

void TChunkedBytes::Write(const void* Bytes, size_t Count)
{
    WriteAt(Bytes, Count, FSize);
}

void TChunkedBytes::WriteAt(const void* Bytes, size_t Count, uint64_t Offset)
{
    const uint8_t* from = static_cast<const uint8_t*>(Bytes);
    while (Count > 0) {
        const size_t index = static_cast<size_t>(Offset / ChunkBytes), at = static_cast<size_t>(Offset % ChunkBytes);
        if (index >= FChunks.size())
            FChunks.resize(index + 1);
        if (!FChunks[index]) // a chunk past a gap reads as zeros, as a file's hole does
            FChunks[index] = std::make_unique<uint8_t[]>(ChunkBytes);
        const size_t n = std::min(Count, ChunkBytes - at);
        std::memcpy(FChunks[index].get() + at, from, n);
        from += n;
        Offset += n;
        Count -= n;
        FSize = std::max(FSize, Offset);
    }
}

size_t TChunkedBytes::ReadAt(void* Buffer, size_t Count, uint64_t Offset)
{
    uint8_t* to = static_cast<uint8_t*>(Buffer);
    size_t done = 0;
    while (done < Count && Offset < FSize) {
        const size_t index = static_cast<size_t>(Offset / ChunkBytes), at = static_cast<size_t>(Offset % ChunkBytes);
        const size_t n = static_cast<size_t>(std::min<uint64_t>({Count - done, ChunkBytes - at, FSize - Offset}));
        if (index < FChunks.size() && FChunks[index])
            std::memcpy(to + done, FChunks[index].get() + at, n);
        else
            std::memset(to + done, 0, n);
        done += n;
        Offset += n;
    }
    return done;
}

namespace {

class TBlobSource : public TByteSource {
public:
    TBlobSource(std::string Name, int64_t Size) : FName(std::move(Name)), FSize(Size) {}
    size_t Read(void* Buffer, size_t Count) override
    {
        size_t done = 0;
        while (done < Count && FOffset < static_cast<uint64_t>(FSize)) {
            const int want = static_cast<int>(std::min<size_t>(Count - done, 1 << 24));
            const int n = hq_disk_blob_read(FName.c_str(), static_cast<double>(FOffset), static_cast<uint8_t*>(Buffer) + done, want);
            if (n < 0)
                throw EReadError(std::string(SReadError) + ": " + std::strerror(EIO));
            if (n == 0)
                break;
            done += static_cast<size_t>(n);
            FOffset += static_cast<uint64_t>(n);
        }
        return done;
    }
    int64_t Size() const override { return FSize; }

private:
    std::string FName;
    int64_t FSize;
    uint64_t FOffset = 0;
};

class TPageSavedFile : public TSavedFile {
public:
    explicit TPageSavedFile(std::string Name) : FName(std::move(Name)) {}
    void Write(const void* Bytes, size_t Count) override { FBytes.Write(Bytes, Count); }
    void WriteAt(const void* Bytes, size_t Count, uint64_t Offset) override { FBytes.WriteAt(Bytes, Count, Offset); }
    size_t ReadAt(void* Buffer, size_t Count, uint64_t Offset) override { return FBytes.ReadAt(Buffer, Count, Offset); }
    const std::string& FileName() const noexcept override { return FName; }
    void Place(bool Replace, bool) override
    {
        if (FPlaced)
            throw EInvalidOperation(FName + ": placed already");
        if (!Replace && hq_disk_placed(FName.c_str()))
            throw ENameTakenError("Cannot create file \"" + FName + "\". " + std::strerror(EEXIST));
        bool first = true;
        FBytes.Drain([&](const uint8_t* Chunk, size_t Count) {
            hq_disk_place_chunk(FName.c_str(), Chunk, static_cast<int>(Count), first);
            first = false;
        });
        hq_disk_place_end(FName.c_str());
        FPlaced = true;
    }
    void Unplace() override
    {
        if (FPlaced)
            hq_disk_unplace(FName.c_str());
        FPlaced = false;
    }

private:
    std::string FName;
    TChunkedBytes FBytes;
    bool FPlaced = false;
};

// The page has no standard output: nothing the page runs writes there.
class TNoStandardOutput : public TByteSink {
public:
    void Write(const void*, size_t) override { Refuse(); }
    void WriteAt(const void*, size_t, uint64_t) override { Refuse(); }
    size_t ReadAt(void*, size_t, uint64_t) override { Refuse(); }

private:
    [[noreturn]] static void Refuse() { throw EWriteError(std::string(SWriteError) + ": the page has no standard output"); }
};

} // namespace

// ---- TPageDisk --------------------------------------------------------------------------------

TFileFacts TPageDisk::Facts(const std::string& Path, bool)
{
    TFileFacts facts;
    if (Path.empty() || Path == "." || Path == "./") {
        facts.Kind = TFileFacts::TKind::Folder;
        return facts;
    }
    const double size = hq_disk_blob_size(Path.c_str());
    if (size >= 0) {
        facts.Kind = TFileFacts::TKind::Regular;
        facts.Size = static_cast<uint64_t>(size);
    } else if (hq_disk_placed(Path.c_str())) {
        facts.Kind = TFileFacts::TKind::Regular;
    } else {
        facts.Errno = ENOENT;
    }
    return facts;
}

std::unique_ptr<TByteSource> TPageDisk::OpenRead(const std::string& Path)
{
    const double size = hq_disk_blob_size(Path.c_str());
    if (size < 0)
        throw EFOpenError(std::strerror(ENOENT));
    return std::make_unique<TBlobSource>(Path, static_cast<int64_t>(size));
}

std::unique_ptr<TSavedFile> TPageDisk::Save(const std::string& Path)
{
    return std::make_unique<TPageSavedFile>(Path);
}

std::unique_ptr<TByteSink> TPageDisk::Scratch()
{
    return std::make_unique<TChunkedBytes>();
}

std::vector<std::string> TPageDisk::Names(const std::string& Folder)
{
    std::vector<std::string> names;
    if (!(Folder.empty() || Folder == "." || Folder == "./"))
        return names;
    const int size = hq_disk_names_length();
    std::string all(static_cast<size_t>(size), '\0');
    hq_disk_names_copy(all.data(), size);
    all.resize(std::strlen(all.c_str()));
    for (size_t at = 0; at < all.size();) {
        const size_t end = std::min(all.find('\n', at), all.size());
        if (end > at)
            names.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

TByteSink& TPageDisk::StandardOutput()
{
    static TNoStandardOutput none;
    return none;
}
