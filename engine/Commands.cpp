#include "engine/Commands.h"

#include "engine/CommandSteps.h"
#include "engine/HeaderProbe.h"
#include "engine/Hexquill.h"
#include "engine/SafeSave.h"
#include "engine/StreamedCommands.h"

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
    // One road at every size: the converter only hears of the progress.
    if (!Converter || Progress.OnProgress)
        return ConvertStreamed(Request, Progress);
    TCommandProgress withEvents = Progress;
    withEvents.OnProgress = Converter->OnToTexProgress();
    return ConvertStreamed(Request, withEvents);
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
