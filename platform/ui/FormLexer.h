/*
 * A token type and a lexer that turn form text into tokens, keeping one token of lookahead in T.
 * The constructor lexes the first token, so Tok is valid at once. The Expect helpers check the
 * current token and then advance. Fail raises EReadError prefixed with the line on which the
 * current token began.
 */
#pragma once
// The tokens of form text.

#include <cstdint>
#include <string>

#include "rtl/SysUtils.h"
#include "ui/FilerInternal.h"

namespace FilerDetail {

enum class TTok { End, Ident, Int, Float, String, Symbol, Binary };

struct TToken {
    TTok Kind = TTok::End;
    std::string Text;  // identifier, string value, symbol, or hex digits
    int64_t Int = 0;
    double Float = 0;
    int Line = 1;
};

class TLexer {
public:
    explicit TLexer(const std::string& Text) : S(Text) { Next(); }

    const TToken& Tok() const { return T; }

    [[noreturn]] void Fail(const std::string& What) const
    {
        throw EReadError("Line " + std::to_string(T.Line) + ": " + What);
    }

    void Next();

    bool IsIdent(const char* Word) const { return T.Kind == TTok::Ident && SameText(T.Text, Word); }
    bool IsSymbol(char C) const { return T.Kind == TTok::Symbol && T.Text[0] == C; }
    void ExpectSymbol(char C)
    {
        if (!IsSymbol(C))
            Fail(std::string("'") + C + "' expected");
        Next();
    }
    std::string ExpectIdent()
    {
        if (T.Kind != TTok::Ident)
            Fail("Identifier expected");
        std::string s = T.Text;
        Next();
        return s;
    }

private:
    void SkipBlanks();
    void ReadString();
    void ReadNumber();

    // Only a reference is held, so the text must outlive the lexer.
    const std::string& S;
    size_t P = 0;
    int Line = 1;
    TToken T;
};

}  // namespace FilerDetail
