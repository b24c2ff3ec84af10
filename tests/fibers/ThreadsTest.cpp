/*
 * Tests the main-thread call queue and the thread class. Calls queued from any thread with
 * TThread::Queue run, in queue order, only when the main thread drains them with CheckSynchronize,
 * which returns whether any call ran. Exceptions that escape a call go to the application
 * exception handler, the wake-up hook fires on the queuing thread, and a waiting drain ends when a
 * call arrives. TLambdaThread turns a lambda into Execute so each test can give a thread a body
 * and watch it being destroyed. The fixture drains before and after each test, so calls that point
 * at one test's locals never run in another.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "FiberTestUtil.h"
#include "rtl/Threads.h"

namespace {

// Leaves nothing queued behind for the next test.
class MainQueueTest : public ::testing::Test {
protected:
    // Drains until a pass runs nothing, since a call may queue more calls.
    void SetUp() override { while (CheckSynchronize()) {} }
    void TearDown() override { while (CheckSynchronize()) {} }
};

// A global counter and a free function, so the hook can be passed as &CountWakeUp with nothing
// captured.
std::atomic<int> GWakeUps{0};
void CountWakeUp() { GWakeUps.fetch_add(1); }

} // namespace

TEST(MainThread, IsRecordedAtStartUp)
{
    EXPECT_EQ(MainThreadID(), std::this_thread::get_id());
    EXPECT_TRUE(IsMainThread());
    bool onOther = true;
    // A fresh thread must not be taken for the main one.
    std::thread([&] { onOther = IsMainThread(); }).join();
    EXPECT_FALSE(onOther);
}

TEST_F(MainQueueTest, RunsCallsFromManyThreadsInOrderOnTheMainThread)
{
    constexpr int kThreads = 4, kCalls = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> offMain{0};
    std::atomic<bool> anyRan{false};
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i)
                TThread::Queue(nullptr, [&, t, i] {
                    if (!IsMainThread())
                        offMain.fetch_add(1);
                    seen[t].push_back(i);
                });
            // A worker draining does nothing.
            if (CheckSynchronize())
                anyRan = true;
        });
    for (auto& p : producers)
        p.join();
    EXPECT_FALSE(anyRan);
    // 4 producers × 500 calls = 2000 calls waiting once all producers have joined.
    EXPECT_EQ(PendingMainThreadCalls(), std::size_t(kThreads * kCalls));
    // One drain runs all 2000, and the second finds none and returns false.
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_FALSE(CheckSynchronize());
    EXPECT_EQ(offMain.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t(kCalls));
        // Producers interleave, but each producer's calls must come out in the order it queued
        // them, 0 to 499.
        for (int i = 0; i < kCalls; ++i)
            ASSERT_EQ(seen[t][i], i) << "producer " << t;
    }
}

TEST_F(MainQueueTest, RunsOnlyTheCallsQueuedSoFar)
{
    int runs = 0;
    // requeue captures itself by reference, so each run queues a copy of whatever requeue holds at
    // that moment.
    std::function<void()> requeue = [&] {
        ++runs;
        TThread::Queue(nullptr, requeue);
    };
    TThread::Queue(nullptr, requeue);
    // A drain runs only what was queued before it began: the copy queued during the run waits for
    // the next drain, so runs goes 1, then 2.
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(runs, 2);
    // Reassigning requeue leaves the copy already queued unchanged, and that copy still requeues.
    requeue = [&] { ++runs; };
    EXPECT_TRUE(CheckSynchronize()); // the last copy of the first body queues the second
    EXPECT_TRUE(CheckSynchronize());
    // 2 earlier runs, plus the old copy, plus the new body gives 4.
    EXPECT_EQ(runs, 4);
    EXPECT_FALSE(CheckSynchronize()); // nothing left that points into this test
}

TEST_F(MainQueueTest, MethodsAndEmptyCalls)
{
    struct TTarget {
        int Count = 0;
        void Bump() { ++Count; }
    } target;
    TThread::Queue(nullptr, TThreadMethod::Of<&TTarget::Bump>(&target));
    // The empty method and the empty function add nothing to the queue, so only the Bump call is
    // pending.
    TThread::Queue(nullptr, TThreadMethod());
    TThread::Queue(nullptr, std::function<void()>());
    EXPECT_EQ(PendingMainThreadCalls(), 1u);
    CheckSynchronize();
    EXPECT_EQ(target.Count, 1);
}

TEST_F(MainQueueTest, EscapingExceptionsGoToTheHandlerAndTheNextCallRuns)
{
    TExceptionCapture capture;
    bool after = false;
    // Each throw stays inside its own call, and its message goes to the handler; a thrown int
    // gives "Unknown exception.". The fourth call still runs in the same drain.
    TThread::Queue(nullptr, [] { throw EOSError("disk gone", 5); });
    TThread::Queue(nullptr, [] { throw std::runtime_error("plain"); });
    TThread::Queue(nullptr, [] { throw 42; });
    TThread::Queue(nullptr, [&] { after = true; });
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_TRUE(after);
    EXPECT_EQ(capture.Messages(), (std::vector<std::string>{"disk gone", "plain", "Unknown exception."}));
}

TEST_F(MainQueueTest, DefaultHandlerWritesTheMessageToStderr)
{
    // With no handler set, the message and a newline go to stderr.
    SetApplicationExceptionHandler(nullptr);
    TThread::Queue(nullptr, [] { throw EConvertError("bad digit"); });
    testing::internal::CaptureStderr();
    CheckSynchronize();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "bad digit\n");
}

TEST_F(MainQueueTest, WakeUpHookRunsOnTheQueuingThreadForEachCall)
{
    GWakeUps = 0;
    SetMainThreadWakeUp(&CountWakeUp);
    // Two calls queued from another thread give two wake-ups, and the call queued after the hook
    // is cleared adds none.
    std::thread([] {
        TThread::Queue(nullptr, [] {});
        TThread::Queue(nullptr, [] {});
    }).join();
    SetMainThreadWakeUp(nullptr);
    TThread::Queue(nullptr, [] {});
    EXPECT_EQ(GWakeUps.load(), 2);
    CheckSynchronize();
}

TEST_F(MainQueueTest, WaitingDrainReturnsOnceACallArrives)
{
    bool ran = false;
    std::atomic<bool> waiting{false};
    std::thread producer([&] {
        // Spins until the main thread is about to start its wait.
        while (!waiting)
            std::this_thread::yield();
        // Most likely while the main thread waits, so that the arrival is what ends the wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        TThread::Queue(nullptr, [&] { ran = true; });
    });
    // The call's arrival ends the wait, not the timeout: a wait that ran it out takes a minute.
    // The bound is a hang check, far above the few milliseconds a wait takes.
    const auto start = std::chrono::steady_clock::now();
    waiting = true;
    // Waits up to 60000 ms for a call to arrive.
    EXPECT_TRUE(CheckSynchronize(60000));
    const auto waited = std::chrono::steady_clock::now() - start;
    producer.join();
    EXPECT_TRUE(ran);
    // A wait that ran to its timeout would take 60 s, so 20 s tells the two cases apart.
    EXPECT_LT(waited, std::chrono::seconds(20));
}

namespace {

// Execute runs the body it is given, and the optional onDestroy runs last in the destructor so
// tests can see the thread being destroyed.
class TLambdaThread : public TThread {
public:
    explicit TLambdaThread(std::function<void(TLambdaThread&)> body, std::function<void()> onDestroy = {})
        : FBody(std::move(body)), FOnDestroy(std::move(onDestroy))
    {
    }
    ~TLambdaThread() override
    {
        // Without FreeOnTerminate, Execute may still be using FBody, which is destroyed with the
        // members after this body runs.
        if (!FreeOnTerminate())
            TerminateAndWait(); // Execute uses FBody
        if (FOnDestroy)
            FOnDestroy();
    }
    using TThread::SetReturnValue;

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(TLambdaThread&)> FBody;
    std::function<void()> FOnDestroy;
};

} // namespace

TEST_F(MainQueueTest, ThreadRunsExecuteAndKeepsWhatEscapes)
{
    struct TCase {
        std::function<void(TLambdaThread&)> Body;
        int ReturnValue;
        const char* Fatal;
    };
    // Each case gives a body, the value WaitFor should return and the expected fatal message, or
    // null if none. An escaping exception leaves the return value at 0.
    const TCase cases[] = {
        {[](TLambdaThread& t) { t.SetReturnValue(7); }, 7, nullptr},
        {[](TLambdaThread&) { throw EInOutError("broken pipe", 32); }, 0, "broken pipe"},
        {[](TLambdaThread&) { throw 1; }, 0, "Unknown exception."},
    };
    for (const TCase& c : cases) {
        // Create starts the thread, while a thread made directly starts suspended, as the next
        // test shows.
        std::unique_ptr<TLambdaThread> t(TThread::Create<TLambdaThread>(c.Body));
        EXPECT_EQ(t->WaitFor(), c.ReturnValue);
        EXPECT_TRUE(t->Finished());
        if (c.Fatal)
            EXPECT_EQ(ExceptionMessage(t->FatalException()), c.Fatal);
        else
            EXPECT_FALSE(t->FatalException());
    }
}

TEST_F(MainQueueTest, SuspendedThreadStartsOnceOnly)
{
    std::atomic<int> runs{0};
    TLambdaThread t([&](TLambdaThread&) { runs.fetch_add(1); });
    EXPECT_FALSE(t.Started());
    // WaitFor on a thread that never started returns 0 at once.
    EXPECT_EQ(t.WaitFor(), 0); // not started: nothing to wait for
    t.Start();
    EXPECT_THROW(t.Start(), EInvalidOperation);
    t.WaitFor();
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(MainQueueTest, DestructorTerminatesAndWaits)
{
    std::atomic<bool> sawTerminated{false};
    bool destroyed = false;
    {
        // Leaving the scope destroys the thread: the destructor sets Terminated and waits, so the
        // body's loop ends before onDestroy runs.
        std::unique_ptr<TLambdaThread> t(TThread::Create<TLambdaThread>(
            [&](TLambdaThread& self) {
                while (!self.Terminated())
                    std::this_thread::yield();
                sawTerminated = true;
            },
            [&] { destroyed = true; }));
    }
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(sawTerminated);
}

TEST_F(MainQueueTest, WaitForOnTheMainThreadRunsQueuedCalls)
{
    // The thread cannot end before the main thread has run its call: a WaitFor that did not
    // serve the queue would never return.
    std::unique_ptr<TLambdaThread> t(TThread::Create<TLambdaThread>([](TLambdaThread&) {
        TGate served;
        TThread::Queue(nullptr, [&] { served.Open(); });
        ASSERT_TRUE(served.Wait());
    }));
    // Called on the main thread, WaitFor also runs queued calls while it waits.
    t->WaitFor();
    EXPECT_FALSE(t->FatalException());
}

TEST_F(MainQueueTest, WaitForRunsTheCallsAThreadQueuedAsItFinished)
{
    // The first call holds the main thread until the thread has finished, and the thread queues
    // its second call while the first runs: WaitFor then sees a finished thread with a call
    // still queued, which it must run before it returns.
    bool lastRan = false;
    TGate firstRunning;
    // Made with new and started by hand, so the body can refer to self.
    auto* t = new TLambdaThread([&](TLambdaThread& self) {
        TThread::Queue(nullptr, [&] {
            firstRunning.Open();
            // Keeps the main thread inside this call until the thread has finished.
            while (!self.Finished())
                std::this_thread::yield();
        });
        ASSERT_TRUE(firstRunning.Wait());
        TThread::Queue(nullptr, [&] { lastRan = true; });
    });
    std::unique_ptr<TLambdaThread> owner(t);
    t->Start();
    t->WaitFor();
    EXPECT_TRUE(lastRan);
    // WaitFor leaves no call behind.
    EXPECT_EQ(PendingMainThreadCalls(), 0u);
}

TEST_F(MainQueueTest, FreeOnTerminateThreadFreesItself)
{
    TSignal signal;
    bool destroyed = false;
    // The thread frees itself, so onDestroy sets the flag through the signal and the main thread
    // waits on it.
    auto* t = new TLambdaThread([](TLambdaThread&) {}, [&] { signal.Notify([&] { destroyed = true; }); });
    t->SetFreeOnTerminate(true);
    t->Start();
    EXPECT_TRUE(signal.WaitUntil([&] { return destroyed; }));
}
