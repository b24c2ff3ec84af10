// A line's pairs as a restore reads them, counted in characters: a character of several bytes is
// one character, never half a pair.

#include <gtest/gtest.h>

#include "engine/LinePairs.h"

TEST(LinePairsTest, ThePairedPartAndABadPairCountCharactersNotBytes)
{
    const struct {
        const char* line;
        const char* paired;
    } paired[] = {
        {"", ""},
        {"41", "41"},
        {"414", "41"},
        {"41\xC3\xA9", "41"},                 // "41é": the lone "é" goes whole
        {"4\xC3\xA9", "4\xC3\xA9"},           // "4é": two characters
        {"41\xE4\xB8\xAD", "41"},             // "41中"
        {"4\xF0\x9F\x98\x80" "1\xC3\xA9", "4\xF0\x9F\x98\x80" "1\xC3\xA9"},
    };
    for (const auto& c : paired)
        EXPECT_EQ(PairedPart(c.line), std::string_view(c.paired)) << c.line;

    const struct {
        const char* rest;
        const char* chars;
    } bad[] = {
        {"ZZ41", "ZZ"},
        {"Z\xC3\xA9" "41", "Z\xC3\xA9"},     // "Zé" as typed
        {"Z\r\n41", "Z"},                     // a pair cut by the line's end
        {"\xE4\xB8", "\xE4\xB8"},             // a character cut by the text's end stays as it is
    };
    for (const auto& c : bad)
        EXPECT_EQ(BadPairChars(c.rest), std::string(c.chars)) << c.rest;
}
