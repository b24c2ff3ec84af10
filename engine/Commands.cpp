#include "engine/Commands.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "engine/Checksum.h"
#include "engine/HexKernels.h"
#include "engine/HexStreaming.h"
#include "engine/OutputNaming.h"
#include "engine/RestoreChecks.h"
#include "engine/SafeSave.h"
#include "rtl/CodePage.h"

namespace {

const char* const DamagedHeader = " (the header line is damaged)";

std::string Described(const std::string& FileName, const std::string& Reason, int64_t LineNo)
{
    std::string m = FileName.empty() ? std::string() : DisplayText(FileName) + ": ";
    if (LineNo > 0)
        m += "line " + std::to_string(LineNo) + ": ";
    return m + DisplayText(Reason);
}

std::string Quoted(std::string_view S)
{
    return "\"" + DisplayText(S) + "\"";
}

// Where Output puts a file whose default place is DefaultPath.
std::string OutputFor(const std::string& Output, const std::string& DefaultPath)
{
    if (Output.empty())
        return DefaultPath;
    if (DirectoryExists(Output))
        return (Output.back() == '/' ? Output : Output + "/") + ExtractFileName(DefaultPath);
    return Output;
}

// The converter to work with: the caller's, or one of the command's own.
class TConverterRef {
public:
    explicit TConverterRef(TtsHexquill* Given) : FOwn(Given ? nullptr : std::make_unique<TtsHexquill>()), FUse(Given ? Given : FOwn.get()) {}
    TtsHexquill& operator*() const noexcept { return *FUse; }
    TtsHexquill* operator->() const noexcept { return FUse; }

private:
    std::unique_ptr<TtsHexquill> FOwn;
    TtsHexquill* FUse;
};

[[noreturn]] void RaiseCancelled(const std::string& FileName)
{
    throw ECommandError(FileName, "cancelled; nothing was written", 0, TCommandErrorKind::Cancelled);
}

void PollCancel(const TCommandProgress& Progress, const std::string& FileName)
{
    if (Progress.Cancel && Progress.Cancel->load(std::memory_order_relaxed))
        RaiseCancelled(FileName);
}

// The converter's events for the length of a command, given back afterwards. The request's
// progress handler takes the place of the converter's own; with a cancel flag, the flag is polled
// every 64 KiB of progress.
class TEventsScope {
public:
    TEventsScope(TtsHexquill& Converter, const TCommandProgress& Progress, const std::string& FileName)
        : FConverter(Converter), FToText(Converter.OnToTexProgress()), FToFile(Converter.OnToFileProgress()),
          FInnerToText(Progress.OnProgress ? Progress.OnProgress : FToText),
          FInnerToFile(Progress.OnProgress ? Progress.OnProgress : FToFile), FCancel(Progress.Cancel),
          FFileName(FileName)
    {
        if (FCancel) {
            Converter.SetOnToTexProgress(TOnProgress::Of<&TEventsScope::ToText>(this));
            Converter.SetOnToFileProgress(TOnProgress::Of<&TEventsScope::ToFile>(this));
        } else {
            Converter.SetOnToTexProgress(FInnerToText);
            Converter.SetOnToFileProgress(FInnerToFile);
        }
    }
    ~TEventsScope()
    {
        FConverter.SetOnToTexProgress(FToText);
        FConverter.SetOnToFileProgress(FToFile);
    }
    TEventsScope(const TEventsScope&) = delete;
    TEventsScope& operator=(const TEventsScope&) = delete;

private:
    void ToText(int64_t Position, int64_t Max)
    {
        if (FInnerToText)
            FInnerToText(Position, Max);
        Poll(Position);
    }
    void ToFile(int64_t Position, int64_t Max)
    {
        if (FInnerToFile)
            FInnerToFile(Position, Max);
        Poll(Position);
    }
    void Poll(int64_t Position)
    {
        if ((Position & 0xFFFF) == 0 && FCancel->load(std::memory_order_relaxed))
            RaiseCancelled(FFileName);
    }

    TtsHexquill& FConverter;
    TOnProgress FToText;
    TOnProgress FToFile;
    TOnProgress FInnerToText;
    TOnProgress FInnerToFile;
    const std::atomic<bool>* FCancel;
    std::string FFileName;
};

// Runs Step and turns whatever it raises into an ECommandError about FileName (a bad pair is
// about the text it stands in, TextFileName).
template <class F>
void NamingFile(const std::string& FileName, F&& Step, const char* DamagedHint = nullptr,
                const std::string* TextFileName = nullptr)
{
    try {
        Step();
    } catch (const ECommandError&) {
        throw;
    } catch (const EHexPairError& e) {
        throw ECommandError(TextFileName ? *TextFileName : FileName, e.Message(), e.LineNo);
    } catch (const EOutputExistsError&) {
        // Made by someone else while the command wrote.
        throw ECommandError(FileName, "already exists; it is not replaced", 0, TCommandErrorKind::OutputExists);
    } catch (const Exception& e) {
        std::string reason = e.Message();
        if (DamagedHint && (dynamic_cast<const ERangeError*>(&e) || dynamic_cast<const EConvertError*>(&e)))
            reason += DamagedHint;
        throw ECommandError(FileName, reason);
    } catch (const std::bad_alloc&) {
        throw ECommandError(FileName, "not enough memory");
    }
}

// Where a restore writes for a header (nullptr: the text has none).
std::string RestorePathFor(const TRestoreRequest& Request, const THexquillHeader* Header)
{
    const std::string& text = Request.TextFile;
    if (!Request.Output.empty() && !DirectoryExists(Request.Output))
        return Request.Output;
    if (!Header)
        throw ECommandError(text, "has no header naming the file to restore; give the output path");
    std::string name;
    NamingFile(text, [&] { name = SafeOutputName(Header->FileName); });
    return OutputFor(Request.Output, ExtractFilePath(text) + name);
}

void CheckRestoreOutput(const TRestoreRequest& Request, const std::string& Output)
{
    if (SameFile(Output, Request.TextFile))
        throw ECommandError(Request.TextFile, "the restored file would replace the text file it is read from");
    CheckOutputFree(Output, Request.Overwrite, Request.Produced);
}

const char* KindOfFile(mode_t Mode)
{
    if (S_ISFIFO(Mode))
        return "a FIFO (named pipe)";
    if (S_ISCHR(Mode) || S_ISBLK(Mode))
        return "a device";
    if (S_ISSOCK(Mode))
        return "a socket";
    return "not a regular file";
}

} // namespace

ECommandError::ECommandError(std::string AFileName, std::string AReason, int64_t ALineNo, TCommandErrorKind AKind)
    : Exception(Described(AFileName, AReason, ALineNo)), FFileName(std::move(AFileName)),
      FReason(DisplayText(AReason)), FLineNo(ALineNo), FKind(AKind)
{
}

std::string DisplayText(std::string_view S)
{
    static const char digits[] = "0123456789ABCDEF";
    auto escape = [&](std::string& r, const char* prefix, unsigned char c) {
        r += prefix;
        r += digits[c >> 4];
        r += digits[c & 15];
    };
    std::string r;
    r.reserve(S.size());
    for (size_t i = 0; i < S.size();) {
        const auto c = static_cast<unsigned char>(S[i]);
        if (c < 0x20 || c == 0x7F) {
            escape(r, "\\x", c);
            ++i;
        } else if (c < 0x80) {
            r += static_cast<char>(c);
            ++i;
        } else if (const size_t len = Utf8CharLength(c); len > 1 && i + len <= S.size() && IsValidUtf8(S.substr(i, len))) {
            // The C1 controls (U+0080 to U+009F) act on terminals too.
            if (c == 0xC2 && static_cast<unsigned char>(S[i + 1]) < 0xA0)
                escape(r, "\\u00", static_cast<unsigned char>(S[i + 1]));
            else
                r.append(S.substr(i, len));
            i += len;
        } else {
            escape(r, "\\x", c);
            ++i;
        }
    }
    return r;
}

std::string FormatByteCount(uint64_t Count)
{
    const std::string digits = std::to_string(Count);
    std::string r;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            r += ',';
        r += digits[i];
    }
    return r;
}

TOutputState OutputStateOf(const std::string& Path)
{
    struct stat st;
    if (::lstat(Path.c_str(), &st) != 0)
        return TOutputState::Absent;
    if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode))
        return TOutputState::Exists;
    // The superuser may write anything: a file without any write bit is still meant to be kept.
    const bool writable = ::access(Path.c_str(), W_OK) == 0 && (st.st_mode & 0222) != 0;
    return writable ? TOutputState::Exists : TOutputState::WriteProtected;
}

bool TProducedFiles::Holds(const std::string& Path) const
{
    struct stat st;
    if (::lstat(Path.c_str(), &st) != 0)
        return false;
    return std::find(FFiles.begin(), FFiles.end(), std::pair<uint64_t, uint64_t>(st.st_dev, st.st_ino)) != FFiles.end();
}

void TProducedFiles::Add(const std::string& Path)
{
    struct stat st;
    if (::lstat(Path.c_str(), &st) == 0)
        FFiles.emplace_back(st.st_dev, st.st_ino);
}

void ValidateDescription(std::string_view Description)
{
    if (!DescriptionReadsBack(Description))
        throw ECommandError("", "the description " + Quoted(Description) +
                                    " holds \"|\", \">\" or a control character, which a header cannot carry and read back",
                            0, TCommandErrorKind::InvalidRequest);
}

void CheckSourceFile(const std::string& FileName)
{
    struct stat st;
    if (FileName.empty() || ::stat(FileName.c_str(), &st) != 0) {
        const int err = FileName.empty() ? ENOENT : errno;
        throw ECommandError(FileName, err == ENOENT || err == ENOTDIR ? std::string("no such file") : std::strerror(err));
    }
    if (S_ISDIR(st.st_mode))
        throw ECommandError(FileName, "is a folder, not a file");
    if (!S_ISREG(st.st_mode))
        throw ECommandError(FileName, std::string("is ") + KindOfFile(st.st_mode) + ", not a regular file");
}

void CheckOutputFree(const std::string& Output, bool Overwrite, const TProducedFiles* Produced)
{
    if (Produced && Produced->Holds(Output))
        throw ECommandError(Output, "was written earlier by this same command; two files give this output name, and the first is kept",
                            0, TCommandErrorKind::ProducedEarlier);
    struct stat st;
    if (::lstat(Output.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw ECommandError(Output, "is a folder; a file cannot take its place");
    if (Overwrite)
        return;
    switch (OutputStateOf(Output)) {
    case TOutputState::Absent:
        return;
    case TOutputState::Exists:
        throw ECommandError(Output, "already exists; it is not replaced", 0, TCommandErrorKind::OutputExists);
    case TOutputState::WriteProtected:
        throw ECommandError(Output, "already exists and is write-protected; it is not replaced", 0,
                            TCommandErrorKind::OutputExists);
    }
}

void CheckHeaderlessText(const std::string& Source, std::string_view FirstLine)
{
    if (ReadsAsHeaderLine(FirstLine))
        throw ECommandError(Source, "its first line of pairs would be read back as a header line and its bytes lost; "
                                    "convert it with a header");
}

void CheckDecodedSize(const std::string& TextFile, uint64_t Decoded, uint32_t HeaderSize)
{
    if (Decoded < HeaderSize)
        throw ECommandError(TextFile, "holds " + FormatByteCount(Decoded) + " of the " + FormatByteCount(HeaderSize) +
                                          " bytes its header records: the text is incomplete or damaged");
    if (Decoded > HeaderSize)
        throw ECommandError(TextFile, "holds " + FormatByteCount(Decoded) + " bytes, more than the " +
                                          FormatByteCount(HeaderSize) + " its header records: the text is damaged");
}

void CheckChecksum(const std::string& TextFile, uint32_t Actual, uint32_t Recorded)
{
    if (Actual == Recorded)
        return;
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " (CRC32 %08X, the bytes give %08X)", static_cast<unsigned>(Recorded),
                  static_cast<unsigned>(Actual));
    throw ECommandError(TextFile, std::string("its bytes do not match the checksum its header records") + numbers +
                                      ": the text is damaged");
}

std::vector<std::string> StoredNameWarnings(const std::string& Source)
{
    const std::string name = ExtractFileName(Source);
    const TStoredName stored = StoredFileName(name);
    std::vector<std::string> warnings;
    const std::string prefix = DisplayText(Source) + ": the header records the name as " + Quoted(stored.Name);
    if (stored.Replaced)
        warnings.push_back(prefix + " (\"|\", \">\", \"\\\" and control characters are stored as \"_\")");
    if (stored.Shortened)
        warnings.push_back(prefix + " (shortened to the 64 bytes a header holds)");
    if (stored.Recoded)
        warnings.push_back(prefix + " (the name is not UTF-8 and was read as GBK or Windows-1252)");
    return warnings;
}

TTextHeader ReadTextHeader(const std::string& TextFile)
{
    constexpr size_t Probe = 64 * 1024;
    TTextHeader r;
    std::string head(Probe + 1, '\0');
    size_t got = 0;
    NamingFile(TextFile, [&] {
        const int fd = ::open(TextFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            throw EFOpenError("Cannot open file \"" + TextFile + "\". " + std::strerror(errno));
        while (got < head.size()) {
            const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                const int err = errno;
                ::close(fd);
                throw EReadError("Cannot read file \"" + TextFile + "\". " + std::strerror(err));
            }
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
        }
        ::close(fd);
    });
    const bool whole = got <= Probe;
    head.resize(got);
    // The encodings the text load takes: a byte-order mark of UTF-8 or UTF-16, else bytes.
    std::string_view v = head;
    std::string decoded;
    const auto u = [&](size_t i) { return static_cast<unsigned char>(head[i]); };
    if (got >= 3 && u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF) {
        v.remove_prefix(3);
    } else if (got >= 2 && ((u(0) == 0xFF && u(1) == 0xFE) || (u(0) == 0xFE && u(1) == 0xFF))) {
        decoded = Utf16ToUtf8(v.substr(2, (got - 2) & ~size_t{1}), u(0) == 0xFE);
        v = decoded;
    }
    if (v.empty() && whole) {
        r.Empty = true;
        return r;
    }
    const size_t end = v.find_first_of("\r\n");
    if (end == std::string_view::npos || end + 1 >= v.size()) {
        // One line only (no header then), or a line that goes on past what was read.
        r.Decided = whole;
        return r;
    }
    const std::string_view first = v.substr(0, end);
    const size_t lineEnd = v[end] == '\r' && v[end + 1] == '\n' ? 2 : 1;
    if (end + lineEnd >= v.size() && whole)
        return r; // "header CR LF" and nothing after it: one line, taken as data
    for (char c : first)
        if (static_cast<unsigned char>(c) & 0x80) {
            r.Decided = false;
            return r;
        }
    NamingFile(TextFile, [&] { r.Found = ParseHeaderLineInto(first, r.Header); }, DamagedHeader);
    return r;
}

// ---- The streamed road: the commands without a converter read and write in bounded blocks, so
// that any size the format holds needs the same little memory. The checks are the same functions
// the converter's road calls.
namespace {

// A file opened for a streamed command, closed in any case.
class TFileHandle {
public:
    TFileHandle() = default;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    ~TFileHandle()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    int Fd = -1;
};

// Opens a regular file for reading and answers its size; raises ECommandError naming it.
int64_t OpenSource(const std::string& FileName, TFileHandle& File)
{
    CheckSourceFile(FileName);
    File.Fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (File.Fd < 0)
        throw ECommandError(FileName, "Cannot open file " + Quoted(FileName) + ". " + std::strerror(errno));
    struct stat st;
    if (::fstat(File.Fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw ECommandError(FileName, "is not a regular file; only files are read");
    return static_cast<int64_t>(st.st_size);
}

// Runs a streamed step that writes Output: its own errors name Output; a read error, a bad pair
// and a cancel name Input.
template <class F>
void StreamingStep(const std::string& Input, const std::string& Output, F&& Step)
{
    try {
        Step();
    } catch (const ECommandError&) {
        throw;
    } catch (const EStreamCancelled&) {
        RaiseCancelled(Input);
    } catch (const EHexPairError& e) {
        throw ECommandError(Input, e.Message(), e.LineNo);
    } catch (const EReadError& e) {
        throw ECommandError(Input, e.Message());
    } catch (const EOutputExistsError&) {
        throw ECommandError(Output, "already exists; it is not replaced", 0, TCommandErrorKind::OutputExists);
    } catch (const Exception& e) {
        throw ECommandError(Output, e.Message());
    } catch (const std::bad_alloc&) {
        throw ECommandError(Output, "not enough memory");
    }
}

// Writes through a temporary file renamed into place when Write succeeded, or to standard output.
template <class F>
void WriteOutput(const std::string& Path, bool ToStandardOutput, bool Replace, F&& Write)
{
    if (ToStandardOutput) {
        Write(STDOUT_FILENO);
        return;
    }
    SaveViaTempFile(
        Path,
        [&](const std::string& Temp) {
            TFileHandle out;
            out.Fd = ::open(Temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (out.Fd < 0)
                throw EFCreateError("Cannot create file " + Quoted(Path) + ". " + std::strerror(errno));
            Write(out.Fd);
            const int fd = out.Fd;
            out.Fd = -1;
            if (::close(fd) != 0)
                throw EWriteError(std::string(SWriteError) + ": " + std::strerror(errno));
            return true;
        },
        Replace);
}

struct TCrcSink {
    uint32_t Crc = 0;
    void Add(const uint8_t* Bytes, size_t Count) { Crc = Crc32Of(Bytes, Count, Crc); }
};

// A text without a header must not begin with a line a restore takes for one. With lines of
// LineLength bytes the first line is short; a single line is judged from the bytes as they come.
void CheckHeaderlessFile(const std::string& Source, int Fd, uint64_t Size, int32_t LineLength)
{
    const size_t first = LineLength > 0 ? static_cast<size_t>(std::min<uint64_t>(Size, static_cast<uint64_t>(LineLength))) : 0;
    auto buf = std::make_unique_for_overwrite<uint8_t[]>(LineLength > 0 ? first : StreamBlockBytes);
    if (LineLength > 0) {
        if (::pread(Fd, buf.get(), first, 0) != static_cast<ssize_t>(first))
            throw EReadError(SReadError);
        std::string line(2 * first, '\0');
        EncodeHexPairs(buf.get(), first, line.data());
        CheckHeaderlessText(Source, line);
        return;
    }
    THeaderLookalike lookalike(Size);
    for (uint64_t at = 0; at < Size && !lookalike.Decided();) {
        const ssize_t n = ::pread(Fd, buf.get(), static_cast<size_t>(std::min<uint64_t>(StreamBlockBytes, Size - at)),
                                  static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EReadError(SReadError);
        lookalike.Add(buf.get(), static_cast<size_t>(n));
        at += static_cast<uint64_t>(n);
    }
    if (lookalike.ReadsAsHeader())
        throw ECommandError(Source, "its first line of pairs would be read back as a header line and its bytes lost; "
                                    "convert it with a header");
}

// A file the system gives no size for (those of /proc) is read to its end first, into memory: the
// header needs the count before the bytes. Fd then reads that copy.
void CopySizelessSource(const std::string& FileName, TFileHandle& File)
{
    constexpr size_t Cap = 64 * 1024 * 1024;
    const int copy = ::memfd_create("hexquill-source", MFD_CLOEXEC);
    if (copy < 0)
        throw EReadError(std::string(SReadError) + ": " + std::strerror(errno));
    TFileHandle held;
    held.Fd = copy;
    auto buf = std::make_unique_for_overwrite<char[]>(StreamBlockBytes);
    size_t total = 0;
    for (;;) {
        const ssize_t n = ::read(File.Fd, buf.get(), StreamBlockBytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EReadError(std::string(SReadError) + ": " + std::strerror(errno));
        if (n == 0)
            break;
        total += static_cast<size_t>(n);
        if (total > Cap)
            throw ECommandError(FileName, "reports no size and holds more than 64 MiB; copy it to a file first");
        if (::write(copy, buf.get(), static_cast<size_t>(n)) != n)
            throw EReadError(std::string(SReadError) + ": " + std::strerror(errno));
    }
    ::lseek(copy, 0, SEEK_SET);
    std::swap(File.Fd, held.Fd);
}

// Progress of a command made of two passes over the same bytes: the first pass counts as the first
// half of the work.
struct TTwoPassProgress {
    TOnProgress Inner;
    bool Second = false;
    void On(int64_t Done, int64_t Max) { Inner(Second ? Max + Done : Done, 2 * Max); }
};

// The CRC-32 and the count of the bytes of Fd from its start to its end; Fd is left at its start.
uint32_t Crc32OfOpenFile(int Fd, uint64_t& Count, int64_t Size, const TStreamProgress& Progress)
{
    uint32_t crc = 0;
    Count = 0;
    auto buf = std::make_unique_for_overwrite<uint8_t[]>(StreamBlockBytes);
    for (;;) {
        const ssize_t n = ::pread(Fd, buf.get(), StreamBlockBytes, static_cast<off_t>(Count));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EReadError(std::string(SReadError) + ": " + std::strerror(errno));
        if (n == 0)
            break;
        crc = Crc32Of(buf.get(), static_cast<size_t>(n), crc);
        Count += static_cast<uint64_t>(n);
        if (Progress.Cancel && Progress.Cancel->load(std::memory_order_relaxed))
            throw EStreamCancelled();
        if (Progress.OnProgress)
            Progress.OnProgress(static_cast<int64_t>(Count), std::max(Size, static_cast<int64_t>(Count)));
    }
    return crc;
}

TCommandResult ConvertStreamed(const TConvertRequest& Request, const TCommandProgress& Progress)
{
    const std::string& source = Request.Source;
    if (Request.Description)
        ValidateDescription(*Request.Description);
    if (Request.Checksum && !Request.WriteHeader)
        throw ECommandError("", "a checksum is kept in the header line, which a text without a header leaves out", 0,
                            TCommandErrorKind::InvalidRequest);
    TFileHandle in;
    int64_t openedSize = OpenSource(source, in);
    if (openedSize == 0) {
        StreamingStep(source, source, [&] { CopySizelessSource(source, in); });
        struct stat st;
        openedSize = ::fstat(in.Fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    }
    if (Request.MaxSize && static_cast<uint64_t>(openedSize) > Request.MaxSize)
        throw ECommandError(source, "is larger than " + std::to_string(Request.MaxSize) + " bytes");
    TCommandResult result;
    if (!Request.ToStandardOutput) {
        result.OutputPath = ConvertOutputPath(Request);
        if (SameFile(result.OutputPath, source))
            throw ECommandError(result.OutputPath, "the text would replace the file it is made from");
        CheckOutputFree(result.OutputPath, Request.Overwrite, Request.Produced);
    }
    TTwoPassProgress twoPass{Progress.OnProgress};
    const TStreamProgress progress{Request.Checksum && Progress.OnProgress ? TOnProgress::Of<&TTwoPassProgress::On>(&twoPass)
                                                                           : Progress.OnProgress,
                                   Progress.Cancel};
    THexquillHeader header;
    uint64_t size = static_cast<uint64_t>(openedSize);
    if (Request.Checksum) {
        // The header comes before the bytes: a first pass reads them for their checksum (and
        // their count: what was read, not what the size said at the start).
        StreamingStep(source, source, [&] { header.Crc32 = Crc32OfOpenFile(in.Fd, size, openedSize, progress); });
        twoPass.Second = true;
    }
    if (size == 0)
        throw ECommandError(source, std::string(SReadError) + " (the file is empty; there is nothing to convert)");
    if (size > UINT32_MAX)
        throw ECommandError(source, "is larger than " + FormatByteCount(UINT32_MAX) + " bytes, the most a header records");
    const std::string recordedName = Request.HeaderName ? *Request.HeaderName : source;
    header.FileName = StoredFileName(ExtractFileName(recordedName)).Name;
    header.Size = static_cast<uint32_t>(size);
    if (Request.Description) {
        header.Description = HeaderField(*Request.Description);
        if (DecodeHeaderBytes(*Request.Description).size() > header.Description.size())
            result.Warnings.push_back(DisplayText(source) + ": the description is longer than the 64 bytes a header holds; it is stored as " +
                                      Quoted(header.Description));
    }
    if (Request.WriteHeader)
        for (std::string& w : StoredNameWarnings(recordedName))
            result.Warnings.push_back(std::move(w));
    else
        StreamingStep(source, source, [&] { CheckHeaderlessFile(source, in.Fd, size, Request.LineLength); });
    PollCancel(Progress, source);
    if (Progress.OnWriting)
        Progress.OnWriting();
    const std::string headerLine = Request.WriteHeader ? HeaderLineOf(header) : std::string();
    const std::string shownOutput = Request.ToStandardOutput ? "standard output" : result.OutputPath;
    StreamingStep(source, shownOutput, [&] {
        WriteOutput(result.OutputPath, Request.ToStandardOutput, Request.Overwrite, [&](int Out) {
            const uint64_t read = StreamTextForm(in.Fd, Out, headerLine, Request.LineLength, header.Size, progress);
            if (read != header.Size)
                throw ECommandError(source, "changed while it was read (" + FormatByteCount(header.Size) +
                                                " bytes at the start, " +
                                                (read > header.Size ? std::string("more") : FormatByteCount(read)) +
                                                " at the end); convert it again");
        });
    });
    if (Request.Produced && !Request.ToStandardOutput)
        Request.Produced->Add(result.OutputPath);
    return result;
}

TCommandResult RestoreStreamed(const TRestoreRequest& Request, const TCommandProgress& Progress)
{
    const std::string& text = Request.TextFile;
    TFileHandle in;
    const int64_t size = OpenSource(text, in);
    THexTextReader reader(in.Fd, size);
    bool empty = false;
    NamingFile(text, [&] { empty = reader.Empty(); });
    if (empty)
        throw ECommandError(text, "the text file is empty; there is nothing to restore");
    std::optional<THexquillHeader> header;
    NamingFile(text, [&] {
        THexquillHeader h;
        if (const auto first = reader.FirstLineIfHeaderCandidate(); first && ParseHeaderLineInto(*first, h))
            header = h;
    }, DamagedHeader);
    TCommandResult result;
    if (!Request.ToStandardOutput) {
        result.OutputPath = RestorePathFor(Request, header ? &*header : nullptr);
        CheckRestoreOutput(Request, result.OutputPath);
    }
    if (header)
        reader.SkipFirstLine();
    PollCancel(Progress, text);
    if (Progress.OnWriting)
        Progress.OnWriting();
    const TStreamProgress progress{Progress.OnProgress, Progress.Cancel};
    const std::string shownOutput = Request.ToStandardOutput ? "standard output" : result.OutputPath;
    TCrcSink crc;
    const bool withCrc = header && header->Crc32;
    StreamingStep(text, shownOutput, [&] {
        WriteOutput(result.OutputPath, Request.ToStandardOutput, Request.Overwrite, [&](int Out) {
            const uint64_t count = reader.DecodeTo(Out, progress, withCrc ? TOnBytes::Of<&TCrcSink::Add>(&crc) : TOnBytes());
            if (header) {
                CheckDecodedSize(text, count, header->Size);
                if (withCrc)
                    CheckChecksum(text, crc.Crc, *header->Crc32);
            }
        });
    });
    if (Request.Produced && !Request.ToStandardOutput)
        Request.Produced->Add(result.OutputPath);
    return result;
}

} // namespace

std::string ConvertOutputPath(const TConvertRequest& Request)
{
    return OutputFor(Request.Output, TextOutputPath(Request.Source));
}

TCommandResult ConvertToText(const TConvertRequest& Request, const TCommandProgress& Progress, TtsHexquill* Converter)
{
    if (!Converter)
        return ConvertStreamed(Request, Progress);
    const std::string& source = Request.Source;
    if (Request.Description)
        ValidateDescription(*Request.Description);
    if (Request.Checksum && !Request.WriteHeader)
        throw ECommandError("", "a checksum is kept in the header line, which a text without a header leaves out", 0,
                            TCommandErrorKind::InvalidRequest);
    CheckSourceFile(source);
    if (Request.MaxSize && FileSizeOf(source) > Request.MaxSize)
        throw ECommandError(source, "is larger than " + std::to_string(Request.MaxSize) + " bytes");
    TCommandResult result;
    result.OutputPath = ConvertOutputPath(Request);
    if (SameFile(result.OutputPath, source))
        throw ECommandError(result.OutputPath, "the text would replace the file it is made from");
    CheckOutputFree(result.OutputPath, Request.Overwrite, Request.Produced);
    PollCancel(Progress, source);

    TConverterRef converter(Converter);
    TEventsScope events(*converter, Progress, source);
    converter->SetLineLength(Request.LineLength);
    converter->SetWriteHeader(Request.WriteHeader);
    if (Request.Description) {
        THexquillHeader h = converter->Header();
        h.Description = *Request.Description;
        converter->SetHeader(h);
        if (DecodeHeaderBytes(*Request.Description).size() > converter->Header().Description.size())
            result.Warnings.push_back(DisplayText(source) + ": the description is longer than the 64 bytes a header holds; it is stored as " +
                                      Quoted(converter->Header().Description));
    }
    NamingFile(source, [&] {
        try {
            converter->LoadFromFile(source, false);
        } catch (const EReadError& e) {
            if (e.Message() == SReadError && FileSizeOf(source) == 0)
                throw ECommandError(source, e.Message() + " (the file is empty; there is nothing to convert)");
            throw;
        }
    });
    if (Request.MaxSize && converter->Header().Size > Request.MaxSize)
        throw ECommandError(source, "is larger than " + std::to_string(Request.MaxSize) + " bytes");
    if (Request.WriteHeader) {
        for (std::string& w : StoredNameWarnings(source))
            result.Warnings.push_back(std::move(w));
        // A description left from an earlier text the converter read is kept only as far as a
        // header can carry it.
        THexquillHeader h = converter->Header();
        if (!DescriptionReadsBack(h.Description)) {
            for (char& c : h.Description)
                if (c == '|' || c == '>' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    c = '_';
            converter->SetHeader(h);
        }
    } else if (converter->LineCount() > 0) {
        CheckHeaderlessText(source, converter->Lines()[0]);
    }
    if (Request.Checksum) {
        THexquillHeader h = converter->Header();
        NamingFile(source, [&] { h.Crc32 = Crc32OfHexLines(converter->Lines(), [&] { PollCancel(Progress, source); }); });
        converter->SetHeader(h);
    }
    PollCancel(Progress, source);
    if (Progress.OnWriting)
        Progress.OnWriting();
    NamingFile(result.OutputPath, [&] {
        SaveViaTempFile(
            result.OutputPath,
            [&](const std::string& Temp) {
                converter->SaveToFile(Temp, true);
                PollCancel(Progress, source);
                return true;
            },
            Request.Overwrite);
    });
    if (Request.Produced)
        Request.Produced->Add(result.OutputPath);
    return result;
}

std::string RestoreOutputPathOf(const TRestoreRequest& Request)
{
    const std::string& text = Request.TextFile;
    CheckSourceFile(text);
    if (!Request.Output.empty() && !DirectoryExists(Request.Output))
        return Request.Output;
    const TTextHeader probe = ReadTextHeader(text);
    if (probe.Decided)
        return RestorePathFor(Request, probe.Found ? &probe.Header : nullptr);
    TtsHexquill full;
    NamingFile(text, [&] { full.LoadFromFile(text, true); }, DamagedHeader);
    return RestorePathFor(Request, full.HeaderFound() ? &full.Header() : nullptr);
}

TCommandResult RestoreToFile(const TRestoreRequest& Request, const TCommandProgress& Progress, TtsHexquill* Converter)
{
    if (!Converter)
        return RestoreStreamed(Request, Progress);
    const std::string& text = Request.TextFile;
    CheckSourceFile(text);
    // The header first: a damaged one, or an output that may not be written, fails before the
    // body is read.
    const TTextHeader probe = ReadTextHeader(text);
    if (probe.Empty)
        throw ECommandError(text, "the text file is empty; there is nothing to restore");
    std::string planned;
    if (probe.Decided) {
        planned = RestorePathFor(Request, probe.Found ? &probe.Header : nullptr);
        CheckRestoreOutput(Request, planned);
    }
    PollCancel(Progress, text);

    TConverterRef converter(Converter);
    TEventsScope events(*converter, Progress, text);
    NamingFile(text, [&] { converter->LoadFromFile(text, true); }, DamagedHeader);
    if (converter->LineCount() == 0)
        throw ECommandError(text, "the text file is empty; there is nothing to restore");
    TCommandResult result;
    result.OutputPath = RestorePathFor(Request, converter->HeaderFound() ? &converter->Header() : nullptr);
    if (result.OutputPath != planned)
        CheckRestoreOutput(Request, result.OutputPath);
    std::optional<uint32_t> crc;
    if (converter->HeaderFound()) {
        CheckDecodedSize(text, DecodedByteCount(converter->Lines()), converter->Header().Size);
        crc = converter->Header().Crc32;
    }
    PollCancel(Progress, text);
    if (Progress.OnWriting)
        Progress.OnWriting();
    NamingFile(
        result.OutputPath,
        [&] {
            SaveViaTempFile(
                result.OutputPath,
                [&](const std::string& Temp) {
                    converter->SaveToFile(Temp, false);
                    // What reached the disk is what is checked.
                    if (crc)
                        CheckChecksum(text, Crc32OfFile(Temp, [&] { PollCancel(Progress, text); }), *crc);
                    PollCancel(Progress, text);
                    return true;
                },
                Request.Overwrite);
        },
        nullptr, &text);
    if (Request.Produced)
        Request.Produced->Add(result.OutputPath);
    return result;
}
