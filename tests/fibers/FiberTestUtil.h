#pragma once
// Helpers shared by the fiber and pool tests.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtl/Threads.h"

// ThreadSanitizer keeps a thread's worth of state for every fiber: tests that start thousands
// start fewer under it.
#if defined(__SANITIZE_THREAD__)
constexpr bool ThreadSanitizerBuild = true;
#else
constexpr bool ThreadSanitizerBuild = false;
#endif

// The calling thread's id, read afresh on every call (pthread_self is declared const, so an
// inlined std::this_thread::get_id() could be reused across a hop).
std::thread::id ThisThreadID();

// Runs the main thread's queued calls until pred holds. The cap only turns a hang into a
// failure; nothing depends on how long it takes.
bool PumpUntil(const std::function<bool()>& pred);

class TThreadPool;

// Returns once every worker of pool has finished the calls queued before: one call per worker,
// each held until all have started. Tests that hop end with it, so that no worker is still
// inside a fiber's hand-over when the next test begins.
void WaitForIdleWorkers(TThreadPool& pool);

// Waits (off or on the main thread, without pumping) until pred holds; same cap.
class TSignal {
public:
    // Notifies under the lock, so a waiter may destroy the signal as soon as it wakes.
    void Notify(const std::function<void()>& change = {})
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (change)
            change();
        FCond.notify_all();
    }
    bool WaitUntil(const std::function<bool()>& pred)
    {
        std::unique_lock<std::mutex> lock(FLock);
        return FCond.wait_for(lock, std::chrono::seconds(60), pred);
    }
    std::mutex& Lock() { return FLock; }

private:
    std::mutex FLock;
    std::condition_variable FCond;
};

// A one-shot gate.
class TGate {
public:
    void Open() { FSignal.Notify([this] { FOpen = true; }); }
    bool Wait() { return FSignal.WaitUntil([this] { return FOpen; }); }

private:
    TSignal FSignal;
    bool FOpen = false;
};

// Collects the messages that reach the application's exception handler.
class TExceptionCapture {
public:
    TExceptionCapture();
    ~TExceptionCapture();
    std::vector<std::string> Messages();

private:
    static void Handler(std::exception_ptr e);
    TExceptionHandler FPrevious;
};
