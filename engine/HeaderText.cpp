#include "engine/HeaderText.h"

#include <iconv.h>

#include <cerrno>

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

namespace {
namespace headertext {

bool IsGbkPair(unsigned char C)
{
    return C >= 0xA1 && C <= 0xFE;
}

bool LooksLikeGbk(std::string_view S)
{
    bool any = false;
    for (size_t i = 0; i < S.size(); ++i) {
        const auto c = static_cast<unsigned char>(S[i]);
        if (c < 0x80)
            continue;
        if (!IsGbkPair(c) || i + 1 == S.size() || !IsGbkPair(static_cast<unsigned char>(S[i + 1])))
            return false;
        ++i;
        any = true;
    }
    return any;
}

// GBK bytes as UTF-8 through the C library's converter; empty when it refuses them.
std::string GbkToUtf8(std::string_view S)
{
    const iconv_t cd = ::iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string in(S), out(S.size() * 2 + 4, '\0');
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    const size_t done = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    ::iconv_close(cd);
    if (done == static_cast<size_t>(-1) || srcLeft != 0)
        return {};
    out.resize(out.size() - dstLeft);
    return out;
}

bool IsControl(unsigned char C)
{
    return C < 0x20 || C == 0x7F;
}

} // namespace headertext
} // namespace

std::string DecodeHeaderBytes(std::string_view S)
{
    if (IsValidUtf8(S))
        return std::string(S);
    if (headertext::LooksLikeGbk(S)) {
        std::string u = headertext::GbkToUtf8(S);
        if (!u.empty())
            return u;
    }
    return Windows1252ToUtf8(S);
}

std::string HeaderField(std::string_view S)
{
    return Utf8Truncate(DecodeHeaderBytes(S), HeaderFieldMaxBytes);
}

TStoredName StoredFileName(std::string_view FileName)
{
    TStoredName r;
    r.Recoded = !IsValidUtf8(FileName);
    std::string name = DecodeHeaderBytes(FileName);
    // The restore splits the header at "|", ends it at the first ">" and takes the name after the
    // last "/" or "\"; it refuses control characters.
    for (char& c : name)
        if (c == '|' || c == '>' || c == '\\' || headertext::IsControl(static_cast<unsigned char>(c))) {
            c = '_';
            r.Replaced = true;
        }
    if (name.size() > HeaderFieldMaxBytes) {
        r.Shortened = true;
        // The extension tells what the file is: keep it and cut the stem.
        constexpr size_t MaxExtension = 16;
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0 && name.size() - dot <= MaxExtension) {
            const std::string ext = name.substr(dot);
            name = Utf8Truncate(std::string_view(name).substr(0, dot), HeaderFieldMaxBytes - ext.size()) + ext;
        } else {
            name = Utf8Truncate(name, HeaderFieldMaxBytes);
        }
    }
    r.Name = std::move(name);
    return r;
}

bool DescriptionReadsBack(std::string_view Description)
{
    for (char c : Description)
        if (c == '|' || c == '>' || headertext::IsControl(static_cast<unsigned char>(c)))
            return false;
    return true;
}

uint32_t HeaderSizeValue(std::string_view S)
{
    // The integer syntax of StrToInt, over the unsigned 32-bit range the writer uses.
    TIntegerText t;
    if (!TryScanInteger(S, t))
        throw EConvertError(InvalidIntegerMessage(S));
    if (t.Negative && t.Magnitude != 0)
        RaiseRangeError();
    return t.Magnitude;
}

THeaderDigitScan::THeaderDigitScan(uint64_t DigitCount)
{
    // The padding 0s are the start of the first group.
    FGroupChars = static_cast<int>((4 - DigitCount % 4) % 4);
}

void THeaderDigitScan::Digit(char C) noexcept
{
    FGroupBinary = FGroupBinary && (C == '0' || C == '1');
    FGroupValue = FGroupValue << 1 | static_cast<unsigned>(C == '1');
    if (++FGroupChars < 4)
        return;
    if (FGroupBinary) {
        if (FHalf < 0) {
            FHalf = static_cast<int>(FGroupValue);
        } else {
            const unsigned c = static_cast<unsigned>(FHalf) << 4 | FGroupValue;
            FHalf = -1;
            ++FChars;
            if (c == '<' && FOpen == 0)
                FOpen = FChars;
            if (c == '>' && FClose == 0)
                FClose = FChars;
        }
    }
    FGroupChars = 0;
    FGroupBinary = true;
    FGroupValue = 0;
}

bool THeaderDigitScan::ReadsAsHeader() const noexcept
{
    // A lone last digit d stands for the character 16 * d, never "<" or ">". With no "<" the text
    // before the first ">" counts; a "<" after the first ">" leaves nothing between them.
    return FClose > FOpen + 1;
}

bool ReadsAsHeaderLine(std::string_view Line)
{
    THeaderDigitScan scan(Line.size());
    for (size_t i = 0; i < Line.size() && !scan.Decided(); ++i)
        scan.Digit(Line[i]);
    return scan.ReadsAsHeader();
}
