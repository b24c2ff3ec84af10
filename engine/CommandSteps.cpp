#include "engine/CommandSteps.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "engine/CommandChecks.h"
#include "engine/OutputNaming.h"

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
    return RestorePathFor(Request, Request.TextFile, Header);
}

bool OneOutputNamed(const TRestoreRequest& Request)
{
    return Request.ToStandardOutput || (!Request.Output.empty() && !DirectoryExists(Request.Output));
}

std::string RestorePathFor(const TRestoreRequest& Request, const std::string& TextFile, const THexquillHeader* Header)
{
    const std::string& text = TextFile;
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
    CheckRestoreOutput(Request, Request.TextFile, Output);
}

void CheckRestoreOutput(const TRestoreRequest& Request, const std::string& TextFile, const std::string& Output)
{
    // Standard input has no path of its own to be written over.
    if (Request.TextFd < 0 || TextFile != Request.TextFile)
        CheckRestoreNotText(Output, TextFile);
    CheckOutputFree(Output, Request.Overwrite || Request.HoldOverExisting, Request.Produced);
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
    if (Progress.Cancel && Progress.Cancel->load(std::memory_order_relaxed))
        RaiseCancelled(FileName);
}

void BeginWriting(const TCommandProgress& Progress, const std::string& FileName)
{
    PollCancel(Progress, FileName);
    if (Progress.OnWriting)
        Progress.OnWriting();
}

std::string ConvertOutputFor(const TConvertRequest& Request)
{
    // A source without a name of its own (standard input) is named after the name its header records.
    const std::string recorded = Request.HeaderName ? ExtractFileName(*Request.HeaderName) : std::string();
    return OutputFor(Request.Output, TextOutputPath(recorded.empty() ? Request.Source : ExtractFilePath(Request.Source) + recorded));
}

int64_t OpenSource(const std::string& FileName, TFileDescriptor& File)
{
    CheckSourceFile(FileName);
    File.Reset(FileIo::Open(FileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!File.Valid())
        RaiseCommandError(FileName, TMessageId::CannotOpen, {FileName, std::strerror(errno)});
    struct stat st;
    if (!FileIo::FStat(File.Get(), st) || !S_ISREG(st.st_mode))
        RaiseCommandError(FileName, TMessageId::SourceIsOther);
    return static_cast<int64_t>(st.st_size);
}
