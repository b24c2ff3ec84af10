#include "engine/Commands.h"

#include "engine/CommandSteps.h"
#include "engine/HeaderProbe.h"
#include "engine/Hexquill.h"
#include "engine/SafeSave.h"
#include "engine/StreamedCommands.h"

std::string ConvertOutputPath(const TConvertRequest& Request)
{
    return ConvertOutputFor(Request);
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

namespace {

// One road at every size: a converter given to a command only hears of its progress (through
// Event), unless the request has a handler of its own.
TCommandProgress HeardBy(const TCommandProgress& Progress, const TtsHexquill* Converter,
                         TOnProgress (TtsHexquill::*Event)() const noexcept)
{
    TCommandProgress heard = Progress;
    if (Converter && !heard.OnProgress)
        heard.OnProgress = (Converter->*Event)();
    return heard;
}

} // namespace

TCommandResult ConvertToText(const TConvertRequest& Request, const TCommandProgress& Progress, TtsHexquill* Converter)
{
    return ConvertStreamed(Request, HeardBy(Progress, Converter, &TtsHexquill::OnToTexProgress));
}

TCommandResult RestoreToFile(const TRestoreRequest& Request, const TCommandProgress& Progress, TtsHexquill* Converter)
{
    return RestoreStreamed(Request, HeardBy(Progress, Converter, &TtsHexquill::OnToFileProgress));
}

void PlaceHeldOutput(const std::string& TextFile, TCommandResult& Result)
{
    if (!Result.Held)
        return;
    NamedStep(TextFile, Result.OutputPath, [&] { Result.Held->Place(); });
    Result.Held.reset();
}
