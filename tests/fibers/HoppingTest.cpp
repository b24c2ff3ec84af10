/*
 * Tests fibers moving between the main thread and the global pool's workers. Event handlers rerun
 * inside a TEventFiber and hop with SwitchToWorkerThread and SwitchToMainThread, while the test
 * thread pumps the main queue until captured locals show the fiber has finished. The cases cover
 * exception state carried across hops, destructors that hop during unwinding, many fibers at once,
 * a full pool, the worker that finishes a fiber last, shutdown, and injected queueing failures.
 * The fixture initialises fibers once per suite, and after each test it drains the workers and the
 * main queue so that no hop leaks into the next test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "fibers/Fiber.h"
#include "FiberTestAccess.h"
#include "FiberTestUtil.h"

namespace {

class Hopping : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeFibers(); }
    static void TearDownTestSuite() { FinalizeFibers(); }
    // No worker may still be inside a hand-over (and report to the main thread) once the next
    // test runs.
    void TearDown() override
    {
        // The pool may be absent if a test finalised fibers; only the main queue is drained then.
        if (GlobalThreadPool)
            WaitForIdleWorkers(*GlobalThreadPool);
        // Repeats until a pass runs nothing, because a call run here may queue further calls.
        while (CheckSynchronize()) {}
    }
};

// An event handler bound to an object, for RerunInFiber.
struct THandler : TObject {
    explicit THandler(std::function<void(TObject*)> body = {}) : Body(std::move(body)) {}
    std::function<void(TObject*)> Body;
    void Run(TObject* Sender) { Body(Sender); }
    // Binds Run to this object, so the THandler must outlive every fiber that may still call the
    // event.
    TNotifyEvent Event() { return TNotifyEvent::Of<&THandler::Run>(this); }
};

} // namespace

TEST_F(Hopping, GlobalPoolHasFourWorkers)
{
    ASSERT_NE(GlobalThreadPool, nullptr);
    // The saturation test below relies on exactly four workers.
    EXPECT_EQ(GlobalThreadPool->PoolSize(), 4);
}

TEST_F(Hopping, RerunInFiberRunsAnEventThatStaysToItsEndAndRefusesNesting)
{
    TObject sender;
    std::vector<std::string> log;
    THandler nested{{[&](TObject*) { log.push_back("nested ran"); }}};
    THandler h{{[&](TObject* s) {
        log.push_back(s == &sender ? "sender" : "wrong sender");
        log.push_back(TFiber::Current() ? "in fiber" : "no fiber");
        // Expected false: a rerun from inside a fiber starts no nested fiber, and nested's body
        // never runs.
        log.push_back(TEventFiber::RerunInFiber(s, nested.Event()) ? "nested true" : "nested false");
        TFiber::Current()->SwitchToMainThread(); // already there: no hop
        log.push_back(ThisThreadID() == MainThreadID() ? "main" : "elsewhere");
    }}};
    // True means the handler ran in a fiber; since h never leaves the main thread, the fiber has
    // ended by the time this returns, with nothing left queued.
    EXPECT_TRUE(TEventFiber::RerunInFiber(&sender, h.Event()));
    EXPECT_EQ(log, (std::vector<std::string>{"sender", "in fiber", "nested false", "main"}));
    EXPECT_EQ(TFiber::Current(), nullptr);
    EXPECT_EQ(PendingMainThreadCalls(), 0u);
}

namespace {

// A window's command written in the hopping pattern.
struct TForm : TObject {
    enum TFault { None, BeforeHop, InWork, AfterHopBack };
    TFault Fault = None;
    int Checks = 0;
    bool ButtonEnabled = true;
    bool EnabledOnMain = false;
    bool Done = false;
    std::thread::id WorkThread;

    void Click(TObject*)
    {
        ++Checks; // the checks before the rerun run on the main thread, twice
        // On the first, outer call this starts a fiber that reruns Click from the top and returns
        // true, so Checks reaches 2 and only the fiber's copy falls through to the work.
        if (TEventFiber::RerunInFiber(this, TNotifyEvent::Of<&TForm::Click>(this)))
            return;
        if (Fault == BeforeHop)
            throw EConvertError("not a number");
        ButtonEnabled = false;
        try {
            // The inner catch hops back before rethrowing, so the outer catch always re-enables
            // the button on the main thread, wherever the failure arose.
            try {
                TFiber::Current()->SwitchToWorkerThread();
                WorkThread = ThisThreadID();
                if (Fault == InWork)
                    throw EInOutError("disk full", 28);
            } catch (...) {
                TFiber::Current()->SwitchToMainThread();
                throw;
            }
            TFiber::Current()->SwitchToMainThread();
            if (Fault == AfterHopBack)
                throw EWriteError("late failure");
        } catch (...) {
            Enable();
            throw;
        }
        Enable();
    }

    void Enable()
    {
        ButtonEnabled = true;
        EnabledOnMain = ThisThreadID() == MainThreadID();
        Done = true;
    }
};

} // namespace

TEST_F(Hopping, CommandPatternRunsItsWorkOnAWorkerAndReportsFailuresOnce)
{
    struct TCase {
        TForm::TFault Fault;
        std::vector<std::string> Reported;
    };
    // BeforeHop is absent here: it throws out of the outer Click itself and is tested separately.
    const TCase cases[] = {
        {TForm::None, {}},
        {TForm::InWork, {"disk full"}},
        {TForm::AfterHopBack, {"late failure"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Fault);
        TExceptionCapture capture;
        TForm form;
        form.Fault = c.Fault;
        form.Click(&form);
        // The fiber is on its way to a worker; the click has returned to the event loop.
        EXPECT_FALSE(form.ButtonEnabled);
        EXPECT_EQ(form.Checks, 2);
        // A failure is reported by whichever thread finishes the fiber last.
        ASSERT_TRUE(PumpUntil([&] { return form.Done && capture.Messages().size() >= c.Reported.size(); }));
        EXPECT_TRUE(form.ButtonEnabled);
        EXPECT_TRUE(form.EnabledOnMain);
        EXPECT_NE(form.WorkThread, MainThreadID());
        EXPECT_NE(form.WorkThread, std::thread::id());
        // Equality, not size, also catches a failure that was reported twice.
        EXPECT_EQ(capture.Messages(), c.Reported);
    }
}

TEST_F(Hopping, FailureBeforeTheFirstHopLeavesTheOuterCall)
{
    TExceptionCapture capture;
    TForm form;
    form.Fault = TForm::BeforeHop;
    // The throw comes before any hop, so it leaves through RerunInFiber to the outer caller and
    // never reaches the application handler.
    EXPECT_THROW(form.Click(&form), EConvertError);
    EXPECT_TRUE(form.ButtonEnabled);
    EXPECT_EQ(TFiber::Current(), nullptr);
    EXPECT_TRUE(capture.Messages().empty());
}

TEST_F(Hopping, CaughtExceptionCrossesToAWorkerAndIsRethrownThere)
{
    std::vector<std::string> seen;
    bool done = false;
    // Gives the current exception's message and the number of exceptions in flight, for example
    // "main's own/0" inside a catch.
    auto state = [] {
        return ExceptionMessage(std::current_exception()) + "/" + std::to_string(std::uncaught_exceptions());
    };
    THandler h{{[&](TObject*) {
        try {
            throw EOSError("caught on main", 1);
        } catch (const EOSError&) {
            seen.push_back("main " + state());
            TFiber::Current()->SwitchToWorkerThread();
            seen.push_back((ThisThreadID() != MainThreadID() ? "worker " : "not a worker ") + state());
            try {
                throw;
            } catch (const EOSError& e) {
                seen.push_back("rethrown " + e.Message() + " " + state());
            }
            seen.push_back("after rethrow " + state());
        }
        seen.push_back("outside " + state());
        TFiber::Current()->SwitchToMainThread();
        done = true;
    }}};
    std::string mainWhileAway;
    try {
        throw EConvertError("main's own");
    } catch (const EConvertError&) {
        // The fiber hops away and RerunInFiber returns on the main thread, whose own caught
        // exception must still be intact.
        ASSERT_TRUE(TEventFiber::RerunInFiber(nullptr, h.Event()));
        mainWhileAway = state();
    }
    EXPECT_EQ(mainWhileAway, "main's own/0");
    EXPECT_EQ(std::current_exception(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    // "outside /0" shows the caught exception is released when the fiber's catch ends, though the
    // catch was entered on main and left on a worker; the rethrown line names the message twice
    // because both e.Message() and state() include it.
    EXPECT_EQ(seen, (std::vector<std::string>{"main caught on main/0", "worker caught on main/0",
                                              "rethrown caught on main caught on main/0",
                                              "after rethrow caught on main/0", "outside /0"}));

    // The workers are left with a clean exception state.
    std::atomic<int> dirty{0}, checked{0};
    struct TProbe {
        std::atomic<int>* Dirty;
        std::atomic<int>* Checked;
        void Run()
        {
            if (std::current_exception() || std::uncaught_exceptions())
                Dirty->fetch_add(1);
            Checked->fetch_add(1);
        }
    } p{&dirty, &checked};
    // Sixteen probes spread over the workers; any worker still holding an exception state from the
    // fiber would count as dirty.
    for (int i = 0; i < 16; ++i)
        GlobalThreadPool->Queue(TThreadMethod::Of<&TProbe::Run>(&p));
    ASSERT_TRUE(PumpUntil([&] { return checked.load() == 16; }));
    EXPECT_EQ(dirty.load(), 0);
}

TEST_F(Hopping, DestructorsHopWhileTheStackUnwinds)
{
    std::vector<std::string> seen;
    bool done = false;
    auto where = [] { return std::string(ThisThreadID() == MainThreadID() ? "main" : "worker"); };
    struct THopBack {
        std::vector<std::string>& Seen;
        std::function<std::string()> Where;
        ~THopBack()
        {
            // Reads 1 while EReadError unwinds; both hops inside the destructor must carry that
            // count with the fiber and not leave it with a thread.
            Seen.push_back("dtor on " + Where() + " " + std::to_string(std::uncaught_exceptions()));
            TFiber::Current()->SwitchToMainThread();
            Seen.push_back("dtor on " + Where() + " " + std::to_string(std::uncaught_exceptions()));
            TFiber::Current()->SwitchToWorkerThread();
            Seen.push_back("dtor on " + Where() + " " + std::to_string(std::uncaught_exceptions()));
        }
    };
    THandler h{{[&](TObject*) {
        TFiber::Current()->SwitchToWorkerThread();
        try {
            THopBack guard{seen, where};
            throw EReadError("stream read error");
        } catch (const EReadError& e) {
            seen.push_back("caught on " + where() + " " + std::to_string(std::uncaught_exceptions()) + " " +
                           ExceptionMessage(std::current_exception()));
        }
        TFiber::Current()->SwitchToMainThread();
        done = true;
    }}};
    ASSERT_TRUE(TEventFiber::RerunInFiber(nullptr, h.Event()));
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    // Each destructor line shows one in-flight exception on whichever thread the fiber was on, and
    // the catch then sees zero with the message intact.
    EXPECT_EQ(seen, (std::vector<std::string>{"dtor on worker 1", "dtor on main 1", "dtor on worker 1",
                                              "caught on worker 0 stream read error"}));
    EXPECT_EQ(std::uncaught_exceptions(), 0);
}

TEST_F(Hopping, ManyEventFibersHopAtOnce)
{
    constexpr int kFibers = ThreadSanitizerBuild ? 200 : 2000;
    struct TCounters {
        std::atomic<int> OnWorker{0}, SecondWorker{0}, Misplaced{0};
        // A plain int is enough: it is only touched after the hop back to the main thread.
        int BackOnMain = 0;
    } n;
    THandler h{{[&](TObject*) {
        TFiber* self = TFiber::Current();
        self->SwitchToWorkerThread();
        // Checks the thread and also that Current follows the fiber to its new thread.
        if (ThisThreadID() == MainThreadID() || TFiber::Current() != self)
            n.Misplaced.fetch_add(1);
        n.OnWorker.fetch_add(1);
        self->SwitchToWorkerThread(); // to the pool's tail, any worker
        if (ThisThreadID() == MainThreadID() || TFiber::Current() != self)
            n.Misplaced.fetch_add(1);
        n.SecondWorker.fetch_add(1);
        self->SwitchToMainThread();
        if (ThisThreadID() != MainThreadID() || TFiber::Current() != self)
            n.Misplaced.fetch_add(1);
        ++n.BackOnMain;
    }}};
    for (int i = 0; i < kFibers; ++i)
        ASSERT_TRUE(TEventFiber::RerunInFiber(nullptr, h.Event()));
    ASSERT_TRUE(PumpUntil([&] { return n.BackOnMain == kFibers; }));
    EXPECT_EQ(n.OnWorker.load(), kFibers);
    EXPECT_EQ(n.SecondWorker.load(), kFibers);
    EXPECT_EQ(n.Misplaced.load(), 0);
    EXPECT_EQ(TFiber::Current(), nullptr);
}

TEST_F(Hopping, FifthFiberWaitsWhileFourWorkersAreBusyAndTheMainThreadStaysFree)
{
    TSignal signal;
    // Guarded by signal's lock and read under it below.
    int onWorker = 0;
    TGate release;
    int backOnMain = 0;
    THandler h{{[&](TObject*) {
        TFiber::Current()->SwitchToWorkerThread();
        signal.Notify([&] { ++onWorker; });
        // Holds its worker, so four such fibers occupy every worker of the global pool.
        release.Wait();
        TFiber::Current()->SwitchToMainThread();
        ++backOnMain;
    }}};
    for (int i = 0; i < 4; ++i)
        TEventFiber::RerunInFiber(nullptr, h.Event());
    ASSERT_TRUE(signal.WaitUntil([&] { return onWorker == 4; }));
    TEventFiber::RerunInFiber(nullptr, h.Event()); // returns at once: its hop waits in the queue
    bool mainRan = false;
    // Shows the main thread still runs queued calls while the fifth fiber waits for a worker.
    TThread::Queue(nullptr, [&] { mainRan = true; });
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_TRUE(mainRan);
    {
        std::lock_guard<std::mutex> lock(signal.Lock());
        // Still four: the fifth fiber has not reached a worker.
        EXPECT_EQ(onWorker, 4);
    }
    release.Open();
    ASSERT_TRUE(PumpUntil([&] { return backOnMain == 5; }));
}

namespace {

// The hop to the main thread, with the worker held inside its EnterFiber (right after it queued
// the fiber to the main thread) until the main thread has run the fiber to its end. Only this
// fiber's hop is held.
struct THeldHop {
    TFiber* Fiber;
    TGate Release;
    // Runs on the worker once the fiber has been left. It queues the fiber's resume on the main
    // thread and then blocks, so the worker is still inside the hand-over when the main thread
    // runs the fiber to its end.
    static void QueueAndHold(void* arg)
    {
        auto* hop = static_cast<THeldHop*>(arg);
        TFiberTestAccess::QueueResumeOnMainThread(hop->Fiber);
        hop->Release.Wait();
    }
};

} // namespace

TEST_F(Hopping, WorkerThatFinishesTheFiberLastStillReportsItsFailure)
{
    TExceptionCapture capture;
    THeldHop hop{};
    bool ended = false;
    THandler h{{[&](TObject*) {
        TFiber* self = TFiber::Current();
        self->SwitchToWorkerThread();
        hop.Fiber = self;
        // Replaces the normal hop back with the held one; the fiber goes on running on the main
        // thread.
        TFiberTestAccess::LeaveFiberAndCall(self, &THeldHop::QueueAndHold, &hop);
        ended = IsMainThread();
        // The fiber ends with this error on the main thread, but the error can only be reported
        // once the held worker lets go.
        throw EFCreateError("Cannot create file \"out.txt\".");
    }}};
    ASSERT_TRUE(TEventFiber::RerunInFiber(nullptr, h.Event()));
    ASSERT_TRUE(PumpUntil([&] { return ended; }));
    // The main thread's EnterFiber has returned without finishing: the worker still holds it.
    while (CheckSynchronize()) {}
    // Nothing yet: the report belongs to whichever thread is last done with the fiber, here the
    // held worker.
    EXPECT_TRUE(capture.Messages().empty());
    hop.Release.Open();
    ASSERT_TRUE(PumpUntil([&] { return !capture.Messages().empty(); }));
    EXPECT_EQ(capture.Messages(), (std::vector<std::string>{"Cannot create file \"out.txt\"."}));
}

TEST_F(Hopping, ShutDownResumesFibersComingBackToTheMainThread)
{
    int back = 0;
    THandler h{{[&](TObject*) {
        TFiber::Current()->SwitchToWorkerThread();
        TFiber::Current()->SwitchToMainThread();
        ++back;
    }}};
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(TEventFiber::RerunInFiber(nullptr, h.Event()));
    FinalizeFibers(); // waits for the workers while serving the main thread's queue
    EXPECT_EQ(GlobalThreadPool, nullptr);
    EXPECT_EQ(back, 8);
    // Restores the pool for the rest of the suite.
    InitializeFibers();
}

namespace {

// Out of memory in a queue, injected: each queueing fails while faults are left.
std::atomic<int> GQueueFaults{0};
std::atomic<int> GQueueAttempts{0};

void FailWhileFaultsAreLeft()
{
    GQueueAttempts.fetch_add(1);
    // fetch_sub returns the earlier value, so Arm(1) fails just the next queueing: that call sees
    // 1 and throws, and later calls see 0 or below.
    if (GQueueFaults.fetch_sub(1) > 0)
        throw std::bad_alloc();
}

// Both queues of the hops fail the next `faults` times while this lives.
struct TQueueFaults {
    explicit TQueueFaults(int faults)
    {
        // The counters are reset before the hooks are installed, so attempts count from this
        // point.
        GQueueFaults = faults;
        GQueueAttempts = 0;
        GlobalThreadPool->SetQueueFault(&FailWhileFaultsAreLeft);
        SetMainThreadQueueFault(&FailWhileFaultsAreLeft);
    }
    ~TQueueFaults()
    {
        SetMainThreadQueueFault(nullptr);
        GlobalThreadPool->SetQueueFault(nullptr);
    }
    // Re-arms the faults without resetting the attempt count.
    static void Arm(int faults) { GQueueFaults = faults; }
};

} // namespace

TEST_F(Hopping, AHopThatCannotBeQueuedRaisesInTheFiberWhichGoesOnWhereItWas)
{
    struct TCase {
        const char* Name;
        bool FromWorker;   // hops to the main thread from a worker, else to a worker from the main thread
        bool ByTransition; // the hopping fiber was reached by a Transition and holds another's base
    };
    const TCase cases[] = {
        {"to a worker", false, false},
        {"to the main thread", true, false},
        {"to a worker, after a Transition", false, true},
        {"to the main thread, after a Transition", true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TQueueFaults faults(0);
        std::string raised;
        std::thread::id before, raisedOn, after;
        TFiber* currentAfterFailure = nullptr;
        bool done = false;
        auto hop = [&](TFiber& self) {
            if (c.FromWorker)
                self.SwitchToMainThread();
            else
                self.SwitchToWorkerThread();
        };
        TTestFiber fiber([&](TTestFiber& self) {
            if (c.FromWorker)
                self.SwitchToWorkerThread();
            before = ThisThreadID();
            // Armed after the setup hop, so only the hop under test fails. Attempts: with
            // FromWorker the setup hop is 1, the failed hop 2 and the hop back 3, and the final
            // SwitchToMainThread, already on main, queues nothing. Otherwise the failed hop is 1,
            // the hop there 2 and the hop back 3.
            TQueueFaults::Arm(1);
            try {
                hop(self);
            } catch (const std::bad_alloc& e) {
                raised = e.what();
                raisedOn = ThisThreadID();
                // The failed hop leaves the fiber running where it was, still current.
                currentAfterFailure = TFiber::Current();
            }
            hop(self); // the fault has passed
            after = ThisThreadID();
            self.SwitchToMainThread();
            done = true;
        });
        TTestFiber from([&](TTestFiber& self) { self.Transition(&fiber); });
        if (c.ByTransition) {
            fiber.Start(true);
            from.Start(false);
        } else {
            fiber.Start(false);
        }
        ASSERT_TRUE(PumpUntil([&] { return done && !fiber.InUse(); }));
        EXPECT_EQ(raised, "std::bad_alloc");
        EXPECT_EQ(raisedOn, before);
        EXPECT_EQ(currentAfterFailure, &fiber);
        EXPECT_EQ(before == MainThreadID(), !c.FromWorker);
        EXPECT_EQ(after == MainThreadID(), c.FromWorker);
        EXPECT_EQ(GQueueAttempts.load(), 3); // the failed hop, then one there and one back
        if (c.ByTransition) {
            // from stays suspended after its Transition until it is resumed here, which lets it
            // finish.
            EXPECT_TRUE(from.Suspended());
            from.Resume();
        }
        EXPECT_FALSE(from.InUse());
    }
}

TEST_F(Hopping, AFailureThatEndsAFiberOnAWorkerReachesTheMainThreadWhenQueueingFails)
{
    // The hop back fails and ends the fiber on the worker; the first two reports of that
    // failure cannot be queued either.
    TExceptionCapture capture;
    TQueueFaults faults(0);
    TGate outerCallReturned;
    THandler h{{[&](TObject*) {
        TFiber::Current()->SwitchToWorkerThread();
        outerCallReturned.Wait(); // so that this worker is the one to finish the fiber
        // Three faults: the hop back, then the first two reports of its failure; the third report
        // queues. The fault count was 0 for the hop there, so that hop succeeded.
        TQueueFaults::Arm(3);
        TFiber::Current()->SwitchToMainThread();
        ADD_FAILURE() << "the hop back did not raise";
    }}};
    ASSERT_TRUE(TEventFiber::RerunInFiber(nullptr, h.Event()));
    outerCallReturned.Open();
    ASSERT_TRUE(PumpUntil([&] { return !capture.Messages().empty(); }));
    EXPECT_EQ(capture.Messages(), (std::vector<std::string>{"std::bad_alloc"}));
    EXPECT_EQ(GQueueAttempts.load(), 5); // the hop there, the failed hop back, three reports
}
