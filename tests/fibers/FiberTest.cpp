#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FiberTestAccess.h"
#include "FiberTestUtil.h"

namespace {

struct TFiberError : Exception {
    using Exception::Exception;
};

// The message of the EFiberException that act raises, or "" when it raises none.
std::string FiberMessage(const std::function<void()>& act)
{
    try {
        act();
    } catch (const EFiberException& e) {
        return e.Message();
    }
    return "";
}

// On a fresh thread, runs act and returns its fiber message, if any.
std::string OnOtherThread(const std::function<void()>& act)
{
    std::string message;
    std::thread([&] { message = FiberMessage(act); }).join();
    return message;
}

} // namespace

TEST(Fiber, CurrentOutsideAndInside)
{
    EXPECT_EQ(TFiber::Current(), nullptr);
    TFiber* seen = nullptr;
    TTestFiber f([&](TTestFiber&) { seen = TFiber::Current(); });
    f.Start(false);
    EXPECT_EQ(seen, &f);
    EXPECT_EQ(TFiber::Current(), nullptr);
    EXPECT_FALSE(f.InUse());
}

TEST(Fiber, StartRunsAFiberThatDoesNotLeaveToItsEnd)
{
    for (bool freeOnTerminate : {false, true})
        for (bool raise : {false, true}) {
            SCOPED_TRACE(testing::Message() << "free " << freeOnTerminate << " raise " << raise);
            bool destroyed = false, ranToEnd = false;
            const void* thrown = nullptr;
            auto* f = new TTestFiber(
                [&](TTestFiber&) {
                    if (raise) {
                        try {
                            throw TFiberError("boom");
                        } catch (TFiberError& e) {
                            thrown = &e;
                            throw;
                        }
                    }
                    ranToEnd = true;
                },
                [&] { destroyed = true; });
            f->SetFreeOnTerminate(freeOnTerminate);
            const void* caught = nullptr;
            try {
                f->Start(false);
            } catch (TFiberError& e) {
                caught = &e;
                EXPECT_EQ(e.Message(), "boom");
                EXPECT_EQ(destroyed, freeOnTerminate); // finished (and freed) before it is raised
            }
            EXPECT_EQ(caught, thrown); // the same object, raised again
            EXPECT_EQ(ranToEnd, !raise);
            EXPECT_EQ(destroyed, freeOnTerminate);
            EXPECT_EQ(std::uncaught_exceptions(), 0);
            EXPECT_EQ(std::current_exception(), nullptr);
            if (!freeOnTerminate) {
                EXPECT_FALSE(f->InUse());
                delete f;
            }
        }
}

TEST(Fiber, PlainFiberHasNoExecute)
{
    struct TPlain : TFiber {
        using TFiber::Start;
    } f;
    EXPECT_THROW(f.Start(false), EAbstractError);
    EXPECT_FALSE(f.InUse());
}

TEST(Fiber, MisuseIsRefusedWithItsMessageAndChangesNothing)
{
    const std::string inside = "Operation only permitted inside fiber.";
    const std::string outside = "Operation only permitted outside fiber.";
    const std::string notInit = "Fiber has not yet been initialized.";
    const std::string already = "Fiber has already been initialized.";
    const std::string toSuspended = "Can only transition to a suspended fiber.";

    struct TCase {
        const char* Name;
        std::string Expected;
        // Runs the misuse from inside fiber `self`; `idle` is a second fiber, started suspended
        // when `idleStarted`.
        std::function<void(TTestFiber& self, TTestFiber& idle)> Act;
        bool IdleStarted;
    };
    const TCase cases[] = {
        {"Start in use", already, [](TTestFiber&, TTestFiber& idle) { idle.Start(false); }, true},
        {"Resume from inside", outside, [](TTestFiber& self, TTestFiber&) { self.Resume(); }, false},
        {"Resume not started", notInit, [](TTestFiber&, TTestFiber& idle) { idle.Resume(); }, false},
        {"Resume a running fiber", toSuspended, [](TTestFiber& self, TTestFiber&) {
             // Running here, on this thread; another thread tries to resume it.
             const std::string m = OnOtherThread([&] { self.Resume(); });
             throw EFiberException(m);
         }, false},
        {"Yield of another fiber", inside, [](TTestFiber&, TTestFiber& idle) { idle.Yield(); }, true},
        {"Transition from another fiber", inside, [](TTestFiber& self, TTestFiber& idle) { idle.Transition(&self); }, true},
        {"Transition to a fiber not started", notInit, [](TTestFiber& self, TTestFiber& idle) { self.Transition(&idle); }, false},
        {"Transition to nothing", notInit, [](TTestFiber& self, TTestFiber&) { self.Transition(nullptr); }, false},
        {"Transition to itself", toSuspended, [](TTestFiber& self, TTestFiber&) { self.Transition(&self); }, false},
        {"Hop to a worker of another fiber", inside, [](TTestFiber&, TTestFiber& idle) { idle.SwitchToWorkerThread(); }, true},
        {"Hop to the main thread of another fiber", inside, [](TTestFiber&, TTestFiber& idle) { idle.SwitchToMainThread(); }, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestFiber idle([](TTestFiber&) {});
        if (c.IdleStarted)
            idle.Start(true);
        std::string message;
        bool selfInUse = false, selfSuspended = true;
        TTestFiber self([&](TTestFiber& me) {
            message = FiberMessage([&] { c.Act(me, idle); });
            selfInUse = me.InUse();
            selfSuspended = me.Suspended();
        });
        self.Start(false);
        EXPECT_EQ(message, c.Expected);
        EXPECT_TRUE(selfInUse);
        EXPECT_FALSE(selfSuspended);
        EXPECT_EQ(idle.InUse(), c.IdleStarted);
        EXPECT_EQ(idle.Suspended(), c.IdleStarted);
        if (c.IdleStarted)
            idle.Resume(); // runs it to its end, so it can be destroyed
    }

    // And from outside any fiber.
    TTestFiber f([](TTestFiber&) {});
    EXPECT_EQ(FiberMessage([&] { f.Yield(); }), inside);
    EXPECT_EQ(FiberMessage([&] { f.Transition(&f); }), inside);
    EXPECT_EQ(FiberMessage([&] { f.SwitchToWorkerThread(); }), inside);
    EXPECT_EQ(FiberMessage([&] { f.SwitchToMainThread(); }), inside);
    EXPECT_EQ(FiberMessage([&] { f.Resume(); }), notInit);
    EXPECT_FALSE(f.InUse());
}

TEST(Fiber, YieldAndResumeOnAnotherThread)
{
    std::vector<std::thread::id> threads;
    std::vector<TFiber*> currents;
    TTestFiber f([&](TTestFiber& self) {
        for (int i = 0; i < 3; ++i) {
            threads.push_back(ThisThreadID());
            currents.push_back(TFiber::Current());
            self.Yield();
        }
    });
    f.Start(false);
    EXPECT_TRUE(f.Suspended());
    EXPECT_EQ(TFiber::Current(), nullptr);
    std::thread::id otherID;
    TFiber* currentOnOtherAfter = &f;
    std::thread other([&] {
        otherID = ThisThreadID();
        f.Resume();
        currentOnOtherAfter = TFiber::Current();
    });
    other.join();
    EXPECT_EQ(TFiber::Current(), nullptr);
    EXPECT_EQ(currentOnOtherAfter, nullptr);
    f.Resume();
    f.Resume(); // the last one runs it to its end
    EXPECT_FALSE(f.InUse());
    const auto main = ThisThreadID();
    EXPECT_EQ(threads, (std::vector<std::thread::id>{main, otherID, main}));
    EXPECT_EQ(currents, (std::vector<TFiber*>{&f, &f, &f}));
}

TEST(Fiber, ThreadsRacingToResumeOneFiberTakeTurns)
{
    // Four threads enter one fiber as fast as they can, two by Resume and two by a Transition from
    // a fiber of their own. Each entry that gets in runs one step of it; the others are refused
    // until the fiber has yielded, and no two steps ever overlap.
    constexpr int kThreads = 4, kTurns = 500;
    const std::string toSuspended = "Can only transition to a suspended fiber.";
    std::atomic<bool> stop{false};
    std::atomic<int> inside{0}, overlaps{0}, wrongCurrent{0}, steps{0}, otherRefusals{0};
    TTestFiber target([&](TTestFiber& self) {
        while (!stop.load()) {
            if (inside.fetch_add(1) != 0)
                overlaps.fetch_add(1);
            if (TFiber::Current() != &self)
                wrongCurrent.fetch_add(1);
            steps.fetch_add(1);
            inside.fetch_sub(1);
            self.Yield();
        }
    });
    target.Start(true);
    // Counts a turn, or a refusal with the message for a fiber that runs elsewhere.
    auto attempt = [&](const std::function<void()>& enter, int& turns) {
        const std::string m = FiberMessage(enter);
        if (m.empty())
            ++turns;
        else if (m != toSuspended)
            otherRefusals.fetch_add(1);
        else
            std::this_thread::yield();
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            int turns = 0;
            if (t % 2 == 0) {
                while (turns < kTurns)
                    attempt([&] { target.Resume(); }, turns);
                return;
            }
            // The target takes this fiber's base: its Yield comes back to the Resume below.
            TTestFiber hopper([&](TTestFiber& self) {
                while (turns < kTurns)
                    attempt([&] { self.Transition(&target); }, turns);
            });
            hopper.Start(false);
            while (hopper.InUse())
                hopper.Resume();
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(steps.load(), kThreads * kTurns);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(wrongCurrent.load(), 0);
    EXPECT_EQ(otherRefusals.load(), 0);
    stop = true;
    target.Resume();
    EXPECT_FALSE(target.InUse());
}

TEST(Fiber, StartSuspendedWaitsForResume)
{
    int runs = 0;
    TTestFiber f([&](TTestFiber&) { ++runs; });
    f.Start(true);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(f.InUse());
    EXPECT_TRUE(f.Suspended());
    f.Resume();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(f.InUse());
}

TEST(Fiber, TransitionHandsTheBaseOver)
{
    std::vector<std::string> log;
    bool bDestroyed = false;
    TTestFiber* b = new TTestFiber(
        [&](TTestFiber& self) {
            log.push_back(TFiber::Current() == &self ? "b runs" : "b: wrong current");
            self.Yield();
            log.push_back("b resumed");
            throw TFiberError("from b"); // ends under a's EnterFiber: not finished, not raised
        },
        [&] { bDestroyed = true; });
    b->SetFreeOnTerminate(true);
    TTestFiber a([&](TTestFiber& self) {
        log.push_back("a runs");
        self.Transition(b);
        log.push_back("a back");
        self.Transition(b);
        log.push_back("a again");
    });
    b->Start(true);
    a.Start(false); // b's Yield comes back here
    EXPECT_EQ(TFiber::Current(), nullptr);
    EXPECT_TRUE(a.Suspended());
    EXPECT_TRUE(b->Suspended());
    a.Resume(); // a goes on after its first Transition, hands over to b again; b ends
    EXPECT_TRUE(a.Suspended());
    EXPECT_TRUE(b->InUse());
    EXPECT_FALSE(bDestroyed);
    a.Resume();
    EXPECT_FALSE(a.InUse());
    EXPECT_EQ(log, (std::vector<std::string>{"a runs", "b runs", "a back", "b resumed", "a again"}));
    // b ended where nothing finishes it: it stays in use and is ours to free.
    EXPECT_TRUE(b->InUse());
    delete b;
}

TEST(Fiber, NestedFiberLeavesCurrentToItsEnclosingFiber)
{
    TFiber* afterInner = nullptr;
    TTestFiber inner([](TTestFiber& self) { self.Yield(); });
    TTestFiber outer([&](TTestFiber&) {
        inner.Start(false);
        afterInner = TFiber::Current();
        inner.Resume();
    });
    outer.Start(false);
    EXPECT_EQ(afterInner, &outer);
    EXPECT_FALSE(inner.InUse());
    EXPECT_FALSE(outer.InUse());
}

TEST(Fiber, ExceptionBeingHandledTravelsWithTheFiber)
{
    // The fiber yields inside its catch block; the main thread, itself inside a catch block,
    // and a second thread resume it. Each side keeps its own exception state throughout.
    std::vector<std::string> fiberSaw;
    TTestFiber f([&](TTestFiber& self) {
        try {
            try {
                throw TFiberError("fiber's");
            } catch (const TFiberError&) {
                for (int i = 0; i < 2; ++i) {
                    self.Yield();
                    fiberSaw.push_back(ExceptionMessage(std::current_exception()) + "/" +
                                       std::to_string(std::uncaught_exceptions()));
                }
                throw; // rethrown on whatever thread runs it now
            }
        } catch (const TFiberError& e) {
            fiberSaw.push_back("caught " + e.Message());
        }
        fiberSaw.push_back("after: " + ExceptionMessage(std::current_exception()));
    });
    try {
        throw TFiberError("main's");
    } catch (const TFiberError&) {
        f.Start(false);
        EXPECT_EQ(ExceptionMessage(std::current_exception()), "main's");
        std::string otherSaw;
        std::thread([&] {
            try {
                throw TFiberError("other's");
            } catch (const TFiberError&) {
                f.Resume();
                otherSaw = ExceptionMessage(std::current_exception());
            }
            otherSaw += ExceptionMessage(std::current_exception()).empty() ? "; clean" : "; dirty";
        }).join();
        EXPECT_EQ(otherSaw, "other's; clean");
        f.Resume();
        EXPECT_EQ(ExceptionMessage(std::current_exception()), "main's");
        EXPECT_EQ(std::uncaught_exceptions(), 0);
    }
    EXPECT_EQ(std::current_exception(), nullptr);
    EXPECT_EQ(fiberSaw, (std::vector<std::string>{"fiber's/0", "fiber's/0", "caught fiber's", "after: "}));
}

TEST(Fiber, DestructorYieldsWhileTheStackUnwinds)
{
    std::vector<int> uncaught;
    std::string caught;
    TTestFiber f([&](TTestFiber& self) {
        struct TYieldOnUnwind {
            TTestFiber& Self;
            std::vector<int>& Seen;
            ~TYieldOnUnwind()
            {
                Seen.push_back(std::uncaught_exceptions());
                Self.Yield();
                Seen.push_back(std::uncaught_exceptions());
            }
        };
        try {
            TYieldOnUnwind guard{self, uncaught};
            throw TFiberError("unwinding");
        } catch (const TFiberError& e) {
            caught = e.Message();
            uncaught.push_back(std::uncaught_exceptions());
        }
    });
    f.Start(false); // leaves from the destructor, in the middle of the unwinding
    EXPECT_EQ(std::uncaught_exceptions(), 0);
    int otherBefore = -1, otherAfter = -1;
    std::thread([&] {
        otherBefore = std::uncaught_exceptions();
        f.Resume();
        otherAfter = std::uncaught_exceptions();
    }).join();
    EXPECT_EQ(otherBefore, 0);
    EXPECT_EQ(otherAfter, 0);
    EXPECT_FALSE(f.InUse());
    EXPECT_EQ(caught, "unwinding");
    EXPECT_EQ(uncaught, (std::vector<int>{1, 1, 0}));
}

TEST(Fiber, OwnerFreesAFiberTheMomentItMayBeFreed)
{
    // A fiber ends on another thread while its owner waits for the sign that it may free it, and
    // frees it at once: nothing of the fiber may be touched after that sign, neither its object
    // nor its stack. Run under the sanitizers, a late touch shows as a race or a use after free.
    // Hundreds of rounds per case, a second or more: a late touch is a matter of timing.
    struct TCase {
        const char* Name;
        // Makes *fiber end on the thread it runs on.
        std::function<void(TTestFiber* fiber)> EndOnThisThread;
        std::function<bool(const TTestFiber& fiber)> MayFree;
        bool StaysInUse; // ended without being finished
    };
    const TCase cases[] = {
        {"resumed and ended there, finished: freed once not in use", [](TTestFiber* fiber) { fiber->Resume(); },
         [](const TTestFiber& fiber) { return !fiber.InUse(); }, false},
        {"ended after a Transition to it, never finished: freed once ended",
         [](TTestFiber* fiber) {
             TTestFiber from([&](TTestFiber& self) { self.Transition(fiber); });
             from.Start(false); // the fiber ends under this call
             from.Resume();
         },
         [](const TTestFiber& fiber) { return TFiberTestAccess::Destroyable(fiber); }, true},
    };
    const int rounds = ThreadSanitizerBuild ? 100 : 500;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int freedInUse = 0;
        for (int i = 0; i < rounds; ++i) {
            auto* fiber = new TTestFiber([](TTestFiber&) {});
            fiber->Start(true);
            std::thread other([&] { c.EndOnThisThread(fiber); });
            while (!c.MayFree(*fiber))
                std::this_thread::yield();
            freedInUse += fiber->InUse();
            delete fiber;
            other.join();
        }
        EXPECT_EQ(freedInUse, c.StaysInUse ? rounds : 0);
    }
}

namespace {

// The hand-over of the thread hops, driven by hand: the callback gives the fiber to a new
// thread, which enters it and runs it to its end.
struct THandOver {
    TFiber* Fiber = nullptr;
    bool WaitInCallback = false; // the new thread finishes before the leaving side has left
    std::thread Other;
    std::string OtherRaised;
    bool DestroyedWhenOtherDone = false;
    bool* Destroyed = nullptr;
    std::string TransitResume;
    std::thread::id OtherID;
    TGate LeavingSideDone;

    static void Callback(void* arg)
    {
        auto* h = static_cast<THandOver*>(arg);
        // In transit: published to nobody yet, and refused by Resume.
        h->TransitResume = FiberMessage([&] { h->Fiber->Resume(); });
        h->Other = std::thread([h] {
            h->OtherID = ThisThreadID();
            if (!h->WaitInCallback)
                h->LeavingSideDone.Wait(); // the usual order: the leaving side is out first
            try {
                TFiberTestAccess::EnterFiber(h->Fiber);
            } catch (const Exception& e) {
                h->OtherRaised = e.Message();
            }
            if (h->WaitInCallback)
                h->DestroyedWhenOtherDone = *h->Destroyed;
        });
        if (h->WaitInCallback)
            h->Other.join();
    }
};

} // namespace

TEST(Fiber, HandOverRaceIsFinishedByTheLastEnterFiber)
{
    for (bool race : {false, true})
        for (bool raise : {false, true}) {
            SCOPED_TRACE(testing::Message() << "race " << race << " raise " << raise);
            bool destroyed = false;
            std::thread::id ranOn;
            THandOver h;
            h.WaitInCallback = race;
            h.Destroyed = &destroyed;
            auto* f = new TTestFiber(
                [&](TTestFiber& self) {
                    TFiberTestAccess::LeaveFiberAndCall(&self, &THandOver::Callback, &h);
                    ranOn = ThisThreadID();
                    if (raise)
                        throw TFiberError("late");
                },
                [&] { destroyed = true; });
            h.Fiber = f;
            f->SetFreeOnTerminate(true);
            std::string mainRaised;
            try {
                f->Start(false);
            } catch (const Exception& e) {
                mainRaised = e.Message();
            }
            if (!race) {
                EXPECT_FALSE(destroyed);
                h.LeavingSideDone.Open();
                h.Other.join();
            }
            EXPECT_EQ(h.TransitResume, "Can only transition to a suspended fiber.");
            EXPECT_EQ(ranOn, h.OtherID);
            EXPECT_TRUE(destroyed);
            const std::string expected = raise ? "late" : "";
            if (race) {
                // The new thread ended the fiber, but the leaving side was still inside its
                // EnterFiber: that one finishes it, frees it and raises its exception.
                EXPECT_FALSE(h.DestroyedWhenOtherDone);
                EXPECT_EQ(h.OtherRaised, "");
                EXPECT_EQ(mainRaised, expected);
            } else {
                EXPECT_EQ(h.OtherRaised, expected);
                EXPECT_EQ(mainRaised, "");
            }
        }
}

namespace {

__attribute__((noinline)) int UseStack(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    frame[sizeof frame - 1] = 1;
    if (depth == 0)
        return frame[0];
    return UseStack(depth - 1) + frame[sizeof frame - 1];
}

} // namespace

TEST(Fiber, StackHoldsDeepCalls)
{
    int result = -1;
    TTestFiber f([&](TTestFiber&) { result = UseStack(150); });
    f.Start(false);
    EXPECT_EQ(result, 150);
}

namespace {

// Code built without -fstack-clash-protection, as the system's libraries are: one large frame
// is allocated with a single move of the stack pointer, and its lowest byte is touched first.
#if defined(__clang__)
#define HQ_UNPROBED // clang has no per-function switch: this frame is probed too
#else
#define HQ_UNPROBED __attribute__((optimize("no-stack-clash-protection")))
#endif

// Four pages in one frame: unprobed, it would step over a guard of one page.
__attribute__((noinline, no_sanitize_address)) int UseLargeFrame()
{
    volatile char frame[16 * 1024];
    frame[0] = 1;
    frame[sizeof frame - 1] = 1;
    return frame[0] + frame[sizeof frame - 1];
}

// As large as the largest frames of Qt's GUI library.
__attribute__((noinline, no_sanitize_address)) HQ_UNPROBED int UseUnprobedFrame()
{
    volatile char frame[100 * 1024];
    frame[0] = 1;
    frame[sizeof frame - 1] = 1;
    return frame[0] + frame[sizeof frame - 1];
}

// Uses up the stack in small frames down to the last KiB above limit, then calls large.
__attribute__((noinline, no_sanitize_address)) int OverflowWithALargeFrame(const char* limit, int (*large)())
{
    volatile char frame[256];
    frame[0] = 0;
    if (static_cast<const char*>(__builtin_frame_address(0)) - limit < 1024)
        return large() + frame[0];
    return OverflowWithALargeFrame(limit, large) + frame[0];
}

const char* GGuardLow = nullptr;
const char* GGuardHigh = nullptr;

void ReportFault(int, siginfo_t* info, void*)
{
    const char* address = static_cast<const char*>(info->si_addr);
    const char* text = address >= GGuardLow && address < GGuardHigh ? "fault in the guard\n" : "fault elsewhere\n";
    (void)!write(STDERR_FILENO, text, std::strlen(text));
    _exit(1);
}

// The first fault of the statement must fall into the guard below the fiber's stack.
void ReportFaultsAgainstTheGuardOf(const TFiber& fiber)
{
    GGuardHigh = TFiberTestAccess::StackLimit(fiber);
    GGuardLow = GGuardHigh - TFiberStack::GuardSize;
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = &ReportFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(SIGSEGV, &sa, nullptr);
    sigaction(SIGBUS, &sa, nullptr);
}

} // namespace

TEST(FiberDeathTest, OverflowWithLargeFramesStopsInTheGuard)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct TCase {
        const char* Name;
        int (*Large)();
    };
    const TCase cases[] = {
        {"our own code, probed", &UseLargeFrame},
        {"a system library's frame, unprobed", &UseUnprobedFrame},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_DEATH(
            {
                TTestFiber overflowing(
                    [&](TTestFiber& self) { OverflowWithALargeFrame(TFiberTestAccess::StackLimit(self), c.Large); });
                // Mapped next, so usually right below: a frame that stepped over the guard would
                // land in this fiber's stack and run on.
                TTestFiber below([](TTestFiber&) {});
                ReportFaultsAgainstTheGuardOf(overflowing);
                overflowing.Start(false);
            },
            "fault in the guard");
    }
}

TEST(FiberDeathTest, DestroyingAFiberThatHasNotEndedStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string message = "Cannot destroy a fiber that is running or suspended.";
    struct TCase {
        const char* Name;
        std::function<void()> Act;
    };
    const TCase cases[] = {
        {"waiting to start",
         [] {
             auto* f = new TTestFiber([](TTestFiber&) {});
             f->Start(true);
             delete f;
         }},
        {"suspended",
         [] {
             auto* f = new TTestFiber([](TTestFiber& self) { self.Yield(); });
             f->Start(false);
             delete f;
         }},
        {"running",
         [] {
             auto* f = new TTestFiber([](TTestFiber& self) { delete &self; });
             f->Start(false);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_DEATH(c.Act(), message);
    }
}
