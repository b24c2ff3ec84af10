// hexquill-cli: turns files into their text form and text forms back into files.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/Interrupts.h"
#include "cli/Options.h"
#include "cli/PageCopy.h"
#include "cli/ProgressBar.h"
#include "cli/StandardInput.h"
#include "engine/Commands.h"
#include "engine/LinuxDisk.h"
#include "rtl/FileIo.h"
#include "engine/OutputNaming.h"

namespace {

// The largest file a header can record.
constexpr uint64_t MaxSourceBytes = 0xFFFFFFFFull;

// Which of descriptors 0, 1 and 2 were closed when the program started (they are open on
// /dev/null since, so that no file the program opens is taken for a standard stream).
bool StreamClosedAtStart[3] = {};

void OpenClosedStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        StreamClosedAtStart[fd] = true;
        // The lowest free descriptor: this one, as the ones below it are open.
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

// Path leads to what standard output is, through a link (/dev/stdout, /proc/self/fd/1): writing
// it as a file would replace the link, not write the stream.
bool IsStandardOutputLink(const std::string& Path)
{
    struct stat link, target, out;
    return ::lstat(Path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ::stat(Path.c_str(), &target) == 0 &&
           ::fstat(STDOUT_FILENO, &out) == 0 && target.st_dev == out.st_dev && target.st_ino == out.st_ino;
}

void Report(const std::string& Message)
{
    // Engine messages come escaped already; the others (a usage error's argument) are escaped here.
    std::fprintf(stderr, "hexquill-cli: %s\n", Message.c_str());
}

// Writes Line to standard output: 0, or the system's reason it was refused (a full disk, a pipe
// whose reader is gone, a stream closed at the start). A broken pipe is an error here like any
// other, not a signal that ends the program: the output is written, and the status says that its
// path was not printed.
int PrintLine(const std::string& Line)
{
    if (StreamClosedAtStart[STDOUT_FILENO])
        return EBADF;
    sigset_t pipe, before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &before);
    const int err = FileIo::WriteAll(STDOUT_FILENO, Line.data(), Line.size());
    if (err == EPIPE && !sigismember(&before, SIGPIPE)) {
        // Take the SIGPIPE the write raised before it can be delivered.
        const timespec none{};
        ::sigtimedwait(&pipe, nullptr, &none);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return err;
}

std::string Replaced(std::string S, const std::string& From, const std::string& To)
{
    if (From.empty())
        return S;
    for (size_t at = S.find(From); at != std::string::npos; at = S.find(From, at + To.size()))
        S.replace(at, From.size(), To);
    return S;
}

// The bar's counter over the whole command: spooling standard input, then the conversion.
struct TBarPhase {
    TProgressBar* Bar = nullptr;
    int64_t Before = 0; // bytes done in earlier phases
    void Set(int64_t Done, int64_t Total) { Bar->Set(Before + Done, Total ? Before + Total : 0); }
    TOnProgress Handler() { return TOnProgress::Of<&TBarPhase::Set>(this); }
};

class TRun {
public:
    explicit TRun(const TCliOptions& Options) : O(Options) { FShowBar = !O.Quiet && ::isatty(STDERR_FILENO) == 1; }

    // A restore of parts read this one already, looking for the other parts.
    bool AlreadyRead(const std::string& File) const
    {
        return std::find(FTextsRead.begin(), FTextsRead.end(), File) != FTextsRead.end();
    }

    // File is O.Files[Index].
    bool Process(size_t Index)
    {
        const std::string& File = O.Files[Index];
        const bool fromStdin = File == StandardStream;
        const bool toStdout = O.Output ? *O.Output == StandardStream : fromStdin && O.ToText;
        if (fromStdin && StreamClosedAtStart[STDIN_FILENO]) {
            Report("standard input is closed");
            return false;
        }
        if (toStdout && StreamClosedAtStart[STDOUT_FILENO]) {
            Report("standard output is closed");
            return false;
        }
        // One output named (a file or standard output) takes one file's bytes: those of the first
        // text and of the parts found with it.
        if (!O.ToText && O.Output && (toStdout || !DirectoryExists(*O.Output)) && !FFirstText.empty()) {
            Report(DisplayText(File) + ": not restored: --output names one file, given to " + DisplayText(FFirstText) +
                   "; give a folder to restore several");
            return false;
        }
        if (!O.ToText)
            FFirstText = fromStdin ? std::string(StandardInputName) : File;
        if (!toStdout && O.Output && IsStandardOutputLink(*O.Output)) {
            Report(DisplayText(*O.Output) + ": is standard output; -o - writes to it");
            return false;
        }
        // Standard input has no name of its own to name a text in a folder after.
        if (fromStdin && O.ToText && !toStdout && O.Name.value_or("").empty() && O.Output && DirectoryExists(*O.Output)) {
            Report(std::string(StandardInputName) + ": has no name to name the text in " + DisplayText(*O.Output) +
                   " after; give --name NAME, or a file as -o");
            return false;
        }
        std::unique_ptr<TStandardInputSpool> spool;
        TProgressBar bar;
        TBarPhase phase{&bar};
        TCommandProgress progress;
        // Until the command begins to write, standard output holds nothing of it.
        bool writing = false;
        progress.OnWriting = [&writing] { writing = true; };
        if (FShowBar) {
            progress.OnProgress = phase.Handler();
            bar.Start(fromStdin ? StandardInputName : ExtractFileName(File));
        }
        try {
            // A restore decodes standard input as it comes; a convert spools it, since its header
            // needs the size before the bytes.
            if (fromStdin && O.ToText) {
                spool = std::make_unique<TStandardInputSpool>();
                spool->Fill(O.ToText ? MaxSourceBytes : 0, progress.OnProgress);
                phase.Before = static_cast<int64_t>(spool->Size());
            }
            const std::string input = spool ? spool->Path() : File;
            TCommandResult result;
            if (O.ToText) {
                TConvertRequest request;
                request.Source = input;
                request.LineLength = O.LineLength;
                request.Description = O.Description;
                request.WriteHeader = !O.NoHeader;
                request.Checksum = O.RecordsChecks();
                request.RecoveryPercent = O.Recovery;
                if (spool)
                    request.HeaderName = O.Name.value_or("");
                request.ToStandardOutput = toStdout;
                request.Output = toStdout ? "" : O.Output.value_or("");
                request.Overwrite = O.Force;
                request.Sync = O.Sync;
                request.Produced = &FProduced;
                request.PartSize = O.PartSize;
                result = ConvertToText(request, progress);
            } else {
                TFdSource standardInput(STDIN_FILENO);
                TRestoreRequest request;
                request.TextFile = fromStdin ? std::string(StandardInputName) : input;
                if (fromStdin)
                    request.TextSource = &standardInput;
                request.ToStandardOutput = toStdout;
                // Standard input's bytes go to the current folder, under the header's name.
                request.Output = toStdout ? "" : O.Output.value_or(fromStdin ? "." : "");
                request.Overwrite = O.Force;
                request.Sync = O.Sync;
                request.Produced = &FProduced;
                request.CheckOnly = O.Check;
                // The other parts of a file may be in the files after this one, or beside it.
                for (size_t i = Index + 1; i < O.Files.size(); ++i)
                    if (O.Files[i] != StandardStream && !AlreadyRead(O.Files[i]))
                        request.MoreTexts.push_back(O.Files[i]);
                request.PartsBeside = !fromStdin;
                request.TextsRead = &FTextsRead;
                result = RestoreToFile(request, progress);
            }
            bar.Stop();
            for (const TCommandWarning& w : result.Warnings)
                Report(FromSpool(w.Text(), spool.get()));
            const std::string shownText = DisplayText(fromStdin ? std::string(StandardInputName) : File);
            if (!result.Joined.empty()) {
                bool all = true;
                for (const TJoinedFile& f : result.Joined) {
                    if (f.Error) {
                        Report(f.Error->Message());
                        all = false;
                    } else if (!Printed(O.Check ? CheckLine(DisplayText(f.TextFile), f.Text, f.Parts, f.Checksummed)
                                                : std::string(),
                                        f.OutputPath, toStdout)) {
                        return false;
                    }
                }
                return all;
            }
            if (result.OutputPaths.empty())
                result.OutputPaths.push_back(result.OutputPath);
            for (const std::string& written : result.OutputPaths)
                if (!Printed(O.Check ? CheckLine(shownText, result.Text, 0, result.Text.HeaderFound && result.Text.Header.Crc32) : std::string(), written, toStdout))
                    return false;
            return true;
        } catch (const ECommandError& e) {
            bar.Stop();
            if (e.Kind() == TCommandErrorKind::InvalidRequest)
                throw;
            std::string message = FromSpool(e.Message(), spool.get());
            if (e.Id() == TMessageId::OutputIsLink)
                message += " (--force replaces the link itself, never the file it leads to)";
            else if (e.Kind() == TCommandErrorKind::OutputExists)
                message += " (--force replaces it)";
            // What standard output holds by then, as it is.
            if (toStdout && writing && e.Kind() != TCommandErrorKind::OutputExists) {
                if (e.Id() == TMessageId::MoreBytes)
                    message += " (standard output has the bytes the header records; none past them was written)";
                else if (e.Id() == TMessageId::ChecksumMismatch)
                    message += " (what was written to standard output does not match the checksum: discard it)";
                else if (e.Id() != TMessageId::SeveralFilesOneOutput)
                    message += " (what was written to standard output is incomplete)";
            }
            Report(message);
        }
        return false;
    }

private:
    static std::string CheckLine(const std::string& ShownText, const TTextSummary& T, uint32_t Parts, bool Checksummed)
    {
        std::string line = ShownText + ": " + (T.HeaderFound ? DisplayText(T.Header.FileName) : std::string("no header")) +
                           ", " + FormatByteCount(T.Bytes) + (T.Bytes == 1 ? " byte" : " bytes") + ", checksum " +
                           (Checksummed ? "matched" : "none recorded");
        if (Parts > 1)
            line += ", parts 1-" + std::to_string(Parts) + " of " + std::to_string(Parts);
        else if (Parts == 1)
            line += ", part 1 of 1";
        return line;
    }

    // A check's line, or the path written (nothing for standard output); false, having said so,
    // when standard output refused it.
    static bool Printed(const std::string& CheckLine, const std::string& Written, bool ToStdout)
    {
        if (!CheckLine.empty()) {
            if (const int err = PrintLine(CheckLine + "\n")) {
                Report("standard output: write error: " + std::string(err == EBADF ? "the stream is closed" : std::strerror(err)));
                return false;
            }
            return true;
        }
        if (ToStdout)
            return true;
        const std::string shown = DisplayText(Written);
        if (const int err = PrintLine((::isatty(STDOUT_FILENO) ? shown : Written) + "\n")) {
            Report("standard output: write error: " + std::string(err == EBADF ? "the stream is closed" : std::strerror(err)) +
                   " (" + shown + " is written; its path is not printed)");
            return false;
        }
        return true;
    }

    // Messages name standard input, not the temporary file that holds it.
    static std::string FromSpool(const std::string& Message, const TStandardInputSpool* Spool)
    {
        return Spool ? Replaced(Replaced(Message, DisplayText(Spool->Path()), StandardInputName), Spool->Path(),
                                StandardInputName)
                     : Message;
    }

    const TCliOptions& O;
    bool FShowBar = false;
    TProducedFiles FProduced;
    std::vector<std::string> FTextsRead;
    std::string FFirstText; // a restore's first text
};

} // namespace

int main(int argc, char** argv)
{
    OpenClosedStandardStreams();
    const TCliRequest request = ParseCommandLine(argc, argv);
    switch (request.Kind) {
    case TCliRequest::TKind::Help:
    case TCliRequest::TKind::Version:
        std::fputs(request.Text.c_str(), stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout) || StreamClosedAtStart[STDOUT_FILENO]) {
            Report(std::string("standard output: write error: ") +
                   (StreamClosedAtStart[STDOUT_FILENO] ? "the stream is closed" : std::strerror(errno)));
            return ExitFailure;
        }
        return ExitSuccess;
    case TCliRequest::TKind::UsageError:
        Report(DisplayText(request.Text));
        std::fprintf(stderr, "%sTry 'hexquill-cli%s --help' for more.\n", request.Usage.c_str(),
                     argc >= 2 && (std::string(argv[1]) == "to-text" || std::string(argv[1]) == "restore" ||
                                   std::string(argv[1]) == "page")
                         ? (std::string(" ") + argv[1]).c_str()
                         : "");
        return ExitUsage;
    case TCliRequest::TKind::Run:
        break;
    }
    if (request.Options.Page) {
        try {
            const std::string written = WritePageCopy(request.Options.Output.value_or(""), request.Options.Force);
            if (const int err = PrintLine(written + "\n")) {
                Report("standard output: write error: " + std::string(err == EBADF ? "the stream is closed" : std::strerror(err)));
                return ExitFailure;
            }
            return ExitSuccess;
        } catch (const ECommandError& e) {
            Report(e.Message() + (e.Kind() == TCommandErrorKind::OutputExists ? " (--force replaces it)" : ""));
            return ExitFailure;
        }
    }
    InstallInterruptHandlers();
    TRun run(request.Options);
    bool allGood = true;
    try {
        if (request.Options.Description)
            ValidateDescription(*request.Options.Description);
        for (size_t i = 0; i < request.Options.Files.size(); ++i)
            if (!run.AlreadyRead(request.Options.Files[i]))
                allGood = run.Process(i) && allGood;
    } catch (const ECommandError& e) {
        // The request itself cannot be carried out: a usage error, found before any work.
        Report(e.Message());
        return ExitUsage;
    }
    return allGood ? ExitSuccess : ExitFailure;
}
