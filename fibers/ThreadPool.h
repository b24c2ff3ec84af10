#pragma once
// A fixed set of worker threads running queued calls, first in, first out.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "rtl/Threads.h"

struct TMethodItem;
using PMethodItem = TMethodItem*;

struct TMethodItem {
    TThreadMethod Method;
    PMethodItem Next = nullptr;
};

using TErrorEvent = TClosure<void(TObject* Sender, Exception& E)>;

class TThreadPool;

class TPoolThread : public TThread {
public:
    explicit TPoolThread(TThreadPool* APool) : FPool(APool) {}
    ~TPoolThread() override { WaitFor(); } // Execute uses FPool

protected:
    void Execute() override;

private:
    TThreadPool* FPool;
};

class TThreadPool : public TObject {
public:
    // Starts APoolSize workers. Raises EOSError when a worker cannot be started.
    explicit TThreadPool(int APoolSize);
    // Lets the workers run every call already queued, stops them and waits for each (on the
    // main thread, calls queued to it keep running meanwhile); frees calls left unrun.
    ~TThreadPool() override;

    TThreadPool(const TThreadPool&) = delete;
    TThreadPool& operator=(const TThreadPool&) = delete;

    // Appends a call; any thread, workers included. An empty method is ignored. Raises only
    // when the call could not be queued (out of memory), and then has queued nothing.
    void Queue(TThreadMethod AMethod);

    // For tests: called by Queue before it queues anything; what it raises leaves Queue as a
    // failed allocation would. nullptr removes it.
    void SetQueueFault(void (*AFault)()) noexcept { FQueueFault.store(AFault, std::memory_order_release); }

    // Called on a worker when a queued call raises an Exception; unassigned by default.
    TErrorEvent FOnError;

    int PoolSize() const noexcept { return static_cast<int>(FThreads.size()); }

private:
    friend class TPoolThread;
    TThreadMethod Dequeue();
    void Cleanup() noexcept;

    // One lock over the queue, its count and the stop signal. FSemaphore counts the queued items
    // not yet taken; FTerminate stays set once set, and pending counts win over it. Workers
    // are woken only when some of them wait.
    std::mutex FCriticalSection;
    std::condition_variable FSignal;
    std::uint64_t FSemaphore = 0;
    int FIdle = 0;
    bool FTerminate = false;
    PMethodItem FFirstItem = nullptr;
    PMethodItem FLastItem = nullptr;
    std::vector<TPoolThread*> FThreads;
    std::atomic<void (*)()> FQueueFault{nullptr};
};
