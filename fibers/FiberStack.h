#pragma once
// A fiber's stack: its own mapping with a guard region below it.

#include <cstddef>

class TFiberStack {
public:
    // Address space only, never memory: no frame can step over it into the mapping below, as
    // long as the code that runs on the stack probes frames larger than a page
    // (-fstack-clash-protection).
    static constexpr std::size_t GuardSize = 64 * 1024;

    explicit TFiberStack(std::size_t size); // raises std::bad_alloc when it cannot be mapped
    ~TFiberStack();

    TFiberStack(const TFiberStack&) = delete;
    TFiberStack& operator=(const TFiberStack&) = delete;

    void* Limit() const noexcept { return FLimit; }        // the lowest usable byte
    void* Base() const noexcept { return FLimit + FSize; } // just above the highest byte
    std::size_t Size() const noexcept { return FSize; }

private:
    char* FLimit;
    std::size_t FSize;
};
