#pragma once
// The disk on Linux: FileIo for transfers, SafeSave for outputs.

#include "engine/Disk.h"

// A descriptor the caller owns, read from where it stands (standard input, an opened text).
class TFdSource : public TByteSource {
public:
    explicit TFdSource(int Fd, int64_t Size = -1) noexcept : FFd(Fd), FSize(Size) {}
    size_t Read(void* Buffer, size_t Count) override;
    int64_t Size() const override { return FSize; }

private:
    int FFd;
    int64_t FSize;
};
