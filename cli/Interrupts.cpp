#include "cli/Interrupts.h"

#include <signal.h>
#include <unistd.h>

#include "engine/PendingFiles.h"

namespace {

bool StderrIsTerminal = false;

void OnSignal(int Signal)
{
    // Outputs being written and a named standard-input spool alike.
    RemovePendingTempFiles();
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
