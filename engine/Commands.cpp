// The entry: each command forwards to its unit, a converter given to it heard through the progress.

#include "engine/Commands.h"

#include "engine/CommandSteps.h"
#include "engine/ConvertCommand.h"
#include "engine/Hexquill.h"
#include "engine/RestoreCommand.h"

std::string ConvertOutputPath(const TConvertRequest& Request)
{
    return ConvertOutputFor(Request);
}

std::string RestoreOutputPathOf(const TRestoreRequest& Request)
{
    return RestoreOutputFor(Request);
}

std::string RestoreOutputPathOf(const TRestoreRequest& Request, const THexquillHeader& Header)
{
    return RestorePathFor(Request, Request.TextFile, &Header);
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
    PlaceHeld(TextFile, Result);
}
