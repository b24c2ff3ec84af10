#pragma once
// The progress bar on a terminal: the command only stores its counter; a thread of the bar's own
// reads it a few times a second and draws bytes done, rate and time left on stderr.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "engine/HexCodec.h"

class TProgressBar {
public:
    TProgressBar() = default;
    ~TProgressBar() { Stop(); }
    TProgressBar(const TProgressBar&) = delete;
    TProgressBar& operator=(const TProgressBar&) = delete;

    // Shows the bar for Label until Stop; nothing is drawn for a command that ends within the
    // first fraction of a second.
    void Start(const std::string& Label);
    // Clears the bar's line; the terminal is left as it was.
    void Stop();

    // The counter: Done of Total bytes (Total 0 when not known yet). Cheap enough to call per block.
    void Set(int64_t Done, int64_t Total) noexcept
    {
        FDone.store(Done, std::memory_order_relaxed);
        FTotal.store(Total, std::memory_order_relaxed);
    }
    TOnProgress Handler() noexcept { return TOnProgress::Of<&TProgressBar::Set>(this); }

    // The bar's line for these figures, WidthColumns wide at most (for tests and drawing).
    static std::string Line(const std::string& Label, int64_t Done, int64_t Total, double Seconds, int WidthColumns);

private:
    void Run();
    void Draw();

    std::atomic<int64_t> FDone{0};
    std::atomic<int64_t> FTotal{0};
    std::string FLabel;
    std::chrono::steady_clock::time_point FStart;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStop = false;
    bool FDrawn = false;
    std::thread FThread;
};
