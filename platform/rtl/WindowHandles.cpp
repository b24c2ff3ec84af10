#include "rtl/WindowHandles.h"

#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "rtl/Threads.h"

namespace {

struct TWindowEntry {
    TWndMethod Method;
    std::thread::id Owner;
    bool OnMainThread;
};

struct TPosted {
    HWND Wnd;
    std::uint32_t Msg;
    WPARAM WParam;
    LPARAM LParam;
};

struct TWindowRegistry {
    std::mutex Lock;
    std::unordered_map<HWND, TWindowEntry> Windows;
    std::unordered_map<std::thread::id, std::deque<TPosted>> ThreadQueues;
    HWND Next = 1;  // handles are never reused, so a late message cannot reach a newer window
};

TWindowRegistry& Registry()
{
    static TWindowRegistry registry;
    return registry;
}

// Runs on the owner thread. The method is looked up at delivery so that a window destroyed in
// the meantime receives nothing.
void Deliver(const TPosted& posted)
{
    TWndMethod method;
    {
        auto& reg = Registry();
        std::lock_guard lock(reg.Lock);
        auto it = reg.Windows.find(posted.Wnd);
        if (it == reg.Windows.end())
            return;
        method = it->second.Method;
    }
    TMessage message{posted.Msg, posted.WParam, posted.LParam, 0};
    if (method)
        method(message);
}

}  // namespace

HWND AllocateHWnd(TWndMethod Method)
{
    auto& reg = Registry();
    std::lock_guard lock(reg.Lock);
    HWND wnd = reg.Next++;
    reg.Windows.emplace(wnd, TWindowEntry{Method, std::this_thread::get_id(), IsMainThread()});
    return wnd;
}

void DeallocateHWnd(HWND Wnd)
{
    auto& reg = Registry();
    std::lock_guard lock(reg.Lock);
    auto it = reg.Windows.find(Wnd);
    if (it == reg.Windows.end())
        return;
    const auto owner = it->second.Owner;
    const bool onMain = it->second.OnMainThread;
    reg.Windows.erase(it);
    if (!onMain) {
        auto q = reg.ThreadQueues.find(owner);
        if (q != reg.ThreadQueues.end()) {
            std::erase_if(q->second, [Wnd](const TPosted& p) { return p.Wnd == Wnd; });
            if (q->second.empty())
                reg.ThreadQueues.erase(q);
        }
    }
}

bool PostMessageW(HWND Wnd, std::uint32_t Msg, WPARAM WParam, LPARAM LParam)
{
    auto& reg = Registry();
    std::lock_guard lock(reg.Lock);
    auto it = reg.Windows.find(Wnd);
    if (it == reg.Windows.end())
        return false;
    TPosted posted{Wnd, Msg, WParam, LParam};
    if (it->second.OnMainThread)
        TThread::Queue(nullptr, std::function<void()>([posted] { Deliver(posted); }));
    else
        reg.ThreadQueues[it->second.Owner].push_back(posted);
    return true;
}

LRESULT DefWindowProcW(HWND, std::uint32_t, WPARAM, LPARAM)
{
    return 0;
}

int DispatchThreadMessages()
{
    auto& reg = Registry();
    std::deque<TPosted> batch;
    {
        std::lock_guard lock(reg.Lock);
        auto q = reg.ThreadQueues.find(std::this_thread::get_id());
        if (q == reg.ThreadQueues.end())
            return 0;
        batch.swap(q->second);
        reg.ThreadQueues.erase(q);
    }
    for (const auto& posted : batch)
        Deliver(posted);
    return static_cast<int>(batch.size());
}
