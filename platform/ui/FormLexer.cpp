/*
 * Splits form text into tokens one at a time. Next skips blanks and // comments, then chooses by
 * the first character: an identifier, a string, a number, a hex binary value or a one-character
 * symbol. The position P and the line count Line carry over between calls. Strings are decoded to
 * UTF-8 and binary values to bare hex digits, so later stages never see quotes, # codes or braces.
 */
#include "ui/FormLexer.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "rtl/CodePage.h"

namespace FilerDetail {

void TLexer::Next()
{
    SkipBlanks();
    T = TToken();
    T.Line = Line;
    // At the end of the text the reset token stays End.
    if (P >= S.size())
        return;
    const char c = S[P];
    // A dot stops an identifier, so Font.Style comes out as Ident, Symbol '.', Ident.
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        size_t b = P;
        while (P < S.size() && (std::isalnum(static_cast<unsigned char>(S[P])) || S[P] == '_'))
            ++P;
        T.Kind = TTok::Ident;
        T.Text = S.substr(b, P - b);
        return;
    }
    if (c == '\'' || c == '#') {
        ReadString();
        return;
    }
    // A sign starts a number only when a digit or '$' follows it; otherwise '-' or '+' is lexed as
    // a symbol.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '$' ||
        ((c == '-' || c == '+') && P + 1 < S.size() &&
         (std::isdigit(static_cast<unsigned char>(S[P + 1])) || S[P + 1] == '$'))) {
        ReadNumber();
        return;
    }
    if (c == '{') {
        ++P;
        T.Kind = TTok::Binary;
        // Newlines inside braces are counted, but T.Line keeps the line of the '{', and errors
        // report that line. "{ 0C 00 }" gives "0C00".
        while (P < S.size() && S[P] != '}') {
            if (S[P] == '\n')
                ++Line;
            if (std::isxdigit(static_cast<unsigned char>(S[P])))
                T.Text += S[P];
            else if (!std::isspace(static_cast<unsigned char>(S[P])))
                Fail("Invalid binary value");
            ++P;
        }
        if (P >= S.size())
            Fail("Unterminated binary value");
        ++P;
        if (T.Text.size() % 2)
            Fail("Invalid binary value");
        return;
    }
    // Anything else becomes a one-byte symbol, such as '=', '<' or '.', and so does each byte of
    // non-ASCII text found outside strings.
    T.Kind = TTok::Symbol;
    T.Text = std::string(1, c);
    ++P;
}

void TLexer::SkipBlanks()
{
    while (P < S.size()) {
        if (S[P] == '\n') {
            ++Line;
            ++P;
        } else if (std::isspace(static_cast<unsigned char>(S[P]))) {
            ++P;
        } else if (S[P] == '/' && P + 1 < S.size() && S[P + 1] == '/') {
            while (P < S.size() && S[P] != '\n')
                ++P;
        } else {
            break;
        }
    }
}

void TLexer::ReadString()
{
    T.Kind = TTok::String;
    for (;;) {
        if (P < S.size() && S[P] == '\'') {
            ++P;
            for (;;) {
                // A quoted part cannot hold a raw newline; longer text is split into parts joined
                // by '+'.
                if (P >= S.size() || S[P] == '\n')
                    Fail("Unterminated string");
                if (S[P] == '\'') {
                    // A doubled quote inside a string is one quote, so 'it''s' reads as it's.
                    if (P + 1 < S.size() && S[P + 1] == '\'') {
                        T.Text += '\'';
                        P += 2;
                        continue;
                    }
                    ++P;
                    break;
                }
                T.Text += S[P++];
            }
        } else if (P < S.size() && S[P] == '#') {
            ++P;
            size_t b = P;
            while (P < S.size() && std::isdigit(static_cast<unsigned char>(S[P])))
                ++P;
            // Counted digit by digit: a long run of digits is a bad code, not an overflow.
            uint32_t cp = 0;
            // The loop stops once cp passes 0x10FFFF, so the largest value reached is
            // 1114111*10+9, which still fits in uint32_t.
            for (size_t i = b; i < P && cp <= 0x10FFFF; ++i)
                cp = cp * 10 + static_cast<uint32_t>(S[i] - '0');
            // b == P means a '#' with no digits after it.
            if (b == P || cp > 0x10FFFF)
                Fail("Invalid character code");
            AppendUtf8(T.Text, static_cast<char32_t>(cp));
        } else {
            // Parts joined by '+', possibly across lines.
            size_t save = P;
            int saveLine = Line;
            SkipBlanks();
            if (P < S.size() && S[P] == '+') {
                ++P;
                SkipBlanks();
                if (P < S.size() && (S[P] == '\'' || S[P] == '#'))
                    continue;
            }
            // Both P and Line are restored, so the blanks and a '+' not followed by a string part
            // are lexed again by Next, without counting their newlines twice.
            P = save;
            Line = saveLine;
            return;
        }
    }
}

void TLexer::ReadNumber()
{
    size_t b = P;
    bool neg = false;
    if (S[P] == '-' || S[P] == '+') {
        neg = S[P] == '-';
        ++P;
    }
    if (P < S.size() && S[P] == '$') {
        ++P;
        size_t hb = P;
        while (P < S.size() && std::isxdigit(static_cast<unsigned char>(S[P])))
            ++P;
        if (hb == P || P - hb > 16)
            Fail("Invalid number");
        T.Kind = TTok::Int;
        T.Int = static_cast<int64_t>(std::stoull(S.substr(hb, P - hb), nullptr, 16));
        // A hex number of up to 8 digits is read as 32-bit signed, so $FFFFFFFF is -1 and $FF is
        // 255; from 9 to 16 digits, all 64 bits are kept.
        if (P - hb <= 8)
            T.Int = static_cast<int32_t>(static_cast<uint32_t>(T.Int));
        if (neg) {
            // $8000000000000000 is already INT64_MIN, and negating it would overflow.
            if (T.Int == std::numeric_limits<int64_t>::min())
                Fail("Invalid number");
            T.Int = -T.Int;
        }
        return;
    }
    while (P < S.size() && std::isdigit(static_cast<unsigned char>(S[P])))
        ++P;
    bool isFloat = false;
    // A point counts only when a digit follows it, so "1." lexes as the integer 1 and then a '.'
    // symbol.
    if (P < S.size() && S[P] == '.' && P + 1 < S.size() && std::isdigit(static_cast<unsigned char>(S[P + 1]))) {
        isFloat = true;
        ++P;
        while (P < S.size() && std::isdigit(static_cast<unsigned char>(S[P])))
            ++P;
    }
    if (P < S.size() && (S[P] == 'e' || S[P] == 'E')) {
        isFloat = true;
        ++P;
        if (P < S.size() && (S[P] == '-' || S[P] == '+'))
            ++P;
        while (P < S.size() && std::isdigit(static_cast<unsigned char>(S[P])))
            ++P;
    }
    // The text includes its sign. stoll throws on a value such as 9223372036854775808, and the
    // catch turns that into "Invalid number".
    const std::string num = S.substr(b, P - b);
    try {
        if (isFloat) {
            T.Kind = TTok::Float;
            T.Float = std::stod(num);
            if (!std::isfinite(T.Float))
                Fail("Invalid number");
        } else {
            T.Kind = TTok::Int;
            T.Int = std::stoll(num);
        }
    } catch (const std::exception&) {
        Fail("Invalid number");
    }
}

}  // namespace FilerDetail
