// The commands' messages in the window's language: every message id has a Chinese text and an
// English one that is word for word the engine's, arguments in place.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "app/CommandMessageTexts.h"
#include "app/Language.h"

namespace {

class CommandMessageTexts : public ::testing::Test {
protected:
    void TearDown() override { Use("C"); }

    static void Use(const char* Lang)
    {
        for (const char* n : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            unsetenv(n);
        setenv("LANG", Lang, 1);
        UseDesktopLanguage();
    }

    // Every id with distinctive arguments (and both forms of those with an optional argument).
    static std::vector<TCommandMessage> EveryMessage()
    {
        std::vector<TCommandMessage> all;
        for (int id = 0; id <= static_cast<int>(TMessageId::Last); ++id) {
            all.push_back({static_cast<TMessageId>(id), {"«one»", "«two» %1"}});
            all.push_back({static_cast<TMessageId>(id), {}});
        }
        all.push_back({TMessageId::SourceChanged, {"«one»", "more"}});
        all.push_back({TMessageId::TooManyParts, {"«one»", "«two»", "«three»"}});
        return all;
    }
};

TEST_F(CommandMessageTexts, EnglishIsTheEnginesWording)
{
    Use("en_US.UTF-8");
    for (const TCommandMessage& m : EveryMessage()) {
        SCOPED_TRACE(static_cast<int>(m.Id));
        EXPECT_EQ(WindowText(m), EnglishText(m));
    }
    const ECommandError pair("/d/x.txt", TCommandMessage{TMessageId::BadPair, {"ZZ"}}, 5);
    EXPECT_EQ(WindowMessage(pair), pair.Message());
    const ECommandError fewer("/d/\x1B.txt", TCommandMessage{TMessageId::FewerBytes, {"422", "1,000"}});
    EXPECT_EQ(WindowMessage(fewer), fewer.Message());
    const TCommandWarning warning{"/d/a|b", {TMessageId::NameCharsReplaced, {"a_b"}}};
    EXPECT_EQ(WindowMessage(warning), warning.Text());
}

TEST_F(CommandMessageTexts, ChineseHasATextOfItsOwnWithTheArguments)
{
    Use("zh_CN.UTF-8");
    // The system's own texts and texts that are the message's argument stay as they are.
    const std::set<TMessageId> asTheSystemWordsIt = {TMessageId::Text,     TMessageId::SourceUnreadable,
                                                     TMessageId::UnusableName, TMessageId::BadPair,
                                                     TMessageId::ReadFailed, TMessageId::WriteFailed};
    for (const TCommandMessage& m : EveryMessage()) {
        SCOPED_TRACE(static_cast<int>(m.Id));
        const std::string english = EnglishText(m);
        const std::string chinese = WindowText(m);
        if (asTheSystemWordsIt.count(m.Id)) {
            EXPECT_EQ(chinese, english);
            continue;
        }
        EXPECT_NE(chinese, english);
        // Each argument the English text shows, the Chinese shows too, untouched.
        for (const std::string& a : m.Args) {
            if (a != "more" && english.find(a) != std::string::npos) {
                EXPECT_NE(chinese.find(a), std::string::npos) << chinese;
            }
        }
    }
    const ECommandError pair("/d/x.txt", TCommandMessage{TMessageId::BadPair, {"ZZ"}}, 5);
    EXPECT_EQ(WindowMessage(pair), "/d/x.txt: 第 5 行: '$ZZ' is not a valid integer value");
    const ECommandError fewer("/d/\x1B.txt", TCommandMessage{TMessageId::FewerBytes, {"422", "1,000"}});
    EXPECT_EQ(WindowMessage(fewer), "/d/\\x1B.txt: 只有标题行记录的 1,000 字节中的 422 字节: 文本不完整或已损坏");
    // What is wrong with a damaged part is worded as the message it is.
    const TCommandMessage part{TMessageId::PartDamaged,
                               {"3", "7", "41", EnglishText(fewer.Content()), std::to_string(static_cast<int>(TMessageId::FewerBytes)),
                                "422", "1,000"}};
    EXPECT_EQ(WindowText(part), "第 3 部分 (共 7 部分) 在第 41 行已损坏 (只有标题行记录的 1,000 字节中的 422 字节: 文本不完整或已损坏); 未写入任何文件");
}

} // namespace
