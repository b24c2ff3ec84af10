#include "rtl/Classes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rtl/CodePage.h"

namespace {

// Small enough to stay in the cache and cost few page faults; large enough for few system calls.
constexpr size_t FileBufferSize = 64 * 1024;

std::string FileErrorText(const char* what, const std::string& FileName, int err)
{
    return std::string(what) + " \"" + FileName + "\". " + std::strerror(err);
}

int OpenForReading(const std::string& FileName)
{
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EFOpenError(FileErrorText("Cannot open file", FileName, errno));
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw EFOpenError(FileErrorText("Cannot open file", FileName, EISDIR));
    }
    return fd;
}

// Reads into Buffer at Offset up to Count bytes; returns the bytes read (fewer only at the end).
size_t ReadFully(int fd, const std::string& FileName, uint8_t* Buffer, size_t Count)
{
    size_t done = 0;
    while (done < Count) {
        const ssize_t n = ::read(fd, Buffer + done, Count - done);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            throw EReadError(FileErrorText("Cannot read file", FileName, err));
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

int64_t FileSizeHint(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

} // namespace

void AdviseHugePages(void* Buffer, size_t Size) noexcept
{
    constexpr uintptr_t Huge = 2 * 1024 * 1024;
    if (Size < 4 * Huge)
        return;
    const auto b = (reinterpret_cast<uintptr_t>(Buffer) + Huge - 1) & ~(Huge - 1);
    const auto e = (reinterpret_cast<uintptr_t>(Buffer) + Size) & ~(Huge - 1);
    if (e > b)
        ::madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
}

// ---- TCharBuffer ----

namespace {

constexpr size_t HugePage = 2 * 1024 * 1024;
constexpr size_t SmallPage = 4096;
// Below this a block comes from the heap; the heap keeps small ones warm.
constexpr size_t MappedFrom = 1024 * 1024;

} // namespace

TCharBuffer& TCharBuffer::operator=(const TCharBuffer& o)
{
    if (this != &o) {
        TCharBuffer copy(o);
        swap(copy);
    }
    return *this;
}

void TCharBuffer::swap(TCharBuffer& o) noexcept
{
    std::swap(FData, o.FData);
    std::swap(FSize, o.FSize);
    std::swap(FCapacity, o.FCapacity);
    std::swap(FMapped, o.FMapped);
}

void TCharBuffer::Release() noexcept
{
    if (FMapped)
        ::munmap(FData, FMapped);
    else
        std::free(FData);
    FData = nullptr;
    FSize = FCapacity = FMapped = 0;
}

void TCharBuffer::reserve(size_t Chars)
{
    if (Chars > FCapacity)
        Grow(Chars);
}

// The mapping is cut to start on a huge-page boundary and to end right after the last page the
// block needs: a huge page is only used where the whole 2 MiB belongs to the block, so the memory
// counted against the process stays close to the bytes written.
void TCharBuffer::Grow(size_t MinCapacity)
{
    size_t cap = std::max(MinCapacity, FCapacity + FCapacity / 2);
    char* mem = nullptr;
    size_t mapped = 0;
    if (cap >= MappedFrom) {
        cap = (cap + SmallPage - 1) & ~(SmallPage - 1);
        // A last huge page that would be mostly used is taken whole: far fewer faults for a
        // little memory.
        if ((cap & (HugePage - 1)) >= HugePage / 4 * 3)
            cap = (cap + HugePage - 1) & ~(HugePage - 1);
        void* p = ::mmap(nullptr, cap + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        const auto raw = reinterpret_cast<uintptr_t>(p);
        const uintptr_t start = (raw + HugePage - 1) & ~(HugePage - 1);
        if (start > raw)
            ::munmap(p, start - raw);
        if (raw + cap + HugePage > start + cap)
            ::munmap(reinterpret_cast<void*>(start + cap), raw + cap + HugePage - (start + cap));
        mem = reinterpret_cast<char*>(start);
        mapped = cap;
        if (cap >= HugePage)
            ::madvise(mem, cap & ~(HugePage - 1), MADV_HUGEPAGE);
    } else {
        mem = static_cast<char*>(std::malloc(cap));
        if (!mem)
            throw std::bad_alloc();
    }
    if (FSize)
        std::memcpy(mem, FData, FSize);
    const size_t size = FSize;
    Release();
    FData = mem;
    FSize = size;
    FCapacity = cap;
    FMapped = mapped;
}

void TCharBuffer::replace(size_t Pos, size_t Len, std::string_view S)
{
    const size_t tail = FSize - Pos - Len;
    const size_t newSize = FSize - Len + S.size();
    if (newSize > FCapacity) {
        // S may point into this buffer: build the result aside.
        TCharBuffer r;
        r.reserve(newSize);
        r.append(std::string_view(FData, Pos));
        r.append(S);
        r.append(std::string_view(FData + Pos + Len, tail));
        swap(r);
        return;
    }
    if (S.data() >= FData && S.data() < FData + FSize) {
        const std::string copy(S);
        replace(Pos, Len, copy);
        return;
    }
    std::memmove(FData + Pos + S.size(), FData + Pos + Len, tail);
    if (!S.empty())
        std::memcpy(FData + Pos, S.data(), S.size());
    FSize = newSize;
}

// ---- TStream ----

int64_t TStream::GetSize()
{
    const int64_t pos = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void* Buffer, int64_t Count)
{
    if (Count <= 0 || FPosition >= FSize)
        return 0;
    const int64_t n = std::min(Count, FSize - FPosition);
    std::memcpy(Buffer, FMemory.get() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count)
{
    if (Count <= 0 || FPosition < 0)
        return 0;
    const int64_t end = FPosition + Count;
    if (end > FCapacity)
        Grow(end);
    std::memcpy(FMemory.get() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition = end;
    if (end > FSize)
        FSize = end;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    switch (Origin) {
    case soBeginning: FPosition = Offset; break;
    case soCurrent: FPosition += Offset; break;
    case soEnd: FPosition = FSize + Offset; break;
    }
    return FPosition;
}

void TMemoryStream::Grow(int64_t MinCapacity)
{
    int64_t cap = std::max<int64_t>(FCapacity + FCapacity / 2, 4096);
    if (cap < MinCapacity)
        cap = MinCapacity;
    auto mem = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(cap));
    AdviseHugePages(mem.get(), static_cast<size_t>(cap));
    if (FSize > 0)
        std::memcpy(mem.get(), FMemory.get(), static_cast<size_t>(FSize));
    FMemory = std::move(mem);
    FCapacity = cap;
}

void TMemoryStream::SetSize(int64_t NewSize)
{
    if (NewSize < 0)
        RaiseRangeError();
    if (NewSize > FCapacity)
        Grow(NewSize);
    FSize = NewSize;
    if (FPosition > FSize)
        FPosition = FSize;
}

void TMemoryStream::Clear()
{
    FMemory.reset();
    FSize = FCapacity = FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName)
{
    const int fd = OpenForReading(FileName);
    Clear();
    int64_t cap = FileSizeHint(fd);
    // The size is a hint: a file that grows (or a pipe) is read to its end.
    cap = cap > 0 ? cap + 1 : 64 * 1024;
    FMemory = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(cap));
    AdviseHugePages(FMemory.get(), static_cast<size_t>(cap));
    FCapacity = cap;
    for (;;) {
        FSize += static_cast<int64_t>(
            ReadFully(fd, FileName, FMemory.get() + FSize, static_cast<size_t>(FCapacity - FSize)));
        if (FSize < FCapacity)
            break;
        Grow(FCapacity * 2);
    }
    ::close(fd);
    FPosition = 0;
}

void TMemoryStream::SaveToFile(const std::string& FileName)
{
    TFileStream f(FileName, fmCreate);
    f.WriteBuffer(FMemory.get(), FSize);
    f.Flush();
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : FFileName(FileName)
{
    if ((Mode & 0xFF00) == fmCreate) {
        const int access = (Mode & 3) == fmOpenWrite ? O_WRONLY : O_RDWR;
        FHandle = ::open(FileName.c_str(), access | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (FHandle < 0)
            throw EFCreateError(FileErrorText("Cannot create file", FileName, errno));
        return;
    }
    const int access = (Mode & 3) == fmOpenWrite ? O_WRONLY : (Mode & 3) == fmOpenReadWrite ? O_RDWR : O_RDONLY;
    if (access == O_RDONLY) {
        FHandle = OpenForReading(FileName);
        FReadOnly = true;
        FReadOnlySize = GetSize();
        return;
    }
    FHandle = ::open(FileName.c_str(), access | O_CLOEXEC);
    if (FHandle < 0)
        throw EFOpenError(FileErrorText("Cannot open file", FileName, errno));
}

TFileStream::~TFileStream()
{
    FlushBuffer();
    ::close(FHandle);
}

void TFileStream::EnsureBuffer()
{
    if (!FBuf) {
        FBuf = std::make_unique_for_overwrite<uint8_t[]>(FileBufferSize);
        FBufCap = FileBufferSize;
    }
}

bool TFileStream::FlushBuffer() noexcept
{
    size_t done = 0;
    bool ok = true;
    while (done < FWriteLen) {
        const ssize_t n = ::write(FHandle, FBuf.get() + done, FWriteLen - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    FWriteLen = 0;
    return ok;
}

void TFileStream::DropReadAhead() noexcept
{
    if (FReadEnd > FReadPos)
        ::lseek(FHandle, -static_cast<off_t>(FReadEnd - FReadPos), SEEK_CUR);
    FReadPos = FReadEnd = 0;
}

void TFileStream::Flush()
{
    if (!FlushBuffer())
        throw EWriteError(SWriteError);
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return 0;
    DropReadAhead();
    EnsureBuffer();
    FWriteCap = FBufCap;
    const auto count = static_cast<size_t>(Count);
    if (count > FWriteCap - FWriteLen && !FlushBuffer())
        return 0;
    if (count <= FWriteCap - FWriteLen) {
        std::memcpy(FBuf.get() + FWriteLen, Buffer, count);
        FWriteLen += count;
        return Count;
    }
    // Large blocks go straight to the file.
    size_t done = 0;
    const auto* p = static_cast<const uint8_t*>(Buffer);
    while (done < count) {
        const ssize_t n = ::write(FHandle, p + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return 0;
    Flush();
    FWriteCap = 0;
    EnsureBuffer();
    auto* p = static_cast<uint8_t*>(Buffer);
    auto want = static_cast<size_t>(Count);
    size_t done = 0;
    while (done < want) {
        if (FReadPos < FReadEnd) {
            const size_t n = std::min(want - done, FReadEnd - FReadPos);
            std::memcpy(p + done, FBuf.get() + FReadPos, n);
            FReadPos += n;
            done += n;
            continue;
        }
        const bool direct = want - done >= FBufCap;
        const ssize_t n = direct ? ::read(FHandle, p + done, want - done) : ::read(FHandle, FBuf.get(), FBufCap);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (direct) {
            done += static_cast<size_t>(n);
        } else {
            FReadPos = 0;
            FReadEnd = static_cast<size_t>(n);
        }
    }
    return static_cast<int64_t>(done);
}

const uint8_t* TFileStream::ReadAhead(size_t& Count)
{
    if (FReadPos == FReadEnd) {
        Flush();
        FWriteCap = 0;
        EnsureBuffer();
        for (;;) {
            const ssize_t n = ::read(FHandle, FBuf.get(), FBufCap);
            if (n < 0 && errno == EINTR)
                continue;
            FReadPos = 0;
            FReadEnd = n > 0 ? static_cast<size_t>(n) : 0;
            break;
        }
    }
    Count = FReadEnd - FReadPos;
    return FBuf.get() + FReadPos;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    if (Offset == 0 && Origin == soCurrent)
        return ::lseek(FHandle, 0, SEEK_CUR) - static_cast<int64_t>(FReadEnd - FReadPos) + static_cast<int64_t>(FWriteLen);
    DropReadAhead();
    Flush();
    const int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
    return ::lseek(FHandle, Offset, whence);
}

int64_t TFileStream::GetSize()
{
    Flush();
    struct stat st;
    return ::fstat(FHandle, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// ---- TStringArray ----

TStringArray::TStringArray(std::initializer_list<std::string_view> Items)
{
    for (auto s : Items)
        Add(s);
}

void TStringArray::SetLength(size_t NewLength)
{
    if (NewLength == 0) {
        Clear();
    } else if (NewLength < FEnds.size()) {
        for (size_t i = NewLength - 1; i < FEnds.size(); ++i)
            FGaps -= GapOf(FEnds[i]);
        FData.resize(EndOf(FEnds[NewLength - 1]));
        FEnds.resize(NewLength);
        FEnds.back() = FData.size() << GapBits;
    } else {
        FEnds.resize(NewLength, FData.size() << GapBits);
    }
}

void TStringArray::Set(size_t Index, std::string_view Value)
{
    if (Index >= FEnds.size())
        RaiseRangeError();
    const size_t b = Index ? NextStart(FEnds[Index - 1]) : FFirst;
    const size_t oldLen = EndOf(FEnds[Index]) - b;
    if (Index == 0 && Value.empty()) {
        FFirst = EndOf(FEnds[0]);
        return;
    }
    if (Index + 1 == FEnds.size()) {
        FGaps -= GapOf(FEnds[Index]);
        FData.resize(b);
        FData.append(Value);
        FEnds[Index] = FData.size() << GapBits;
        return;
    }
    FData.replace(b, oldLen, Value);
    // Shifting the marks whole keeps each gap in the low bits as it was.
    const size_t delta = (Value.size() - oldLen) << GapBits; // wraps for a shorter value, as meant
    for (size_t i = Index; i < FEnds.size(); ++i)
        FEnds[i] += delta;
}

void TStringArray::Add(std::string_view Value)
{
    FData.append(Value);
    FEnds.push_back(FData.size() << GapBits);
}

void TStringArray::Add(std::string_view Value, std::string_view Gap)
{
    const size_t need = Value.size() + Gap.size();
    if (need > FData.capacity() - FData.size())
        FData.reserve(FData.size() + need);
    FData.append(Value);
    const size_t end = FData.size();
    FData.append(Gap);
    FEnds.push_back(end << GapBits | Gap.size());
    FGaps += Gap.size();
}

void TStringArray::Add(std::string&& Value)
{
    Add(std::string_view(Value));
    Value = std::string();
}

void TStringArray::Clear() noexcept
{
    FData.clear();
    std::vector<size_t>().swap(FEnds);
    FFirst = 0;
    FGaps = 0;
}

void TStringArray::Reserve(size_t Chars, size_t Count)
{
    FData.reserve(Chars);
    FEnds.reserve(Count);
    AdviseHugePages(FEnds.data(), FEnds.capacity() * sizeof(size_t));
}

std::string TStringArray::Join(std::string_view Terminator) const
{
    std::string r;
    r.reserve(TotalChars() + FEnds.size() * Terminator.size());
    for (std::string_view s : *this) {
        r.append(s);
        r.append(Terminator);
    }
    return r;
}

std::vector<std::string> TStringArray::ToVector() const
{
    std::vector<std::string> v;
    v.reserve(FEnds.size());
    for (auto s : *this)
        v.emplace_back(s);
    return v;
}

bool operator==(const TStringArray& a, const TStringArray& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

TStringArray TStringArray::Adopt(std::string&& Data, std::vector<size_t>&& Ends)
{
    TCharBuffer b;
    b.append(Data);
    Data = std::string();
    return Adopt(std::move(b), std::move(Ends));
}

TStringArray TStringArray::Adopt(TCharBuffer&& Data, std::vector<size_t>&& Ends)
{
    for (size_t& e : Ends)
        e <<= GapBits;
    return AdoptGapped(std::move(Data), std::move(Ends), 0);
}

TStringArray TStringArray::AdoptGapped(TCharBuffer&& Data, std::vector<size_t>&& Marks, size_t Gaps)
{
    TStringArray a;
    a.FData = std::move(Data);
    a.FEnds = std::move(Marks);
    a.FGaps = Gaps;
    // Bytes after the last element belong to none: dropped, so that adding goes on from its end.
    if (!a.FEnds.empty()) {
        a.FGaps -= GapOf(a.FEnds.back());
        a.FEnds.back() &= ~((size_t{1} << GapBits) - 1);
        a.FData.resize(EndOf(a.FEnds.back()));
    } else {
        a.FData.resize(0);
    }
    return a;
}

// ---- TStringList ----

int32_t TStringList::Count() const
{
    if (FItems.size() > static_cast<size_t>(INT32_MAX))
        RaiseRangeError();
    return static_cast<int32_t>(FItems.size());
}

void TStringList::SetText(std::string_view Text)
{
    TCharBuffer b;
    b.append(Text);
    SetTextOwned(std::move(b));
}

void TStringList::SetTextOwned(TCharBuffer&& Text)
{
    // The lines stay where they were read: each one's end is noted with the length of its line
    // end, so the list costs the text's own buffer plus one offset per line and moves no byte.
    std::vector<size_t> marks;
    const char* d = Text.data();
    const size_t n = Text.size();
    {
        // Guess the number of lines from the first 256 KiB, so the offsets are not copied over
        // and over while they grow.
        const size_t sample = std::min<size_t>(n, 256 * 1024);
        size_t crs = 0, lfs = 0, i = 0;
#if defined(__SSE2__)
        // A match is 0xFF; its low bit summed over the bytes counts the matches.
        const __m128i one = _mm_set1_epi8(1), zero = _mm_setzero_si128();
        __m128i crSum = zero, lfSum = zero;
        for (; i + 16 <= sample; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            crSum = _mm_add_epi64(crSum, _mm_sad_epu8(_mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), one), zero));
            lfSum = _mm_add_epi64(lfSum, _mm_sad_epu8(_mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), one), zero));
        }
        uint64_t sums[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), crSum);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 2), lfSum);
        crs = static_cast<size_t>(sums[0] + sums[1]);
        lfs = static_cast<size_t>(sums[2] + sums[3]);
#endif
        for (; i < sample; ++i) {
            crs += d[i] == '\r';
            lfs += d[i] == '\n';
        }
        if (sample > 0) {
            const double perByte = static_cast<double>(std::max(crs, lfs) + 1) / static_cast<double>(sample);
            marks.reserve(static_cast<size_t>(perByte * static_cast<double>(n) * 1.05) + 16);
            AdviseHugePages(marks.data(), marks.capacity() * sizeof(size_t));
        }
    }
    constexpr unsigned Shift = TStringArray::GapBits;
    size_t gaps = 0;
    size_t next = 0; // where the next line begins; line ends before it are already taken
    // A line end at p: CR LF counts as one.
    const auto take = [&](size_t p) {
        if (p < next)
            return;
        const size_t len = (d[p] == '\r' && p + 1 < n && d[p + 1] == '\n') ? 2 : 1;
        marks.push_back(p << Shift | len);
        gaps += len;
        next = p + len;
    };
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, one pass for both CR and LF.
    const __m128i crs = _mm_set1_epi8('\r'), lfs = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, crs), _mm_cmpeq_epi8(v, lfs))));
        while (m) {
            take(i + static_cast<size_t>(__builtin_ctz(m)));
            m &= m - 1;
        }
    }
#endif
    for (; i < n; ++i)
        if (d[i] == '\r' || d[i] == '\n')
            take(i);
    // Text after the last line end is one more line; a line end at the very end opens none.
    if (next < n)
        marks.push_back(n << Shift);
    FItems = TStringArray::AdoptGapped(std::move(Text), std::move(marks), gaps);
}

namespace {

// Plain ASCII (all a text of hexadecimal pairs holds) is valid UTF-8: checked eight bytes at a time
// before the full check.
bool IsAscii(std::string_view S)
{
    const char* p = S.data();
    size_t n = S.size();
    uint64_t any = 0;
    for (; n >= 32; p += 32, n -= 32) {
        uint64_t w[4];
        std::memcpy(w, p, 32);
        any |= w[0] | w[1] | w[2] | w[3];
        if (any & 0x8080808080808080ull)
            return false;
    }
    for (; n > 0; ++p, --n)
        any |= static_cast<unsigned char>(*p);
    return (any & 0x8080808080808080ull) == 0;
}

bool IsUtf8(std::string_view S)
{
    return IsAscii(S) || IsValidUtf8(S);
}

TCharBuffer BufferOf(const std::string& S)
{
    TCharBuffer b;
    b.append(S);
    return b;
}

} // namespace

void TStringList::LoadFromFile(const std::string& FileName)
{
    TCharBuffer raw = ReadFileBuffer(FileName);
    const std::string_view v = raw.view();
    const auto u = [&](size_t i) { return static_cast<unsigned char>(v[i]); };
    if (v.size() >= 3 && u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF) {
        if (IsUtf8(v.substr(3)))
            raw.replace(0, 3, {});
        else
            raw = BufferOf(Windows1252ToUtf8(v.substr(3)));
    } else if (v.size() >= 2 && ((u(0) == 0xFF && u(1) == 0xFE) || (u(0) == 0xFE && u(1) == 0xFF))) {
        raw = BufferOf(Utf16ToUtf8(v.substr(2), u(0) == 0xFE));
    } else if (!IsUtf8(v)) {
        raw = BufferOf(Windows1252ToUtf8(v));
    }
    SetTextOwned(std::move(raw));
}

TStringArray TStringList::TakeItems() noexcept
{
    TStringArray r = std::move(FItems);
    FItems = TStringArray();
    return r;
}

TCharBuffer ReadFileBuffer(const std::string& FileName)
{
    const int fd = OpenForReading(FileName);
    TCharBuffer data;
    const int64_t hint = FileSizeHint(fd);
    // One byte more than the size tells the end without a second read of a full buffer.
    data.reserve(static_cast<size_t>(hint > 0 ? hint + 1 : 64 * 1024));
    size_t size = 0;
    for (;;) {
        data.resize_for_overwrite(data.capacity());
        size += ReadFully(fd, FileName, reinterpret_cast<uint8_t*>(data.data()) + size, data.size() - size);
        if (size < data.size())
            break;
        data.reserve(data.size() * 2);
    }
    ::close(fd);
    data.resize(size);
    return data;
}

std::string ReadFileBytes(const std::string& FileName)
{
    const int fd = OpenForReading(FileName);
    std::string data;
    const int64_t hint = FileSizeHint(fd);
    const auto initial = static_cast<size_t>(hint > 0 ? hint + 1 : 64 * 1024);
    data.reserve(initial);
    AdviseHugePages(data.data(), data.capacity());
    data.resize(initial);
    size_t size = 0;
    for (;;) {
        size += ReadFully(fd, FileName, reinterpret_cast<uint8_t*>(data.data()) + size, data.size() - size);
        if (size < data.size())
            break;
        data.resize(data.size() * 2);
    }
    ::close(fd);
    data.resize(size);
    return data;
}
