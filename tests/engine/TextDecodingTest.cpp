// The bytes of a text to the UTF-8 the reader lexes: a byte-order mark's encoding, else UTF-8 or
// Windows-1252 a character at a time, the same whole or in blocks.

#include <gtest/gtest.h>

#include <string>

#include "engine/MemorySource.h"
#include "engine/TextDecoding.h"

namespace {

std::string Decoded(TTextEncoding Encoding, const std::string& Raw, bool AtEnd, size_t* Read = nullptr)
{
    std::string text(4 * Raw.size() + MaxCharBytes, '\0');
    const TDecoded d = DecodeText(Encoding, reinterpret_cast<const unsigned char*>(Raw.data()), Raw.size(), AtEnd,
                                  text.data(), text.size());
    if (Read)
        *Read = d.Read;
    text.resize(d.Made);
    return text;
}

// Everything a source gives, through the decoder's blocks into a text buffer of its usual size,
// checked (Lazy) the way the reader checks it.
std::string Drained(const std::string& Bytes, bool Lazy)
{
    TMemorySource source(Bytes);
    TTextDecoder decoder(source);
    decoder.Start();
    constexpr size_t Capacity = 256 * 1024;
    std::string buffer(Capacity, '\0'), out;
    for (;;) {
        size_t end = 0;
        const TTextDecoder::TFilled filled = decoder.Fill(buffer.data(), end, Capacity, Lazy);
        if (filled.Unchecked)
            decoder.Check(buffer.data(), 0, end, Capacity);
        if (!filled.Made)
            break;
        out.append(buffer.data(), end);
    }
    EXPECT_EQ(decoder.Consumed(), static_cast<int64_t>(Bytes.size()));
    return out;
}

} // namespace

TEST(TextDecoding, EachCharacterAsItsEncodingSays)
{
    const struct {
        const char* name;
        TTextEncoding encoding;
        std::string raw;
        bool atEnd;
        std::string text;
        size_t read;
    } cases[] = {
        {"ASCII", TTextEncoding::Bytes, "41 42\r\n", false, "41 42\r\n", 7},
        {"UTF-8", TTextEncoding::Bytes, "\xE6\xB5\x8B" "41", false, "\xE6\xB5\x8B" "41", 5},
        {"Windows-1252 beside UTF-8", TTextEncoding::Bytes, "caf\xE9 \xE2\x82\xAC \x80", true,
         "caf\xC3\xA9 \xE2\x82\xAC \xE2\x82\xAC", 10},
        {"an overlong form is Windows-1252", TTextEncoding::Utf8, "\xC0\xAF", true, "\xC3\x80\xC2\xAF", 2},
        {"a character cut by the end waits", TTextEncoding::Bytes, "41\xE6\xB5", false, "41", 2},
        {"a character cut at the very end", TTextEncoding::Bytes, "41\xE6\xB5", true, "41\xC3\xA6\xC2\xB5", 4},
        {"UTF-16 LE", TTextEncoding::Utf16LE, std::string("4\0" "1\0\x4B\x6D", 6), false, "41\xE6\xB5\x8B", 6},
        {"UTF-16 BE", TTextEncoding::Utf16BE, std::string("\0" "4\0" "1\x6D\x4B", 6), false, "41\xE6\xB5\x8B", 6},
        {"a surrogate pair", TTextEncoding::Utf16LE, std::string("\x3D\xD8\x00\xDE", 4), false, "\xF0\x9F\x98\x80", 4},
        {"a high surrogate waits for its partner", TTextEncoding::Utf16LE, std::string("A\0\x3D\xD8", 4), false, "A", 2},
        {"an unpaired surrogate", TTextEncoding::Utf16LE, std::string("\x3D\xD8" "A\0", 4), false, "\xEF\xBF\xBD" "A", 4},
        {"a dangling last byte", TTextEncoding::Utf16BE, std::string("\0A\0", 3), true, "A\xEF\xBF\xBD", 3},
        {"a dangling byte waits", TTextEncoding::Utf16BE, std::string("\0A\0", 3), false, "A", 2},
    };
    for (const auto& c : cases) {
        size_t read = 0;
        EXPECT_EQ(Decoded(c.encoding, c.raw, c.atEnd, &read), c.text) << c.name;
        EXPECT_EQ(read, c.read) << c.name;
    }
}

TEST(TextDecoding, StopsWhileAWholeCharacterStillFits)
{
    const std::string raw = "\xE9\xE9\xE9";
    char text[2 * MaxCharBytes];
    const TDecoded d = DecodeText(TTextEncoding::Bytes, reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                                  true, text, sizeof text);
    EXPECT_EQ(d.Read, 3u);
    EXPECT_EQ(d.Made, 6u);
    const TDecoded full = DecodeText(TTextEncoding::Bytes, reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                                     true, text, MaxCharBytes + 1);
    EXPECT_EQ(full.Read, 1u) << "room for one character only";
}

// Characters that straddle the edges of the blocks read decode as they do whole, whether the
// blocks are checked as read or afterwards; a byte-order mark is taken off.
TEST(TextDecoding, BlocksDecodeAsTheWhole)
{
    const std::string edge = "\xE6\xB5\x8B" "\xE9" "\xF0\x9F\x98\x80" "41";
    for (const size_t lead : {size_t{0}, size_t{1}, size_t{65535}, size_t{196605}, size_t{262140}, size_t{262142},
                              size_t{262143}, size_t{262144}, size_t{524287}}) {
        std::string bytes(lead, 'a');
        for (int i = 0; i < 3; ++i)
            bytes += edge + std::string(100000, 'b');
        const std::string whole = Decoded(TTextEncoding::Bytes, bytes, true);
        for (const bool lazy : {false, true}) {
            EXPECT_TRUE(Drained(bytes, lazy) == whole) << lead << (lazy ? ", lazy" : "");
            EXPECT_TRUE(Drained("\xEF\xBB\xBF" + bytes, lazy) == whole) << lead << ", UTF-8 mark";
        }
    }
    std::string wide = "\xFF\xFE";
    std::string expected;
    for (int i = 0; i < 100000; ++i) {
        wide += std::string("4\0\x3D\xD8\x00\xDE", 6);
        expected += "4\xF0\x9F\x98\x80";
    }
    EXPECT_TRUE(Drained(wide, false) == expected);
}
