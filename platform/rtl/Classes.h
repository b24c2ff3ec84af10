#pragma once
// Streams, the compact string array and the string list.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/SysUtils.h"

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// File stream modes, as the class library numbers them.
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmCreate = 0xFF00;

class TStream : public TObject {
public:
    virtual int64_t Read(void* Buffer, int64_t Count) = 0;
    virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
    int64_t Size() { return GetSize(); }

    // Reads exactly Count bytes or raises EReadError "Stream read error".
    void ReadBuffer(void* Buffer, int64_t Count)
    {
        if (Count > 0 && Read(Buffer, Count) != Count)
            throw EReadError(SReadError);
    }
    // Writes exactly Count bytes or raises EWriteError "Stream write error".
    void WriteBuffer(const void* Buffer, int64_t Count)
    {
        if (Count > 0 && Write(Buffer, Count) != Count)
            throw EWriteError(SWriteError);
    }

protected:
    virtual int64_t GetSize();
};

// Bytes in memory. The class is final and its one-byte reads and writes are inline, so code that
// holds a TMemoryStream& gets them without a virtual call.
class TMemoryStream final : public TStream {
public:
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

    int64_t Position() const noexcept { return FPosition; }
    void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
    int64_t Size() const noexcept { return FSize; }
    void SetSize(int64_t NewSize);
    const uint8_t* Memory() const noexcept { return FMemory.get(); }
    uint8_t* Memory() noexcept { return FMemory.get(); }
    void Clear();

    void ReadBuffer(void* Buffer, int64_t Count)
    {
        if (Count <= FSize - FPosition && Count >= 0) {
            if (Count > 0) // an empty stream has no block to copy from
                std::memcpy(Buffer, FMemory.get() + FPosition, static_cast<size_t>(Count));
            FPosition += Count;
            return;
        }
        throw EReadError(SReadError);
    }
    void WriteBuffer(const void* Buffer, int64_t Count)
    {
        if (Count <= FCapacity - FPosition && Count >= 0) {
            if (Count > 0) // an empty stream has no block to copy into
                std::memcpy(FMemory.get() + FPosition, Buffer, static_cast<size_t>(Count));
            FPosition += Count;
            if (FPosition > FSize)
                FSize = FPosition;
            return;
        }
        if (Write(Buffer, Count) != Count)
            throw EWriteError(SWriteError);
    }

    // Reads the whole file; raises EFOpenError naming the file and the system's reason.
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName);

protected:
    int64_t GetSize() override { return FSize; }

private:
    void Grow(int64_t MinCapacity);

    std::unique_ptr<uint8_t[]> FMemory;
    int64_t FSize = 0;
    int64_t FCapacity = 0;
    int64_t FPosition = 0;
};

// A file opened by name. Reads and writes go through a buffer, so one-byte ReadBuffer and
// WriteBuffer are inline and cheap. Written bytes reach the file on Flush, a seek, a read or in the
// destructor (which keeps what was written even when an error ends the work early).
class TFileStream final : public TStream {
public:
    // Mode fmCreate (with or without fmOpenWrite) creates the file anew, replacing one of that
    // name, and raises EFCreateError on failure; the other modes open an existing file and raise
    // EFOpenError. A folder cannot be opened.
    TFileStream(const std::string& FileName, uint16_t Mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
    // A stream opened for reading only keeps the size the file had when it was opened.
    int64_t Size() { return FReadOnly ? FReadOnlySize : GetSize(); }

    void ReadBuffer(void* Buffer, int64_t Count)
    {
        if (Count == 0) // an empty block may come without an address
            return;
        if (Count > 0 && static_cast<size_t>(Count) <= FReadEnd - FReadPos) {
            std::memcpy(Buffer, FBuf.get() + FReadPos, static_cast<size_t>(Count));
            FReadPos += static_cast<size_t>(Count);
            return;
        }
        if (Read(Buffer, Count) != Count)
            throw EReadError(SReadError);
    }
    void WriteBuffer(const void* Buffer, int64_t Count)
    {
        if (Count == 0) // an empty line's bytes may come without an address
            return;
        if (Count > 0 && static_cast<size_t>(Count) <= FWriteCap - FWriteLen) {
            std::memcpy(FBuf.get() + FWriteLen, Buffer, static_cast<size_t>(Count));
            FWriteLen += static_cast<size_t>(Count);
            return;
        }
        if (Write(Buffer, Count) != Count)
            throw EWriteError(SWriteError);
    }
    // Hands buffered bytes to the system; raises EWriteError when it refuses them.
    void Flush();
    // The bytes read ahead and not taken yet, reading the next block when none are left: lets a
    // byte-by-byte reader keep its loop in registers. Count 0 at the end of the file or on an
    // error (ReadBuffer then reports it). Skip takes up to Count of them.
    const uint8_t* ReadAhead(size_t& Count);
    void Skip(size_t Count) noexcept { FReadPos += Count; }

    const std::string& FileName() const noexcept { return FFileName; }
    int Handle() const noexcept { return FHandle; }

protected:
    int64_t GetSize() override;

private:
    bool FlushBuffer() noexcept;
    void DropReadAhead() noexcept;
    void EnsureBuffer();

    std::string FFileName;
    int FHandle = -1;
    bool FReadOnly = false;
    int64_t FReadOnlySize = 0;
    std::unique_ptr<uint8_t[]> FBuf;
    size_t FBufCap = 0;
    // The buffer holds either bytes not yet written (FWriteLen of FWriteCap) or bytes read ahead
    // (FReadPos to FReadEnd); the other pair is then zero.
    size_t FWriteLen = 0;
    size_t FWriteCap = 0;
    size_t FReadPos = 0;
    size_t FReadEnd = 0;
};

// A growable block of bytes. Large blocks get a mapping of their own, aligned so that the system can
// back them with huge pages: a fresh buffer of megabytes otherwise costs a page fault every 4 KiB
// when first written, which is most of the time of converting a few megabytes.
class TCharBuffer {
public:
    TCharBuffer() = default;
    ~TCharBuffer() { Release(); }
    TCharBuffer(const TCharBuffer& o) { append(o.view()); }
    TCharBuffer& operator=(const TCharBuffer& o);
    TCharBuffer(TCharBuffer&& o) noexcept { swap(o); }
    TCharBuffer& operator=(TCharBuffer&& o) noexcept
    {
        TCharBuffer(std::move(o)).swap(*this);
        return *this;
    }
    void swap(TCharBuffer& o) noexcept;

    char* data() noexcept { return FData; }
    const char* data() const noexcept { return FData; }
    size_t size() const noexcept { return FSize; }
    size_t capacity() const noexcept { return FCapacity; }
    std::string_view view() const noexcept { return {FData, FSize}; }

    void reserve(size_t Chars);
    // New bytes are left as they are: the caller writes them.
    void resize_for_overwrite(size_t NewSize)
    {
        if (NewSize > FCapacity)
            Grow(NewSize);
        FSize = NewSize;
    }
    void resize(size_t NewSize) { resize_for_overwrite(NewSize); }
    void append(std::string_view S)
    {
        if (S.empty())
            return;
        if (S.size() > FCapacity - FSize)
            Grow(FSize + S.size());
        std::memcpy(FData + FSize, S.data(), S.size());
        FSize += S.size();
    }
    void replace(size_t Pos, size_t Len, std::string_view S);
    void clear() noexcept { Release(); }

private:
    void Grow(size_t MinCapacity);
    void Release() noexcept;

    char* FData = nullptr;
    size_t FSize = 0;
    size_t FCapacity = 0;
    size_t FMapped = 0; // length of the own mapping, 0 for a block from the heap
};

// A dynamic array of strings kept compact: one buffer holding every element back to back and the
// end offset of each. Elements read as string views into the buffer (valid until the next change).
// Index checks raise ERangeError "Range check error".
class TStringArray {
public:
    TStringArray() = default;
    TStringArray(std::initializer_list<std::string_view> Items);

    size_t Length() const noexcept { return FEnds.size(); }
    size_t size() const noexcept { return FEnds.size(); }
    bool empty() const noexcept { return FEnds.empty(); }

    std::string_view operator[](size_t Index) const
    {
        if (Index >= FEnds.size())
            RaiseRangeError();
        const size_t b = Index ? NextStart(FEnds[Index - 1]) : FFirst;
        return std::string_view(FData.data() + b, EndOf(FEnds[Index]) - b);
    }

    // Grows with empty strings or drops elements from the end.
    void SetLength(size_t NewLength);
    // Replaces one element; cheap for the last one, which is how arrays here are filled.
    void Set(size_t Index, std::string_view Value);
    void Add(std::string_view Value);
    void Add(const char* Value) { Add(std::string_view(Value)); }
    // Adds Value with Gap (at most 3 bytes, belonging to no element) stored after it.
    void Add(std::string_view Value, std::string_view Gap);
    // The bytes from the first element's start to the end: every element with the gaps between.
    std::string_view Storage() const noexcept { return FData.view().substr(FFirst); }
    // Adds Value, taking its buffer over when the array is empty (no copy of a big single line).
    void Add(std::string&& Value);
    void Clear() noexcept;
    void Reserve(size_t Chars, size_t Count);
    // Sum of the lengths of all elements.
    size_t TotalChars() const noexcept { return FData.size() - FFirst - FGaps; }

    // Every element followed by Terminator, joined.
    std::string Join(std::string_view Terminator) const;
    std::vector<std::string> ToVector() const;

    // Builds the array from Data and the end offsets of its elements in it.
    static TStringArray Adopt(std::string&& Data, std::vector<size_t>&& Ends);
    static TStringArray Adopt(TCharBuffer&& Data, std::vector<size_t>&& Ends);
    // Each entry of Marks is an element's end shifted left by GapBits, with the number of bytes
    // that follow it before the next element (0 to 3) in the low bits: the elements stay where they
    // were read, with their line ends between them. Gaps is the sum of those counts.
    static TStringArray AdoptGapped(TCharBuffer&& Data, std::vector<size_t>&& Marks, size_t Gaps);
    static constexpr unsigned GapBits = 2;

    class Iterator {
    public:
        Iterator(const TStringArray* a, size_t i) : FArray(a), FIndex(i) {}
        std::string_view operator*() const { return (*FArray)[FIndex]; }
        Iterator& operator++() { ++FIndex; return *this; }
        bool operator==(const Iterator& o) const { return FIndex == o.FIndex; }
    private:
        const TStringArray* FArray;
        size_t FIndex;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, FEnds.size()); }

    friend bool operator==(const TStringArray& a, const TStringArray& b);

private:
    static size_t EndOf(size_t Mark) noexcept { return Mark >> GapBits; }
    static size_t GapOf(size_t Mark) noexcept { return Mark & ((size_t{1} << GapBits) - 1); }
    static size_t NextStart(size_t Mark) noexcept { return EndOf(Mark) + GapOf(Mark); }

    TCharBuffer FData;
    size_t FFirst = 0; // where element 0 begins: emptying it (a header's slot) moves no data
    size_t FGaps = 0;  // bytes between elements that belong to none
    // Per element: its end and the gap after it (see AdoptGapped). The last one's gap, if any,
    // ends FData, so appending goes straight to the end of FData.
    std::vector<size_t> FEnds;
};

// Lines of text. Assigning Text splits it at CR, LF or CR LF (a line end at the very end opens no
// further line); Text joins every line followed by CR LF.
class TStringList : public TObject {
public:
    int32_t Count() const;
    std::string_view operator[](size_t Index) const { return FItems[Index]; }
    std::string_view Strings(size_t Index) const { return FItems[Index]; }
    void Add(std::string_view S) { FItems.Add(S); }
    void Clear() noexcept { FItems.Clear(); }

    std::string Text() const { return FItems.Join("\r\n"); }
    void SetText(std::string_view Text);

    // Reads a text file: a UTF-8 or UTF-16 byte-order mark selects that encoding; without one the
    // text is UTF-8, or Windows-1252 when it is not valid UTF-8. Raises EFOpenError when the file
    // cannot be read.
    void LoadFromFile(const std::string& FileName);

    const TStringArray& Items() const noexcept { return FItems; }
    // Hands the lines over without copying them; the list is left empty.
    TStringArray TakeItems() noexcept;

private:
    // Splits Text in place into lines.
    void SetTextOwned(TCharBuffer&& Text);

    TStringArray FItems;
};

// Asks the system to back a large buffer with huge pages where it can: a fresh buffer of hundreds of
// megabytes otherwise costs a page fault every 4 KiB when first written.
void AdviseHugePages(void* Buffer, size_t Size) noexcept;

// Raw bytes of a whole file; raises EFOpenError naming the file and the system's reason.
std::string ReadFileBytes(const std::string& FileName);
TCharBuffer ReadFileBuffer(const std::string& FileName);
