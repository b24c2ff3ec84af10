/*
 * Implements the shared test helpers: a pump loop over the main thread's queue, a barrier that
 * drains a pool's workers, and an exception capture. The capture swaps in a handler that appends
 * messages to a process-wide list under a mutex, and restores the previous handler on destruction.
 */
#include "FiberTestUtil.h"

#include "fibers/ThreadPool.h"

__attribute__((noipa)) std::thread::id ThisThreadID()
{
    return std::this_thread::get_id();
}

bool PumpUntil(const std::function<bool()>& pred)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        CheckSynchronize(20);
    }
    return true;
}

void WaitForIdleWorkers(TThreadPool& pool)
{
    struct TBarrier {
        TSignal Signal;
        int Expected = 0;
        int Arrived = 0;
        int Left = 0;
        void Run()
        {
            Signal.Notify([&] { ++Arrived; });
            Signal.WaitUntil([&] { return Arrived == Expected; });
            Signal.Notify([&] { ++Left; }); // the last touch: the caller may return now
        }
    } barrier;
    // One Run per worker: each Run blocks until all Expected have arrived, so no worker can take
    // two, and all of them must first finish what was queued earlier.
    barrier.Expected = pool.PoolSize();
    for (int i = 0; i < barrier.Expected; ++i)
        pool.Queue(TThreadMethod::Of<&TBarrier::Run>(&barrier));
    // Waiting on Left rather than Arrived keeps barrier alive until every worker has stopped
    // touching it; returning on Arrived could let a worker notify a destroyed signal.
    barrier.Signal.WaitUntil([&] { return barrier.Left == barrier.Expected; });
}

namespace {
std::mutex GCaptureLock;
std::vector<std::string> GCaptured;
} // namespace

TExceptionCapture::TExceptionCapture() : FPrevious(ApplicationExceptionHandler())
{
    std::lock_guard<std::mutex> lock(GCaptureLock);
    // Clearing here makes Messages report only what arrived since this capture began; the list is
    // shared, so two captures must not be alive at once.
    GCaptured.clear();
    SetApplicationExceptionHandler(&Handler);
}

TExceptionCapture::~TExceptionCapture()
{
    SetApplicationExceptionHandler(FPrevious);
}

std::vector<std::string> TExceptionCapture::Messages()
{
    std::lock_guard<std::mutex> lock(GCaptureLock);
    return GCaptured;
}

void TExceptionCapture::Handler(std::exception_ptr e)
{
    std::lock_guard<std::mutex> lock(GCaptureLock);
    GCaptured.push_back(ExceptionMessage(e));
}
