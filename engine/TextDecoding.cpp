#include "engine/TextDecoding.h"

#include <algorithm>
#include <cstring>
#include <string_view>

size_t AsciiRun(const unsigned char* P, const unsigned char* End) noexcept
{
    const unsigned char* q = P;
    // Four words a step: the check costs next to nothing beside the read that filled the block.
    for (; End - q >= 32; q += 32) {
        uint64_t w[4];
        std::memcpy(w, q, 32);
        if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull)
            break;
    }
    for (; End - q >= 8; q += 8) {
        uint64_t w;
        std::memcpy(&w, q, 8);
        if (w & 0x8080808080808080ull)
            break;
    }
    while (q < End && *q < 0x80)
        ++q;
    return static_cast<size_t>(q - P);
}

TDecoded DecodeText(TTextEncoding Encoding, const unsigned char* Raw, size_t Count, bool AtEnd, char* Text,
                    size_t Room) noexcept
{
    const bool utf16 = Encoding == TTextEncoding::Utf16LE || Encoding == TTextEncoding::Utf16BE;
    const bool big = Encoding == TTextEncoding::Utf16BE;
    TDecoded d;
    while (d.Read < Count && Room - d.Made >= MaxCharBytes) {
        const unsigned char* p = Raw + d.Read;
        const size_t have = Count - d.Read;
        if (utf16) {
            const TUtf16Char c = Utf16CharAt(p, have, big, AtEnd);
            if (c.Bytes == 0)
                break; // the rest of the character is still to come
            d.Made += PutUtf8(Text + d.Made, c.CodePoint);
            d.Read += c.Bytes;
            continue;
        }
        const size_t run = std::min(AsciiRun(p, Raw + Count), Room - MaxCharBytes - d.Made);
        if (run > 0) {
            std::memcpy(Text + d.Made, p, run);
            d.Made += run;
            d.Read += run;
            continue;
        }
        const size_t len = Utf8CharLength(*p);
        if (len > have && !AtEnd)
            break; // the rest of the character is still to come
        if (len > 1 && len <= have && IsValidUtf8(std::string_view(reinterpret_cast<const char*>(p), len))) {
            std::memcpy(Text + d.Made, p, len);
            d.Made += len;
            d.Read += len;
        } else {
            d.Made += PutUtf8(Text + d.Made, Windows1252CodePoint(*p));
            ++d.Read;
        }
    }
    return d;
}

TTextDecoder::TTextDecoder(TByteSource& Source) : FSource(Source), FRaw(std::make_unique_for_overwrite<char[]>(RawBytes))
{
}

void TTextDecoder::Start()
{
    ReadRaw();
    FMark = SniffByteOrderMark(std::string_view(FRaw.get(), FRawEnd));
    FRawPos = FMark.Length;
}

bool TTextDecoder::ReadRaw()
{
    if (FRawEof)
        return false;
    if (FRawPos > 0) {
        std::memmove(FRaw.get(), FRaw.get() + FRawPos, FRawEnd - FRawPos);
        FRawEnd -= FRawPos;
        FRawPos = 0;
    }
    const size_t want = RawBytes - FRawEnd;
    if (want == 0)
        return false;
    const size_t n = FSource.Read(FRaw.get() + FRawEnd, want);
    FOffset += static_cast<int64_t>(n);
    FRawEnd += n;
    FRawEof = n < want;
    return n > 0;
}

size_t TTextDecoder::DecodeRaw(char* Text, size_t& End, size_t Capacity)
{
    const TDecoded d = DecodeText(FMark.Encoding, reinterpret_cast<const unsigned char*>(FRaw.get()) + FRawPos,
                                  FRawEnd - FRawPos, FRawEof, Text + End, Capacity - End);
    FRawPos += d.Read;
    End += d.Made;
    return d.Made;
}

TTextDecoder::TFilled TTextDecoder::Fill(char* Text, size_t& End, size_t Capacity, bool Lazy)
{
    // What the raw buffer still holds goes first (the start, read before the encoding was known).
    size_t made = FRawPos < FRawEnd ? DecodeRaw(Text, End, Capacity) : 0;
    const bool bytes = FMark.Encoding == TTextEncoding::Bytes || FMark.Encoding == TTextEncoding::Utf8;
    if (bytes && FRawPos == FRawEnd && !FRawEof && Capacity - End > RawBytes / 4) {
        const size_t want = Capacity - MaxCharBytes - End;
        const size_t n = FSource.Read(Text + End, want);
        FOffset += static_cast<int64_t>(n);
        FRawEof = n < want;
        if (Lazy) {
            End += n;
            return {made + n > 0, true};
        }
        const auto* p = reinterpret_cast<const unsigned char*>(Text + End);
        const size_t ascii = AsciiRun(p, p + n);
        std::memcpy(FRaw.get(), p + ascii, n - ascii);
        FRawPos = 0;
        FRawEnd = n - ascii;
        End += ascii;
        made += ascii;
        // All of it ASCII: the text is full, or the input has ended. Reading on into the raw
        // buffer now would send the next block through the decoding, and every block after it.
        if (FRawEnd == 0)
            return {made > 0, false};
    }
    while (Capacity - End >= MaxCharBytes) {
        made += DecodeRaw(Text, End, Capacity);
        if (Capacity - End < MaxCharBytes)
            break;
        if (!ReadRaw()) {
            // At the end: what is left (a cut character) is decoded as it stands.
            if (FRawPos < FRawEnd)
                made += DecodeRaw(Text, End, Capacity);
            break;
        }
    }
    return {made > 0, false};
}

void TTextDecoder::Check(char* Text, size_t From, size_t& End, size_t Capacity)
{
    const auto* text = reinterpret_cast<const unsigned char*>(Text);
    const size_t at = From + AsciiRun(text + From, text + End);
    if (at == End)
        return;
    // Not ASCII from here on: the rest goes through the decoding, as if it had been read into the
    // raw buffer (which is empty while any text is unchecked).
    std::memcpy(FRaw.get(), Text + at, End - at);
    FRawPos = 0;
    FRawEnd = End - at;
    End = at;
    DecodeRaw(Text, End, Capacity);
}
