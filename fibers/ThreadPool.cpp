#include "fibers/ThreadPool.h"

#include <memory>

void TPoolThread::Execute()
{
    // No per-worker set-up is needed on this platform.
    for (;;) {
        TThreadMethod method = FPool->Dequeue();
        if (!method)
            break;
        try {
            method();
        } catch (Exception& e) {
            if (FPool->FOnError)
                FPool->FOnError(FPool, e);
        }
        // Anything else ends this worker; it stays as the thread's FatalException.
    }
}

TThreadPool::TThreadPool(int APoolSize)
{
    try {
        FThreads.reserve(APoolSize > 0 ? APoolSize : 0);
        for (int i = 0; i < APoolSize; ++i) {
            auto* worker = new TPoolThread(this);
            FThreads.push_back(worker);
            worker->Start();
        }
    } catch (...) {
        Cleanup();
        throw;
    }
}

TThreadPool::~TThreadPool()
{
    Cleanup();
}

void TThreadPool::Cleanup() noexcept
{
    {
        std::lock_guard<std::mutex> lock(FCriticalSection);
        FTerminate = true;
    }
    FSignal.notify_all();
    for (TPoolThread* worker : FThreads)
        delete worker; // waits until the worker has run down the counts and left its loop
    FThreads.clear();
    PMethodItem item = FFirstItem;
    while (item) {
        PMethodItem next = item->Next;
        delete item;
        item = next;
    }
    FFirstItem = FLastItem = nullptr;
}

void TThreadPool::Queue(TThreadMethod AMethod)
{
    if (!AMethod)
        return;
    if (auto fault = FQueueFault.load(std::memory_order_acquire))
        fault();
    std::unique_ptr<TMethodItem> owned(new TMethodItem{AMethod, nullptr});
    bool wake;
    {
        std::lock_guard<std::mutex> lock(FCriticalSection);
        TMethodItem* item = owned.release();
        if (FLastItem)
            FLastItem->Next = item;
        else
            FFirstItem = item;
        FLastItem = item;
        ++FSemaphore;
        wake = FIdle > 0;
    }
    if (wake)
        FSignal.notify_one();
}

TThreadMethod TThreadPool::Dequeue()
{
    PMethodItem head;
    {
        std::unique_lock<std::mutex> lock(FCriticalSection);
        while (FSemaphore == 0 && !FTerminate) {
            ++FIdle;
            FSignal.wait(lock);
            --FIdle;
        }
        if (FSemaphore == 0)
            return {};
        --FSemaphore;
        head = FFirstItem;
        if (!head)
            return {};
        FFirstItem = head->Next;
        if (!FFirstItem)
            FLastItem = nullptr;
    }
    TThreadMethod method = head->Method;
    delete head;
    return method;
}
