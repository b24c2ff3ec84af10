#pragma once
// How a streamed step reports and is stopped: once per block, not per byte.

#include <atomic>
#include <cstdint>

#include "engine/HexCodec.h"

// OnProgress is called once per block with the input bytes done and the input's size; Cancel is
// polled between blocks.
struct TStreamProgress {
    TOnProgress OnProgress;
    const std::atomic<bool>* Cancel = nullptr;
};

// Raised between blocks when Cancel was set.
class EStreamCancelled : public Exception {
public:
    EStreamCancelled() : Exception("cancelled") {}
};

// The progress of a stream over some of a larger whole (a part of a file) as the whole's: Before
// bytes of Total were done before it.
struct TOffsetProgress {
    const TStreamProgress* Inner;
    int64_t Before;
    int64_t Total;
    void On(int64_t Done, int64_t) { Inner->OnProgress(Before + Done, Total > Before + Done ? Total : Before + Done); }
    TStreamProgress Of() { return {Inner->OnProgress ? TOnProgress::Of<&TOffsetProgress::On>(this) : TOnProgress(), Inner->Cancel}; }
};

// Sees each block of bytes as a stream passes them (for a checksum, or to write them).
using TOnBytes = TClosure<void(const uint8_t* Bytes, size_t Count)>;

// After each block: the progress first, so that a handler that asks to stop is heard at once.
inline void StreamStep(const TStreamProgress& Progress, int64_t Done, int64_t Max)
{
    if (Progress.OnProgress)
        Progress.OnProgress(Done, Max);
    if (Progress.Cancel && Progress.Cancel->load(std::memory_order_relaxed))
        throw EStreamCancelled();
}
