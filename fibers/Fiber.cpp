#include "fibers/Fiber.h"

#include <cxxabi.h>
#include <sys/mman.h>
#include <unistd.h>

#include <boost/context/detail/fcontext.hpp>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define HQ_ASAN 1
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(__SANITIZE_THREAD__)
#define HQ_TSAN 1
#include <sanitizer/tsan_interface.h>
#endif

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

thread_local TFiber* CurrentFiber = nullptr;

HQ_OPAQUE TFiber* GetCurrentFiber() noexcept
{
    return CurrentFiber;
}

HQ_OPAQUE void SetCurrentFiber(TFiber* fiber) noexcept
{
    CurrentFiber = fiber;
}

HQ_OPAQUE TFiber* ExchangeCurrentFiber(TFiber* fiber) noexcept
{
    TFiber* previous = CurrentFiber;
    CurrentFiber = fiber;
    return previous;
}

// libstdc++'s per-thread exception state (__cxa_eh_globals, non-ARM-EHABI layout).
struct TEhGlobals {
    void* CaughtExceptions;
    unsigned int UncaughtExceptions;
};

HQ_OPAQUE TEhGlobals* EhGlobals() noexcept
{
    // The run time's block lives as long as its thread; keeping its address in our own
    // thread-local spares the run time's slower thread-local lookup on every switch.
    static thread_local TEhGlobals* globals = nullptr;
    if (!globals)
        globals = reinterpret_cast<TEhGlobals*>(abi::__cxa_get_globals());
    return globals;
}

// The thread's exception state goes to save; load's becomes the thread's.
HQ_OPAQUE void ExchangeRaiseList(TFiber::TContext& save, const TFiber::TContext& load) noexcept
{
    TEhGlobals* g = EhGlobals();
    save.CRaiseList = g->CaughtExceptions;
    save.CUncaught = g->UncaughtExceptions;
    g->CaughtExceptions = load.CRaiseList;
    g->UncaughtExceptions = load.CUncaught;
}

std::size_t PageSize()
{
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

// What the side that takes over needs from the side that leaves: where to store the leaving
// context, which fiber is entered (for its first run) and what to call once the leaving side is
// stored and left. It lives on the leaving stack, which cannot run again before the store.
struct TFiberSwitch {
    TFiber::TContext* From;
    bool FromIsBase;
    TFiber* Entered;
    TFiberCallback Callback;
    void* Arg;

    // Runs on the arriving side, first thing after every switch.
    static void Arrive(fctx::transfer_t t, const void* bottom, std::size_t size) noexcept(false)
    {
        auto* s = static_cast<TFiberSwitch*>(t.data);
        TFiber::TContext* from = s->From;
        const TFiberCallback callback = s->Callback;
        void* const arg = s->Arg;
        if (s->FromIsBase && bottom) {
            from->CSLP = const_cast<void*>(bottom);
            from->CSBP = static_cast<char*>(const_cast<void*>(bottom)) + size;
        }
        from->CESP = t.fctx;
        // The leaving context is complete from here on: only now may it be handed on.
        if (callback)
            callback(arg);
    }

    // Leaves the running context for `to`; returns when something switches back here.
    __attribute__((noinline)) static void To(const TFiber::TContext& to, TFiberSwitch* s, bool final)
    {
        const fctx::fcontext_t target = to.CESP;
#if HQ_ASAN
        void* fakeStack = nullptr;
        __sanitizer_start_switch_fiber(final ? nullptr : &fakeStack, to.CSLP,
                                       static_cast<char*>(to.CSBP) - static_cast<char*>(to.CSLP));
#else
        (void)final;
#endif
#if HQ_TSAN
        __tsan_switch_to_fiber(to.CSanitizer, 0);
#endif
        const fctx::transfer_t t = fctx::jump_fcontext(target, s);
#if HQ_ASAN
        const void* bottom = nullptr;
        std::size_t size = 0;
        __sanitizer_finish_switch_fiber(fakeStack, &bottom, &size);
        Arrive(t, bottom, size);
#else
        Arrive(t, nullptr, 0);
#endif
    }

    // The first code on every fiber stack.
    static void Entry(fctx::transfer_t t) noexcept
    {
        TFiber* fiber = static_cast<TFiberSwitch*>(t.data)->Entered;
#if HQ_ASAN
        const void* bottom = nullptr;
        std::size_t size = 0;
        __sanitizer_finish_switch_fiber(nullptr, &bottom, &size);
        Arrive(t, bottom, size);
#else
        Arrive(t, nullptr, 0);
#endif
        fiber->FiberProc();
    }
};

// ---- TFiber ---------------------------------------------------------------------------------

TFiber::TFiber()
{
    const std::size_t page = PageSize();
    void* mapping = mmap(nullptr, StackSize + page, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
        throw std::bad_alloc();
    // A guard page below the stack: an overflow stops the program at once.
    if (mprotect(mapping, page, PROT_NONE) != 0) {
        munmap(mapping, StackSize + page);
        throw std::bad_alloc();
    }
    FStackMapping = mapping;
    char* limit = static_cast<char*>(mapping) + page;
    char* base = limit + StackSize;
#if HQ_ASAN
    // The mapping may reuse the address of a freed stack whose frames are still poisoned.
    __asan_unpoison_memory_region(limit, StackSize);
#endif
    FFiberContext.CSLP = limit;
    FFiberContext.CSBP = base;
    FFiberContext.CESP = fctx::make_fcontext(base, StackSize, &TFiberSwitch::Entry);
    FFiberContext.CFiber = this;
#if HQ_TSAN
    FFiberContext.CSanitizer = __tsan_create_fiber(0);
#endif
}

TFiber::~TFiber()
{
#if HQ_TSAN
    if (FFiberContext.CSanitizer)
        __tsan_destroy_fiber(FFiberContext.CSanitizer);
#endif
    if (FStackMapping) {
#if HQ_ASAN
        // Frames left on the stack stay poisoned unless cleared before the memory goes back.
        __asan_unpoison_memory_region(static_cast<char*>(FStackMapping) + PageSize(), StackSize);
#endif
        munmap(FStackMapping, StackSize + PageSize());
    }
}

TFiber* TFiber::Current() noexcept
{
    return GetCurrentFiber();
}

void TFiber::Execute()
{
    throw EAbstractError("Abstract Error");
}

__attribute__((noinline)) bool TFiber::InsideFiber() const noexcept
{
    const char* frame = static_cast<const char*>(__builtin_frame_address(0));
    return frame >= static_cast<const char*>(FFiberContext.CSLP) &&
           frame < static_cast<const char*>(FFiberContext.CSBP);
}

void TFiber::Start(bool Suspended)
{
    if (FFiberInUse.load(std::memory_order_acquire))
        throw EFiberException("Fiber has already been initialized.");
    FFiberInUse.store(true, std::memory_order_release);
    if (Suspended) {
        FSuspended.store(true, std::memory_order_release);
        return;
    }
    EnterFiber();
}

bool TFiber::ReleasePending() noexcept
{
    // After this decrement `this` may belong to another thread: only the result is ours.
    return FFiberPending.fetch_sub(1, std::memory_order_acq_rel) == (TerminatedFlag | 1);
}

void TFiber::EnterFiber()
{
    FFiberPending.fetch_add(1, std::memory_order_acq_rel);
    try {
        ExchangeRaiseList(FBaseContext, FFiberContext);
#if HQ_TSAN
        FBaseContext.CSanitizer = __tsan_get_current_fiber();
#endif
        FBaseContext.CFiber = ExchangeCurrentFiber(this);
        TFiberSwitch s{&FBaseContext, true, this, nullptr, nullptr};
        TFiberSwitch::To(FFiberContext, &s, false);
    } catch (...) {
        if (ReleasePending())
            FinishFiber();
        throw;
    }
    if (ReleasePending())
        FinishFiber();
}

void TFiber::EnterFiberFromPool() noexcept
{
    // A worker finishes the fiber only when it lost the hand-off race to the main thread; the
    // exception must still reach the user, so it goes where it would have gone otherwise. It is
    // queued only after the catch has ended, so the worker holds no reference to it any more
    // once the main thread may run the call and free it.
    std::exception_ptr failure;
    try {
        EnterFiber();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        return;
    try {
        TThread::Queue(nullptr, [failure = std::move(failure)] { std::rethrow_exception(failure); });
    } catch (...) {
    }
}

void TFiber::FiberProc() noexcept
{
    try {
        Execute();
    } catch (...) {
        FException = std::current_exception();
    }
    FTerminate = true;
    FFiberPending.fetch_or(TerminatedFlag, std::memory_order_acq_rel);
    LeaveFiber(true);
    std::abort(); // an ended fiber is never entered again
}

void TFiber::LeaveFiber(bool Final)
{
    ExchangeRaiseList(FFiberContext, FBaseContext);
    SetCurrentFiber(FBaseContext.CFiber);
    TFiberSwitch s{&FFiberContext, false, FBaseContext.CFiber, nullptr, nullptr};
    TFiberSwitch::To(FBaseContext, &s, Final);
}

void TFiber::LeaveFiberAndCall(TFiberCallback Callback, void* Arg)
{
    ExchangeRaiseList(FFiberContext, FBaseContext);
    SetCurrentFiber(FBaseContext.CFiber);
    TFiberSwitch s{&FFiberContext, false, FBaseContext.CFiber, Callback, Arg};
    TFiberSwitch::To(FBaseContext, &s, false);
}

void TFiber::SwitchToFiber(TFiber* Target)
{
    ExchangeRaiseList(FFiberContext, Target->FFiberContext);
    SetCurrentFiber(Target);
    TFiberSwitch s{&FFiberContext, false, Target, nullptr, nullptr};
    TFiberSwitch::To(Target->FFiberContext, &s, false);
}

void TFiber::FinishFiber()
{
    std::exception_ptr e = std::move(FException);
    FException = nullptr;
    FFiberInUse.store(false, std::memory_order_release);
    if (FFreeOnTerminate)
        delete this;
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
    FSuspended.store(true, std::memory_order_release);
    LeaveFiber();
}

void TFiber::Resume()
{
    if (InsideFiber())
        throw EFiberException("Operation only permitted outside fiber.");
    if (!InUse())
        throw EFiberException("Fiber has not yet been initialized.");
    if (!Suspended())
        throw EFiberException("Can only transition to a suspended fiber.");
    FSuspended.store(false, std::memory_order_release);
    EnterFiber();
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
    if (!Fiber->Suspended())
        throw EFiberException("Can only transition to a suspended fiber.");
    Fiber->FBaseContext = FBaseContext;
    FSuspended.store(true, std::memory_order_release);
    Fiber->FSuspended.store(false, std::memory_order_release);
    SwitchToFiber(Fiber);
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
    if (GetCurrentFiber())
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
