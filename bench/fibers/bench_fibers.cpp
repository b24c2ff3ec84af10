// Speed of the fiber switch, the thread hops and the worker pool, with a plain thread and
// condition-variable hand-off as the baseline. Run: bench_fibers [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "fibers/Fiber.h"
#include "FiberTestAccess.h"

// Counts heap allocations, to show that a switch allocates nothing.
static std::atomic<long> GAllocations{0};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete" // malloc and free pair up below
// Every allocation in the process is counted, the benchmark library's own included. A zero-size
// request is turned into one byte so that a null result from malloc always means failure and
// throws bad_alloc.
void* operator new(std::size_t size)
{
    GAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Both deletes go to free, pairing with the malloc in operator new.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// Allocations per iteration: the count's rise since Before over state.iterations(), taken from any
// thread. For example, 0 new allocations over 1000000 iterations reports 0, and 2000000 reports 2.
void ReportAllocations(benchmark::State& state, long before)
{
    state.counters["allocs/iter"] =
        benchmark::Counter(double(GAllocations.load() - before) / double(state.iterations()));
}

void BM_EnterAndLeave(benchmark::State& state)
{
    bool stop = false;
    TTestFiber f([&](TTestFiber& self) {
        while (!stop)
            TFiberTestAccess::LeaveFiber(&self);
    });
    f.Start(true);
    const long before = GAllocations.load();
    for (auto _ : state)
        TFiberTestAccess::EnterFiber(&f);
    ReportAllocations(state, before);
    // With stop set, the last EnterFiber lets the body return from LeaveFiber, see the flag and
    // leave its loop, so f is not left mid-body when it goes out of scope.
    stop = true;
    TFiberTestAccess::EnterFiber(&f);
}
BENCHMARK(BM_EnterAndLeave);

void BM_YieldResume(benchmark::State& state)
{
    bool stop = false;
    TTestFiber f([&](TTestFiber& self) {
        while (!stop)
            self.Yield();
    });
    f.Start(true);
    const long before = GAllocations.load();
    for (auto _ : state)
        f.Resume();
    ReportAllocations(state, before);
    // The final Resume lets the body come back from Yield, see stop and end.
    stop = true;
    f.Resume();
}
BENCHMARK(BM_YieldResume);

// main thread -> worker -> main thread, the fiber way.
void BM_HopRoundTrip(benchmark::State& state)
{
    InitializeFibers();
    bool stop = false;
    long rounds = 0;
    TTestFiber f([&](TTestFiber& self) {
        while (!stop) {
            self.SwitchToWorkerThread();
            self.SwitchToMainThread();
            ++rounds;
            self.Yield();
        }
    });
    f.Start(true);
    for (auto _ : state) {
        // Target is read before Resume because rounds changes while the fiber is away. The loop
        // then polls CheckSynchronize until the fiber's increment after SwitchToMainThread shows
        // up.
        const long target = rounds + 1;
        f.Resume(); // leaves at once for the pool
        while (rounds != target)
            CheckSynchronize(1000);
    }
    stop = true;
    f.Resume();
    FinalizeFibers();
}
BENCHMARK(BM_HopRoundTrip)->UseRealTime();

// The same round trip with a plain thread and a condition variable.
void BM_ThreadHandOffBaseline(benchmark::State& state)
{
    std::mutex lock;
    std::condition_variable toWorker, toMain;
    // The worker's wait admits only 1 and -1. Leaving out 2 keeps it from answering its own reply
    // again before the main thread resets phase to 0.
    int phase = 0; // 0 idle, 1 with the worker, 2 back, -1 stop
    std::thread worker([&] {
        std::unique_lock<std::mutex> l(lock);
        for (;;) {
            toWorker.wait(l, [&] { return phase != 0 && phase != 2; });
            if (phase < 0)
                return;
            phase = 2;
            toMain.notify_one();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> l(lock);
        phase = 1;
        toWorker.notify_one();
        // The predicate, checked under the lock, covers a notify that came before the wait began
        // and any spurious wake-up.
        toMain.wait(l, [&] { return phase == 2; });
        phase = 0;
    }
    {
        // Phase is set under the lock so the worker cannot test its predicate between the write
        // and its wait and miss the stop.
        std::lock_guard<std::mutex> l(lock);
        phase = -1;
    }
    toWorker.notify_one();
    worker.join();
}
BENCHMARK(BM_ThreadHandOffBaseline)->UseRealTime();

void BM_PoolQueueThroughput(benchmark::State& state)
{
    struct TCounter {
        std::atomic<long> Done{0};
        void Run() { Done.fetch_add(1, std::memory_order_relaxed); }
    } counter;
    const long batch = state.range(0);
    TThreadPool pool(4);
    for (auto _ : state) {
        // Done keeps growing across iterations, so each batch waits for its own 10000 on top of
        // what earlier batches finished.
        const long target = counter.Done.load() + batch;
        for (long i = 0; i < batch; ++i)
            pool.Queue(TThreadMethod::Of<&TCounter::Run>(&counter));
        while (counter.Done.load() != target)
            std::this_thread::yield();
    }
    // Items are iterations times batch: 3 iterations of 10000 report 30000 jobs.
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PoolQueueThroughput)->Arg(10000)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
