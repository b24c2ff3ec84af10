#pragma once
// Fibers: cooperative contexts with a stack of their own that can leave one thread and go on in
// another; thread hopping between the main thread and the worker pool; event fibers.
//
// The worker pool GlobalThreadPool exists between InitializeFibers() and FinalizeFibers(). The
// program's main calls InitializeFibers() first (before the window exists) and
// FinalizeFibers() after the event loop has ended and the window is gone; TFibersUnit does both.
//
// Code that runs between two hops must not keep, across the hop, anything that belongs to the
// thread: errno, the address of a thread_local, std::this_thread::get_id() (the compiler may
// reuse values of functions declared const, such as pthread_self and __errno_location).

#include <atomic>
#include <cstddef>
#include <exception>

#include "fibers/FiberStack.h"
#include "fibers/ThreadPool.h"
#include "rtl/System.h"
#include "rtl/SysUtils.h"

class EFiberException : public Exception {
public:
    using Exception::Exception;
};

using TFiberCallback = void (*)(void*);

struct TThreadFibers; // what a switch reads and writes of the thread it runs on
struct TFiberSwitch;  // what one side of a switch leaves the other

class TFiber : public TObject {
public:
    // One saved execution context.
    struct TContext {
        void* CESP = nullptr;        // saved registers and resume point (a Boost.Context handle)
        void* CSBP = nullptr;        // stack base: just above the highest byte of the stack
        void* CSLP = nullptr;        // stack limit: the lowest address of the stack
        void* CRaiseList = nullptr;  // the run time's caught-exceptions stack while not running
        unsigned CUncaught = 0;      // the run time's count of exceptions in flight
        TFiber* CFiber = nullptr;    // the fiber this context belongs to (base: the enclosing one)
        void* CSanitizer = nullptr;  // ThreadSanitizer's fiber handle, when built with it
    };

    static constexpr std::size_t StackSize = 262144;

    TFiber();
    // Who deletes a fiber, and when: a FreeOnTerminate fiber frees itself when it finishes, and
    // nobody else may. Otherwise its owner deletes it, on any thread, once InUse() is false
    // (never started, or finished), or, for a fiber that ended after a Transition to it, once the
    // call that entered the fiber it took the base from has returned. A fiber that is running,
    // suspended or on its way to another thread holds live frames: deleting it stops the program
    // with a message.
    ~TFiber() override;

    TFiber(const TFiber&) = delete;
    TFiber& operator=(const TFiber&) = delete;

    bool FreeOnTerminate() const noexcept { return FFreeOnTerminate; }
    void SetFreeOnTerminate(bool value) noexcept { FFreeOnTerminate = value; }

    // The fiber whose code the calling thread runs, or nullptr.
    static TFiber* Current() noexcept;

    void Yield();                   // inside this fiber: suspend, back to the base
    void Resume();                  // outside this fiber: enter a suspended fiber here
    void Transition(TFiber* Fiber); // inside this fiber: suspend and go on in Fiber
    void SwitchToWorkerThread();    // inside this fiber: go on on a worker of GlobalThreadPool
    void SwitchToMainThread();      // inside this fiber: go on on the main thread

    bool InUse() const noexcept { return FFiberInUse.load(std::memory_order_acquire); }
    bool Suspended() const noexcept { return FFiberPending.load(std::memory_order_acquire) & FSuspended; }

protected:
    void Start(bool Suspended);
    virtual void Execute();

private:
    friend struct TFiberSwitch;
    friend class TFiberTestAccess; // drives the private hand-over in tests

    bool InsideFiber() const noexcept;
    bool Destroyable() const noexcept; // what the destructor accepts
    void EnterFiber();
    void EnterCounted(); // EnterFiber once the entry is counted
    const TFiberSwitch& SwitchIn(TThreadFibers& thread, const std::exception_ptr* failure);
    int AfterArrival(TThreadFibers& thread, const TFiberSwitch& first);
    void EnterFiberFromPool() noexcept;
    static void ReportOnMainThread(std::exception_ptr failure) noexcept;
    void LeaveFiber(bool Suspend = false, TFiberCallback Callback = nullptr, void* Arg = nullptr, bool Final = false);
    // Leaves, and has Callback(Arg) hand the fiber on from the side that takes over. A callback
    // that raises must not have handed it on: the fiber is then entered again there, and the
    // exception is raised out of this call.
    void LeaveFiberAndCall(TFiberCallback Callback, void* Arg);
    void SwitchToFiber(TFiber* Target);
    void FinishFiber();
    [[noreturn]] void FiberProc() noexcept;
    void ClaimSuspended(int entries);
    void PublishSuspended() noexcept;

    static void QueueResumeOnPool(void* Fiber);
    static void QueueResumeOnMainThread(void* Fiber);

    // The two flags that other threads act on live in the word of the pending count, so that
    // claiming a suspended fiber and counting its entry, or counting an exit and publishing a
    // suspension, are each one interlocked operation.
    static constexpr int FSuspended = 1 << 29; // waits for Resume or a Transition to it
    static constexpr int FTerminate = 1 << 30; // Execute has returned and its stack was left
    static constexpr int PendingMask = FSuspended - 1;

    TContext FFiberContext;
    TContext FBaseContext;
    // The fiber-switch state of the thread this fiber runs on, set by the side that enters it:
    // a fiber changes threads only by leaving, so it is right until the fiber next leaves.
    TThreadFibers* FThread = nullptr;
    std::exception_ptr FException;
    // EnterFiber calls now in progress, on any thread, plus the flags above. The suspension or
    // the end of a fiber that leaves is published by the side that takes over, once the context
    // left is stored and its stack left: whoever sees FSuspended may enter it at once, and a
    // fiber seen with FTerminate and no entry may be deleted at once.
    std::atomic<int> FFiberPending{0};
    bool FFreeOnTerminate = false;
    std::atomic<bool> FFiberInUse{false};
    TFiberStack FStack{StackSize};
};

// Runs an event of an object inside a fiber.
class TEventFiber : public TFiber {
public:
    void Run(TObject* Sender, TNotifyEvent FiberEvent, bool Suspended);

    // False when the calling thread already runs a fiber. Otherwise runs Event in a new,
    // self-freeing event fiber and answers true once the fiber first leaves or has ended;
    // an exception that ended it is raised from here instead.
    static bool RerunInFiber(TObject* Sender, TNotifyEvent Event);

protected:
    void Execute() override;

private:
    TNotifyEvent FFiberEvent;
    TObject* FSender = nullptr;
};

// The program's one worker pool (4 workers), for the hops to a worker thread.
extern TThreadPool* GlobalThreadPool;

void InitializeFibers();
void FinalizeFibers(); // lets the workers finish what is queued, stops them and waits for each

struct TFibersUnit {
    TFibersUnit() { InitializeFibers(); }
    ~TFibersUnit() { FinalizeFibers(); }
    TFibersUnit(const TFibersUnit&) = delete;
    TFibersUnit& operator=(const TFibersUnit&) = delete;
};
