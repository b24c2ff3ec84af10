/*
 * Implements the library's error raising, integer text conversion, ASCII case mapping and
 * file-name helpers. TryScanInteger does the parsing that TryStrToInt, StrToInt and readers of
 * other ranges share; StrToInt turns a failure into EConvertError with InvalidIntegerMessage.
 */
#include "rtl/SysUtils.h"

#include <sys/stat.h>

#include <cstring>

void RaiseLastOSError(int err)
{
    throw EOSError("System Error.  Code: " + std::to_string(err) + ".\n" + std::strerror(err), err);
}

void RaiseRangeError()
{
    throw ERangeError(SRangeError);
}

std::string IntToHex(int64_t Value, int Digits)
{
    static const char Hex[] = "0123456789ABCDEF";
    char buf[17];
    int n = 0;
    auto v = static_cast<uint64_t>(Value);
    // Digits fill buf from its end backwards, and the do-loop makes zero yield "0": 255 with
    // Digits 4 gives "FF" padded to "00FF", and -1 gives sixteen F digits.
    do {
        buf[16 - n++] = Hex[v & 15];
        v >>= 4;
    } while (v != 0);
    std::string result;
    if (Digits > n)
        result.assign(static_cast<size_t>(Digits - n), '0');
    result.append(buf + 17 - n, static_cast<size_t>(n));
    return result;
}

std::string IntToStr(int64_t Value)
{
    return std::to_string(Value);
}

bool TryScanInteger(std::string_view S, TIntegerText& Value)
{
    size_t i = 0;
    // Only spaces are skipped here, not tabs or other blanks.
    while (i < S.size() && S[i] == ' ')
        ++i;
    TIntegerText r;
    if (i < S.size() && (S[i] == '+' || S[i] == '-'))
        r.Negative = S[i++] == '-';
    if (i < S.size() && S[i] == '$') {
        r.Hex = true;
        ++i;
    }
    // A text with no digit, such as "", "-" or "$", fails.
    if (i == S.size())
        return false;
    uint64_t v = 0;
    for (; i < S.size(); ++i) {
        const int d = HexDigitValue(S[i]);
        if (d < 0 || (!r.Hex && d > 9))
            return false;
        v = v * (r.Hex ? 16 : 10) + static_cast<unsigned>(d);
        // Checking after each digit keeps the 64-bit value from overflowing, since any 32-bit
        // value times 16 plus 15 still fits.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    r.Magnitude = static_cast<uint32_t>(v);
    Value = r;
    return true;
}

std::string InvalidIntegerMessage(std::string_view S)
{
    std::string msg = SInvalidInteger;
    msg.replace(msg.find("%s"), 2, S);
    return msg;
}

bool TryStrToInt(std::string_view S, int32_t& Value)
{
    TIntegerText t;
    if (!TryScanInteger(S, t))
        return false;
    const uint64_t v = t.Magnitude;
    if (t.Hex) {
        // Hexadecimal takes all 32 bits, so $FFFFFFFF reads as -1.
        uint32_t bits = t.Magnitude;
        if (t.Negative)
            bits = 0u - bits;
        Value = static_cast<int32_t>(bits);
        return true;
    }
    // Negative decimals may reach 2147483648, so "-2147483648" is accepted while "2147483648" is
    // not.
    if (t.Negative ? v > 0x80000000ull : v > 0x7FFFFFFFull)
        return false;
    // The negation is done in 64 bits because 2147483648 does not fit in int32_t.
    Value = t.Negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
    return true;
}

int32_t StrToInt(std::string_view S)
{
    int32_t v;
    if (!TryStrToInt(S, v))
        throw EConvertError(InvalidIntegerMessage(S));
    return v;
}

std::string Trim(std::string_view S)
{
    size_t b = 0, e = S.size();
    // Every byte from 0 to 32 counts as blank, including tab, CR and LF; bytes above 127 are kept.
    while (b < e && static_cast<unsigned char>(S[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ')
        --e;
    return std::string(S.substr(b, e - b));
}

namespace {

// S with the 26 letters from First on moved to the other case; every other byte stays.
std::string SwapCaseFrom(std::string_view S, char First)
{
    const int delta = First == 'a' ? 'A' - 'a' : 'a' - 'A';
    std::string r(S);
    for (char& c : r)
        if (c >= First && c <= First + 25)
            c = static_cast<char>(c + delta);
    return r;
}

} // namespace

std::string UpperCase(std::string_view S)
{
    return SwapCaseFrom(S, 'a');
}

std::string LowerCase(std::string_view S)
{
    return SwapCaseFrom(S, 'A');
}

bool FileExists(const std::string& FileName)
{
    struct stat st;
    // An empty name is refused before stat is called.
    return !FileName.empty() && ::stat(FileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& Name)
{
    struct stat st;
    return !Name.empty() && ::stat(Name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ExtractFileName(const std::string& FileName)
{
    const size_t p = FileName.find_last_of('/');
    return p == std::string::npos ? FileName : FileName.substr(p + 1);
}

std::string ExtractFilePath(const std::string& FileName)
{
    const size_t p = FileName.find_last_of('/');
    // The separator is kept, so "a/b.txt" gives "a/" and a name without "/" gives "".
    return p == std::string::npos ? std::string() : FileName.substr(0, p + 1);
}
