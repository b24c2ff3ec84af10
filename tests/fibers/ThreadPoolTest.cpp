#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "fibers/ThreadPool.h"
#include "FiberTestUtil.h"

namespace {

// Runs a std::function as a pool call; the object must outlive the call.
struct TCall {
    std::function<void()> Body;
    void Run() { Body(); }
    TThreadMethod Method() { return TThreadMethod::Of<&TCall::Run>(this); }
};

} // namespace

TEST(ThreadPool, RunsFourAtOnceAndTheFifthWhenOneReturns)
{
    // Five calls queued at once. The first four wait until all four are inside together (only
    // four concurrent workers let them pass) and then for the release; the fifth notes how many
    // had returned when it started.
    TSignal signal;
    int inside = 0, started = 0, finished = 0, finishedWhenFifthStarted = -1;
    TGate release;
    std::vector<std::unique_ptr<TCall>> calls;
    for (int i = 0; i < 5; ++i)
        calls.push_back(std::make_unique<TCall>(TCall{[&, i] {
            signal.Notify([&] {
                ++started;
                if (i == 4)
                    finishedWhenFifthStarted = finished;
                else
                    ++inside;
            });
            if (i < 4) {
                signal.WaitUntil([&] { return inside == 4; });
                release.Wait();
            }
            signal.Notify([&] { ++finished; });
        }}));
    {
        TThreadPool pool(4);
        EXPECT_EQ(pool.PoolSize(), 4);
        for (auto& c : calls)
            pool.Queue(c->Method());
        EXPECT_TRUE(signal.WaitUntil([&] { return inside == 4; }));
        {
            std::lock_guard<std::mutex> lock(signal.Lock());
            EXPECT_EQ(started, 4); // every worker is busy: the fifth waits in the queue
        }
        release.Open();
    }
    EXPECT_EQ(finished, 5);
    EXPECT_GE(finishedWhenFifthStarted, 1);
}

TEST(ThreadPool, FirstInFirstOutIncludingCallsQueuedByCalls)
{
    std::vector<std::string> order; // one worker: no lock needed beyond the pool's own ordering
    auto* pool = new TThreadPool(1);
    TGate hold;
    TCall c{[&] { order.push_back("c"); }};
    TCall b{[&] { order.push_back("b"); }};
    TCall a{[&] {
        hold.Wait();
        order.push_back("a");
        pool->Queue(c.Method()); // from the worker: goes behind b
    }};
    pool->Queue(a.Method());
    pool->Queue(b.Method());
    hold.Open();
    delete pool; // runs everything counted, including c
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ThreadPool, DestroyRunsCountedCallsWhileServingTheMainThread)
{
    // The first call cannot finish before the main thread runs a call queued to it, which it
    // can only do inside the pool's destructor; 1000 counted calls wait behind it.
    std::atomic<int> counted{0};
    TCall blocker{[] {
        TGate served;
        TThread::Queue(nullptr, [&] { served.Open(); });
        served.Wait();
    }};
    TCall count{[&] { counted.fetch_add(1); }};
    {
        TThreadPool pool(4);
        pool.Queue(blocker.Method());
        for (int i = 0; i < 1000; ++i)
            pool.Queue(count.Method());
    }
    EXPECT_EQ(counted.load(), 1000);
}

TEST(ThreadPool, ExceptionsFromCalls)
{
    struct THandler {
        std::atomic<int> Calls{0};
        TObject* Sender = nullptr;
        std::string Message;
        void OnError(TObject* s, Exception& e)
        {
            Sender = s;
            Message = e.Message();
            Calls.fetch_add(1);
        }
    };
    for (bool assigned : {false, true}) {
        SCOPED_TRACE(assigned ? "FOnError assigned" : "FOnError unassigned");
        THandler handler;
        std::atomic<int> after{0};
        TCall raise{[] { throw EOSError("System Error.  Code: 5.", 5); }};
        TCall next{[&] { after.fetch_add(1); }};
        TThreadPool* seenPool;
        {
            TThreadPool pool(1);
            seenPool = &pool;
            if (assigned)
                pool.FOnError = TErrorEvent::Of<&THandler::OnError>(&handler);
            pool.Queue(raise.Method());
            pool.Queue(next.Method());
        }
        EXPECT_EQ(after.load(), 1); // the worker went on
        EXPECT_EQ(handler.Calls.load(), assigned ? 1 : 0);
        if (assigned) {
            EXPECT_EQ(handler.Sender, seenPool);
            EXPECT_EQ(handler.Message, "System Error.  Code: 5.");
        }
    }
}

TEST(ThreadPool, ForeignExceptionEndsItsWorker)
{
    // Only Exception-derived errors are caught; anything else ends the worker, whose pool then
    // runs nothing more. Destroy frees what is left unrun.
    std::atomic<int> after{0};
    TCall raise{[] { throw 17; }};
    TCall next{[&] { after.fetch_add(1); }};
    {
        TThreadPool pool(1);
        pool.Queue(raise.Method());
        for (int i = 0; i < 3; ++i)
            pool.Queue(next.Method());
    }
    // The worker may have taken no count past the failing call.
    EXPECT_EQ(after.load(), 0);
}

TEST(ThreadPool, EmptyPoolKeepsCallsAndFreesThemUnrun)
{
    std::atomic<int> ran{0};
    TCall call{[&] { ran.fetch_add(1); }};
    {
        TThreadPool pool(0);
        for (int i = 0; i < 10; ++i)
            pool.Queue(call.Method());
        pool.Queue(TThreadMethod()); // empty: ignored
    }
    EXPECT_EQ(ran.load(), 0);
}

TEST(ThreadPool, ManyProducersEveryCallRunsOnce)
{
    constexpr int kProducers = 4, kCalls = 5000;
    std::vector<std::atomic<int>> hits(kProducers * kCalls);
    std::vector<TCall> calls;
    calls.reserve(hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i)
        calls.push_back(TCall{[&, i] { hits[i].fetch_add(1); }});
    {
        TThreadPool pool(4);
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p)
            producers.emplace_back([&, p] {
                for (int i = 0; i < kCalls; ++i)
                    pool.Queue(calls[p * kCalls + i].Method());
            });
        for (auto& t : producers)
            t.join();
    }
    for (std::size_t i = 0; i < hits.size(); ++i)
        ASSERT_EQ(hits[i].load(), 1) << "call " << i;
}
