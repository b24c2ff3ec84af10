// Speed of the fiber switch, the thread hops and the worker pool. Baselines: two bare
// jump_fcontext calls, the same with the two interlocked operations of an entry (the floor under
// entering and leaving a fiber), and a plain thread and condition-variable hand-off.
// Run: bench_fibers [--benchmark_filter=...]
//
// Goal: BM_EnterAndLeave within 1.3 times BM_JumpsAndInterlockedFloor (its "x floor" counter),
// BM_YieldResume close to it; what they add to the floor is the bookkeeping that keeps hops and
// resumes from other threads safe. BM_CallShapedFloor is the same floor with a function call on
// each side, the shape of every enter and leave: a return after a switch goes back to where the
// other stack's call came from, so the processor's return prediction misses on both sides. Its
// "x call floor" counter is what the fiber adds to that.

#include <benchmark/benchmark.h>

#include <boost/context/detail/fcontext.hpp>

#include <time.h>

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
void* operator new(std::size_t size)
{
    GAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

void ReportAllocations(benchmark::State& state, long before)
{
    state.counters["allocs/iter"] =
        benchmark::Counter(double(GAllocations.load() - before) / double(state.iterations()));
}

namespace fctx = boost::context::detail;

// A stack that jumps straight back to whoever jumped to it.
struct TBounce {
    alignas(64) char Stack[64 * 1024];
    fctx::fcontext_t Target;
    TBounce()
    {
        auto bounce = [](fctx::transfer_t t) {
            for (;;)
                t = fctx::jump_fcontext(t.fctx, nullptr);
        };
        Target = fctx::make_fcontext(Stack + sizeof Stack, sizeof Stack, bounce);
    }
    void JumpThereAndBack() { Target = fctx::jump_fcontext(Target, nullptr).fctx; }
};

// Two bare switches per iteration, into a stack that jumps straight back.
void BM_RawJumpFloor(benchmark::State& state)
{
    static TBounce bounce;
    for (auto _ : state)
        bounce.JumpThereAndBack();
}
BENCHMARK(BM_RawJumpFloor);

// The floor under entering and leaving a fiber that may be handed between threads: the two
// switches and the two interlocked operations that count the entry in and out.
__attribute__((noinline)) void JumpsAndInterlockedFloor(TBounce& bounce, std::atomic<int>& pending, long iterations)
{
    for (long i = 0; i < iterations; ++i) {
        pending.fetch_add(1, std::memory_order_acq_rel);
        bounce.JumpThereAndBack();
        pending.fetch_add(-1, std::memory_order_acq_rel);
    }
}

void BM_JumpsAndInterlockedFloor(benchmark::State& state)
{
    static TBounce bounce;
    std::atomic<int> pending{0};
    for (auto _ : state)
        JumpsAndInterlockedFloor(bounce, pending, 1);
}
BENCHMARK(BM_JumpsAndInterlockedFloor);

// The floor again, entered and left by a function call on each side that returns once the other
// side has switched back, as an enter and a leave must.
struct TCallShaped {
    alignas(64) char Stack[64 * 1024];
    fctx::fcontext_t Fiber;
    fctx::fcontext_t Base = nullptr;
    std::atomic<int> Pending{0};

    TCallShaped()
    {
        Fiber = fctx::make_fcontext(Stack + sizeof Stack, sizeof Stack, &Body);
        Fiber = fctx::jump_fcontext(Fiber, this).fctx;
    }
    static void Body(fctx::transfer_t t)
    {
        auto* self = static_cast<TCallShaped*>(t.data);
        self->Base = t.fctx;
        for (;;)
            self->Leave();
    }
    __attribute__((noinline)) void Leave() { Base = fctx::jump_fcontext(Base, nullptr).fctx; }
    __attribute__((noinline)) void Enter()
    {
        Pending.fetch_add(1, std::memory_order_acq_rel);
        Fiber = fctx::jump_fcontext(Fiber, nullptr).fctx;
        Pending.fetch_add(-1, std::memory_order_acq_rel);
    }
};

__attribute__((noinline)) void CallShapedFloor(TCallShaped& shaped, long iterations)
{
    for (long i = 0; i < iterations; ++i)
        shaped.Enter();
}

void BM_CallShapedFloor(benchmark::State& state)
{
    static TCallShaped shaped;
    for (auto _ : state)
        shaped.Enter();
}
BENCHMARK(BM_CallShapedFloor);

// This thread's processor time: other programs on the machine do not count in it.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Also reports its processor time as a multiple of the floors above, measured right after it over
// as many iterations, so that all see the same machine.
void BM_EnterAndLeave(benchmark::State& state)
{
    bool stop = false;
    TTestFiber f([&](TTestFiber& self) {
        while (!stop)
            TFiberTestAccess::LeaveFiber(&self);
    });
    f.Start(true);
    const long before = GAllocations.load();
    const double start = ThreadSeconds();
    for (auto _ : state)
        TFiberTestAccess::EnterFiber(&f);
    const double enterAndLeave = ThreadSeconds() - start;
    ReportAllocations(state, before);
    stop = true;
    TFiberTestAccess::EnterFiber(&f);

    static TBounce bounce;
    std::atomic<int> pending{0};
    const double floorStart = ThreadSeconds();
    JumpsAndInterlockedFloor(bounce, pending, long(state.iterations()));
    const double floor = ThreadSeconds() - floorStart;
    state.counters["x floor"] = enterAndLeave / floor;

    static TCallShaped shaped;
    const double callFloorStart = ThreadSeconds();
    CallShapedFloor(shaped, long(state.iterations()));
    state.counters["x call floor"] = enterAndLeave / (ThreadSeconds() - callFloorStart);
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
        toMain.wait(l, [&] { return phase == 2; });
        phase = 0;
    }
    {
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
        const long target = counter.Done.load() + batch;
        for (long i = 0; i < batch; ++i)
            pool.Queue(TThreadMethod::Of<&TCounter::Run>(&counter));
        while (counter.Done.load() != target)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PoolQueueThroughput)->Arg(10000)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
