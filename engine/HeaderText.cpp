#include "engine/HeaderText.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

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

void THeaderLineScan::HexDigit(TPadding& P, unsigned Value) noexcept
{
    if (P.Half < 0) {
        P.Half = static_cast<int>(Value);
        return;
    }
    const char c = static_cast<char>(static_cast<unsigned>(P.Half) << 4 | Value);
    P.Half = -1;
    if (P.Closed) {
        P.OpenAfter = P.OpenAfter || c == '<';
        return;
    }
    if (P.Overflow)
        return;
    if (c == '>') {
        P.Closed = true;
        return;
    }
    if (c == '<' && P.OpenAt == std::string::npos) {
        // Only the text after the first "<" counts from here on.
        P.Text.clear();
        P.OpenAt = 0;
        return;
    }
    if (P.Text.size() >= MaxText) {
        P.Overflow = true;
        return;
    }
    P.Text += c;
}

void THeaderLineScan::Add(std::string_view Chars) noexcept
{
    for (char c : Chars) {
        const bool bit = c == '0' || c == '1';
        if (FLength < 8 && FOpenPrefix == static_cast<int>(FLength) && c == "00111100"[FLength])
            ++FOpenPrefix;
        FAllBinary = FAllBinary && bit;
        ++FLength;
        if (!bit) {
            FRun = 0;
            continue;
        }
        ++FRun;
        FBits = (FBits << 1 | static_cast<unsigned>(c == '1')) & 15;
        // Each character ends a group of four for exactly one of the four paddings; the group is
        // binary when its four characters are (the padding's 0s count as such).
        const unsigned pad = static_cast<unsigned>((4 - FLength % 4) % 4);
        if (FRun >= 4 || FRun == FLength)
            HexDigit(FPads[pad], FBits);
    }
}

bool THeaderLineScan::Decided() const noexcept
{
    if (FAllBinary && FOpenPrefix == static_cast<int>(std::min<uint64_t>(FLength, 8)))
        return false;
    for (const TPadding& p : FPads)
        if (!(p.Overflow || (p.Closed && (p.OpenAt != std::string::npos || p.OpenAfter))))
            return false;
    return true;
}

std::string THeaderLineScan::HeaderText() const
{
    const TPadding& p = FPads[(4 - FLength % 4) % 4];
    // A lone last digit d stands for the character 16 * d, never "<" or ">". With no "<" the text
    // before the first ">" counts; a "<" after the first ">" leaves nothing between them.
    if (!p.Closed || p.Overflow || (p.OpenAt == std::string::npos && p.OpenAfter))
        return {};
    return p.Text;
}

namespace {
namespace headertext {

// Sets the fields of the text between "<" and ">" in order; see ParseHeaderLineInto.
void ParseHeaderTextInto(std::string_view Text, THexquillHeader& Header)
{
    const TStringArray parts = SplitText(Text, "|");
    Header.FileName = HeaderField(parts[0]);
    Header.Description = HeaderField(parts[1]);
    Header.Size = HeaderSizeValue(DecodeHeaderBytes(parts[2]));
    Header.Crc32.reset();
    if (parts.size() > 3 && parts[3].starts_with("CRC32:")) {
        const std::string_view digits = parts[3].substr(6);
        uint32_t crc = 0;
        bool valid = digits.size() == 8;
        for (size_t i = 0; valid && i < digits.size(); ++i) {
            const char c = digits[i];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            valid = d >= 0;
            crc = crc << 4 | static_cast<uint32_t>(d & 15);
        }
        if (!valid)
            throw EConvertError("'" + DecodeHeaderBytes(parts[3]) + "' is not a valid checksum");
        Header.Crc32 = crc;
    }
}

} // namespace headertext
} // namespace

TFirstLineKind JudgeFirstLine(const THeaderLineScan& Scan, THexquillHeader& Header, std::string& Detail)
{
    Detail.clear();
    // A header line is eight digits a character: one meant as a header that is not lost or
    // gained a digit, and its digits, read with the wrong padding, would give a wrong name.
    if (Scan.LooksMeantAsHeader() && Scan.Length() % 8 != 0)
        return TFirstLineKind::Damaged;
    const std::string text = Scan.HeaderText();
    if (!text.empty()) {
        try {
            headertext::ParseHeaderTextInto(text, Header);
            return TFirstLineKind::Header;
        } catch (const ERangeError& e) {
            Detail = e.Message();
        } catch (const EConvertError& e) {
            Detail = e.Message();
        }
        return TFirstLineKind::Damaged;
    }
    return Scan.LooksMeantAsHeader() ? TFirstLineKind::Damaged : TFirstLineKind::Data;
}

TFirstLineKind JudgeFirstLine(std::string_view Line, THexquillHeader& Header, std::string& Detail)
{
    THeaderLineScan scan;
    scan.Add(Line);
    return JudgeFirstLine(scan, Header, Detail);
}

bool ParseHeaderLineInto(std::string_view Line, THexquillHeader& Header)
{
    THeaderLineScan scan;
    scan.Add(Line);
    const std::string text = scan.HeaderText();
    if (text.empty())
        return false;
    headertext::ParseHeaderTextInto(text, Header);
    return true;
}

bool ReadsAsHeaderLine(std::string_view Line)
{
    THeaderLineScan scan;
    scan.Add(Line);
    return !scan.HeaderText().empty();
}

std::string HeaderLineOf(const THexquillHeader& Header)
{
    std::string text = "<" + Header.FileName + "|" + Header.Description + "|" + std::to_string(Header.Size);
    if (Header.Crc32) {
        char field[16];
        std::snprintf(field, sizeof field, "|CRC32:%08X", static_cast<unsigned>(*Header.Crc32));
        text += field;
    }
    return TextToBinDigits(text + ">");
}
