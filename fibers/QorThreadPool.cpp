#include "QorThreadPool.h"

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
        std::lock_guard<std::mutex> lock(FSignalLock);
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
    auto* item = new TMethodItem{AMethod, nullptr};
    FCriticalSection.Acquire();
    if (FLastItem)
        FLastItem->Next = item;
    else
        FFirstItem = item;
    FLastItem = item;
    FCriticalSection.Release();
    {
        std::lock_guard<std::mutex> lock(FSignalLock);
        ++FSemaphore;
    }
    FSignal.notify_one();
}

TThreadMethod TThreadPool::Dequeue()
{
    {
        std::unique_lock<std::mutex> lock(FSignalLock);
        FSignal.wait(lock, [this] { return FSemaphore > 0 || FTerminate; });
        if (FSemaphore == 0)
            return {};
        --FSemaphore;
    }
    std::lock_guard<TCriticalSection> lock(FCriticalSection);
    PMethodItem head = FFirstItem;
    if (!head)
        return {};
    TThreadMethod method = head->Method;
    FFirstItem = head->Next;
    if (!FFirstItem)
        FLastItem = nullptr;
    delete head;
    return method;
}
