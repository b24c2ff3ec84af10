/*
 * Trims a line of hexadecimal pairs to its whole pairs and cuts out the typed characters of a bad
 * pair, so that a restore decodes only complete pairs and can quote what was typed.
 */
#include "engine/LinePairs.h"

#include <algorithm>

#include "engine/HexKernels.h"
#include "rtl/CodePage.h"

std::string_view PairedPart(std::string_view Line)
{
    if (Line.empty())
        return Line;
    if (!(static_cast<unsigned char>(Line.back()) & 0x80))
        return Line.substr(0, Line.size() & ~size_t{1});
    // Only a damaged line ends in a character that is not ASCII: count its characters.
    size_t chars = 0;
    for (char c : Line)
        chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (chars % 2 == 0)
        return Line;
    // With an odd count, step back over at most three continuation bytes to the last character's
    // lead byte and cut there: "AB" followed by C3 A9 has three characters, last goes from 3 to 2,
    // and "AB" is returned.
    size_t last = Line.size() - 1;
    for (int k = 0; k < 3 && last > 0 && (static_cast<unsigned char>(Line[last]) & 0xC0) == 0x80; ++k)
        --last;
    return Line.substr(0, last);
}

std::string BadPairChars(std::string_view Rest)
{
    size_t end = 0;
    // At most two characters are taken, and a CR or LF ends them early. Each character's byte
    // length is clamped to what is left, so a cut-off sequence at the end cannot run past Rest.
    for (int k = 0; k < 2 && end < Rest.size() && Rest[end] != '\r' && Rest[end] != '\n'; ++k)
        end += std::min(Utf8CharLength(static_cast<unsigned char>(Rest[end])), Rest.size() - end);
    return std::string(Rest.substr(0, end));
}

