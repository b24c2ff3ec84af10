#pragma once
// The text form written and read as a stream: the input is read and the output written in large
// blocks as they go, so memory stays the same whatever the file's size. The converter keeps whole
// files in memory; this is the road for files of any size (the command line's).

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/HeaderText.h"
#include "engine/HexCodec.h"

// How a streamed command reports and is stopped. OnProgress is called once per block (not per
// byte) with the input bytes done and the input's size; Cancel is polled between blocks.
struct TStreamProgress {
    TOnProgress OnProgress;
    const std::atomic<bool>* Cancel = nullptr;
};

// Raised between blocks when Cancel was set.
class EStreamCancelled : public Exception {
public:
    EStreamCancelled() : Exception("cancelled") {}
};

// The block sizes: bounded buffers of this order are all the memory a stream uses.
inline constexpr size_t StreamBlockBytes = 256 * 1024;

// Writes the text form of the bytes of InFd, read from its current position to its end, to OutFd:
// HeaderLine (binary digits; nothing when empty) and CR LF, the lines of LineLength bytes as pairs
// (LineLength <= 0: one line), each with CR LF, and one more CR LF. Size is the byte count the
// header records: reading stops after Size + 1 bytes, and the count read is returned (the caller
// compares). Raises EReadError "Stream read error" for an input without a byte, EReadError or
// EWriteError with the system's reason when a read or write fails, EStreamCancelled.
// OnBytes, when given, sees every block of bytes read (for a checksum).
using TOnBytes = TClosure<void(const uint8_t* Bytes, size_t Count)>;
uint64_t StreamTextForm(int InFd, int OutFd, std::string_view HeaderLine, int32_t LineLength, uint64_t Size,
                        const TStreamProgress& Progress = {}, TOnBytes OnBytes = {});

// Whether the one line of pairs of a stream of bytes would be read back as a header line (its
// digits decode to a text with something between "<" and ">"), worked out from the bytes as they
// come: the line itself is never built. Count is the number of bytes in all.
class THeaderLookalike {
public:
    explicit THeaderLookalike(uint64_t Count);
    void Add(const uint8_t* Bytes, size_t Count) noexcept;
    bool ReadsAsHeader() const noexcept { return FScan.ReadsAsHeader(); }
    // True once more bytes cannot change the answer.
    bool Decided() const noexcept { return FScan.Decided(); }

private:
    THeaderDigitScan FScan;
};

// Reads a text form from a file descriptor: the first line (to decide whether it is a header),
// then the bytes of every pair. Lines end at CR, LF or CR LF; a UTF-8 or UTF-16 byte-order mark is
// honoured; blank lines give nothing; a lone last character of a line is ignored.
class THexTextReader {
public:
    // Fd stays the caller's. TotalBytes is the input's size, for progress only.
    THexTextReader(int Fd, int64_t TotalBytes);
    ~THexTextReader();
    THexTextReader(const THexTextReader&) = delete;
    THexTextReader& operator=(const THexTextReader&) = delete;

    // True when the input holds no line at all (empty, or only a byte-order mark).
    bool Empty();
    // The first line when another line follows it and it is short enough to be a header (a
    // header line is never longer than HeaderLineMax characters): the candidate for a header.
    std::optional<std::string> FirstLineIfHeaderCandidate();
    // Skips the first line (call when it is the header).
    void SkipFirstLine();
    // Decodes every remaining line into OutFd; returns the byte count. A bad pair raises
    // EHexPairError with its 1-based line number; the bytes before it are written.
    // OnBytes, when given, sees every block of bytes before it is written.
    uint64_t DecodeTo(int OutFd, const TStreamProgress& Progress = {}, TOnBytes OnBytes = {});
    // Bytes of the input consumed so far (before any re-encoding), for progress.
    int64_t Consumed() const noexcept { return FConsumed; }

    static constexpr size_t HeaderLineMax = 64 * 1024;

private:
    void Start();
    bool Fill(size_t Want);
    [[noreturn]] void RaiseBadPair(size_t At) const;

    int FFd;
    int64_t FTotal;
    int64_t FConsumed = 0;
    char* FBuf = nullptr;
    size_t FCap = 0;
    size_t FPos = 0;
    size_t FEnd = 0;
    bool FEof = false;
    bool FStarted = false;
    int FUtf16 = 0;     // 0 none, 1 little-endian, 2 big-endian
    std::string FRaw16; // UTF-16 bytes not yet re-encoded (an odd byte or a high surrogate)
    int64_t FLineNo = 1;
    bool FAfterCr = false; // the last character seen was CR (an LF right after it ends nothing)
};
