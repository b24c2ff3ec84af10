#include "fibers/Fiber.h"

#include <cxxabi.h>

#include <algorithm>
#include <boost/context/detail/fcontext.hpp>
#include <chrono>
#include <cstdint>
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

namespace {

thread_local TThreadFibers GThreadFibers;

HQ_OPAQUE TThreadFibers& ThisThread() noexcept
{
    TThreadFibers& thread = GThreadFibers;
    if (!thread.Eh)
        thread.Eh = reinterpret_cast<TEhGlobals*>(abi::__cxa_get_globals());
    return thread;
}

// The thread's exception state goes to save; load's becomes the thread's.
__attribute__((noinline)) void StoreRaiseList(TEhGlobals* eh, TFiber::TContext& save,
                                              const TFiber::TContext& load) noexcept
{
    save.CRaiseList = eh->CaughtExceptions;
    save.CUncaught = eh->UncaughtExceptions;
    eh->CaughtExceptions = load.CRaiseList;
    eh->UncaughtExceptions = load.CUncaught;
}

// The same, when there is anything to move. Mostly there is none on either side: then nothing
// is stored, since every store ahead of the interlocked operation that counts an entry out
// delays it, and the switch keeps no registers for the stores.
inline void ExchangeRaiseList(TEhGlobals* eh, TFiber::TContext& save, const TFiber::TContext& load) noexcept
{
    // One test for all six (no branch for each).
    const std::uintptr_t any = reinterpret_cast<std::uintptr_t>(eh->CaughtExceptions) | eh->UncaughtExceptions |
                               reinterpret_cast<std::uintptr_t>(save.CRaiseList) | save.CUncaught |
                               reinterpret_cast<std::uintptr_t>(load.CRaiseList) | load.CUncaught;
    if (__builtin_expect(any != 0, 0))
        StoreRaiseList(eh, save, load);
}

// A store that is left out when it would change nothing, for the same reason.
template <class T> inline void StoreIfChanged(T& to, T value) noexcept
{
    if (to != value)
        to = value;
}

} // namespace

// What the side that takes over needs from the side that leaves. It lives on the stack being
// left, which cannot run again before the side that takes over has stored its context and
// published it (by the callback, as suspended, or as ended): the side that takes over reads all
// it needs of it before it publishes. Only what Flags names is written, since every store before
// the interlocked operation that counts an entry out adds to its cost.
struct TFiberSwitch {
    enum : unsigned {
        FromBase = 1,    // From is a base: its bounds and sanitizer fiber are learnt on the way
        Final = 2,       // the fiber left has ended: publish that; its stack is free once this is read
        SuspendLeft = 4, // publish the fiber left as suspended
        Call = 8,        // Callback(Arg) hands the fiber left on
        Fail = 16,       // raise *Failure in the fiber entered: its hop could not be queued
    };

    TFiber::TContext* From; // where the context left is stored
    unsigned Flags;
    TFiberCallback Callback;
    void* Arg;
    const std::exception_ptr* Failure;

    TFiber* Left() const noexcept { return From->CFiber; } // when From is a fiber's own context

    // Leaves the running context for `to`. Returns when something switches back here, with the
    // record of that switch.
    HQ_SWITCH_FRAME __attribute__((always_inline)) static const TFiberSwitch& Jump(const TFiber::TContext& to,
                                                                                   TFiberSwitch& leaving)
    {
        void* fakeStack = nullptr;
        void* sanitizerFiber =
            StartStackSwitch((leaving.Flags & Final) ? nullptr : &fakeStack, to.CSLP, to.CSBP, to.CSanitizer);
#if HQ_SANITIZER_HOOKS
        if (leaving.Flags & FromBase)
            leaving.From->CSanitizer = sanitizerFiber;
#else
        (void)sanitizerFiber;
#endif
        return Arrive(fctx::jump_fcontext(to.CESP, &leaving), fakeStack);
    }

    HQ_SWITCH_FRAME __attribute__((always_inline)) static const TFiberSwitch& Arrive(fctx::transfer_t t,
                                                                                     void* fakeStack)
    {
        const TFiberSwitch& s = *static_cast<const TFiberSwitch*>(t.data);
        const bool fromBase = s.Flags & FromBase;
        FinishStackSwitch(fakeStack, fromBase ? &s.From->CSLP : nullptr, fromBase ? &s.From->CSBP : nullptr);
        s.From->CESP = t.fctx;
        return s;
    }

    // Arriving in a fiber: from its base (perhaps with its hop's failure) or from a Transition.
    HQ_SWITCH_FRAME __attribute__((always_inline)) static void ArriveInFiber(const TFiberSwitch& s)
    {
        const unsigned flags = s.Flags;
        if (__builtin_expect(!(flags & (SuspendLeft | Fail)), 1))
            return;
        if (flags & SuspendLeft)
            s.Left()->PublishSuspended();
        else
            std::rethrow_exception(*s.Failure);
    }

    // The first code on every fiber stack. The side that switched here made it the thread's
    // current fiber.
    HQ_SWITCH_FRAME static void Entry(fctx::transfer_t t) noexcept
    {
        const TFiberSwitch& arrived = Arrive(t, nullptr);
        if (arrived.Flags & SuspendLeft)
            arrived.Left()->PublishSuspended();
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

// Runs this fiber on the calling thread until it, or a fiber reached from it by Transition, comes
// back here; a failure is raised in it on arrival. Answers the record of the switch back.
HQ_SWITCH_FRAME __attribute__((always_inline)) inline const TFiberSwitch&
TFiber::SwitchIn(TThreadFibers& thread, const std::exception_ptr* failure)
{
    ExchangeRaiseList(thread.Eh, FBaseContext, FFiberContext);
    StoreIfChanged(FBaseContext.CFiber, thread.CurrentFiber);
    StoreIfChanged(FThread, &thread);
    thread.CurrentFiber = this;
    TFiberSwitch leaving;
    leaving.From = &FBaseContext;
    leaving.Flags = TFiberSwitch::FromBase;
    if (failure) {
        leaving.Flags |= TFiberSwitch::Fail;
        leaving.Failure = failure;
    }
    return TFiberSwitch::Jump(FFiberContext, leaving);
}

HQ_SWITCH_FRAME __attribute__((noinline)) void TFiber::EnterCounted()
{
    // A base never changes threads: whatever leaves for it does so on its thread. So within
    // this call (never inlined) the thread's block may be read once, without a call.
    TThreadFibers& thread = GThreadFibers;
    if (__builtin_expect(!thread.Eh, 0))
        thread.Eh = reinterpret_cast<TEhGlobals*>(abi::__cxa_get_globals());
    const TFiberSwitch& arrived = SwitchIn(thread, nullptr);
    int exit = -1; // what leaving this call adds to FFiberPending
    const unsigned flags = arrived.Flags;
    if (flags == TFiberSwitch::SuspendLeft && arrived.Left() == this)
        exit += FSuspended; // a Yield: published with the same operation that counts us out
    else if (flags)
        exit = AfterArrival(thread, arrived);
    // After this `this` may belong to another thread: only the result is ours.
    if (FFiberPending.fetch_add(exit, std::memory_order_acq_rel) + exit == FTerminate)
        FinishFiber();
}

// The rarer arrivals in EnterCounted: an end, a Transition's suspension, a hop's callback.
// Answers what leaving EnterCounted adds to FFiberPending.
HQ_SWITCH_FRAME __attribute__((noinline)) int TFiber::AfterArrival(TThreadFibers& thread, const TFiberSwitch& first)
{
    const TFiberSwitch* arrived = &first;
    for (;;) {
        // All of the record is read before anything is published.
        const unsigned flags = arrived->Flags;
        TFiber* const left = arrived->Left();
        int exit = -1;
        if (flags & TFiberSwitch::Final) {
            // Published only now that nothing runs on its stack: a delete may follow at once.
            if (left == this)
                exit += FTerminate;
            else
                left->FFiberPending.fetch_or(FTerminate, std::memory_order_acq_rel);
        } else if (flags & TFiberSwitch::SuspendLeft) {
            if (left == this)
                exit += FSuspended;
            else
                left->PublishSuspended();
        }
        if (!(flags & TFiberSwitch::Call))
            return exit;
        const TFiberCallback callback = arrived->Callback;
        void* const arg = arrived->Arg;
        std::exception_ptr failure;
        try {
            callback(arg);
            return exit;
        } catch (...) {
            failure = std::current_exception();
        }
        // The callback handed the fiber to nobody: it goes on here, where its hop raises.
        arrived = &left->SwitchIn(thread, &failure);
    }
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
    LeaveFiber(false, nullptr, nullptr, true);
    std::abort(); // an ended fiber is never entered again
}

HQ_SWITCH_FRAME void TFiber::LeaveFiber(bool Suspend, TFiberCallback Callback, void* Arg, bool Final)
{
    TThreadFibers& thread = *FThread;
    ExchangeRaiseList(thread.Eh, FFiberContext, FBaseContext);
    thread.CurrentFiber = FBaseContext.CFiber;
    TFiberSwitch leaving;
    leaving.From = &FFiberContext;
    leaving.Flags = (Suspend ? unsigned(TFiberSwitch::SuspendLeft) : 0u) | (Final ? unsigned(TFiberSwitch::Final) : 0u);
    if (Callback) {
        leaving.Flags |= TFiberSwitch::Call;
        leaving.Callback = Callback;
        leaving.Arg = Arg;
    }
    TFiberSwitch::ArriveInFiber(TFiberSwitch::Jump(FBaseContext, leaving));
}

void TFiber::LeaveFiberAndCall(TFiberCallback Callback, void* Arg)
{
    LeaveFiber(false, Callback, Arg);
}

HQ_SWITCH_FRAME void TFiber::SwitchToFiber(TFiber* Target)
{
    TThreadFibers& thread = *FThread;
    ExchangeRaiseList(thread.Eh, FFiberContext, Target->FFiberContext);
    StoreIfChanged(Target->FThread, &thread);
    thread.CurrentFiber = Target;
    TFiberSwitch leaving;
    leaving.From = &FFiberContext;
    leaving.Flags = TFiberSwitch::SuspendLeft; // once the target has stored this context
    TFiberSwitch::ArriveInFiber(TFiberSwitch::Jump(Target->FFiberContext, leaving));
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
    LeaveFiber(true); // suspended once the base has stored this context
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
