// hexquill-cli: turns files into their text form and text forms back into files.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Commands.h"
#include "engine/OutputNaming.h"

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;
// Smaller files finish before a bar would be seen.
constexpr int64_t BarThreshold = 8 * 1024 * 1024;

const char* const UsageText =
    "Usage: hexquill-cli to-text [--line-length N] [--description TEXT] [--no-header]\n"
    "                            [--output PATH] [--quiet] FILE...\n"
    "       hexquill-cli restore [--output PATH] [--quiet] FILE...\n"
    "\n"
    "to-text  writes each FILE as text: a header line of 0/1 digits recording the file's name,\n"
    "         description and size, then its bytes as upper-case hexadecimal pairs, N bytes to\n"
    "         a line (default 32, 0 to 100; 0 puts all bytes on one line). The text goes beside\n"
    "         FILE, named after FILE up to its first dot, with \".txt\".\n"
    "restore  reads each text FILE and writes the bytes back beside it under the name its header\n"
    "         records.\n"
    "\n"
    "  --output PATH   write to PATH instead (with several files, PATH must be a folder)\n"
    "  --quiet         no progress bar\n"
    "\n"
    "Each written path is printed. Exit status: 0 when every file succeeded, 1 when one failed,\n"
    "2 for a usage error.\n";

struct Options {
    bool ToText = true;
    int32_t LineLength = 32;
    std::optional<std::string> Description;
    bool NoHeader = false;
    std::optional<std::string> Output;
    bool Quiet = false;
    std::vector<std::string> Files;
};

class UsageError {
public:
    explicit UsageError(std::string m) : Message(std::move(m)) {}
    std::string Message;
};

Options ParseArguments(int argc, char** argv)
{
    if (argc < 2)
        throw UsageError("a command is needed: to-text or restore");
    Options o;
    const std::string command = argv[1];
    if (command == "restore")
        o.ToText = false;
    else if (command != "to-text")
        throw UsageError("unknown command '" + command + "'");
    bool optionsEnd = false;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
            o.Files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.resize(eq);
        }
        auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= argc)
                throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        auto noValue = [&] {
            if (inlineValue)
                throw UsageError(arg + " takes no value");
        };
        if (arg == "--output") {
            o.Output = value();
            if (o.Output->empty())
                throw UsageError("--output needs a path");
        } else if (arg == "--quiet") {
            noValue();
            o.Quiet = true;
        } else if (o.ToText && arg == "--line-length") {
            const std::string v = value();
            int32_t n;
            if (!TryStrToInt(v, n) || v.find('$') != std::string::npos || n < 0 || n > 100)
                throw UsageError("--line-length must be a whole number from 0 to 100, not '" + v + "'");
            o.LineLength = n;
        } else if (o.ToText && arg == "--description") {
            o.Description = value();
        } else if (o.ToText && arg == "--no-header") {
            noValue();
            o.NoHeader = true;
        } else {
            throw UsageError("unknown option '" + arg + "' for " + command);
        }
    }
    if (o.Files.empty())
        throw UsageError("no file given");
    if (o.Output && o.Files.size() > 1 && !DirectoryExists(*o.Output))
        throw UsageError("with several files, --output must name an existing folder");
    return o;
}

// The progress handler only stores two numbers (it runs once per byte); a thread of its own
// samples them and draws the bar on stderr.
class ProgressBar {
public:
    void OnProgress(int64_t Position, int64_t Max)
    {
        FPosition.store(Position, std::memory_order_relaxed);
        FMax.store(Max, std::memory_order_relaxed);
    }

    TOnProgress Handler() { return TOnProgress::Of<&ProgressBar::OnProgress>(this); }

    void Start(const std::string& Label)
    {
        FLabel = Label;
        FStop = false;
        FThread = std::thread([this] { Run(); });
    }

    void Stop()
    {
        if (!FThread.joinable())
            return;
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }

    ~ProgressBar() { Stop(); }

private:
    void Run()
    {
        std::unique_lock lock(FMutex);
        while (!FWake.wait_for(lock, std::chrono::milliseconds(150), [this] { return FStop; }))
            Draw();
    }

    void Draw()
    {
        const int64_t max = FMax.load(std::memory_order_relaxed);
        const int64_t pos = FPosition.load(std::memory_order_relaxed);
        constexpr int Width = 30;
        const int filled = max > 0 ? static_cast<int>(pos * Width / max) : 0;
        std::string bar(static_cast<size_t>(filled), '#');
        bar.resize(Width, '-');
        std::fprintf(stderr, "\r%s [%s] %3d%%", FLabel.c_str(), bar.c_str(), max > 0 ? static_cast<int>(pos * 100 / max) : 0);
        std::fflush(stderr);
    }

    std::atomic<int64_t> FPosition{0};
    std::atomic<int64_t> FMax{0};
    std::string FLabel;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStop = false;
    std::thread FThread;
};

void ReportError(const std::string& Message)
{
    std::fprintf(stderr, "hexquill-cli: %s\n", Message.c_str());
}

bool ProcessFile(const Options& o, const std::string& File)
{
    ProgressBar bar;
    TCommandProgress progress;
    if (!o.Quiet) {
        progress.OnProgress = bar.Handler();
        if (isatty(STDERR_FILENO) && static_cast<int64_t>(FileSizeOf(File)) >= BarThreshold)
            bar.Start(ExtractFileName(File));
    }
    try {
        TCommandResult result;
        if (o.ToText) {
            TConvertRequest request;
            request.Source = File;
            request.LineLength = o.LineLength;
            request.Description = o.Description;
            request.WriteHeader = !o.NoHeader;
            request.Output = o.Output.value_or("");
            result = ConvertToText(request, progress);
        } else {
            TRestoreRequest request;
            request.TextFile = File;
            request.Output = o.Output.value_or("");
            result = RestoreToFile(request, progress);
        }
        bar.Stop();
        std::printf("%s\n", result.OutputPath.c_str());
        std::fflush(stdout);
        return true;
    } catch (const ECommandError& e) {
        bar.Stop();
        ReportError(e.Message());
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    try {
        if (argc >= 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
            std::fputs(UsageText, stdout);
            return 0;
        }
        o = ParseArguments(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "hexquill-cli: %s\n\n%s", e.Message.c_str(), UsageText);
        return ExitUsage;
    }
    bool allGood = true;
    for (const std::string& file : o.Files)
        allGood = ProcessFile(o, file) && allGood;
    return allGood ? 0 : ExitFailure;
}
