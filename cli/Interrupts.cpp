#include "cli/Interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "engine/SafeSave.h"

namespace {

// Written before the file exists and cleared after it is gone; the handler only reads it.
char SpoolPath[4096];
std::atomic<bool> SpoolSet{false};
bool StderrIsTerminal = false;

void OnSignal(int Signal)
{
    RemovePendingTempFiles();
    if (SpoolSet.load())
        ::unlink(SpoolPath);
    if (StderrIsTerminal) {
        // Off the progress bar's line.
        const char clear[] = "\r\033[K";
        [[maybe_unused]] ssize_t r = ::write(STDERR_FILENO, clear, sizeof clear - 1);
    }
    ::_exit(128 + Signal);
}

} // namespace

void InstallInterruptHandlers()
{
    StderrIsTerminal = ::isatty(STDERR_FILENO) == 1;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigfillset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        ::sigaction(s, &sa, nullptr);
}

void SetFileToRemoveOnInterrupt(const char* Path) noexcept
{
    SpoolSet.store(false);
    if (!Path || std::strlen(Path) >= sizeof SpoolPath)
        return;
    std::strcpy(SpoolPath, Path);
    SpoolSet.store(true);
}
