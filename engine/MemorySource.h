#pragma once
// Bytes already in memory as a source: a pasted text, a test's input.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/Disk.h"

class TMemorySource : public TByteSource {
public:
    explicit TMemorySource(std::string_view Bytes) noexcept : FBytes(Bytes) {}
    size_t Read(void* Buffer, size_t Count) override
    {
        const size_t n = std::min(Count, FBytes.size() - FPos);
        std::memcpy(Buffer, FBytes.data() + FPos, n);
        FPos += n;
        return n;
    }
    int64_t Size() const override { return static_cast<int64_t>(FBytes.size()); }

private:
    std::string_view FBytes;
    size_t FPos = 0;
};
