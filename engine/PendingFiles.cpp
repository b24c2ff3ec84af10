/*
 * Keeps 64 fixed path slots that NotePending claims and ForgetPending frees, so
 * RemovePendingTempFiles can unlink each live path from a signal handler with no lock or
 * allocation. A slot goes from free to filling to live through its atomic state, and the path is
 * copied before the release store that makes it live, so the handler skips a slot still being
 * filled. TPendingTemp holds one slot for its own lifetime.
 */
#include "engine/PendingFiles.h"

#include <linux/limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// A fixed table of slots, each free, being filled or live: a handler that comes while one is
// filled skips it.
struct TPendingSlot {
    std::atomic<int> State{0};
    char Path[PATH_MAX];
};
enum : int { SlotFree = 0, SlotFilling = 1, SlotLive = 2 };
constexpr int PendingSlots = 64;
TPendingSlot Pending[PendingSlots];

} // namespace

int NotePending(const std::string& Path) noexcept
{
    if (Path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < PendingSlots; ++i) {
        int expected = SlotFree;
        if (Pending[i].State.compare_exchange_strong(expected, SlotFilling, std::memory_order_acquire)) {
            std::memcpy(Pending[i].Path, Path.c_str(), Path.size() + 1);
            Pending[i].State.store(SlotLive, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void ForgetPending(int Slot) noexcept
{
    if (Slot >= 0)
        Pending[Slot].State.store(SlotFree, std::memory_order_release);
}

void RemovePendingTempFiles() noexcept
{
    for (TPendingSlot& slot : Pending)
        if (slot.State.load(std::memory_order_acquire) == SlotLive)
            ::unlink(slot.Path);
}

TPendingTemp::~TPendingTemp()
{
    if (!FKept)
        ::unlink(FPath.c_str());
    // The slot is forgotten only after the unlink, so a signal that comes in between still finds
    // the path and removes it.
    ForgetPending(FSlot);
}
