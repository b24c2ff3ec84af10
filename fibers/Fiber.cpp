#include "fibers/Fiber.h"

#include <cxxabi.h>

#include <boost/context/detail/fcontext.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "fibers/SanitizerHooks.h"

// Functions that read per-thread state must be real calls every time: after a switch the same
// code may run on another thread, and neither a thread_local's address nor the result of a
// function declared const (__cxa_get_globals is) may be carried across.
#if defined(__clang__)
#define HQ_OPAQUE __attribute__((noinline, optnone))
#else
#define HQ_OPAQUE __attribute__((noipa))
#endif

namespace fctx = boost::context::detail;

TThreadPool* GlobalThreadPool = nullptr;

namespace {

// libstdc++'s per-thread exception state (__cxa_eh_globals, non-ARM-EHABI layout).
struct TEhGlobals {
    void* CaughtExceptions;
    unsigned int UncaughtExceptions;
};

// What a switch reads and writes of the thread it runs on.
struct TThreadFibers {
    TFiber* CurrentFiber = nullptr;
    TEhGlobals* Eh = nullptr; // the run time's block, which lives as long as its thread
};

thread_local TThreadFibers GThreadFibers;

HQ_OPAQUE TThreadFibers& ThisThread() noexcept
{
    TThreadFibers& thread = GThreadFibers;
    if (!thread.Eh)
        thread.Eh = reinterpret_cast<TEhGlobals*>(abi::__cxa_get_globals());
    return thread;
}

// The thread's exception state goes to save; load's becomes the thread's.
inline void ExchangeRaiseList(TEhGlobals* eh, TFiber::TContext& save, const TFiber::TContext& load) noexcept
{
    save.CRaiseList = eh->CaughtExceptions;
    save.CUncaught = eh->UncaughtExceptions;
    eh->CaughtExceptions = load.CRaiseList;
    eh->UncaughtExceptions = load.CUncaught;
}

} // namespace

// What the side that takes over needs from the side that leaves. It lives on the stack being
// left, which cannot run again before the side that takes over has stored its context and
// published it (by the callback, as suspended, or as ended).
struct TFiberSwitch {
    TFiber::TContext* From;  // where the context left is stored
    bool FromIsBase;         // From is a base: its bounds and sanitizer fiber are learnt on the way
    bool Final;              // the fiber left has ended: its stack is free once this is read
    TFiberCallback Callback; // hands the fiber left on, once it is stored
    void* Arg;
    TFiber* Suspend; // the fiber left, to be published as suspended once it is stored
    const std::exception_ptr* Failure; // raised in the fiber entered: its hop could not be queued

    // What remains to do once the context left is stored.
    struct TArrival {
        TFiberCallback Callback;
        void* Arg;
        TFiber* Suspend;
        TFiber* Left; // the fiber left (when From is a fiber's own context)
        bool Final;
        const std::exception_ptr* Failure;
    };

    // Leaves the running context for `to`. Returns when something switches back here, with what
    // that switch left to do.
    HQ_SWITCH_FRAME __attribute__((always_inline)) static TArrival Jump(const TFiber::TContext& to,
                                                                        TFiberSwitch& leaving)
    {
        void* fakeStack = nullptr;
        void* sanitizerFiber =
            StartStackSwitch(leaving.Final ? nullptr : &fakeStack, to.CSLP, to.CSBP, to.CSanitizer);
        if (leaving.FromIsBase)
            leaving.From->CSanitizer = sanitizerFiber;
        return Arrive(fctx::jump_fcontext(to.CESP, &leaving), fakeStack);
    }

    HQ_SWITCH_FRAME __attribute__((always_inline)) static TArrival Arrive(fctx::transfer_t t, void* fakeStack)
    {
        const TFiberSwitch& s = *static_cast<const TFiberSwitch*>(t.data);
        FinishStackSwitch(fakeStack, s.FromIsBase ? &s.From->CSLP : nullptr, s.FromIsBase ? &s.From->CSBP : nullptr);
        const TArrival arrival{s.Callback, s.Arg, s.Suspend, s.From->CFiber, s.Final, s.Failure};
        s.From->CESP = t.fctx;
        return arrival;
    }

    // The first code on every fiber stack. The side that switched here made it the thread's
    // current fiber.
    HQ_SWITCH_FRAME static void Entry(fctx::transfer_t t) noexcept
    {
        const TArrival arrived = Arrive(t, nullptr);
        if (arrived.Suspend)
            arrived.Suspend->PublishSuspended();
        ThisThread().CurrentFiber->FiberProc();
    }
};

// ---- TFiber ---------------------------------------------------------------------------------

TFiber::TFiber()
{
    FFiberContext.CSLP = FStack.Limit();
    FFiberContext.CSBP = FStack.Base();
    FFiberContext.CESP = fctx::make_fcontext(FStack.Base(), FStack.Size(), &TFiberSwitch::Entry);
    FFiberContext.CFiber = this;
    FFiberContext.CSanitizer = NewSanitizerFiber();
}

TFiber::~TFiber()
{
    // Freeing the stack of a fiber that has not ended would drop its frames unwound: their
    // destructors would never run, and another thread might still be switching into it.
    if (!Destroyable()) {
        std::fputs("Cannot destroy a fiber that is running or suspended.\n", stderr);
        std::abort();
    }
    FreeSanitizerFiber(FFiberContext.CSanitizer);
}

bool TFiber::Destroyable() const noexcept
{
    const int state = FFiberPending.load(std::memory_order_acquire);
    return (state & PendingMask) == 0 && (!InUse() || (state & FTerminate));
}

TFiber* TFiber::Current() noexcept
{
    return ThisThread().CurrentFiber;
}

void TFiber::Execute()
{
    throw EAbstractError("Abstract Error");
}

inline bool TFiber::InsideFiber() const noexcept
{
    const char* frame = static_cast<const char*>(__builtin_frame_address(0));
    return frame >= static_cast<const char*>(FFiberContext.CSLP) &&
           frame < static_cast<const char*>(FFiberContext.CSBP);
}

void TFiber::Start(bool Suspended)
{
    if (FFiberInUse.exchange(true, std::memory_order_acq_rel))
        throw EFiberException("Fiber has already been initialized.");
    if (Suspended) {
        PublishSuspended();
        return;
    }
    EnterFiber();
}

// Takes the suspended fiber for the caller alone, counting `entries` EnterFiber calls with it.
inline void TFiber::ClaimSuspended(int entries)
{
    int state = FFiberPending.load(std::memory_order_relaxed);
    do {
        if (!(state & FSuspended))
            throw EFiberException("Can only transition to a suspended fiber.");
    } while (!FFiberPending.compare_exchange_weak(state, state - FSuspended + entries, std::memory_order_acq_rel,
                                                  std::memory_order_relaxed));
}

inline void TFiber::PublishSuspended() noexcept
{
    FFiberPending.fetch_or(FSuspended, std::memory_order_acq_rel);
}

void TFiber::EnterFiber()
{
    FFiberPending.fetch_add(1, std::memory_order_acq_rel);
    EnterCounted();
}

HQ_SWITCH_FRAME void TFiber::EnterCounted()
{
    TThreadFibers& thread = ThisThread();
    TFiber* const enclosing = thread.CurrentFiber;
    TFiber* fiber = this; // the fiber to enter: this one, or one reached from it whose hop failed
    std::exception_ptr failure;
    int exit = -1; // what leaving this call adds to FFiberPending
    for (;;) {
        ExchangeRaiseList(thread.Eh, fiber->FBaseContext, fiber->FFiberContext);
        fiber->FBaseContext.CFiber = enclosing;
        thread.CurrentFiber = fiber;
        TFiberSwitch leaving{&fiber->FBaseContext, true, false, nullptr, nullptr, nullptr, failure ? &failure : nullptr};
        const TFiberSwitch::TArrival arrived = TFiberSwitch::Jump(fiber->FFiberContext, leaving);
        failure = nullptr; // the fiber holds its own reference now
        if (arrived.Final) {
            // Published only now that nothing runs on its stack: a delete may follow at once.
            if (arrived.Left == this)
                exit += FTerminate;
            else
                arrived.Left->FFiberPending.fetch_or(FTerminate, std::memory_order_acq_rel);
        } else if (arrived.Suspend == this) {
            exit += FSuspended; // a Yield: published with the same operation that counts us out
        } else if (arrived.Suspend) {
            arrived.Suspend->PublishSuspended();
        }
        if (!arrived.Callback)
            break;
        try {
            arrived.Callback(arrived.Arg);
            break;
        } catch (...) {
            failure = std::current_exception();
        }
        // The callback handed the fiber to nobody: it goes on here, where its hop raises.
        fiber = arrived.Left;
    }
    // After this `this` may belong to another thread: only the result is ours.
    if (FFiberPending.fetch_add(exit, std::memory_order_acq_rel) + exit == FTerminate)
        FinishFiber();
}

void TFiber::EnterFiberFromPool() noexcept
{
    // A worker finishes the fiber only when it lost the hand-off race to the main thread, or when
    // the fiber ended here after its hop back could not be queued; the exception must still
    // reach the user, so it goes where it would have gone otherwise.
    std::exception_ptr failure;
    try {
        EnterFiber();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        ReportOnMainThread(std::move(failure));
}

namespace {

// Raises a worker's failure on the main thread, where the application's handler reports it.
struct TFailureReport {
    std::exception_ptr Failure;
    void Raise()
    {
        std::exception_ptr failure = std::move(Failure);
        delete this;
        std::rethrow_exception(failure);
    }
};

} // namespace

void TFiber::ReportOnMainThread(std::exception_ptr failure) noexcept
{
    // Queueing fails only when memory runs out, which passes: the report waits for it rather
    // than drop the failure. Once queued, the worker holds no reference to the exception any
    // more, so the main thread's call is the last to touch it.
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(100))) {
        TFailureReport* report = nullptr;
        try {
            report = new TFailureReport;
            report->Failure = std::move(failure);
            TThread::Queue(nullptr, TThreadMethod::Of<&TFailureReport::Raise>(report));
            return;
        } catch (...) {
            // Nothing was queued: the failure is ours again.
            if (report) {
                failure = std::move(report->Failure);
                delete report;
            }
        }
        std::this_thread::sleep_for(pause);
    }
}

void TFiber::FiberProc() noexcept
{
    try {
        Execute();
    } catch (...) {
        FException = std::current_exception();
    }
    // Ended: published by the side that takes over, once nothing runs on this stack any more.
    LeaveFiber(nullptr, nullptr, nullptr, true);
    std::abort(); // an ended fiber is never entered again
}

HQ_SWITCH_FRAME void TFiber::LeaveFiber(TFiber* Suspend, TFiberCallback Callback, void* Arg, bool Final)
{
    TThreadFibers& thread = ThisThread();
    ExchangeRaiseList(thread.Eh, FFiberContext, FBaseContext);
    thread.CurrentFiber = FBaseContext.CFiber;
    TFiberSwitch leaving{&FFiberContext, false, Final, Callback, Arg, Suspend, nullptr};
    const TFiberSwitch::TArrival arrived = TFiberSwitch::Jump(FBaseContext, leaving);
    if (arrived.Suspend)
        arrived.Suspend->PublishSuspended();
    if (arrived.Failure)
        std::rethrow_exception(*arrived.Failure);
}

void TFiber::LeaveFiberAndCall(TFiberCallback Callback, void* Arg)
{
    LeaveFiber(nullptr, Callback, Arg);
}

HQ_SWITCH_FRAME void TFiber::SwitchToFiber(TFiber* Target)
{
    TThreadFibers& thread = ThisThread();
    ExchangeRaiseList(thread.Eh, FFiberContext, Target->FFiberContext);
    thread.CurrentFiber = Target;
    TFiberSwitch leaving{&FFiberContext, false, false, nullptr, nullptr, this, nullptr};
    const TFiberSwitch::TArrival arrived = TFiberSwitch::Jump(Target->FFiberContext, leaving);
    if (arrived.Suspend)
        arrived.Suspend->PublishSuspended();
}

void TFiber::FinishFiber()
{
    // Everything it needs is read before the store that lets an owner free the fiber.
    std::exception_ptr e = std::move(FException);
    if (FFreeOnTerminate)
        delete this;
    else
        FFiberInUse.store(false, std::memory_order_release);
    if (e)
        std::rethrow_exception(e);
}

void TFiber::Yield()
{
    if (!InsideFiber())
        throw EFiberException("Operation only permitted inside fiber.");
    if (!InUse())
        throw EFiberException("Fiber has not yet been initialized.");
    if (Suspended())
        throw EFiberException("Cannot transition from a suspended fiber.");
    LeaveFiber(this); // suspended once the base has stored this context
}

void TFiber::Resume()
{
    if (InsideFiber())
        throw EFiberException("Operation only permitted outside fiber.");
    if (!InUse())
        throw EFiberException("Fiber has not yet been initialized.");
    ClaimSuspended(1);
    EnterCounted();
}

void TFiber::Transition(TFiber* Fiber)
{
    if (!InsideFiber())
        throw EFiberException("Operation only permitted inside fiber.");
    if (!InUse())
        throw EFiberException("Fiber has not yet been initialized.");
    if (!Fiber || !Fiber->InUse())
        throw EFiberException("Fiber has not yet been initialized.");
    if (Suspended())
        throw EFiberException("Cannot transition from a suspended fiber.");
    Fiber->ClaimSuspended(0);
    Fiber->FBaseContext = FBaseContext;
    SwitchToFiber(Fiber); // this one is suspended once Fiber has stored its context
}

// ---- thread hopping -------------------------------------------------------------------------

void TFiber::QueueResumeOnPool(void* Fiber)
{
    auto* fiber = static_cast<TFiber*>(Fiber);
    GlobalThreadPool->Queue(TThreadMethod::Of<&TFiber::EnterFiberFromPool>(fiber));
}

void TFiber::QueueResumeOnMainThread(void* Fiber)
{
    auto* fiber = static_cast<TFiber*>(Fiber);
    TThread::Queue(nullptr, TThreadMethod::Of<&TFiber::EnterFiber>(fiber));
}

void TFiber::SwitchToWorkerThread()
{
    if (!InsideFiber())
        throw EFiberException("Operation only permitted inside fiber.");
    if (!InUse())
        throw EFiberException("Fiber has not yet been initialized.");
    if (!GlobalThreadPool)
        throw EFiberException("No worker thread pool is running.");
    LeaveFiberAndCall(&QueueResumeOnPool, this);
}

void TFiber::SwitchToMainThread()
{
    if (!InsideFiber())
        throw EFiberException("Operation only permitted inside fiber.");
    if (!InUse())
        throw EFiberException("Fiber has not yet been initialized.");
    if (IsMainThread())
        return;
    LeaveFiberAndCall(&QueueResumeOnMainThread, this);
}

// ---- TEventFiber ----------------------------------------------------------------------------

void TEventFiber::Run(TObject* Sender, TNotifyEvent FiberEvent, bool Suspended)
{
    FSender = Sender;
    FFiberEvent = FiberEvent;
    Start(Suspended);
}

void TEventFiber::Execute()
{
    FFiberEvent(FSender);
}

bool TEventFiber::RerunInFiber(TObject* Sender, TNotifyEvent Event)
{
    if (Current())
        return false;
    auto* fiber = new TEventFiber;
    fiber->SetFreeOnTerminate(true);
    fiber->Run(Sender, Event, false);
    return true;
}

// ---- the global pool ------------------------------------------------------------------------

void InitializeFibers()
{
    if (!GlobalThreadPool)
        GlobalThreadPool = new TThreadPool(4);
}

void FinalizeFibers()
{
    TThreadPool* pool = GlobalThreadPool;
    delete pool;
    GlobalThreadPool = nullptr;
}
