// hexquill-cli: turns files into their text form and text forms back into files.

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/Interrupts.h"
#include "cli/Options.h"
#include "cli/ProgressBar.h"
#include "cli/StandardInput.h"
#include "engine/Commands.h"
#include "engine/OutputNaming.h"

namespace {

// The largest file a header can record.
constexpr uint64_t MaxSourceBytes = 0xFFFFFFFFull;

// Control characters from names and file contents never reach the terminal as they are.
std::string Escaped(const std::string& S)
{
    std::string r;
    r.reserve(S.size());
    for (char c : S) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            r += hex;
        } else {
            r += c;
        }
    }
    return r;
}

void Report(const std::string& Message)
{
    std::fprintf(stderr, "hexquill-cli: %s\n", Escaped(Message).c_str());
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
    explicit TRun(const TCliOptions& Options) : O(Options)
    {
        FShowBar = !O.Quiet && ::isatty(STDERR_FILENO) == 1;
    }

    bool Process(const std::string& File)
    {
        const bool fromStdin = File == StandardStream;
        const bool toStdout = O.Output ? *O.Output == StandardStream : fromStdin && O.ToText;
        std::unique_ptr<TStandardInputSpool> spool;
        TProgressBar bar;
        TBarPhase phase{&bar};
        TCommandProgress progress;
        if (FShowBar) {
            progress.OnProgress = phase.Handler();
            bar.Start(fromStdin ? StandardInputName : ExtractFileName(File));
        }
        try {
            if (fromStdin) {
                spool = std::make_unique<TStandardInputSpool>();
                spool->Fill(O.ToText ? MaxSourceBytes : 0, progress.OnProgress);
                phase.Before = static_cast<int64_t>(spool->Size());
            }
            const std::string input = spool ? spool->Path() : File;
            std::string written;
            if (O.ToText) {
                TConvertRequest request;
                request.Source = input;
                request.LineLength = O.LineLength;
                request.Description = O.Description;
                request.WriteHeader = !O.NoHeader;
                request.Checksum = O.Checksum;
                if (spool)
                    request.HeaderName = O.Name.value_or("");
                request.ToStandardOutput = toStdout;
                request.Output = toStdout ? "" : O.Output.value_or("");
                request.Overwrite = O.Force;
                if (!toStdout)
                    RefuseOutputOfThisRun(ConvertOutputPath(request));
                written = ConvertToText(request, progress).OutputPath;
            } else {
                TRestoreRequest request;
                request.TextFile = input;
                request.ToStandardOutput = toStdout;
                // Standard input's bytes go to the current folder, under the header's name.
                request.Output = toStdout ? "" : O.Output.value_or(spool ? "." : "");
                request.Overwrite = O.Force;
                if (!toStdout)
                    RefuseOutputOfThisRun(RestoreOutputPathOf(request));
                written = RestoreToFile(request, progress).OutputPath;
            }
            bar.Stop();
            if (!toStdout) {
                FOutputs.push_back(written);
                std::printf("%s\n", ::isatty(STDOUT_FILENO) ? Escaped(written).c_str() : written.c_str());
                std::fflush(stdout);
            }
            return true;
        } catch (const ECommandError& e) {
            bar.Stop();
            std::string message = e.Message();
            if (spool)
                message = Replaced(message, spool->Path(), StandardInputName);
            if (e.Kind() == TCommandErrorKind::OutputExists && !O.Force && IsOutputFromBefore(e))
                message += " (--force replaces it)";
            if (toStdout && e.Kind() != TCommandErrorKind::OutputExists)
                message += " (what was written to standard output is incomplete)";
            Report(message);
        }
        return false;
    }

private:
    // An output made earlier in this run is never replaced, not even with --force: two inputs
    // that would both write it lose one.
    void RefuseOutputOfThisRun(const std::string& Path) const
    {
        for (const std::string& made : FOutputs)
            if (SameFile(made, Path))
                throw ECommandError(Path, "was written earlier in this run; it is not replaced (not even with --force)",
                                    0, TCommandErrorKind::OutputExists);
    }

    // Whether an existing output stopped the command (not one made earlier in this run).
    bool IsOutputFromBefore(const ECommandError& e) const
    {
        for (const std::string& made : FOutputs)
            if (SameFile(made, e.FileName()))
                return false;
        return true;
    }

    const TCliOptions& O;
    bool FShowBar = false;
    std::vector<std::string> FOutputs;
};

} // namespace

int main(int argc, char** argv)
{
    const TCliRequest request = ParseCommandLine(argc, argv);
    switch (request.Kind) {
    case TCliRequest::TKind::Help:
    case TCliRequest::TKind::Version:
        std::fputs(request.Text.c_str(), stdout);
        return ExitSuccess;
    case TCliRequest::TKind::UsageError:
        Report(request.Text);
        std::fprintf(stderr, "%sTry 'hexquill-cli%s --help' for more.\n", request.Usage.c_str(),
                     argc >= 2 && (std::string(argv[1]) == "to-text" || std::string(argv[1]) == "restore")
                         ? (std::string(" ") + argv[1]).c_str()
                         : "");
        return ExitUsage;
    case TCliRequest::TKind::Run:
        break;
    }
    InstallInterruptHandlers();
    TRun run(request.Options);
    bool allGood = true;
    for (const std::string& file : request.Options.Files)
        allGood = run.Process(file) && allGood;
    return allGood ? ExitSuccess : ExitFailure;
}
