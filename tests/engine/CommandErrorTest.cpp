// The commands' messages: every id its own sentence, and the run-time's words never the user's.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/CommandError.h"
#include "rtl/SysUtils.h"

// Every message has its own English sentence, its arguments in it: an id added without one would
// show the user an empty or bare text.
TEST(CommandMessages, EveryIdHasItsOwnSentence)
{
    // These carry a text the system or a caller made.
    const TMessageId passedThrough[] = {TMessageId::Text, TMessageId::SourceUnreadable, TMessageId::UnusableName};
    std::set<std::string> seen;
    for (int i = 0; i <= static_cast<int>(TMessageId::Last); ++i) {
        const auto id = static_cast<TMessageId>(i);
        const std::string text = EnglishText({id, {"ARG0", "ARG1"}});
        EXPECT_FALSE(text.empty()) << i;
        if (std::find(std::begin(passedThrough), std::end(passedThrough), id) != std::end(passedThrough))
            continue;
        EXPECT_NE(text, "ARG0") << i;
        EXPECT_TRUE(seen.insert(text).second) << i << ": " << text;
    }
    EXPECT_EQ(EnglishText({TMessageId::FewerBytes, {"422", "1,000"}}),
              "holds 422 of the 1,000 bytes its header records: the text is incomplete or damaged");
    EXPECT_EQ(EnglishText({TMessageId::BadPair, {"ZZ"}}), "'$ZZ' is not a valid integer value");
    EXPECT_EQ(EnglishText({TMessageId::DamagedHeader, {}}), "the header line is damaged");
}

// The run-time's own words for an internal limit never reach the user: the command says it in its
// words, naming the file.
TEST(CommandErrorTest, RunTimeRangeErrorsAreSaidInTheCommandsWords)
{
    try {
        NamedStep("f.txt", [] { RaiseRangeError(); });
        ADD_FAILURE() << "no error";
    } catch (const ECommandError& e) {
        EXPECT_EQ(e.Message().find(SRangeError), std::string::npos) << e.Message();
        EXPECT_EQ(e.Message().rfind("f.txt: ", 0), 0u) << e.Message();
    }
}
