#include "rtl/Threads.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <system_error>

// ---- main thread ---------------------------------------------------------------------------

const std::thread::id& MainThreadID()
{
    static const std::thread::id id = std::this_thread::get_id();
    return id;
}

namespace {
// Records the id during static initialisation, which runs on the main thread, so that a first
// query from another thread cannot take its place.
const bool GMainThreadRecorded = (MainThreadID(), true);
} // namespace

bool IsMainThread()
{
    return std::this_thread::get_id() == MainThreadID();
}

// ---- application exception handler ----------------------------------------------------------

namespace {

void DefaultExceptionHandler(std::exception_ptr E)
{
    const std::string text = ExceptionMessage(E);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

std::atomic<TExceptionHandler> GExceptionHandler{&DefaultExceptionHandler};

} // namespace

std::string ExceptionMessage(std::exception_ptr E)
{
    if (!E)
        return {};
    try {
        std::rethrow_exception(E);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception.";
    }
}

void SetApplicationExceptionHandler(TExceptionHandler AHandler)
{
    GExceptionHandler.store(AHandler ? AHandler : &DefaultExceptionHandler);
}

TExceptionHandler ApplicationExceptionHandler()
{
    return GExceptionHandler.load();
}

void HandleApplicationException(std::exception_ptr E)
{
    if (!E)
        return;
    try {
        GExceptionHandler.load()(E);
    } catch (...) {
        // A failing handler must not take the event loop down with it.
        DefaultExceptionHandler(std::current_exception());
    }
}

// ---- queue of calls to the main thread ------------------------------------------------------

namespace {

struct TSyncQueue {
    std::mutex Lock;
    std::condition_variable Arrived; // a call was queued, or a thread finished
    std::deque<std::function<void()>> Calls;
};

TSyncQueue& SyncQueue()
{
    static TSyncQueue* queue = new TSyncQueue; // never destroyed: threads may outlive statics
    return *queue;
}

std::atomic<void (*)()> GWakeUp{nullptr};
std::atomic<void (*)()> GQueueFault{nullptr};

// noexcept: the call is queued by now, so a raising hook ends the program.
void CallWakeUp(void (*wake)()) noexcept
{
    wake();
}

void PostToMainThread(std::function<void()> call)
{
    if (auto fault = GQueueFault.load(std::memory_order_acquire))
        fault();
    TSyncQueue& q = SyncQueue();
    {
        std::lock_guard<std::mutex> lock(q.Lock);
        q.Calls.push_back(std::move(call));
    }
    q.Arrived.notify_all();
    if (auto wake = GWakeUp.load())
        CallWakeUp(wake);
}

void NotifyMainThread()
{
    TSyncQueue& q = SyncQueue();
    { std::lock_guard<std::mutex> lock(q.Lock); }
    q.Arrived.notify_all();
}

} // namespace

void SetMainThreadWakeUp(void (*AWakeUp)())
{
    GWakeUp.store(AWakeUp);
}

void SetMainThreadQueueFault(void (*AFault)())
{
    GQueueFault.store(AFault, std::memory_order_release);
}

std::size_t PendingMainThreadCalls()
{
    TSyncQueue& q = SyncQueue();
    std::lock_guard<std::mutex> lock(q.Lock);
    return q.Calls.size();
}

bool CheckSynchronize(int TimeoutMs)
{
    if (!IsMainThread())
        return false;
    TSyncQueue& q = SyncQueue();
    std::size_t count;
    {
        std::unique_lock<std::mutex> lock(q.Lock);
        if (TimeoutMs > 0 && q.Calls.empty())
            q.Arrived.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [&] { return !q.Calls.empty(); });
        count = q.Calls.size();
    }
    // Only the calls queued so far: a call that queues another must not keep this loop going.
    // One at a time, so that a nested CheckSynchronize (a modal loop inside a call) keeps the order.
    bool ran = false;
    for (; count > 0; --count) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(q.Lock);
            if (q.Calls.empty())
                break;
            call = std::move(q.Calls.front());
            q.Calls.pop_front();
        }
        ran = true;
        try {
            call();
        } catch (...) {
            HandleApplicationException(std::current_exception());
        }
    }
    return ran;
}

void TThread::Queue(TThread*, TThreadMethod AMethod)
{
    if (!AMethod)
        return;
    PostToMainThread([AMethod] { AMethod(); });
}

void TThread::Queue(TThread*, std::function<void()> AProc)
{
    if (!AProc)
        return;
    PostToMainThread(std::move(AProc));
}

// ---- TThread --------------------------------------------------------------------------------

TThread::TThread() = default;

TThread::~TThread()
{
    Terminate();
    if (FThread.joinable()) {
        if (std::this_thread::get_id() == FThreadID)
            FThread.detach(); // freed by its own thread (FreeOnTerminate)
        else
            WaitFor();
    }
}

void TThread::Start()
{
    if (FStarted)
        throw EInvalidOperation("Cannot call Start on a running or terminated thread");
    // The new thread waits for FJoinLock, so it sees FThread and FThreadID complete (and cannot
    // free itself under our feet).
    std::lock_guard<std::mutex> lock(FJoinLock);
    try {
        FThread = std::thread(&TThread::ThreadProc, this);
    } catch (const std::system_error& e) {
        RaiseLastOSError(e.code().value());
    }
    FThreadID = FThread.get_id();
    FStarted = true;
}

void TThread::ThreadProc(TThread* self)
{
    { std::lock_guard<std::mutex> lock(self->FJoinLock); }
    try {
        self->Execute();
    } catch (...) {
        self->FFatalException = std::current_exception();
    }
    const bool freeSelf = self->FFreeOnTerminate;
    self->FFinished.store(true, std::memory_order_release);
    NotifyMainThread(); // a main thread in WaitFor wakes up
    if (freeSelf)
        delete self;
}

int TThread::WaitFor()
{
    if (!FStarted)
        return FReturnValue;
    if (std::this_thread::get_id() == FThreadID)
        throw EInvalidOperation("Thread cannot wait for itself");
    if (IsMainThread()) {
        // Keep serving the calls queued to the main thread: a worker may need one to finish, and
        // the calls it queued up to its end are run before this returns.
        TSyncQueue& q = SyncQueue();
        for (;;) {
            CheckSynchronize();
            std::unique_lock<std::mutex> lock(q.Lock);
            if (Finished() && q.Calls.empty())
                break;
            q.Arrived.wait(lock, [&] { return Finished() || !q.Calls.empty(); });
        }
    }
    std::lock_guard<std::mutex> lock(FJoinLock);
    if (FThread.joinable())
        FThread.join();
    return FReturnValue;
}
