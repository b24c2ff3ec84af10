#pragma once
// Text encodings at the edges: the engine keeps UTF-8; files may bring UTF-16 or Windows-1252.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

bool IsValidUtf8(std::string_view S);

// Code point C as UTF-8 (one to four bytes; C is not checked): written at Out, which has room for
// four, answering the count; or appended.
inline size_t PutUtf8(char* Out, char32_t C) noexcept
{
    auto* o = reinterpret_cast<unsigned char*>(Out);
    if (C < 0x80) {
        o[0] = static_cast<unsigned char>(C);
        return 1;
    }
    if (C < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | (C >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (C & 0x3F));
        return 2;
    }
    if (C < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | (C >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((C >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (C & 0x3F));
        return 3;
    }
    o[0] = static_cast<unsigned char>(0xF0 | (C >> 18));
    o[1] = static_cast<unsigned char>(0x80 | ((C >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((C >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (C & 0x3F));
    return 4;
}
void AppendUtf8(std::string& out, char32_t c);

// Windows-1252 bytes as UTF-8 (the five unused codes map to the C1 controls of the same value).
std::string Windows1252ToUtf8(std::string_view S);

// S itself when it is valid UTF-8, else S read as Windows-1252.
std::string Utf8OrWindows1252(std::string_view S);

// UTF-16 code units (little- or big-endian bytes, no byte-order mark) as UTF-8; an unpaired
// surrogate or a dangling last byte becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view Bytes, bool BigEndian);
// The one character of UTF-16 at P (Have bytes there), as Utf16ToUtf8 reads it: its code point and
// the bytes it takes. Unless AtEnd (no bytes follow Have), a character that may be cut off gives
// Bytes 0: a lone byte, or a high surrogate without the two bytes after it.
struct TUtf16Char {
    char32_t CodePoint = 0;
    size_t Bytes = 0;
};
inline TUtf16Char Utf16CharAt(const unsigned char* P, size_t Have, bool BigEndian, bool AtEnd) noexcept
{
    const auto unit = [&](size_t I) -> char32_t {
        return BigEndian ? char32_t(P[I] << 8 | P[I + 1]) : char32_t(P[I + 1] << 8 | P[I]);
    };
    if (Have < 2)
        return AtEnd ? TUtf16Char{0xFFFD, Have} : TUtf16Char{}; // a dangling last byte
    const char32_t u = unit(0);
    if (u >= 0xD800 && u <= 0xDBFF) {
        if (Have < 4 && !AtEnd)
            return {}; // its partner may still come
        const char32_t lo = Have >= 4 ? unit(2) : 0;
        if (lo >= 0xDC00 && lo <= 0xDFFF)
            return {0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00), 4};
    }
    return {u >= 0xD800 && u <= 0xDFFF ? char32_t(0xFFFD) : u, 2};
}

// The longest prefix of valid UTF-8 S of at most MaxBytes bytes that ends on a character boundary.
std::string Utf8Truncate(std::string_view S, size_t MaxBytes);

// Number of bytes of the UTF-8 character that begins with byte Lead (1 for a stray byte).
size_t Utf8CharLength(unsigned char Lead);

// What a text file's first bytes say about its encoding: a UTF-8 or UTF-16 byte-order mark, or
// none (Bytes: UTF-8, or Windows-1252 where it is not). Length is the mark's size in bytes.
enum class TTextEncoding : uint8_t { Bytes, Utf8, Utf16LE, Utf16BE };
struct TByteOrderMark {
    TTextEncoding Encoding = TTextEncoding::Bytes;
    size_t Length = 0;
};
// The one place the marks are told apart; Head is the file's first bytes (three are enough).
TByteOrderMark SniffByteOrderMark(std::string_view Head) noexcept;

// Whether S has bytes from 0x80 up and every one begins a pair of bytes both in 0xA1-0xFE, as GBK
// (the code page of Chinese Windows) writes its characters.
bool LooksLikeGbk(std::string_view S);
// GBK bytes as UTF-8 through the C library's converter; empty when it refuses them.
std::string GbkToUtf8(std::string_view S);

// S fit for a message: control characters and bytes that are not UTF-8 escaped ("\x1B"), and the
// invisible format characters too ("\u200B"), which would make a name read as another.
std::string DisplayText(std::string_view S);

// The character a Windows-1252 byte stands for.
char32_t Windows1252CodePoint(unsigned char C) noexcept;
