// The one reader of the text form, through the restore command both front ends call: whatever a
// mail or chat program does to a text's layout restores exactly, under the file's name; a changed,
// lost or added digit never gives other bytes; plain hexadecimal from other tools restores.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "RandomBytes.h"
#include "ScratchFolder.h"
#include "engine/Commands.h"
#include "engine/HeaderText.h"
#include "engine/MemorySource.h"
#include "engine/TextFormReader.h"

namespace {

// The verdict on a first line given whole, from the header's own pieces: Header when it starts a
// header that closes in it (its fields go into Header), Damaged when it starts one that does not
// read (Detail then says why, or is empty), else Data.
enum class TFirstLineKind : uint8_t { Data, Header, Damaged };
TFirstLineKind JudgeFirstLine(std::string_view Line, THexquillHeader& Header, std::string& Detail)
{
    Detail.clear();
    switch (HeaderStartOf(Line)) {
    case THeaderStart::None:
        return TFirstLineKind::Data;
    case THeaderStart::Damaged:
        return TFirstLineKind::Damaged;
    case THeaderStart::Header:
        break;
    }
    std::string text;
    for (size_t i = 0; i + 8 <= Line.size(); i += 8) {
        unsigned c = 0;
        for (size_t k = 0; k < 8; ++k) {
            if (Line[i + k] != '0' && Line[i + k] != '1')
                return TFirstLineKind::Damaged;
            c = c << 1 | static_cast<unsigned>(Line[i + k] - '0');
        }
        if (c == '>') {
            try {
                ParseHeaderText(std::string_view(text).substr(1), Header);
            } catch (const EHeaderDamaged& e) {
                Detail = e.Detail;
                return TFirstLineKind::Damaged;
            }
            return TFirstLineKind::Header;
        }
        text += static_cast<char>(c);
    }
    return TFirstLineKind::Damaged;
}


std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> v;
    size_t at = 0;
    while (at < Text.size()) {
        const size_t end = Text.find("\r\n", at);
        v.push_back(Text.substr(at, end - at));
        at = end == std::string::npos ? Text.size() : end + 2;
    }
    return v;
}

std::string Joined(const std::vector<std::string>& Lines, const std::string& End = "\r\n")
{
    std::string s;
    for (const std::string& l : Lines)
        s += l + End;
    return s;
}

using TTransform = std::function<std::string(const std::string&)>;

TTransform EachLine(std::function<std::string(const std::string&)> F)
{
    return [F](const std::string& Text) {
        std::vector<std::string> v = Lines(Text);
        for (std::string& l : v)
            l = F(l);
        return Joined(v);
    };
}

// Lines longer than Width broken into pieces of Width, each but the last ending in Mark.
std::vector<std::string> Broken(const std::string& Line, size_t Width, const std::string& Mark)
{
    std::vector<std::string> v;
    size_t at = 0;
    while (Line.size() - at > Width) {
        v.push_back(Line.substr(at, Width) + Mark);
        at += Width;
    }
    v.push_back(Line.substr(at));
    return v;
}

TTransform Wrapped(size_t Width, const std::string& Mark = "", bool HeaderOnly = false)
{
    return [=](const std::string& Text) {
        std::vector<std::string> out;
        bool first = true;
        for (const std::string& l : Lines(Text)) {
            if (HeaderOnly && !first) {
                out.push_back(l);
                continue;
            }
            for (const std::string& piece : Broken(l, Width, Mark))
                out.push_back(piece);
            first = false;
        }
        return Joined(out);
    };
}

// Every digit flowed into lines of Width, the header's end and the pairs on shared lines.
TTransform Reflowed(size_t Width)
{
    return [=](const std::string& Text) {
        std::string all;
        for (const std::string& l : Lines(Text))
            all += l;
        return Joined(Broken(all, Width, ""));
    };
}

TTransform Replaced(const std::string& From, const std::string& To)
{
    return [=](std::string Text) {
        for (size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size()))
            Text.replace(at, From.size(), To);
        return Text;
    };
}

TTransform Then(TTransform A, TTransform B)
{
    return [=](const std::string& Text) { return B(A(Text)); };
}

const std::string Nbsp = "\xC2\xA0";

struct TChannel {
    const char* Name;
    TTransform Apply;
};

const std::vector<TChannel>& Channels()
{
    static const std::vector<TChannel> channels = {
        {"as written", [](const std::string& T) { return T; }},
        {"quoted", EachLine([](const std::string& L) { return "> " + L; })},
        {"quoted twice", EachLine([](const std::string& L) { return ">> " + L; })},
        {"quoted twice, spaced", EachLine([](const std::string& L) { return "> > " + L; })},
        {"indented by spaces", EachLine([](const std::string& L) { return "    " + L; })},
        {"indented by a tab", EachLine([](const std::string& L) { return "\t" + L; })},
        {"trailing spaces", EachLine([](const std::string& L) { return L + "  "; })},
        {"a no-break space after each line", EachLine([](const std::string& L) { return L + Nbsp; })},
        {"re-wrapped at 75", Wrapped(75)},
        {"re-wrapped at 76", Wrapped(76)},
        {"flowed at 75", Reflowed(75)},
        {"flowed at 33", Reflowed(33)},
        {"header wrapped at 76", Wrapped(76, "", true)},
        {"format=flowed", Wrapped(72, " ")},
        {"quoted-printable", Wrapped(75, "=")},
        {"CR CR LF", Replaced("\r\n", "\r\r\n")},
        {"header wrapped, CR CR LF", Then(Wrapped(76, "", true), Replaced("\r\n", "\r\r\n"))},
        {"LF only", Replaced("\r\n", "\n")},
        {"quoted, wrapped and quoted again",
         Then(Then(EachLine([](const std::string& L) { return "> " + L; }), Wrapped(70)),
              EachLine([](const std::string& L) { return "> " + L; }))},
        {"inside a message",
         [](const std::string& T) {
             return "Hi Bob,\r\n\r\nhere is the file you asked for:\r\n\r\n" + T +
                    "\r\n-- \r\nBest regards,\r\nAlice\r\nSent from my phone\r\n";
         }},
        {"forwarded and quoted",
         Then(Then([](const std::string& T) { return "---------- Forwarded message ---------\r\nFrom: a@b.c\r\n\r\n" + T + "Bye\r\n"; },
                   Wrapped(76)),
              EachLine([](const std::string& L) { return "> " + L; }))},
    };
    return channels;
}

} // namespace

class TextFormReaderTest : public TempDirTest {
protected:
    // The text form of Bytes saved as Name, as to-text writes it.
    std::string TextOf(const std::string& Name, const std::string& Bytes, int32_t LineLength, bool Checksum)
    {
        const std::string source = Path(Name);
        WriteFile(source, Bytes);
        TConvertRequest request;
        request.Source = source;
        request.LineLength = LineLength;
        request.Checksum = Checksum;
        request.Output = Path("made.txt");
        ConvertToText(request);
        const std::string text = ReadFile(Path("made.txt"));
        std::remove(Path("made.txt").c_str());
        std::remove(source.c_str());
        return text;
    }

    // Restores Text (saved as t.txt) into the folder, or to Output: the path written, or the error.
    TCommandResult Restore(const std::string& Text, const std::string& Output = "")
    {
        WriteFile(Path("t.txt"), Text);
        TRestoreRequest request;
        request.TextFile = Path("t.txt");
        request.Output = Output.empty() ? Dir : Path(Output);
        return RestoreToFile(request);
    }

    // Restores Text and expects Bytes under Name; the folder is emptied again.
    void ExpectRestored(const std::string& Text, const std::string& Name, const std::string& Bytes,
                        const std::string& What)
    {
        try {
            const TCommandResult r = Restore(Text);
            EXPECT_EQ(r.OutputPath, Path(Name)) << What;
            EXPECT_TRUE(ReadFile(Path(Name)) == Bytes) << What;
        } catch (const ECommandError& e) {
            ADD_FAILURE() << What << ": " << e.Message();
        }
        Clear();
    }

    // Restores Text with an output path and expects a refusal that writes nothing.
    ECommandError ExpectRefused(const std::string& Text, const std::string& What)
    {
        try {
            Restore(Text, "out.bin");
            ADD_FAILURE() << What << ": restored";
        } catch (const ECommandError& e) {
            EXPECT_EQ(EntryCount(), 1u) << What; // the text alone
            Clear();
            return e;
        }
        Clear();
        return ECommandError("", "", 0);
    }

    void Clear()
    {
        for (const auto& e : std::filesystem::directory_iterator(Dir))
            std::filesystem::remove_all(e.path());
    }
};

// Every change a channel makes to the layout, on texts with and without a checksum, with a plain,
// a long and a Chinese name, at every kind of line length.
TEST_F(TextFormReaderTest, EveryChannelLayoutRestoresExactly)
{
    const std::string names[] = {"report.pdf", std::string(50, 'n') + ".tar.gz",
                                 "\xE6\xB5\x8B\xE8\xAF\x95\xE6\x8A\xA5\xE5\x91\x8A.pdf"}; // 测试报告.pdf
    const std::string bytes = RandomBytes(333, 26);
    for (bool checksum : {false, true})
        for (const std::string& name : names)
            for (int32_t lineLength : {0, 1, 32, 100}) {
                const std::string text = TextOf(name, bytes, lineLength, checksum);
                for (const TChannel& channel : Channels())
                    ExpectRestored(channel.Apply(text), name, bytes,
                                   std::string(channel.Name) + ", line length " + std::to_string(lineLength) +
                                       (checksum ? ", checksum" : "") + ", " + name);
            }
}

// A changed, lost, added or swapped digit is refused, also once the layout has been changed, and
// nothing is written.
TEST_F(TextFormReaderTest, ChangedDigitsAreRefused)
{
    const std::string bytes = RandomBytes(500, 27);
    const std::string text = TextOf("data.bin", bytes, 32, true);
    const std::vector<std::string> lines = Lines(text);
    const auto edited = [&](std::function<void(std::vector<std::string>&)> F) {
        std::vector<std::string> v = lines;
        F(v);
        return Joined(v);
    };
    const struct {
        const char* name;
        std::string text;
        TMessageId id;
        int64_t line; // 0: not named
    } cases[] = {
        {"a digit changed", edited([](auto& v) { v[3][10] = v[3][10] == '0' ? '1' : '0'; }), TMessageId::ChecksumMismatch, 0},
        {"a digit lost", edited([](auto& v) { v[3].erase(10, 1); }), TMessageId::FewerBytes, 0},
        {"a digit added", edited([](auto& v) { v[3].insert(10, "7"); }), TMessageId::MoreBytes, 0},
        {"two digits swapped", edited([](auto& v) {
             size_t i = 0;
             while (v[4][i] == v[4][i + 1])
                 ++i;
             std::swap(v[4][i], v[4][i + 1]);
         }),
         TMessageId::ChecksumMismatch, 0},
        {"a line lost", edited([](auto& v) { v.erase(v.begin() + 5); }), TMessageId::FewerBytes, 0},
        {"a line doubled", edited([](auto& v) { v.insert(v.begin() + 5, v[5]); }), TMessageId::MoreBytes, 0},
        {"a pair lost in a re-wrapped text", Reflowed(75)(edited([](auto& v) { v[6].erase(4, 2); })),
         TMessageId::FewerBytes, 0},
        {"a comment line among the pairs", edited([](auto& v) { v.insert(v.begin() + 4, "see the next part"); }),
         TMessageId::BadPair, 5},
        {"a stray character among the pairs", edited([](auto& v) { v[2].insert(6, "-"); }), TMessageId::BadPair, 3},
        {"a quote mark inside a line", edited([](auto& v) { v[2].insert(6, ">"); }), TMessageId::BadPair, 3},
    };
    for (const auto& c : cases) {
        const ECommandError e = ExpectRefused(c.text, c.name);
        EXPECT_EQ(e.Id(), c.id) << c.name << ": " << e.Message();
        if (c.line) {
            EXPECT_EQ(e.LineNo(), c.line) << c.name;
        }
    }
}

// The three texts that once restored wrong bytes with an exit status of success.
TEST_F(TextFormReaderTest, LayoutAroundTheHeaderNeverMakesItData)
{
    const std::string bytes = RandomBytes(200, 28);
    const std::string text = TextOf("report.pdf", bytes, 32, true);
    const std::vector<std::string> lines = Lines(text);
    const std::string header = lines[0];
    const auto withFirst = [&](const std::string& First) {
        std::vector<std::string> v = lines;
        v[0] = First;
        return Joined(v);
    };
    // format=flowed: the first piece of the header ends in a space.
    ExpectRestored(Wrapped(72, " ")(text), "report.pdf", bytes, "format=flowed");
    for (const std::string& after : {std::string(" "), std::string("\t"), Nbsp})
        ExpectRestored(withFirst(header + after), "report.pdf", bytes, "layout after the header");
    // A stray character inside the header's digits: damaged, never read out of step.
    for (const std::string& stray : {Nbsp, std::string(" "), std::string("x"), std::string("\\")})
        for (size_t at : {size_t{1}, size_t{30}, size_t{200}}) {
            const ECommandError e = ExpectRefused(withFirst(header.substr(0, at) + stray + header.substr(at)),
                                                  "stray character in the header");
            EXPECT_EQ(e.Id(), TMessageId::DamagedHeader) << at << ": " << e.Message();
        }
}

// A header one digit off anywhere is refused as damaged, with and without an output path, and
// never read as data: a digit inserted, deleted or flipped at every place of headers of three
// lengths, and every change of one character to the checksum's label.
TEST_F(TextFormReaderTest, AHeaderOneDigitOffIsNeverData)
{
    const std::string bytes = "abc";
    // A checked header (the default) is mended whatever the digit; a plain one is a header with the
    // bytes of the file or a damaged one, never data.
    for (const bool checked : {false, true})
        for (const std::string& name : {std::string("a.bin"), std::string("a-longer-name.bin"), std::string(60, 'x') + ".bin"}) {
            const std::string text = TextOf(name, bytes, 32, checked);
            const std::vector<std::string> lines = Lines(text);
            const std::string header = lines[0];
            std::vector<std::string> mutants;
            for (size_t i = 0; i <= header.size(); ++i) {
                mutants.push_back(header.substr(0, i) + "0" + header.substr(i));
                mutants.push_back(header.substr(0, i) + "1" + header.substr(i));
                if (i < header.size()) {
                    mutants.push_back(header.substr(0, i) + header.substr(i + 1));
                    std::string flipped = header;
                    flipped[i] = flipped[i] == '0' ? '1' : '0';
                    mutants.push_back(flipped);
                }
            }
            for (const std::string& mutant : mutants) {
                std::vector<std::string> v = lines;
                v[0] = mutant;
                const std::string t = Joined(v);
                if (checked && mutant.size() == header.size() + 1 && mutant.starts_with(header)) {
                    // A digit after the ">" is the first of the data, which now has one too many.
                    const ECommandError e = ExpectRefused(t, mutant);
                    EXPECT_EQ(e.Id(), TMessageId::MoreBytes) << e.Message();
                    continue;
                }
                if (checked) {
                    try {
                        const TCommandResult r = Restore(t);
                        EXPECT_EQ(r.OutputPath, Path(name)) << mutant;
                        EXPECT_TRUE(ReadFile(Path(name)) == bytes) << mutant;
                        ASSERT_EQ(r.Warnings.size(), 1u) << mutant;
                        EXPECT_EQ(r.Warnings[0].Message.Id, TMessageId::HeaderRepaired);
                        EXPECT_EQ(r.Warnings[0].Message.Arg(0), "1");
                    } catch (const ECommandError& e) {
                        ADD_FAILURE() << mutant << ": " << e.Message();
                    }
                    Clear();
                    continue;
                }
                for (bool output : {false, true}) {
                    try {
                        const TCommandResult r = Restore(t, output ? "out.bin" : "");
                        // Only a change to the name or the description may pass: the bytes are the file's.
                        EXPECT_TRUE(ReadFile(r.OutputPath) == bytes) << mutant;
                        THexquillHeader h;
                        std::string detail;
                        ASSERT_EQ(JudgeFirstLine(mutant, h, detail), TFirstLineKind::Header) << mutant;
                        EXPECT_EQ(h.Size, 3u);
                    } catch (const ECommandError& e) {
                        EXPECT_NE(e.Id(), TMessageId::Text) << e.Message();
                    }
                    Clear();
                }
            }
        }
    // The label of the checksum, one character changed.
    const std::string label = "CRC32:";
    for (size_t i = 0; i < label.size(); ++i)
        for (char c : {'S', 'c', '3', '_', ';'}) {
            if (label[i] == c)
                continue;
            std::string changed = label;
            changed[i] = c;
            const std::string t = TextToBinDigits("<a.bin||3|" + changed + "352441C2>") + "\r\n616264\r\n\r\n";
            const ECommandError e = ExpectRefused(t, changed);
            EXPECT_EQ(e.Id(), TMessageId::DamagedHeader) << changed;
        }
}

// A text without a header whose first line is only 0/1 digits keeps its meaning: the pairs are
// its bytes, unless that line would be read as a header, which the convert refuses to write.
TEST_F(TextFormReaderTest, HeaderlessLinesOfBinaryDigitsStayData)
{
    const std::string zeros(1000, '\0');
    std::string nibbles(1000, '\0');
    std::mt19937 gen(32);
    const char alphabet[] = {0x00, 0x01, 0x10, 0x11};
    for (char& c : nibbles)
        c = alphabet[gen() % 4];
    for (const std::string* bytes : {static_cast<const std::string*>(&zeros), static_cast<const std::string*>(&nibbles)})
        for (int32_t lineLength : {0, 32}) {
            WriteFile(Path("z.bin"), *bytes);
            TConvertRequest request;
            request.Source = Path("z.bin");
            request.WriteHeader = false;
            request.LineLength = lineLength;
            request.Output = Path("z.txt");
            ConvertToText(request);
            TRestoreRequest restore;
            restore.TextFile = Path("z.txt");
            restore.Output = Path("back.bin");
            RestoreToFile(restore);
            EXPECT_TRUE(ReadFile(Path("back.bin")) == *bytes) << lineLength;
            Clear();
        }
    // Bytes whose pairs begin like a header on the first line, or on a later one.
    const struct {
        const char* name;
        std::string bytes;
        int32_t lineLength;
    } refused[] = {
        {"first line begins with the digits of <", std::string("\x00\x11\x11\x00", 4) + std::string(30, '\x01'), 32},
        {"first line one digit off", std::string("\x00\x11\x10\x00", 4) + std::string(30, '\x01'), 32},
        {"a later line", std::string(32, '\x01') + std::string("\x00\x11\x11\x00", 4) + std::string(30, '\x01'), 32},
    };
    for (const auto& c : refused) {
        WriteFile(Path("z.bin"), c.bytes);
        TConvertRequest request;
        request.Source = Path("z.bin");
        request.WriteHeader = false;
        request.LineLength = c.lineLength;
        request.Output = Path("z.txt");
        try {
            ConvertToText(request);
            ADD_FAILURE() << c.name;
        } catch (const ECommandError& e) {
            EXPECT_EQ(e.Id(), TMessageId::HeaderLookalike) << c.name << ": " << e.Message();
        }
        EXPECT_FALSE(Exists(Path("z.txt"))) << c.name;
    }
}

// What the reader does at the edges of its rules, each text with what it gives.
// A mail message saved as the mail program got it, its text base64-encoded, is named for what it
// is, whether or not an output is given; a mail whose text form can be read restores as before.
TEST_F(TextFormReaderTest, AMailMessageWithItsTextInBase64IsNamedForWhatItIs)
{
    const std::string eml = ReadFile(HQ_GOLDEN_DIR "/../mail/base64-body.eml"); // made by make-mail
    ASSERT_NE(eml.find("Content-Transfer-Encoding: base64\r\n"), std::string::npos);
    const std::string head = TextToBinDigits("<hello.bin||3>");
    const std::string mailHead = "From: Ann <ann@example.com>\r\nSubject: hello.bin\r\nMIME-Version: 1.0\r\n";
    const struct {
        const char* name;
        std::string text;
        TMessageId id; // Text: restores ABC
    } cases[] = {
        {"as a mail program sends it", eml, TMessageId::MailBase64},
        {"field in other case, with parameters",
         mailHead + "content-transfer-encoding:BASE64; x=y\r\n\r\nMDAxMTExMDAw\r\n", TMessageId::MailBase64},
        {"forwarded, quoted", "Bob wrote:\r\n> Content-Transfer-Encoding:  base64\r\n>\r\n> MDAxMTEx\r\n",
         TMessageId::MailBase64},
        {"quoted-printable text", mailHead + "Content-Transfer-Encoding: quoted-printable\r\n\r\n" + head + "\r\n414243\r\n",
         TMessageId::Text},
        {"text form first, a base64 attachment after", mailHead + "\r\n" + head + "\r\n414243\r\n\r\n--b\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\nQUJD\r\n", TMessageId::Text},
        {"the words inside a sentence", "We say Content-Transfer-Encoding: base64 here\r\n414243\r\n", TMessageId::BadPair},
        {"another encoding named alike", mailHead + "Content-Transfer-Encoding: base64x\r\n\r\nMDAx\r\n", TMessageId::BadPair},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.id == TMessageId::Text) {
            try {
                EXPECT_EQ(ReadFile(Restore(c.text).OutputPath), "ABC");
            } catch (const ECommandError& e) {
                ADD_FAILURE() << e.Message();
            }
            Clear();
            continue;
        }
        const ECommandError e = ExpectRefused(c.text, c.name);
        EXPECT_EQ(e.Id(), c.id) << e.Message();
        if (c.id != TMessageId::MailBase64)
            continue;
        EXPECT_EQ(e.Message(), Path("t.txt") + ": is a mail message whose text is base64-encoded: save the message's "
                                               "text (or its attachment) from the mail program and restore that");
        EXPECT_EQ(e.Kind(), TCommandErrorKind::Failed);
        // Without an output path too: it is not taken for a text that lacks its header.
        try {
            Restore(c.text);
            ADD_FAILURE() << "restored";
        } catch (const ECommandError& again) {
            EXPECT_EQ(again.Id(), TMessageId::MailBase64) << again.Message();
        }
        EXPECT_EQ(EntryCount(), 1u);
        Clear();
    }
}

TEST_F(TextFormReaderTest, ReadsEachTextAsItsRulesSay)
{
    const std::string head = TextToBinDigits("<a.bin||3>");
    const struct {
        const char* name;
        std::string text;
        std::string bytes;      // restored (to out.bin) when id is Text
        TMessageId id = TMessageId::Text;
        int64_t line = 0;
        std::string pair = {};  // the pair as typed, for a bad pair
    } cases[] = {
        {"lf only, lower case", head + "\n4142\n43\n\n", "ABC"},
        {"cr only", head + "\r4142\r43\r\r", "ABC"},
        {"blank lines", head + "\r\n\r\n4142\r\n\n\r\n43\r\n\r\n", "ABC"},
        {"odd lines pair across their ends", head + "\r\n414\r\n24\r\n3\r\n", "ABC"},
        {"spaces between pairs and inside one", "41 42\t4 3\r\n", "ABC"},
        {"no final line end", head + "\r\n4142" "43", "ABC"},
        {"a header of size 0 and a signature", TextToBinDigits("<a.bin||0>") + "\r\n-- \r\nBob\r\n", ""},
        {"a signature that begins like pairs", head + "\r\n414243\r\n\r\nBest regards\r\nAce\r\n", "ABC"},
        {"prose on the last line after the count", head + "\r\n414243 -- Bob\r\n", "ABC"},
        {"more pairs after the count", head + "\r\n414243\r\n44\r\nBye\r\n", "", TMessageId::MoreBytes},
        {"a digit over the count", head + "\r\n4142434\r\n", "", TMessageId::MoreBytes},
        {"a soft break in the middle is prose", head + "\r\n41=42\r\n43\r\n", "", TMessageId::BadPair, 2, "=4"},
        {"prose before the count", head + "\r\n41\r\nzz\r\n", "", TMessageId::BadPair, 3, "zz"},
        {"a pair cut by prose", head + "\r\n414\r\nz\r\n", "", TMessageId::BadPair, 3, "4z"},
        {"escape in a pair", "41\x1B" "2\r\n", "", TMessageId::BadPair, 1, "\x1B" "2"},
        {"non-ASCII second of a pair", "4\xC3\xA9\r\n", "", TMessageId::BadPair, 1, "4\xC3\xA9"},
        {"Windows-1252 byte in a pair", "41\xE9" "1\r\n", "", TMessageId::BadPair, 1, "\xC3\xA9" "1"},
        {"a character cut by a pair", "4\xE4\xB8\xAD" "1\r\n", "", TMessageId::BadPair, 1, "4\xE4\xB8\xAD"},
        {"a lone digit at the end", "41424\r\n", "", TMessageId::LoneDigit, 1},
        {"prose first, no header", "Hi Bob\r\n4142\r\n", "", TMessageId::BadPair, 1, "Hi"},
        {"prose first, its pairs half read", "Added cafe, see below\r\n", "", TMessageId::BadPair, 1, "e,"},
        {"a header among the pairs", "Ace\r\n" + head + "\r\n414243\r\n", "", TMessageId::HeaderAmongPairs, 2},
        {"only a header", head + "\r\n", "", TMessageId::FewerBytes},
        {"only blank and quoted blank lines", "\r\n> \r\n>>\r\n  \r\n", "", TMessageId::EmptyText},
        {"utf-8 byte-order mark, no header", "\xEF\xBB\xBF" "414243\r\n", "ABC"},
        {"utf-16 LE byte-order mark, no header", std::string("\xFF\xFE" "4\0" "1\0" "4\0" "2\0", 10), "AB"},
        {"utf-16 BE byte-order mark, no header", std::string("\xFE\xFF\0" "4\0" "1\0" "4\0" "2", 10), "AB"},
        {"ideographic spaces and a zero-width one", "41\xE3\x80\x80" "42\xE2\x80\x8B" "43\r\n", "ABC"},
    };
    for (const auto& c : cases) {
        if (c.id == TMessageId::Text) {
            try {
                Restore(c.text, "out.bin");
                EXPECT_TRUE(ReadFile(Path("out.bin")) == c.bytes) << c.name;
            } catch (const ECommandError& e) {
                ADD_FAILURE() << c.name << ": " << e.Message();
            }
            Clear();
            continue;
        }
        const ECommandError e = ExpectRefused(c.text, c.name);
        EXPECT_EQ(e.Id(), c.id) << c.name << ": " << e.Message();
        if (c.line) {
            EXPECT_EQ(e.LineNo(), c.line) << c.name;
        }
        if (!c.pair.empty()) {
            EXPECT_EQ(e.Content().Arg(0), c.pair) << c.name;
        }
    }
}

namespace {

// The reader itself on a text in memory: its bytes, or what it raised.
struct TRead {
    std::string Bytes;
    int64_t HeaderAmongPairsLine = 0; // 0: not refused so
};

struct TCollect {
    std::string Bytes;
    void Add(const uint8_t* B, size_t N) { Bytes.append(reinterpret_cast<const char*>(B), N); }
};

TRead ReadWithoutHeader(const std::string& Text)
{
    TMemorySource source(Text);
    TTextFormReader reader(source, static_cast<int64_t>(Text.size()));
    THexquillHeader header;
    EXPECT_TRUE(reader.ReadStart(header));
    EXPECT_FALSE(reader.HeaderFound());
    TCollect sink;
    TRead read;
    try {
        reader.DecodeTo(TOnBytes::Of<&TCollect::Add>(&sink));
    } catch (const EHeaderAmongPairs& e) {
        read.HeaderAmongPairsLine = e.LineNo;
    }
    read.Bytes = sink.Bytes;
    return read;
}

} // namespace

// Lines of one length are decoded many to a call; a header line of that same length among them, in
// a text without a header, is still refused on its own line, wherever it stands.
TEST(TextFormReaderInMemory, AHeaderLineAmongPairsOfItsLengthIsRefusedOnItsLine)
{
    const std::string header = TextToBinDigits("<x||1>"); // 48 digits: as long as a line of 24 pairs
    const std::string pairs = "4142434445464748494A4B4C4D4E4F505152535455565758";
    ASSERT_EQ(header.size(), pairs.size());
    const struct {
        const char* name;
        size_t lines;
        size_t at; // the 1-based line the header line stands on
        std::string end;
    } cases[] = {
        {"right after the first line", 10, 2, "\r\n"},
        {"among them", 10, 7, "\r\n"},
        {"the last line", 10, 10, "\r\n"},
        {"LF line ends", 10, 5, "\n"},
        {"past the first window", 8000, 7000, "\r\n"},
    };
    for (const auto& c : cases) {
        std::string text;
        for (size_t line = 1; line <= c.lines; ++line)
            text += (line == c.at ? header : pairs) + c.end;
        const TRead read = ReadWithoutHeader(text);
        EXPECT_EQ(read.HeaderAmongPairsLine, static_cast<int64_t>(c.at)) << c.name;
    }
    // The same lines without the header line are all data.
    std::string text;
    for (int line = 0; line < 10; ++line)
        text += pairs + "\r\n";
    EXPECT_EQ(ReadWithoutHeader(text).Bytes.size(), 240u);
}

// Parts one after another whose header lines are as long as their lines of pairs: each part's
// data end at its count, and the next part's header is read as a header, never as pairs.
TEST(TextFormReaderInMemory, APartsHeaderAmongPairsOfItsLengthEndsTheDataBefore)
{
    const std::string first(56, 'A'), second(28, 'B');
    const std::string h1 = TextToBinDigits("<a||56>"), h2 = TextToBinDigits("<b||28>");
    const auto pairsOf = [](const std::string& Bytes, size_t PerLine) {
        static const char digits[] = "0123456789ABCDEF";
        std::string s;
        for (size_t i = 0; i < Bytes.size(); ++i) {
            s += digits[static_cast<unsigned char>(Bytes[i]) >> 4];
            s += digits[static_cast<unsigned char>(Bytes[i]) & 15];
            if ((i + 1) % PerLine == 0)
                s += "\r\n";
        }
        return s;
    };
    ASSERT_EQ(h1.size(), 56u);
    ASSERT_EQ(h2.size(), 56u);
    for (const bool blankBetween : {false, true}) {
        const std::string text = h1 + "\r\n" + pairsOf(first, 28) + (blankBetween ? "\r\n" : "") + h2 + "\r\n" + pairsOf(second, 28);
        TMemorySource source(text);
        TTextFormReader reader(source, static_cast<int64_t>(text.size()));
        THexquillHeader header;
        ASSERT_TRUE(reader.ReadStart(header));
        ASSERT_TRUE(reader.HeaderFound());
        EXPECT_EQ(header.FileName, "a");
        TCollect a;
        EXPECT_EQ(reader.DecodeTo(TOnBytes::Of<&TCollect::Add>(&a), {}, header.Size, true), 56u) << blankBetween;
        EXPECT_EQ(a.Bytes, first);
        ASSERT_TRUE(reader.NextPart(header)) << blankBetween;
        EXPECT_EQ(header.FileName, "b");
        EXPECT_EQ(reader.HeaderLineNo(), blankBetween ? 5 : 4);
        TCollect b;
        EXPECT_EQ(reader.DecodeTo(TOnBytes::Of<&TCollect::Add>(&b), {}, header.Size, true), 28u);
        EXPECT_EQ(b.Bytes, second);
        EXPECT_FALSE(reader.NextPart(header));
    }
}
