#pragma once
// The named files being written at this moment, in a table a signal handler can read without a
// lock or an allocation, so that an interrupted command leaves none of them behind.

#include <string>
#include <utility>

// Notes Path as pending, before the file exists; the slot to forget it by, or -1 when the table is
// full or the path too long (such a file is then only removed the normal ways).
int NotePending(const std::string& Path) noexcept;
// Path is no longer pending (it took its final name, or is gone); -1 is no slot.
void ForgetPending(int Slot) noexcept;

// Removes every file noted pending at this moment. Async-signal-safe, for a signal handler that
// then ends the process.
void RemovePendingTempFiles() noexcept;

// A pending file: noted before it is created, removed (and forgotten) unless kept.
class TPendingTemp {
public:
    explicit TPendingTemp(std::string Path) : FPath(std::move(Path)), FSlot(NotePending(FPath)) {}
    ~TPendingTemp();
    TPendingTemp(const TPendingTemp&) = delete;
    TPendingTemp& operator=(const TPendingTemp&) = delete;
    const std::string& Path() const noexcept { return FPath; }
    // The file took its final name (or was never made): nothing to remove.
    void Keep() noexcept { FKept = true; }

private:
    std::string FPath;
    int FSlot;
    bool FKept = false;
};
