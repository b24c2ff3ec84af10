#include "engine/HeaderText.h"

#include "rtl/CodePage.h"

namespace {
namespace headertext {

const char* const BinRows[16] = {"0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111",
                                 "1000", "1001", "1010", "1011", "1100", "1101", "1110", "1111"};
const char HexRowDigits[] = "0123456789ABCDEF";

bool IsBlank(std::string_view S)
{
    for (char c : S)
        if (static_cast<unsigned char>(c) > ' ')
            return false;
    return true;
}

// 0-based place of Mark in Text, comparing a-z as A-Z; npos when absent.
size_t FindFolded(std::string_view Text, std::string_view Mark)
{
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (Mark.empty())
        return std::string_view::npos;
    for (size_t i = 0; i + Mark.size() <= Text.size(); ++i) {
        size_t k = 0;
        while (k < Mark.size() && fold(Text[i + k]) == fold(Mark[k]))
            ++k;
        if (k == Mark.size())
            return i;
    }
    return std::string_view::npos;
}


} // namespace headertext
} // namespace

std::string HexDigitsToBin(std::string_view Digits)
{
    std::string r;
    r.reserve(Digits.size() * 4);
    for (char c : Digits) {
        for (int row = 0; row < 16; ++row)
            if (c == headertext::HexRowDigits[row]) {
                r += headertext::BinRows[row];
                break;
            }
    }
    return r;
}

std::string BinDigitsToHex(std::string_view Digits)
{
    std::string padded((4 - Digits.size() % 4) % 4, '0');
    padded.append(Digits);
    std::string r;
    r.reserve(padded.size() / 4);
    for (size_t i = 0; i + 4 <= padded.size(); i += 4) {
        const std::string_view group(padded.data() + i, 4);
        for (int row = 0; row < 16; ++row)
            if (group == headertext::BinRows[row]) {
                r += headertext::HexRowDigits[row];
                break;
            }
    }
    return r;
}

int32_t HexDigitValue(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return 0;
}

std::string TextToBinDigits(std::string_view Text)
{
    if (headertext::IsBlank(Text))
        return {};
    std::string r;
    r.reserve(Text.size() * 8);
    for (char c : Text) {
        const auto b = static_cast<unsigned char>(c);
        const char pair[2] = {headertext::HexRowDigits[b >> 4], headertext::HexRowDigits[b & 15]};
        r += HexDigitsToBin(std::string_view(pair, 2));
    }
    return r;
}

std::string BinDigitsToText(std::string_view Digits)
{
    if (headertext::IsBlank(Digits))
        return {};
    const std::string h = BinDigitsToHex(Digits);
    std::string r;
    r.reserve(h.size() / 2 + 1);
    for (size_t i = 0; i < h.size(); i += 2) {
        const int32_t lo = i + 1 < h.size() ? HexDigitValue(h[i + 1]) : 0;
        r += static_cast<char>(16 * HexDigitValue(h[i]) + lo);
    }
    return r;
}

TStringArray SplitText(std::string_view Text, std::string_view Separator)
{
    TStringArray r;
    if (Separator.empty()) {
        r.Add(Text);
        return r;
    }
    size_t from = 0;
    for (;;) {
        const size_t at = Text.find(Separator, from);
        if (at == std::string_view::npos) {
            r.Add(Text.substr(from));
            return r;
        }
        r.Add(Text.substr(from, at - from));
        from = at + Separator.size();
    }
}

std::string TextBetween(std::string_view Text, std::string_view StartMark, std::string_view EndMark)
{
    // 1-based places as the string routines count them; 0 when not found.
    const size_t sa = headertext::FindFolded(Text, StartMark);
    const size_t sb = headertext::FindFolded(Text, EndMark);
    const int64_t a = sa == std::string_view::npos ? 0 : static_cast<int64_t>(sa) + 1;
    const int64_t b = sb == std::string_view::npos ? 0 : static_cast<int64_t>(sb) + 1;
    int64_t s = a + static_cast<int64_t>(StartMark.size());
    const int64_t len = b - s;
    if (len <= 0)
        return {};
    if (s < 1)
        s = 1;
    if (s > static_cast<int64_t>(Text.size()))
        return {};
    return std::string(Text.substr(static_cast<size_t>(s - 1), static_cast<size_t>(len)));
}

std::string HeaderField(std::string_view S)
{
    return Utf8Truncate(Utf8OrWindows1252(S), HeaderFieldMaxBytes);
}
