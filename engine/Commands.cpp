#include "engine/Commands.h"

#include "engine/CommandRoads.h"
#include "engine/HexConverter.h"
#include "engine/OutputNaming.h"
#include "engine/SafeSave.h"

std::string OutputFor(const std::string& Output, const std::string& DefaultPath)
{
    if (Output.empty())
        return DefaultPath;
    if (DirectoryExists(Output))
        return (Output.back() == '/' ? Output : Output + "/") + ExtractFileName(DefaultPath);
    return Output;
}

std::string RestorePathFor(const TRestoreRequest& Request, const THexquillHeader* Header)
{
    const std::string& text = Request.TextFile;
    if (!Request.Output.empty() && !DirectoryExists(Request.Output))
        return Request.Output;
    if (!Header)
        RaiseCommandError(text, TMessageId::NoHeaderName);
    std::string name;
    try {
        name = SafeOutputName(Header->FileName);
    } catch (const EOutputNameError& e) {
        RaiseCommandError(text, TMessageId::UnusableName, {e.Message()});
    }
    return OutputFor(Request.Output, ExtractFilePath(text) + name);
}

void CheckRestoreOutput(const TRestoreRequest& Request, const std::string& Output)
{
    CheckRestoreNotText(Output, Request.TextFile);
    CheckOutputFree(Output, Request.Overwrite || Request.HoldOverExisting, Request.Produced);
}

void CheckConvertRequest(const TConvertRequest& Request)
{
    if (Request.Description)
        ValidateDescription(*Request.Description);
    CheckChecksumWanted(Request.Checksum, Request.WriteHeader);
}

void RaiseCancelled(const std::string& FileName)
{
    RaiseCommandError(FileName, TMessageId::Cancelled);
}

void PollCancel(const TCommandProgress& Progress, const std::string& FileName)
{
    if (Progress.Cancel && Progress.Cancel->load(std::memory_order_relaxed))
        RaiseCancelled(FileName);
}

void BeginWriting(const TCommandProgress& Progress, const std::string& FileName)
{
    PollCancel(Progress, FileName);
    if (Progress.OnWriting)
        Progress.OnWriting();
}

std::string ConvertOutputPath(const TConvertRequest& Request)
{
    // A source without a name of its own (standard input) is named after the name its header records.
    const std::string recorded = Request.HeaderName ? ExtractFileName(*Request.HeaderName) : std::string();
    return OutputFor(Request.Output, TextOutputPath(recorded.empty() ? Request.Source : ExtractFilePath(Request.Source) + recorded));
}

std::string RestoreOutputPathOf(const TRestoreRequest& Request)
{
    const std::string& text = Request.TextFile;
    CheckSourceFile(text);
    if (!Request.Output.empty() && !DirectoryExists(Request.Output))
        return Request.Output;
    const TTextHeader header = ReadTextHeader(text, UINT64_MAX);
    return RestorePathFor(Request, header.Found ? &header.Header : nullptr);
}

TCommandResult ConvertToText(const TConvertRequest& Request, const TCommandProgress& Progress, TtsHexquill* Converter)
{
    if (!Converter)
        return ConvertStreamed(Request, Progress);
    return ConvertWithConverter(Request, Progress, *Converter);
}

TCommandResult RestoreToFile(const TRestoreRequest& Request, const TCommandProgress& Progress, TtsHexquill* Converter)
{
    // One road at every size: the converter only hears of the progress.
    if (!Converter || Progress.OnProgress)
        return RestoreStreamed(Request, Progress);
    TCommandProgress withEvents = Progress;
    withEvents.OnProgress = Converter->OnToFileProgress();
    return RestoreStreamed(Request, withEvents);
}

void PlaceHeldOutput(const std::string& TextFile, TCommandResult& Result)
{
    if (!Result.Held)
        return;
    NamedStep(TextFile, Result.OutputPath, [&] { Result.Held->Place(); });
    Result.Held.reset();
}
