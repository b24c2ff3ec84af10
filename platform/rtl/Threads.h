#pragma once
// Threads of the run-time library: the main-thread identity, a critical section, the thread
// class and the queue of calls to the main thread, plus the application's exception hook.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "rtl/System.h"
#include "rtl/SysUtils.h"

// The thread that ran the run-time library's static initialisation, i.e. the program's main thread.
const std::thread::id& MainThreadID();
bool IsMainThread();

// A plain (non-recursive) lock. Also usable with std::lock_guard / std::unique_lock.
class TCriticalSection : public TObject {
public:
    void Acquire() { FMutex.lock(); }
    void Release() { FMutex.unlock(); }
    void Enter() { Acquire(); }
    void Leave() { Release(); }
    bool TryEnter() { return FMutex.try_lock(); }

    void lock() { Acquire(); }
    void unlock() { Release(); }

private:
    std::mutex FMutex;
};

// A thread running the virtual Execute.
//
// C++ cannot start a thread from the base constructor: Execute is virtual and the derived part
// does not exist yet. So the thread starts once the object is complete:
//   auto* t = TThread::Create<TMyThread>(args...);   // created running
//   auto* t = new TMyThread(args...);                 // created suspended; t->Start() runs it
// A subclass whose Execute uses its own members must call WaitFor (or TerminateAndWait) in its
// own destructor, before those members go.
class TThread : public TObject {
public:
    TThread();
    ~TThread() override; // Terminate, then WaitFor (not when called on the thread itself)

    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Builds a T and starts it at once (the "created running" form).
    template <class T, class... Args>
    static T* Create(Args&&... args)
    {
        T* t = new T(std::forward<Args>(args)...);
        t->Start();
        return t;
    }

    // Starts a thread that has not started yet; a second call raises EInvalidOperation.
    void Start();
    void Terminate() noexcept { FTerminated.store(true, std::memory_order_release); }
    bool Terminated() const noexcept { return FTerminated.load(std::memory_order_acquire); }
    bool Finished() const noexcept { return FFinished.load(std::memory_order_acquire); }
    bool Started() const noexcept { return FStarted; }

    // Waits until Execute has returned; on the main thread it keeps running the calls queued
    // to the main thread meanwhile, and returns only once none is left. Returns ReturnValue.
    // Not for FreeOnTerminate threads.
    int WaitFor();
    void TerminateAndWait()
    {
        Terminate();
        WaitFor();
    }

    // Set before Start: the thread frees itself once Execute returns.
    bool FreeOnTerminate() const noexcept { return FFreeOnTerminate; }
    void SetFreeOnTerminate(bool value) noexcept { FFreeOnTerminate = value; }

    // Whatever escaped Execute, or null.
    std::exception_ptr FatalException() const noexcept { return FFatalException; }
    std::thread::id ThreadID() const noexcept { return FThreadID; }
    int ReturnValue() const noexcept { return FReturnValue; }

    // Queues a call to the main thread (AThread is the queuing thread object, unused; pass
    // nullptr). The caller never waits. The main thread runs the calls in order from
    // CheckSynchronize. An empty method is ignored. Raises only when the call could not be
    // queued (out of memory), and then has queued nothing.
    static void Queue(TThread* AThread, TThreadMethod AMethod);
    static void Queue(TThread* AThread, std::function<void()> AProc);

protected:
    virtual void Execute() = 0;
    void SetReturnValue(int value) noexcept { FReturnValue = value; }

private:
    static void ThreadProc(TThread* self);

    std::thread FThread;
    std::thread::id FThreadID;
    std::mutex FJoinLock;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    bool FStarted = false;
    bool FFreeOnTerminate = false;
    int FReturnValue = 0;
    std::exception_ptr FFatalException;
};

// Runs, on the main thread, every call queued to it so far, in order, and answers whether any
// ran. With TimeoutMs > 0 it first waits up to that long for a call to arrive. An exception
// escaping a call goes to HandleApplicationException; the next call runs all the same. Off the
// main thread it does nothing and answers false.
bool CheckSynchronize(int TimeoutMs = 0);

// Number of calls queued to the main thread and not yet run.
std::size_t PendingMainThreadCalls();

// Called on the queuing thread after each call is queued, so a foreign event loop can wake up
// and call CheckSynchronize. nullptr removes the hook. It must not raise: the call is queued by
// then, so a failure could not be reported as the queueing's; a raising hook ends the program.
void SetMainThreadWakeUp(void (*AWakeUp)());

// For tests: called by TThread::Queue before it queues anything; what it raises leaves Queue
// as a failed allocation would. nullptr removes it.
void SetMainThreadQueueFault(void (*AFault)());

// The application's exception handler: the default one writes the message to stderr.
// nullptr restores the default.
using TExceptionHandler = void (*)(std::exception_ptr);
void SetApplicationExceptionHandler(TExceptionHandler AHandler);
TExceptionHandler ApplicationExceptionHandler();
void HandleApplicationException(std::exception_ptr E);

// The text an exception shows the user: Exception::Message, what(), or a fixed text.
std::string ExceptionMessage(std::exception_ptr E);
