/*
 * Start runs Run on a thread of its own, which waits FirstDraw and then redraws every Interval
 * until Stop sets FStop under FMutex and wakes it through FWake. Stop joins the thread and erases
 * the line only if something was drawn. The command's figures reach the thread through the atomics
 * FDone and FTotal, read with relaxed order since only the numbers matter. Line builds the text,
 * and Draw writes it on stderr over the previous one.
 */
#include "cli/ProgressBar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "rtl/CodePage.h"

namespace {

// Up to the first fraction of a second nothing is drawn: short commands leave the terminal alone.
constexpr auto FirstDraw = std::chrono::milliseconds(300);
constexpr auto Interval = std::chrono::milliseconds(200);

// Divides by 1024 up to GiB at most: 512 gives "512 B", 1536 gives "1.5 KiB".
std::string Bytes(double n)
{
    const char* units[] = {"B", "KiB", "MiB", "GiB"};
    int u = 0;
    while (n >= 1024 && u < 3) {
        n /= 1024;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", n, units[u]);
    return buf;
}

// 80 columns when stderr is not a terminal or reports no width.
int TerminalColumns()
{
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

} // namespace

std::string TProgressBar::Line(const std::string& Label, int64_t Done, int64_t Total, double Seconds, int WidthColumns)
{
    const double rate = Seconds > 0 ? static_cast<double>(Done) / Seconds : 0;
    std::string figures;
    if (Total > 0) {
        char pct[8];
        // Done above Total still shows 100%.
        std::snprintf(pct, sizeof pct, "%3d%%", static_cast<int>(std::min<int64_t>(Done, Total) * 100 / Total));
        figures =
            std::string(pct) + "  " + Bytes(static_cast<double>(Done)) + " / " + Bytes(static_cast<double>(Total));
    } else {
        figures = Bytes(static_cast<double>(Done));
    }
    figures += "  " + Bytes(rate) + "/s";
    if (Total > 0 && rate > 0 && Done < Total) {
        // Rounded to the nearest second: 90 MiB left at 1 MiB/s gives 90, shown as "1:30 left".
        const auto left = static_cast<int64_t>(static_cast<double>(Total - Done) / rate + 0.5);
        char t[32];
        std::snprintf(t, sizeof t, "  %lld:%02lld left", static_cast<long long>(left / 60),
                      static_cast<long long>(left % 60));
        figures += t;
    }
    // The label gives way first, then the bar.
    const int room = WidthColumns - 1 - static_cast<int>(figures.size());
    // The label gets a third of the room, at most 40 and none when the room is negative.
    std::string label = Utf8Truncate(Label, static_cast<size_t>(std::clamp(room / 3, 0, 40)));
    std::string line = label.empty() ? "" : label + " ";
    // Three columns go to the brackets and the space; a bar narrower than 5 or with no known Total
    // is left out.
    const int barWidth = std::min(30, room - static_cast<int>(line.size()) - 3);
    if (Total > 0 && barWidth >= 5) {
        // Done 50 of Total 200 with barWidth 20 gives 5 '#' and 15 '-'.
        const auto filled = static_cast<size_t>(std::min<int64_t>(Done, Total) * barWidth / Total);
        std::string bar(filled, '#');
        bar.resize(static_cast<size_t>(barWidth), '-');
        line += "[" + bar + "] ";
    }
    return line + figures;
}

void TProgressBar::Start(const std::string& Label)
{
    // A running bar is stopped and joined first, so its thread never reads the fields while they
    // are reset.
    Stop();
    FLabel = Label;
    FStart = std::chrono::steady_clock::now();
    FStop = false;
    FDrawn = false;
    FThread = std::thread([this] { Run(); });
}

void TProgressBar::Stop()
{
    // Nothing to do when no thread runs, as after a Stop or before any Start.
    if (!FThread.joinable())
        return;
    {
        std::lock_guard lock(FMutex);
        // Set under the mutex so Run's wait cannot miss the change between its check and its
        // sleep.
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
    // FDrawn is read only after the join, when the thread no longer writes it.
    if (FDrawn) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

void TProgressBar::Run()
{
    std::unique_lock lock(FMutex);
    // A true answer means Stop came first, so a short command draws nothing.
    if (FWake.wait_for(lock, FirstDraw, [this] { return FStop; }))
        return;
    do
        Draw();
    while (!FWake.wait_for(lock, Interval, [this] { return FStop; }));
}

void TProgressBar::Draw()
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
    const std::string line = Line(FLabel, FDone.load(std::memory_order_relaxed), FTotal.load(std::memory_order_relaxed),
                                  seconds, TerminalColumns());
    // The carriage return goes back to the line's start and ESC [K erases what is left of a longer
    // old line.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    FDrawn = true;
}
