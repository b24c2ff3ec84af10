#pragma once
// The bytes of a text as the UTF-8 the reader lexes. A UTF-8 or UTF-16 (either order) byte-order
// mark selects that encoding. Without one (and after a UTF-8 mark) every character that is valid
// UTF-8 is read as such and every other byte as the Windows-1252 character it stands for: the
// decision is made a character at a time, so a text is read the same whether it comes whole or
// in blocks.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/Disk.h"
#include "rtl/CodePage.h"

// The longest character a decode makes, in UTF-8 bytes: a text buffer always keeps that room.
inline constexpr size_t MaxCharBytes = 4;

// Bytes from P up to End that are ASCII.
size_t AsciiRun(const unsigned char* P, const unsigned char* End) noexcept;

// Decodes the Count bytes at Raw, read as Encoding (Bytes: UTF-8 or Windows-1252 per character),
// into the Room bytes at Text, while a whole character fits. A character cut off at the end of
// Raw is left for the next call unless AtEnd (nothing follows): then it is decoded as it stands.
struct TDecoded {
    size_t Read = 0; // of Raw
    size_t Made = 0; // of Text
};
TDecoded DecodeText(TTextEncoding Encoding, const unsigned char* Raw, size_t Count, bool AtEnd, char* Text,
                    size_t Room) noexcept;

// A byte source decoded into a caller's text buffer block by block, the bytes read once.
class TTextDecoder {
public:
    static constexpr size_t RawBytes = 256 * 1024;

    explicit TTextDecoder(TByteSource& Source);
    // Reads the first block and takes the byte-order mark off it: the encoding from there on.
    void Start();
    TTextEncoding Encoding() const noexcept { return FMark.Encoding; }
    // The input taken into text so far.
    int64_t Consumed() const noexcept { return FOffset - static_cast<int64_t>(FRawEnd - FRawPos); }

    // Decodes more input into Text from End up to Capacity (at most RawBytes), moving End; Made
    // when any text came. Most texts are ASCII: a block is read straight into the text and goes
    // through the decoding only from its first byte that is not. With Lazy a block read straight
    // in is not looked at (Unchecked): the caller checks what it does not take as ASCII (Check).
    struct TFilled {
        bool Made = false;
        bool Unchecked = false;
    };
    TFilled Fill(char* Text, size_t& End, size_t Capacity, bool Lazy);
    // Text from From to End was read in unchecked: from its first byte that is not ASCII on, it is
    // decoded as it should have been (End moves).
    void Check(char* Text, size_t From, size_t& End, size_t Capacity);

private:
    bool ReadRaw();
    size_t DecodeRaw(char* Text, size_t& End, size_t Capacity);

    TByteSource& FSource;
    std::unique_ptr<char[]> FRaw;
    size_t FRawPos = 0, FRawEnd = 0;
    int64_t FOffset = 0; // the input read so far
    bool FRawEof = false;
    TByteOrderMark FMark;
};
