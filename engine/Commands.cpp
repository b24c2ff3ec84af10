#include "engine/Commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "engine/HexConverter.h"
#include "engine/HexStreaming.h"
#include "engine/OutputNaming.h"
#include "engine/SafeSave.h"
#include "rtl/CodePage.h"

namespace {

std::string Described(const std::string& FileName, const std::string& Reason, int64_t LineNo)
{
    std::string m = FileName + ": ";
    if (LineNo > 0)
        m += "line " + std::to_string(LineNo) + ": ";
    return m + Reason;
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

// The converter's events for the length of a command, given back afterwards.
class TEventsScope {
public:
    TEventsScope(TtsHexquill& Converter, const TCommandProgress& Progress)
        : FConverter(Converter), FToText(Converter.OnToTexProgress()), FToFile(Converter.OnToFileProgress())
    {
        if (Progress.OnProgress) {
            Converter.SetOnToTexProgress(Progress.OnProgress);
            Converter.SetOnToFileProgress(Progress.OnProgress);
        }
    }
    ~TEventsScope()
    {
        FConverter.SetOnToTexProgress(FToText);
        FConverter.SetOnToFileProgress(FToFile);
    }

private:
    TtsHexquill& FConverter;
    TOnProgress FToText;
    TOnProgress FToFile;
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
    } catch (const Exception& e) {
        std::string reason = e.Message();
        if (DamagedHint && (dynamic_cast<const ERangeError*>(&e) || dynamic_cast<const EConvertError*>(&e)))
            reason += DamagedHint;
        throw ECommandError(FileName, reason);
    } catch (const std::bad_alloc&) {
        throw ECommandError(FileName, "not enough memory");
    }
}

void CheckIsFile(const std::string& FileName)
{
    if (DirectoryExists(FileName))
        throw ECommandError(FileName, "is a folder, not a file");
    if (!FileExists(FileName))
        throw ECommandError(FileName, "no such file");
}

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
    CheckIsFile(FileName);
    File.Fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (File.Fd < 0)
        throw ECommandError(FileName, std::string("cannot be opened: ") + std::strerror(errno));
    struct stat st;
    if (::fstat(File.Fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw ECommandError(FileName, "is not a regular file");
    return static_cast<int64_t>(st.st_size);
}

// Runs a streamed step that writes Output: its own errors name Output, a read error names Input,
// a cancel is reported as such.
template <class F>
void StreamingStep(const std::string& Input, const std::string& Output, F&& Step)
{
    try {
        Step();
    } catch (const ECommandError&) {
        throw;
    } catch (const EStreamCancelled&) {
        throw ECommandError(Input, "cancelled; nothing was written", 0, TCommandErrorKind::Cancelled);
    } catch (const EHexPairError& e) {
        throw ECommandError(Input, e.Message(), e.LineNo);
    } catch (const EReadError& e) {
        throw ECommandError(Input, e.Message());
    } catch (const Exception& e) {
        throw ECommandError(Output, e.Message());
    } catch (const std::bad_alloc&) {
        throw ECommandError(Output, "not enough memory");
    }
}

// An existing output is replaced only when the request allows it.
void CheckMayReplace(const std::string& Path, bool Overwrite)
{
    if (Overwrite)
        return;
    switch (OutputStateOf(Path)) {
    case TOutputState::Absent:
        return;
    case TOutputState::Exists:
        throw ECommandError(Path, "exists already; it is not replaced", 0, TCommandErrorKind::OutputExists);
    case TOutputState::WriteProtected:
        throw ECommandError(Path, "exists already and is write-protected; it is not replaced", 0,
                            TCommandErrorKind::OutputExists);
    }
}

// Writes through a temporary file renamed into place when Write succeeded, or to standard output.
template <class F>
void WriteOutput(const std::string& Path, bool ToStandardOutput, F&& Write)
{
    if (ToStandardOutput) {
        Write(STDOUT_FILENO);
        return;
    }
    SaveViaTempFile(Path, [&](const std::string& Temp) {
        TFileHandle out;
        out.Fd = ::open(Temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (out.Fd < 0)
            throw EFCreateError("Cannot create file \"" + Path + "\". " + std::strerror(errno));
        Write(out.Fd);
        if (::close(out.Fd) != 0) {
            out.Fd = -1;
            throw EWriteError(std::string(SWriteError) + ": " + std::strerror(errno));
        }
        out.Fd = -1;
        return true;
    });
}

// The header a text line records, when it is one (the converter's reading of a first line).
std::optional<THexquillHeader> ParsedHeader(std::string_view Line)
{
    const std::string t = TextBetween(BinDigitsToText(Line), "<", ">");
    if (t.empty())
        return std::nullopt;
    const TStringArray parts = SplitText(t, "|");
    THexquillHeader h;
    h.FileName = HeaderField(parts[0]);
    h.Description = HeaderField(parts[1]);
    const int32_t size = StrToInt(Utf8OrWindows1252(parts[2]));
    if (size < 0)
        RaiseRangeError();
    h.Size = static_cast<uint32_t>(size);
    return h;
}

std::string HeaderLineOf(const THexquillHeader& Header)
{
    return TextToBinDigits("<" + Header.FileName + "|" + Header.Description + "|" + std::to_string(Header.Size) + ">");
}

// The header of a text file as a stream reads it, and whether there is one.
std::optional<THexquillHeader> StreamedHeader(const std::string& TextFile, THexTextReader& Reader)
{
    std::optional<THexquillHeader> header;
    NamingFile(TextFile, [&] {
        if (const auto first = Reader.FirstLineIfHeaderCandidate())
            header = ParsedHeader(*first);
    }, " (the header line is damaged)");
    return header;
}

// Where a restore of TextFile writes, given its header (none: only an explicit output will do).
std::string StreamedRestorePath(const TRestoreRequest& Request, const std::optional<THexquillHeader>& Header)
{
    const std::string& text = Request.TextFile;
    if (!Request.Output.empty() && !DirectoryExists(Request.Output))
        return Request.Output;
    std::string out;
    NamingFile(text, [&] {
        if (!Header)
            throw EOutputNameError("\"" + text + "\" has no header naming the file to restore");
        const std::string beside = ExtractFilePath(text) + SafeOutputName(Header->FileName);
        if (SameFile(beside, text))
            throw EOutputNameError("The restored file \"" + beside + "\" would replace the text file it is read from");
        out = OutputFor(Request.Output, beside);
    });
    return out;
}

TCommandResult ConvertStreamed(const TConvertRequest& Request, const TCommandProgress& Progress)
{
    const std::string& source = Request.Source;
    TFileHandle in;
    const int64_t size = OpenSource(source, in);
    if (Request.MaxSize && static_cast<uint64_t>(size) > Request.MaxSize)
        throw ECommandError(source, "is larger than " + std::to_string(Request.MaxSize) + " bytes");
    if (static_cast<uint64_t>(size) > UINT32_MAX)
        throw ECommandError(source, "is larger than 4294967295 bytes, the most a text form records");
    if (size == 0)
        throw ECommandError(source, std::string(SReadError) + " (the file is empty; there is nothing to convert)");
    THexquillHeader header;
    header.FileName = HeaderField(Request.HeaderName ? *Request.HeaderName : ExtractFileName(source));
    header.Description = HeaderField(Request.Description.value_or(""));
    header.Size = static_cast<uint32_t>(size);
    TCommandResult result;
    if (!Request.ToStandardOutput) {
        result.OutputPath = ConvertOutputPath(Request);
        if (SameFile(result.OutputPath, source))
            throw ECommandError(result.OutputPath, "the text would replace the file it is made from");
        CheckMayReplace(result.OutputPath, Request.Overwrite);
    }
    if (Progress.OnWriting)
        Progress.OnWriting();
    const TStreamProgress progress{Progress.OnProgress, Progress.Cancel};
    const std::string headerLine = Request.WriteHeader ? HeaderLineOf(header) : std::string();
    const std::string shownOutput = Request.ToStandardOutput ? "standard output" : result.OutputPath;
    StreamingStep(source, shownOutput, [&] {
        WriteOutput(result.OutputPath, Request.ToStandardOutput, [&](int Out) {
            const uint64_t read = StreamTextForm(in.Fd, Out, headerLine, Request.LineLength, header.Size, progress);
            if (read != header.Size)
                throw ECommandError(source, "changed while it was read (" + std::to_string(header.Size) +
                                                " bytes at the start, " + (read > header.Size ? "more" : std::to_string(read)) +
                                                " read); nothing was written");
        });
    });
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
    const std::optional<THexquillHeader> header = StreamedHeader(text, reader);
    TCommandResult result;
    if (!Request.ToStandardOutput) {
        result.OutputPath = StreamedRestorePath(Request, header);
        if (SameFile(result.OutputPath, text))
            throw ECommandError(text, "the restored file would replace the text file it is read from");
        CheckMayReplace(result.OutputPath, Request.Overwrite);
    }
    if (header)
        reader.SkipFirstLine();
    if (Progress.OnWriting)
        Progress.OnWriting();
    const TStreamProgress progress{Progress.OnProgress, Progress.Cancel};
    const std::string shownOutput = Request.ToStandardOutput ? "standard output" : result.OutputPath;
    StreamingStep(text, shownOutput, [&] {
        WriteOutput(result.OutputPath, Request.ToStandardOutput, [&](int Out) {
            const uint64_t count = reader.DecodeTo(Out, progress);
            if (header && count != header->Size)
                throw ECommandError(text, "holds " + std::to_string(count) + " of the " + std::to_string(header->Size) +
                                              " bytes its header records: the text is incomplete or damaged");
        });
    });
    return result;
}

} // namespace

ECommandError::ECommandError(std::string AFileName, std::string AReason, int64_t ALineNo, TCommandErrorKind AKind)
    : Exception(Described(AFileName, AReason, ALineNo)), FFileName(std::move(AFileName)), FReason(std::move(AReason)),
      FLineNo(ALineNo), FKind(AKind)
{
}

TOutputState OutputStateOf(const std::string& Path)
{
    struct stat st;
    if (::lstat(Path.c_str(), &st) != 0)
        return TOutputState::Absent;
    return ::access(Path.c_str(), W_OK) == 0 || S_ISLNK(st.st_mode) ? TOutputState::Exists : TOutputState::WriteProtected;
}

std::string ConvertOutputPath(const TConvertRequest& Request)
{
    return OutputFor(Request.Output, TextOutputPath(Request.Source));
}

TCommandResult ConvertToText(const TConvertRequest& Request, const TCommandProgress& Progress, TtsHexquill* Converter)
{
    if (!Converter)
        return ConvertStreamed(Request, Progress);
    const std::string& source = Request.Source;
    CheckIsFile(source);
    if (Request.MaxSize && FileSizeOf(source) > Request.MaxSize)
        throw ECommandError(source, "is larger than " + std::to_string(Request.MaxSize) + " bytes");
    TConverterRef converter(Converter);
    TEventsScope events(*converter, Progress);
    converter->SetLineLength(Request.LineLength);
    converter->SetWriteHeader(Request.WriteHeader);
    if (Request.Description) {
        THexquillHeader h = converter->Header();
        h.Description = *Request.Description;
        converter->SetHeader(h);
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
    TCommandResult result;
    result.OutputPath = ConvertOutputPath(Request);
    if (SameFile(result.OutputPath, source))
        throw ECommandError(result.OutputPath, "the text would replace the file it is made from");
    if (Progress.OnWriting)
        Progress.OnWriting();
    NamingFile(result.OutputPath, [&] {
        SaveViaTempFile(result.OutputPath, [&](const std::string& Temp) {
            converter->SaveToFile(Temp, true);
            return true;
        });
    });
    return result;
}

std::string RestoreOutputPathOf(const TRestoreRequest& Request)
{
    const std::string& text = Request.TextFile;
    CheckIsFile(text);
    if (!Request.Output.empty() && !DirectoryExists(Request.Output))
        return Request.Output;
    // Only the first line is read: the text may be far larger than memory.
    TFileHandle in;
    const int64_t size = OpenSource(text, in);
    THexTextReader reader(in.Fd, size);
    return StreamedRestorePath(Request, StreamedHeader(text, reader));
}

TCommandResult RestoreToFile(const TRestoreRequest& Request, const TCommandProgress& Progress, TtsHexquill* Converter)
{
    if (!Converter)
        return RestoreStreamed(Request, Progress);
    const std::string& text = Request.TextFile;
    CheckIsFile(text);
    TConverterRef converter(Converter);
    TEventsScope events(*converter, Progress);
    const char* damaged = " (the header line is damaged)";
    NamingFile(text, [&] { converter->LoadFromFile(text, true); }, damaged);
    if (converter->LineCount() == 0)
        throw ECommandError(text, "the text file is empty; there is nothing to restore");
    TCommandResult result;
    NamingFile(text, [&] {
        if (!Request.Output.empty() && !DirectoryExists(Request.Output))
            result.OutputPath = Request.Output;
        else
            result.OutputPath = OutputFor(Request.Output, RestoreOutputPath(text, *converter));
    });
    if (SameFile(result.OutputPath, text))
        throw ECommandError(text, "the restored file would replace the text file it is read from");
    if (Progress.OnWriting)
        Progress.OnWriting();
    NamingFile(
        result.OutputPath,
        [&] {
            SaveViaTempFile(result.OutputPath, [&](const std::string& Temp) {
                converter->SaveToFile(Temp, false);
                return true;
            });
        },
        nullptr, &text);
    return result;
}
