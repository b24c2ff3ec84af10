/*
 * The steps the convert and the restore share: where an output goes, whether a restore may write
 * there, the checks of a convert request, polling for a cancel, opening a source and placing a
 * held file. Every path is looked up through the request's disk (DiskOf). A restore's output comes
 * from RestorePathFor; PlanRestoreOutput adds the checks that it may be written, and
 * RestoreOutputFor reads the text's header line only when the output does not name a file.
 */
#include "engine/CommandSteps.h"

#include <stdexcept>

#include "engine/CommandChecks.h"
#include "engine/OutputNaming.h"

std::string OutputFor(const std::string& Output, const std::string& DefaultPath, TDisk& Disk)
{
    if (Output.empty())
        return DefaultPath;
    // A folder gets the default file name inside it: Output "out" or "out/" with DefaultPath
    // "a/b.txt" both give "out/b.txt".
    if (Disk.Facts(Output).Folder())
        return (Output.back() == '/' ? Output : Output + "/") + ExtractFileName(DefaultPath);
    return Output;
}

bool OneOutputNamed(const TRestoreRequest& Request)
{
    return Request.ToStandardOutput || (!Request.Output.empty() && !DiskOf(Request).Facts(Request.Output).Folder());
}

std::string RestorePathFor(const TRestoreRequest& Request, const std::string& TextFile, const THexquillHeader* Header)
{
    const std::string& text = TextFile;
    TDisk& disk = DiskOf(Request);
    // An output that names a file is used as it stands, so a text without a header can be restored
    // only this way; otherwise the header's name is needed.
    if (!Request.Output.empty() && !disk.Facts(Request.Output).Folder())
        return Request.Output;
    if (!Header)
        RaiseCommandError(text, TMessageId::NoHeaderName);
    std::string name;
    try {
        // A name SafeOutputName refuses becomes UnusableName about the text, with its message.
        name = SafeOutputName(Header->FileName);
    } catch (const EOutputNameError& e) {
        RaiseCommandError(text, TMessageId::UnusableName, {e.Message()});
    }
    return OutputFor(Request.Output, ExtractFilePath(text) + name, disk);
}

std::string PlanRestoreOutput(const TRestoreRequest& Request, const std::string& TextFile, const THexquillHeader* Header)
{
    TDisk& disk = DiskOf(Request);
    const std::string output = RestorePathFor(Request, TextFile, Header);
    // Standard input has no path of its own to be written over.
    if (!Request.TextSource || TextFile != Request.TextFile)
        CheckRestoreNotText(output, TextFile, disk);
    // HoldOverExisting lets an existing output pass here as Overwrite does; the file is then held
    // rather than placed over it.
    CheckOutputFree(output, Request.Overwrite || Request.HoldOverExisting, Request.Produced, disk);
    return output;
}

std::string RestoreOutputFor(const TRestoreRequest& Request)
{
    const std::string& text = Request.TextFile;
    TDisk& disk = DiskOf(Request);
    CheckSourceFile(text, disk);
    // Returning here means the text is not opened for its header when the output is named.
    if (!Request.Output.empty() && !disk.Facts(Request.Output).Folder())
        return Request.Output;
    const TTextHeader header = ReadTextHeader(text, UINT64_MAX, disk);
    // A text without a header reaches RestorePathFor with nullptr, which raises NoHeaderName.
    return RestorePathFor(Request, text, header.Found ? &header.Header : nullptr);
}

void PlaceHeld(const std::string& TextFile, TCommandResult& Result)
{
    if (!Result.Held)
        return;
    // A held file replaces what is there: always synced.
    NamedStep(TextFile, Result.OutputPath, [&] { Result.Held->Place(true, true); });
    // Emptied so that a second call does nothing.
    Result.Held.reset();
}

void CheckConvertRequest(const TConvertRequest& Request)
{
    if (Request.Description)
        ValidateDescription(*Request.Description);
    if (Request.PartSize && !Request.WriteHeader)
        RaiseCommandError("", TMessageId::PartsNeedHeader);
    if (Request.PartSize && Request.ToStandardOutput)
        RaiseCommandError("", TMessageId::PartsNeedFiles);
    // The command line refuses these as usage errors; nothing else asks for recovery data yet.
    if (Request.RecoveryPercent > 100 || (Request.RecoveryPercent && (!Request.WriteHeader || !Request.Checksum || Request.PartSize)))
        throw std::invalid_argument("recovery data takes 1 to 100 percent, the header and its checksum, and one text");
}

void RaiseCancelled(const std::string& FileName)
{
    RaiseCommandError(FileName, TMessageId::Cancelled);
}

void PollCancel(const TCommandProgress& Progress, const std::string& FileName)
{
    // Only the flag itself is read, so a relaxed load is enough.
    if (Progress.Cancel && Progress.Cancel->load(std::memory_order_relaxed))
        RaiseCancelled(FileName);
}

void BeginWriting(const TCommandProgress& Progress, const std::string& FileName)
{
    PollCancel(Progress, FileName);
    // The cancel is checked first, so OnWriting is never called for a cancelled command.
    if (Progress.OnWriting)
        Progress.OnWriting();
}

std::string ConvertOutputFor(const TConvertRequest& Request)
{
    // A source without a name of its own (standard input) is named after the name its header records.
    TDisk& disk = DiskOf(Request);
    // Only the recorded name's last component is used: HeaderName "x/r.pdf" with Source "in/s"
    // names the text after "in/r.pdf".
    const std::string recorded = Request.HeaderName ? ExtractFileName(*Request.HeaderName) : std::string();
    return OutputFor(Request.Output,
                     TextOutputPath(recorded.empty() ? Request.Source : ExtractFilePath(Request.Source) + recorded, disk), disk);
}

std::unique_ptr<TByteSource> OpenSource(const std::string& FileName, TDisk& Disk)
{
    CheckSourceFile(FileName, Disk);
    std::unique_ptr<TByteSource> source;
    try {
        // An open that fails is raised as CannotOpen, naming the file and the system's message.
        source = Disk.OpenRead(FileName);
    } catch (const EFOpenError& e) {
        RaiseCommandError(FileName, TMessageId::CannotOpen, {FileName, e.Message()});
    }
    // Replaced by something else since it was looked at.
    if (source->Size() < 0)
        RaiseCommandError(FileName, TMessageId::SourceIsOther);
    return source;
}
