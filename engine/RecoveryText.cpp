/*
 * Writes records as uppercase hexadecimal pairs in lines of a fixed width after an opening line,
 * and finds that opening line again in text. Add writes the opening once, on its first call, then
 * keeps digits in FLine and sends out each line as it fills. Finish sends the rest and an empty
 * line, and only after some Add.
 */
#include "engine/RecoveryText.h"

#include <cctype>

TRecoveryTextWriter::TRecoveryTextWriter(unsigned LineBytes, std::function<void(std::string_view)> Out)
    : FWidth(2 * size_t{LineBytes}), FOut(std::move(Out))
{
}

void TRecoveryTextWriter::Add(const std::vector<uint8_t>& Record)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    if (!FOpened) {
        FOut(RecoveryOpening);
        FOut("\r\n");
        FOpened = true;
    }
    for (const uint8_t b : Record) {
        FLine += digits[b >> 4];
        FLine += digits[b & 15];
        // A width of 0 never breaks a line. LineBytes 3 gives 6 digits. A record ending mid-line
        // leaves its digits in FLine for the next Add.
        if (FWidth && FLine.size() >= FWidth) {
            FOut(std::string_view(FLine).substr(0, FWidth));
            FOut("\r\n");
            FLine.erase(0, FWidth);
        }
    }
}

void TRecoveryTextWriter::Finish()
{
    // Without any Add, nothing at all is written.
    if (!FOpened)
        return;
    if (!FLine.empty()) {
        FOut(FLine);
        FOut("\r\n");
        FLine.clear();
    }
    FOut("\r\n");
}

size_t FindRecoveryOpening(std::string_view Text)
{
    // Only A is uppercased, so the uppercase opening matches any case in Text.
    const auto same = [](char A, char B) { return std::toupper(static_cast<unsigned char>(A)) == B; };
    for (size_t at = 0; at + RecoveryOpening.size() <= Text.size(); ++at) {
        if (!same(Text[at], RecoveryOpening[0]))
            continue;
        size_t i = 1;
        while (i < RecoveryOpening.size() && same(Text[at + i], RecoveryOpening[i]))
            ++i;
        if (i < RecoveryOpening.size())
            continue;
        // Only quoting and layout before it on its line.
        size_t start = at;
        while (start > 0 && Text[start - 1] != '\n' && Text[start - 1] != '\r')
            --start;
        bool alone = true;
        for (size_t k = start; k < at && alone; ++k)
            alone = Text[k] == '>' || Text[k] == ' ' || Text[k] == '\t' || static_cast<unsigned char>(Text[k]) >= 0x80;
        if (alone)
            return at;
    }
    return std::string_view::npos;
}
