#include "engine/Commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <new>

#include "engine/HexConverter.h"
#include "engine/OutputNaming.h"
#include "engine/SafeSave.h"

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
    // The header is on the first line; the load reads it with the rest.
    TtsHexquill probe;
    std::string out;
    NamingFile(text, [&] {
        probe.LoadFromFile(text, true);
        out = OutputFor(Request.Output, RestoreOutputPath(text, probe));
    }, " (the header line is damaged)");
    return out;
}

TCommandResult RestoreToFile(const TRestoreRequest& Request, const TCommandProgress& Progress, TtsHexquill* Converter)
{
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
