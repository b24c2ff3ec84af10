#pragma once
// A fiber's stack: its own mapping with a guard region below it.

#include <cstddef>

class TFiberStack {
public:
    // Address space only, never memory. Our own code probes every page of a large frame
    // (-fstack-clash-protection), so no frame of it can step over the guard; the system's
    // libraries are built without probes and hold single frames of up to 100 KiB (Qt's GUI
    // library), which a guard this large still stops.
    static constexpr std::size_t GuardSize = 256 * 1024;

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
