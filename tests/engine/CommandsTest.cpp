// The convert and restore commands as both front ends run them: what they refuse, what they
// write, and that a failure leaves the folder as it was.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>

#include "engine/Checksum.h"
#include "engine/Commands.h"
#include "engine/HeaderText.h"
#include "engine/Hexquill.h"
#include "engine/SafeSave.h"
#include "ScratchFolder.h"

namespace {

// Makes the same pseudo-random bytes for the same Size and Seed, so a failing case repeats. Each
// step is the linear congruential update Seed * 1664525 + 1013904223, and each byte is the top 8
// bits of the state. Size 0 gives an empty string.
std::string SomeBytes(size_t Size, uint32_t Seed = 1)
{
    std::string bytes(Size, '\0');
    for (char& c : bytes) {
        Seed = Seed * 1664525u + 1013904223u;
        c = static_cast<char>(Seed >> 24);
    }
    return bytes;
}

// Returns the permission bits of Path, including setuid, setgid and sticky. If stat fails, st
// stays zeroed and the result is 0.
mode_t ModeOf(const std::string& Path)
{
    struct stat st {};
    ::stat(Path.c_str(), &st);
    return st.st_mode & 07777;
}

// The text's lines (without their CR LF) and back.
std::vector<std::string> LinesOf(const std::string& Text)
{
    // Splits at each CR LF. Text after the last CR LF is dropped, so "a\r\nb" gives {"a"}.
    // Joined(LinesOf(t)) gives back t only when t ends in CR LF.
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = Text.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(Text.substr(from, at - from));
    return lines;
}

std::string Joined(const std::vector<std::string>& Lines)
{
    std::string text;
    for (const std::string& l : Lines)
        text += l + "\r\n";
    return text;
}

} // namespace

// Calls the engine's commands directly in the scratch folder. The helpers build every path with
// Path, so the files of a case live only there.
class CommandsTest : public TempDirTest {
protected:
    // Runs Step, which must raise ECommandError, and gives it back.
    template <class F>
    static ECommandError Failure(F&& Step)
    {
        // Returns a copy of the caught error. If Step returns normally, a failure is recorded and
        // an empty error is returned, so the caller's checks still run and report the mismatch.
        try {
            Step();
        } catch (const ECommandError& e) {
            return e;
        }
        ADD_FAILURE() << "no error";
        return ECommandError("", "");
    }

    // The text form of Bytes as convert writes it for the file Name (32 bytes a line).
    std::string TextFor(const std::string& Name, const std::string& Bytes, bool Checksum = false)
    {
        // Converts in a src subfolder that is removed afterwards, so the test folder is left as it
        // was. Only the text is kept, and its header records Name because the source carries that
        // name.
        std::filesystem::create_directory(Path("src"));
        WriteFile(Path("src/" + Name), Bytes);
        TConvertRequest request;
        request.Source = Path("src/" + Name);
        request.Output = Path("src/text");
        request.Checksum = Checksum;
        ConvertToText(request);
        const std::string text = ReadFile(Path("src/text"));
        std::filesystem::remove_all(Path("src"));
        return text;
    }

    // Output is left unset, so the header's name decides the output, beside the text.
    TCommandResult Restore(const std::string& TextName, bool Overwrite = false)
    {
        TRestoreRequest request;
        request.TextFile = Path(TextName);
        request.Overwrite = Overwrite;
        return RestoreToFile(request);
    }

    // Output is left unset, so the engine names the text from the source.
    TCommandResult Convert(const std::string& Name, bool Overwrite = false)
    {
        TConvertRequest request;
        request.Source = Path(Name);
        request.Overwrite = Overwrite;
        return ConvertToText(request);
    }
};

TEST_F(CommandsTest, RestoreWritesOnlyTheBytesItsHeaderRecords)
{
    // 1000 bytes make 31 full lines of 32 and a last line of 8.
    const std::string bytes = SomeBytes(1000);
    const std::string text = TextFor("data.bin", bytes);
    std::vector<std::string> dropped = LinesOf(text), doubled = LinesOf(text);
    // Erasing one digit from a full data line leaves 63 characters. The lone last one is ignored,
    // so the line gives 31 bytes and the total is 999.
    dropped[5].erase(7, 1);
    // Doubling a data line adds 32 bytes, so the text holds more than the 1,000 its header
    // records.
    doubled.insert(doubled.begin() + 3, doubled[3]);
    const std::string body = "\r\n414243\r\n\r\n";
    // Sizes up to 4294967295 (2^32 - 1) are read as numbers and fail only because the bytes are
    // fewer. 4294967296, a negative value or a hex value is damage to the header itself.
    const struct {
        const char* name;
        std::string text;
        std::string message; // empty: restores the bytes
    } cases[] = {
        {"intact", text, ""},
        {"cut", text.substr(0, 1000), "cut: holds 422 of the 1,000 bytes its header records: the text is incomplete or damaged"},
        {"dropped digit", Joined(dropped), "holds 999 of the 1,000 bytes its header records"},
        {"doubled line", Joined(doubled), "holds more bytes than the 1,000 its header records: the text is damaged"},
        {"2 GiB", TextToBinDigits("<data.bin||2147483648>") + body, "holds 3 of the 2,147,483,648 bytes its header records"},
        {"4 GiB - 1", TextToBinDigits("<data.bin||4294967295>") + body, "holds 3 of the 4,294,967,295 bytes"},
        {"4 GiB", TextToBinDigits("<data.bin||4294967296>") + body,
         "'4294967296' is not a valid integer value (the header line is damaged)"},
        {"negative", TextToBinDigits("<data.bin||-3>") + body, "'-3' is not a valid integer value (the header line is damaged)"},
        {"not plain decimal", TextToBinDigits("<data.bin||$3>") + body, "'$3' is not a valid integer value (the header line is damaged)"},
        {"two fields", TextToBinDigits("<data.bin|x>") + body, ": the header line is damaged"},
    };
    // In each case the text is restored. On success the bytes must match. On failure the error
    // must name the text file and no data.bin may exist. After each case the folder must be empty
    // again, with no temporary file.
    for (const auto& c : cases) {
        WriteFile(Path(c.name), c.text);
        if (c.message.empty()) {
            EXPECT_EQ(Restore(c.name).OutputPath, Path("data.bin"));
            EXPECT_TRUE(ReadFile(Path("data.bin")) == bytes);
            std::filesystem::remove(Path("data.bin"));
        } else {
            const ECommandError e = Failure([&] { Restore(c.name); });
            EXPECT_EQ(e.FileName(), Path(c.name));
            EXPECT_NE(e.Message().find(c.message), std::string::npos) << c.name << ": " << e.Message();
            EXPECT_FALSE(Exists(Path("data.bin"))) << c.name;
        }
        std::filesystem::remove(Path(c.name));
        EXPECT_EQ(EntryCount(), 0u) << c.name;
    }
}

TEST_F(CommandsTest, ChecksumIsRecordedOnRequestAndVerifiedWheneverPresent)
{
    EXPECT_EQ(Crc32Of("123456789", 9), 0xCBF43926u);
    const std::string bytes = SomeBytes(300, 7);
    const std::string plain = TextFor("c.bin", bytes);
    const std::string summed = TextFor("c.bin", bytes, true);
    // The default: the bytes' CRC-32, then the CRC-32 of the header's text before its check.
    char field[32];
    // The CRC of the bytes, written as eight upper-case hex digits after "CRC32:".
    std::snprintf(field, sizeof field, "|CRC32:%08X", static_cast<unsigned>(Crc32Of(bytes.data(), bytes.size())));
    const std::string fields = "c.bin||300" + std::string(field);
    char check[32];
    // The CHECK field is the CRC of the header's fields as written before it, without the leading
    // "<" and without the CHECK field itself.
    std::snprintf(check, sizeof check, "|CHECK:%08X>", static_cast<unsigned>(Crc32Of(fields.data(), fields.size())));
    EXPECT_EQ(LinesOf(summed)[0], TextToBinDigits("<" + fields + check));
    // From the first line end on, the texts are the same: the checksum changes only the header.
    EXPECT_EQ(summed.substr(summed.find("\r\n")), plain.substr(plain.find("\r\n")));
    // Without a checksum the text is what it always was.
    EXPECT_EQ(LinesOf(plain)[0], TextToBinDigits("<c.bin||300>"));

    std::vector<std::string> flipped = LinesOf(summed);
    // One digit of the third line is changed, so one byte differs while the size stays right. Only
    // the CRC can catch it.
    flipped[2][4] = flipped[2][4] == '0' ? '1' : '0';
    const std::string body = "\r\n414243\r\n\r\n";
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"present", summed, ""},
        {"absent", plain, ""},
        {"flipped", Joined(flipped), "its bytes do not match the checksum its header records (CRC32 "},
        {"wrong", TextToBinDigits("<c.bin||3|CRC32:00000000>") + body, "(CRC32 00000000, the bytes give A3830348): the text is damaged"},
        // A fourth field is a checksum exactly as written, or damage: read as an unknown field, a
        // label that lost a letter would turn the check off.
        {"lower case", TextToBinDigits("<c.bin||3|CRC32:a3830348>") + body, "'CRC32:a3830348' is not a valid checksum"},
        {"label damaged", TextToBinDigits("<c.bin||3|CRS32:A3830348>") + body, "'CRS32:A3830348' is not a valid checksum"},
        {"damaged", TextToBinDigits("<c.bin||3|CRC32:A3X30348>") + body, "'CRC32:A3X30348' is not a valid checksum (the header line is damaged)"},
        {"other field", TextToBinDigits("<c.bin||3|note>") + body, "'note' is not a valid checksum"},
        {"fifth field", TextToBinDigits("<c.bin||3|CRC32:A3830348|x>") + body, "the header line is damaged"},
    };
    // Only the cases "present" and "absent" succeed, each restoring the 300 bytes. The other cases
    // must fail with their message, and the folder must be empty after each case.
    for (const auto& c : cases) {
        WriteFile(Path(c.name), c.text);
        if (c.message.empty()) {
            Restore(c.name);
            EXPECT_EQ(ReadFile(Path("c.bin")).size(), std::string(c.name) == "present" || std::string(c.name) == "absent" ? 300u : 3u);
            std::filesystem::remove(Path("c.bin"));
        } else {
            const ECommandError e = Failure([&] { Restore(c.name); });
            EXPECT_NE(e.Message().find(c.message), std::string::npos) << c.name << ": " << e.Message();
        }
        std::filesystem::remove(Path(c.name));
        EXPECT_EQ(EntryCount(), 0u) << c.name;
    }

    // Without a header there is nowhere to record the checks: the text is its pairs alone.
    WriteFile(Path("x"), "ABC");
    // Checksum is left at its default, yet the text has no header and so no checks.
    TConvertRequest headerless;
    headerless.Source = Path("x");
    headerless.WriteHeader = false;
    ConvertToText(headerless);
    EXPECT_EQ(ReadFile(Path("x.txt")), "414243\r\n\r\n");
}

// Only one source, a.bin, is used. Each case first writes a.txt with the given mode, then converts
// with or without Overwrite.
TEST_F(CommandsTest, AnExistingOutputIsReplacedOnlyWhenAskedAndKeepsItsMode)
{
    WriteFile(Path("a.bin"), "ABC");
    const struct {
        const char* name;
        mode_t mode;
        bool overwrite;
        TOutputState state;
        const char* message; // empty: replaced
    } cases[] = {
        {"kept", 0644, false, TOutputState::Exists, "a.txt: already exists; it is not replaced"},
        {"replaced", 0600, true, TOutputState::Exists, ""},
        {"protected kept", 0444, false, TOutputState::WriteProtected, "already exists and is write-protected"},
        {"protected replaced", 0400, true, TOutputState::WriteProtected, ""},
    };
    for (const auto& c : cases) {
        WriteFile(Path("a.txt"), "mine");
        // Modes 0644 and 0600 make the file merely existing. Modes 0444 and 0400 have no write bit
        // and make it write-protected, which OutputStateOf reports apart.
        ASSERT_EQ(::chmod(Path("a.txt").c_str(), c.mode), 0);
        EXPECT_EQ(OutputStateOf(Path("a.txt")), c.state) << c.name;
        // Without Overwrite, the conversion fails with OutputExists and a.txt keeps "mine".
        if (*c.message) {
            const ECommandError e = Failure([&] { Convert("a.bin", c.overwrite); });
            EXPECT_EQ(e.Kind(), TCommandErrorKind::OutputExists) << c.name;
            EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
            ::chmod(Path("a.txt").c_str(), 0600);
            EXPECT_EQ(ReadFile(Path("a.txt")), "mine") << c.name;
        } else {
            Convert("a.bin", c.overwrite);
            // The replaced text takes over the mode the old file had, even a read-only 0400.
            EXPECT_EQ(ModeOf(Path("a.txt")), c.mode) << c.name;
            ::chmod(Path("a.txt").c_str(), 0600);
            // By default Convert records the checksum: the header starts with the name, an empty
            // description, size 3, the CRC field, and then the CHECK field, whose first letter
            // ends the 26 characters compared.
            EXPECT_EQ(BinDigitsToText(LinesOf(ReadFile(Path("a.txt")))[0]).substr(0, 26), "<a.bin||3|CRC32:A3830348|C") << c.name;
            EXPECT_EQ(ReadFile(Path("a.txt")).substr(ReadFile(Path("a.txt")).find('\r')), "\r\n414243\r\n\r\n") << c.name;
        }
        std::filesystem::remove(Path("a.txt"));
        // Only a.bin is left, so no temporary file stayed after either outcome.
        EXPECT_EQ(EntryCount(), 1u) << c.name;
    }
    EXPECT_EQ(OutputStateOf(Path("none")), TOutputState::Absent);

    // The same for a restore: a different, newer file of the header's name stays.
    WriteFile(Path("t.txt"), TextToBinDigits("<a.bin||2>") + "\r\n4142\r\n");
    EXPECT_EQ(Failure([&] { Restore("t.txt"); }).Kind(), TCommandErrorKind::OutputExists);
    EXPECT_EQ(ReadFile(Path("a.bin")), "ABC");
    ::chmod(Path("a.bin").c_str(), 0640);
    // The mode 0640 set just before survives the replacement.
    Restore("t.txt", true);
    EXPECT_EQ(ReadFile(Path("a.bin")), "AB");
    EXPECT_EQ(ModeOf(Path("a.bin")), 0640u);
}

// Both sources take the output name report.txt. Overwrite is on, but Produced holds the paths this
// run wrote, so the second conversion is refused rather than replacing the first one's text.
TEST_F(CommandsTest, OneRunNeverReplacesItsOwnEarlierOutput)
{
    WriteFile(Path("report.final.pdf"), "final");
    WriteFile(Path("report.draft.pdf"), "draft");
    TProducedFiles produced;
    TConvertRequest request;
    request.Overwrite = true;
    request.Produced = &produced;
    request.Source = Path("report.final.pdf");
    ConvertToText(request);
    request.Source = Path("report.draft.pdf");
    const ECommandError e = Failure([&] { ConvertToText(request); });
    EXPECT_EQ(e.Kind(), TCommandErrorKind::ProducedEarlier);
    EXPECT_EQ(e.FileName(), Path("report.txt"));
    EXPECT_NE(ReadFile(Path("report.txt")).find("\r\n66696E616C\r\n"), std::string::npos); // "final"
    // The same file under another spelling is still the same output.
    EXPECT_TRUE(produced.Holds(Dir + "./report.txt"));
    EXPECT_FALSE(produced.Holds(Path("report.final.pdf")));
}

TEST_F(CommandsTest, NamesAndDescriptionsAreWrittenOnlyAsTheyReadBack)
{
    // 100 's' plus ".jpeg" is 105 bytes. The stem is cut to 59 so that the 59 bytes plus the 5 of
    // ".jpeg" make the 64 a header holds.
    const std::string longStem(100, 's');
    const std::string chinese = "\xE6\x95\xB0\xE6\x8D\xAE"; // 数据
    // 30 copies of a two-character, 6-byte word make 180 bytes. 60 bytes (20 whole three-byte
    // characters) plus ".bin" make 64, so the cut never splits a character.
    std::string longChinese;
    for (int i = 0; i < 30; ++i)
        longChinese += chinese;
    const struct {
        std::string name;
        std::string stored;
        const char* warning; // empty: none
    } cases[] = {
        {"a|b.bin", "a_b.bin", "(\"|\", \">\", \"\\\" and control characters are stored as \"_\")"},
        {"x|y|7", "x_y_7", "stored as \"_\""},
        {"x>y.bin", "x_y.bin", "stored as \"_\""},
        {"back\\slash.bin", "back_slash.bin", "stored as \"_\""},
        {"new\nline\t.bin", "new_line_.bin", "the name as \"new_line_.bin\""},
        {longStem + ".jpeg", std::string(59, 's') + ".jpeg", "(shortened to the 64 bytes a header holds)"},
        {longChinese + ".bin", longChinese.substr(0, 60) + ".bin", "shortened"},
        {"plain " + chinese + ".bin", "plain " + chinese + ".bin", ""},
    };
    std::filesystem::create_directory(Path("back"));
    for (const auto& c : cases) {
        WriteFile(Path(c.name), "AB");
        TConvertRequest request;
        request.Source = Path(c.name);
        request.Output = Path("t.txt");
        const TCommandResult made = ConvertToText(request);
        // A changed name gives exactly one warning, and it holds no control character: the newline
        // and tab are shown as "_" in it.
        if (*c.warning) {
            ASSERT_EQ(made.Warnings.size(), 1u) << c.name;
            EXPECT_NE(made.Warnings[0].Text().find(c.warning), std::string::npos) << made.Warnings[0].Text();
            for (char ch : made.Warnings[0].Text())
                EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << made.Warnings[0].Text();
        } else {
            EXPECT_TRUE(made.Warnings.empty()) << c.name;
        }
        // Output is an existing folder, so the file is restored inside it under the stored name.
        TRestoreRequest back;
        back.TextFile = Path("t.txt");
        back.Output = Path("back");
        EXPECT_EQ(RestoreToFile(back).OutputPath, Path("back/" + c.stored));
        EXPECT_EQ(ReadFile(Path("back/" + c.stored)), "AB");
        std::filesystem::remove(Path("back/" + c.stored));
        std::filesystem::remove(Path("t.txt"));
        std::filesystem::remove(Path(c.name));
    }

    WriteFile(Path("d.bin"), "AB");
    // Each description holds '>', '|', a newline, a NUL or an escape, which the header cannot
    // carry. Each is refused as an invalid request both by the conversion and by
    // ValidateDescription, and the message does not echo the escape.
    for (const std::string& description :
         std::vector<std::string>{"v1 -> v2", "a|b", "two\nlines", std::string("nul\0", 4), "\x1B[2J"}) {
        TConvertRequest request;
        request.Source = Path("d.bin");
        request.Description = description;
        const ECommandError e = Failure([&] { ConvertToText(request); });
        EXPECT_EQ(e.Kind(), TCommandErrorKind::InvalidRequest) << description;
        EXPECT_EQ(Failure([&] { ValidateDescription(description); }).Kind(), TCommandErrorKind::InvalidRequest);
        EXPECT_EQ(e.Message().find('\x1B'), std::string::npos);
    }
    // None of the refused descriptions produced a text.
    EXPECT_FALSE(Exists(Path("d.txt")));
    TConvertRequest request;
    request.Source = Path("d.bin");
    // The 75-byte description is cut to 64 ("(v2) " and 59 'd') with one warning. Checksum is off,
    // so the header has just its three fields.
    request.Description = "(v2) " + std::string(70, 'd');
    request.Checksum = false;
    const TCommandResult made = ConvertToText(request);
    ASSERT_EQ(made.Warnings.size(), 1u);
    EXPECT_NE(made.Warnings[0].Text().find("the description is longer than the 64 bytes a header holds"), std::string::npos);
    EXPECT_EQ(LinesOf(ReadFile(Path("d.txt")))[0], TextToBinDigits("<d.bin|(v2) " + std::string(59, 'd') + "|2>"));
}

// Each header's name is written with the system named in the case. The restore must name the file
// in UTF-8. If the bytes are not a whole GBK name, as in the last two cases, each byte is read as
// Windows-1252.
TEST_F(CommandsTest, HeaderNamesFromOtherSystemsComeBackInUtf8)
{
    const struct {
        const char* name;
        std::string header;
        std::string restored;
    } cases[] = {
        {"UTF-8", "<\xE6\x95\xB0\xE6\x8D\xAE.bin||1>", "\xE6\x95\xB0\xE6\x8D\xAE.bin"},
        {"GBK", "<\xCA\xFD\xBE\xDD.bin||1>", "\xE6\x95\xB0\xE6\x8D\xAE.bin"},                   // 数据.bin
        {"Windows-1252", "<caf\xE9.bin||1>", "caf\xC3\xA9.bin"},                                  // café.bin
        {"not GBK pairs", "<\xCA\x41\xBE.bin||1>", "\xC3\x8A" "A\xC2\xBE.bin"},                 // ÊA¾.bin
        {"GBK lead at the end", "<\xCA\xFD\xBE||1>", "\xC3\x8A\xC3\xBD\xC2\xBE"},                // Êý¾
    };
    for (const auto& c : cases) {
        WriteFile(Path("h.txt"), TextToBinDigits(c.header) + "\r\n41\r\n");
        EXPECT_EQ(Restore("h.txt").OutputPath, Path(c.restored)) << c.name;
        EXPECT_EQ(ReadFile(Path(c.restored)), "A") << c.name;
        std::filesystem::remove(Path(c.restored));
    }
}

TEST_F(CommandsTest, OnlyRegularFilesAreReadAndToTheirEnd)
{
    // A FIFO, a bound Unix socket and a folder give one of each kind of non-regular file, beside
    // /dev/null and a missing path.
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = Path("sock");
    // sun_path must hold the path and its terminating NUL, hence the strict less-than and the copy
    // of size + 1 bytes.
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::filesystem::create_directory(Path("dir"));
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {Path("fifo"), "is a FIFO (named pipe), not a regular file"},
        {"/dev/null", "is a device, not a regular file"},
        {sockPath, "is a socket, not a regular file"},
        {Path("dir"), "is a folder, not a file"},
        {Path("missing"), "no such file"},
    };
    // Both the conversion and the restore must fail with exactly the path, ": " and the kind of
    // file, without reading it.
    for (const auto& c : cases) {
        TConvertRequest convert;
        convert.Source = c.path;
        convert.Output = Path("out.txt");
        ECommandError e = Failure([&] { ConvertToText(convert); });
        EXPECT_EQ(e.Message(), c.path + ": " + c.message);
        TRestoreRequest restore;
        restore.TextFile = c.path;
        restore.Output = Path("out.bin");
        e = Failure([&] { RestoreToFile(restore); });
        EXPECT_EQ(e.Message(), c.path + ": " + c.message);
    }
    ::close(sock);
    // The folder holds only fifo, sock and dir: no out.txt or out.bin was made.
    EXPECT_EQ(EntryCount(), 3u);

    // The system says 0 bytes for the files of /proc; they are read to their end all the same.
    TConvertRequest request;
    request.Source = "/proc/self/status";
    request.Output = Path("status.txt");
    ConvertToText(request);
    TRestoreRequest back;
    back.TextFile = Path("status.txt");
    back.Output = Path("status");
    RestoreToFile(back); // the header's size matches the bytes, or the restore fails
    const std::string status = ReadFile(Path("status"));
    EXPECT_EQ(status.rfind("Name:", 0), 0u);
    EXPECT_GT(status.size(), 200u);
}

TEST_F(CommandsTest, AFirstLineThatReadsAsAHeaderIsNeverWrittenWithoutOne)
{
    // Bytes whose pairs are the binary digits of the header text "<x>".
    const std::string digits = TextToBinDigits("<x>");
    // Each pair of 0/1 digits becomes one byte whose hex is those digits: "01" gives 0x01 and "10"
    // gives 0x10. The hex text of these bytes is therefore the digit string itself.
    std::string bytes;
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes += static_cast<char>((digits[i] - '0') * 16 + (digits[i + 1] - '0'));
    WriteFile(Path("h.bin"), bytes + "rest");
    TConvertRequest request;
    request.Source = Path("h.bin");
    request.WriteHeader = false;
    const ECommandError e = Failure([&] { ConvertToText(request); });
    EXPECT_NE(e.Message().find("would be read back as a header line"), std::string::npos) << e.Message();
    // Only h.bin is there: the refused conversion left no text.
    EXPECT_EQ(EntryCount(), 1u);
    // With a header it is plain data.
    request.WriteHeader = true;
    ConvertToText(request);
    // The source is moved aside so the restore can write h.bin without Overwrite.
    std::filesystem::rename(Path("h.bin"), Path("h.orig"));
    Restore("h.txt");
    EXPECT_EQ(ReadFile(Path("h.bin")), bytes + "rest");
    // Other data goes without a header as before.
    WriteFile(Path("p.bin"), "ABC");
    request.Source = Path("p.bin");
    request.WriteHeader = false;
    ConvertToText(request);
    EXPECT_EQ(ReadFile(Path("p.txt")), "414243\r\n\r\n");
}

// Each bad text must fail with a message naming the file and holding no control character. The one
// good case shows that a lone last character counts as one character even when it takes two bytes.
TEST_F(CommandsTest, MessagesNameTheFileAndShowNoControlCharacters)
{
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"esc.txt", TextToBinDigits("<e.bin||3>") + "\r\n41\r\n42\x1B[\r\n", "esc.txt: line 3: '$\\x1B[' is not a valid integer value"},
        {"bad.txt", TextToBinDigits("<e.bin||2>") + "\r\n41\r\n4G\r\n", "bad.txt: line 3: '$4G' is not a valid integer value"},
        {"name.txt", TextToBinDigits("<a\x1B]0;x\x07.bin||1>") + "\r\n41\r\n", "name.txt: The header names \"a?]0;x?.bin\", which is not a usable file name"},
        // A lone last character is ignored, counted in characters: é is two bytes.
        {"odd.txt", TextToBinDigits("<odd.bin||1>") + "\r\n41\xC3\xA9\r\n", ""},
    };
    for (const auto& c : cases) {
        WriteFile(Path(c.name), c.text);
        if (c.message.empty()) {
            Restore(c.name);
            EXPECT_EQ(ReadFile(Path("odd.bin")), "A");
            continue;
        }
        const ECommandError e = Failure([&] { Restore(c.name); });
        // Path prefixes the folder, so the expected message begins with the full path of the text
        // file.
        EXPECT_NE(e.Message().find(Path(c.message)), std::string::npos) << e.Message();
        for (char ch : e.Message())
            EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << e.Message();
        EXPECT_FALSE(Exists(Path("e.bin")));
    }

    const struct {
        std::string in, shown;
    } shown[] = {
        {"\x1B[31mred", "\\x1B[31mred"}, {"caf\xC3\xA9 \xE6\x95\xB0", "caf\xC3\xA9 \xE6\x95\xB0"},
        {"\xC2\x9B" "2J", "\\u009B2J"},   {"\xFF\xC3", "\\xFF\\xC3"},
        {"tab\tnl\n", "tab\\x09nl\\x0A"},
    };
    for (const auto& s : shown)
        EXPECT_EQ(DisplayText(s.in), s.shown);
    // Byte counts are grouped in thousands with commas, as the messages about sizes show them.
    EXPECT_EQ(FormatByteCount(0), "0");
    EXPECT_EQ(FormatByteCount(999), "999");
    EXPECT_EQ(FormatByteCount(1234567), "1,234,567");
    // A text that holds nothing at all.
    WriteFile(Path("empty.txt"), "");
    EXPECT_NE(Failure([&] { Restore("empty.txt"); }).Message().find("the text file is empty"), std::string::npos);
}

TEST_F(CommandsTest, CancellingLeavesNothingBehind)
{
    // 400 KiB of data, so the stop point at 100000 falls well inside both the read and the write.
    const std::string bytes = SomeBytes(400 * 1024, 3);
    WriteFile(Path("big.bin"), bytes);
    WriteFile(Path("big.txt"), "old text");
    // The text for the restore is made before any cancelling, so it is whole.
    WriteFile(Path("t.txt"), TextFor("big.bin", bytes));
    std::atomic<bool> cancel{false};
    int64_t stopAt = 100000;
    // The progress handler itself asks to stop, so the point is the same on every run (without a
    // converter the command reports once per block, so the first report at or past it).
    auto onProgress = [&](int64_t Position, int64_t) {
        if (stopAt >= 0 && Position >= stopAt)
            cancel = true;
    };
    TCommandProgress progress;
    progress.OnProgress = TOnProgress::OfCallable(&onProgress);
    progress.Cancel = &cancel;

    TConvertRequest convert;
    convert.Source = Path("big.bin");
    convert.Overwrite = true;
    // Overwrite is on, yet the cancelled conversion leaves the old big.txt as it was.
    EXPECT_EQ(Failure([&] { ConvertToText(convert, progress); }).Kind(), TCommandErrorKind::Cancelled);
    EXPECT_EQ(ReadFile(Path("big.txt")), "old text");

    cancel = false;
    TRestoreRequest restore;
    restore.TextFile = Path("t.txt");
    restore.Overwrite = true;
    // The cancelled restore leaves big.bin unchanged. The count of 3 (big.bin, big.txt, t.txt)
    // shows that nothing temporary stayed.
    EXPECT_EQ(Failure([&] { RestoreToFile(restore, progress); }).Kind(), TCommandErrorKind::Cancelled);
    EXPECT_TRUE(ReadFile(Path("big.bin")) == bytes);
    EXPECT_EQ(EntryCount(), 3u);

    // Cancelled before it starts: not a byte read.
    EXPECT_EQ(Failure([&] { RestoreToFile(restore, progress); }).Kind(), TCommandErrorKind::Cancelled);
    cancel = false;
    // stopAt of -1 keeps the handler from ever asking to stop, so the restore runs to its end.
    stopAt = -1;
    RestoreToFile(restore, progress);
    EXPECT_TRUE(ReadFile(Path("big.bin")) == bytes);
}

// ---- Both callers: the window (with its converter) and the command line take the one road and read
// every text alike.

namespace {

// Puts the byte-order mark first, then each character as two bytes with a zero high byte. This is
// right only for ASCII input.
std::string Utf16Of(const std::string& Ascii, bool BigEndian)
{
    std::string r = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : Ascii)
        r += BigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return r;
}

std::string Repeated(const std::string& S, size_t Times)
{
    std::string r;
    // One allocation for the whole result.
    r.reserve(S.size() * Times);
    for (size_t i = 0; i < Times; ++i)
        r += S;
    return r;
}

// Count lines of 32 bytes ('A' each) with the line end End: enough of them reach past the
// reader's first block, which it reads and checks before the decoding starts.
std::string LinesOfA(size_t Count, const std::string& End)
{
    // 32 "41" pairs are 64 hex digits, which restore to 32 'A' bytes per line.
    return Repeated(Repeated("41", 32) + End, Count);
}

// The bytes that LinesOfA(Lines, ...) restores to.
std::string As(size_t Lines)
{
    return std::string(32 * Lines, 'A');
}

// Every kind of line end, a blank line and lines of other lengths, past the first block.
// The CR lines' last end and the blank line after it make CR CR LF: one line end.
std::string MixedLines()
{
    return LinesOfA(5000, "\r\n") + LinesOfA(3000, "\n") + LinesOfA(3000, "\r") + "\r\n" + LinesOfA(10, "\r\n") +
           "4243\r\n" + Repeated("43", 40) + "\r\n";
}

// What a restore must do with a text: write Bytes to Output, or fail with Id (and, when given,
// a message holding Message) leaving only the text in the folder.
struct TRoadCase {
    // Name of the case, as the failure messages show it.
    const char* Name;
    // Builds the text only when the case runs.
    std::function<std::string()> Text;
    std::string Output; // "" takes the header's name ("a.bin"); else the -o path
    std::string Bytes;
    // TMessageId::Text marks a success, since no failure reports it.
    TMessageId Id = TMessageId::Text; // Text: succeeds
    // Empty matches any message, so only the id is checked.
    std::string Message = "";
};

// Header of a three-byte a.bin without a checksum, and Form, the whole text of "ABC" with it.
const std::string Head = TextToBinDigits("<a.bin||3>");
const std::string Form = Head + "\r\n414243\r\n\r\n";

std::string DigitDropped()
{
    // The header's digits lose their 21st, so the count no longer makes whole bytes.
    return Head.substr(0, 20) + Head.substr(21) + "\r\n414243\r\n\r\n";
}

} // namespace

// The parameter picks the caller. false calls the engine alone, and true passes a TtsHexquill
// converter as the window does. Every test runs once for each.
class BothCallersTest : public CommandsTest, public testing::WithParamInterface<bool> {
protected:
    // Restores t.txt as the caller under test does.
    TCommandResult Restore(const std::string& Output)
    {
        TRestoreRequest request;
        request.TextFile = Path("t.txt");
        // An empty Output stays empty, so the header's name decides the output. Otherwise the path
        // is made inside the scratch folder.
        request.Output = Output.empty() ? std::string() : Path(Output);
        if (!GetParam())
            return RestoreToFile(request);
        TtsHexquill converter;
        return RestoreToFile(request, {}, &converter);
    }
};

TEST_P(BothCallersTest, ReadEveryTextAlike)
{
    const TRoadCase cases[] = {
        {"intact", [] { return Form; }, "", "ABC"},
        {"blank lines before the header", [] { return "\r\n\n\r" + Form; }, "", "ABC"},
        {"digit dropped from the header", DigitDropped, "", "", TMessageId::DamagedHeader, "the header line is damaged"},
        {"digit dropped, with an output path", DigitDropped, "x", "", TMessageId::DamagedHeader},
        {"digit inserted", [] { return Head.substr(0, 30) + "1" + Head.substr(30) + "\r\n414243\r\n\r\n"; }, "x", "",
         TMessageId::DamagedHeader},
        {"header split by a line end", [] { return Head.substr(0, 40) + "\r\n" + Head.substr(40) + "\r\n414243\r\n"; }, "",
         "ABC"},
        {"header split at an odd place", [] { return Head.substr(0, 37) + "\r\n" + Head.substr(37) + "\r\n414243\r\n"; }, "",
         "ABC"},
        {"header split, a space inside", [] { return Head.substr(0, 37) + " 1\r\n" + Head.substr(38) + "\r\n414243\r\n"; },
         "x", "", TMessageId::DamagedHeader},
        {"size that is no number", [] { return TextToBinDigits("<a.bin||x3>") + "\r\n414243\r\n"; }, "", "",
         TMessageId::DamagedHeader, "'x3' is not a valid integer value (the header line is damaged)"},
        {"only a header", [] { return Head + "\r\n"; }, "", "", TMessageId::FewerBytes, "holds 0 of the 3 bytes"},
        {"only a header without its line end", [] { return Head; }, "x", "", TMessageId::FewerBytes},
        {"only a header of size 0", [] { return TextToBinDigits("<a.bin||0>") + "\r\n"; }, "", ""},
        {"headerless hex text", [] { return std::string("4142\r\n43\r\n\r\n"); }, "x", "ABC"},
        {"headerless hex text without an output path", [] { return std::string("4142\r\n"); }, "", "",
         TMessageId::NoHeaderName},
        {"empty text", [] { return std::string(); }, "x", "", TMessageId::EmptyText},
        {"only blank lines", [] { return std::string("\r\n\r\n"); }, "x", "", TMessageId::EmptyText},
        {"UTF-16 LE", [] { return Utf16Of(Form, false); }, "", "ABC"},
        {"UTF-16 BE", [] { return Utf16Of(Form, true); }, "", "ABC"},
        {"UTF-8 with a byte-order mark", [] { return "\xEF\xBB\xBF" + Form; }, "", "ABC"},
        {"Windows-1252 character left over", [] { return Head + "\r\n414243\xE9\r\n"; }, "", "ABC"},
        {"Windows-1252 character in a pair", [] { return Head + "\r\n4142\xE9" "3\r\n"; }, "", "", TMessageId::BadPair,
         "line 2: '$\xC3\xA9" "3' is not a valid integer value"},
        {"UTF-8 character in a pair", [] { return Head + "\r\n41\xE4\xB8\xAD" "243\r\n"; }, "", "", TMessageId::BadPair,
         "line 2: '$\xE4\xB8\xAD" "2'"},
        {"a header and its pairs on one line", [] { return Head + "414243\r\n"; }, "", "ABC"},
        {"pairs after a header on its line count", [] { return Head + std::string(70000, '0') + "\r\n414243\r\n"; }, "", "",
         TMessageId::MoreBytes},
        {"first line over 64 KiB of data", [] { return Repeated("41", 40000) + "\r\n"; }, "x", std::string(40000, 'A')},
        {"bad pair before a line of one non-ASCII character", [] { return std::string("\xC4/\n\xC7\n"); }, "x", "",
         TMessageId::BadPair, "line 1: '$\xC3\x84/'"},
        {"bad pair and a wrong count", [] { return TextToBinDigits("<a.bin||10>") + "\r\n4142\r\n4G\r\n"; }, "", "",
         TMessageId::BadPair, "line 3: '$4G'"},
        {"bad pair after blank lines and a header", [] { return "\n\n" + Head + "\r\nzz\r\n"; }, "", "", TMessageId::BadPair,
         "line 4: '$zz'"},
        {"10,000 lines, then a Windows-1252 character", [] { return LinesOfA(10000, "\r\n") + "42\xE9\r\n"; },
         "x", "", TMessageId::BadPair, "line 10001: '$\xC3\xA9'"},
        {"10,000 lines, then a Windows-1252 character in a pair",
         [] { return LinesOfA(10000, "\r\n") + "42\xE9" "3\r\n" + LinesOfA(10, "\r\n"); }, "x", "", TMessageId::BadPair,
         "line 10001: '$\xC3\xA9" "3'"},
        {"10,000 lines, then a UTF-8 character in a pair",
         [] { return LinesOfA(10000, "\r\n") + "41\xE4\xB8\xAD" "243\r\n"; }, "x", "", TMessageId::BadPair,
         "line 10001: '$\xE4\xB8\xAD" "2'"},
        {"10,000 LF lines, then a bad pair", [] { return LinesOfA(10000, "\n") + "4G\n"; }, "x", "", TMessageId::BadPair,
         "line 10001: '$4G'"},
        {"mixed line ends, a blank line and other lengths", MixedLines, "x", As(11010) + "BC" + std::string(40, 'C')},
        {"mixed line ends, then a bad pair", [] { return MixedLines() + "zz\r\n"; }, "x", "", TMessageId::BadPair,
         "line 11013: '$zz'"},
        {"125,000 x U+4E2D in UTF-16 LE", [] { return "\xFF\xFE" + Repeated("\x2D\x4E", 125000); }, "x", "",
         TMessageId::BadPair, "line 1: '$\xE4\xB8\xAD\xE4\xB8\xAD'"},
        {"300,000 x U+00E9 in UTF-16 BE", [] { return "\xFE\xFF" + Repeated(std::string("\0\xE9", 2), 300000); }, "x", "",
         TMessageId::BadPair},
        {"700 KB of bytes after FF FE", [] { return "\xFF\xFE" + SomeBytes(700000, 5); }, "x", "", TMessageId::BadPair},
    };
    for (const TRoadCase& c : cases) {
        WriteFile(Path("t.txt"), c.Text());
        // Where a successful restore must write: the header's a.bin, or the given path.
        const std::string output = Path(c.Output.empty() ? "a.bin" : c.Output);
        if (c.Id == TMessageId::Text) {
            try {
                // A success that throws is reported with its message, so the remaining cases still
                // run.
                EXPECT_EQ(Restore(c.Output).OutputPath, output) << c.Name;
                EXPECT_TRUE(ReadFile(output) == c.Bytes) << c.Name;
            } catch (const ECommandError& e) {
                ADD_FAILURE() << c.Name << ": " << e.Message();
            }
            std::filesystem::remove(output);
        } else {
            // The error must carry the case's id, name the text file and hold its message.
            const ECommandError e = Failure([&] { Restore(c.Output); });
            EXPECT_EQ(e.Id(), c.Id) << c.Name << ": " << e.Message();
            EXPECT_EQ(e.FileName(), Path("t.txt")) << c.Name;
            EXPECT_NE(e.Message().find(c.Message), std::string::npos) << c.Name << ": " << e.Message();
        }
        EXPECT_EQ(EntryCount(), 1u) << c.Name; // the text alone: no output, no temporary file
        // Everything but t.txt is removed, so each case starts with the text alone.
        for (const auto& e : std::filesystem::directory_iterator(Path("")))
            if (e.path().filename() != "t.txt")
                std::filesystem::remove_all(e.path());
    }
}

// Converting without a header refuses what a restore would take for a header or a damaged one,
// from both callers.
TEST_P(BothCallersTest, HeaderlessConvertRefusesWhatARestoreWouldNotReadAsData)
{
    // The second and third cases have a hex text that is only 0 and 1 digits beginning as a header
    // would. Their restore would take that line for a header. The fourth case's digits do not
    // begin that way and pass as data.
    const struct {
        const char* name;
        std::string bytes;
        bool refused;
    } cases[] = {
        {"ordinary bytes", "ABC", false},
        {"the bytes of a header's digits", std::string("\x00\x11\x11\x00\x01\x10\x00\x01", 8), true},
        {"digits of \"<\" that go on as no header", std::string("\x00\x11\x11\x00\x00\x00", 6), true},
        {"0/1 digits that do not begin with \"<\"", std::string("\x01\x01\x01", 3), false},
    };
    for (const auto& c : cases) {
        WriteFile(Path("s.bin"), c.bytes);
        TConvertRequest request;
        request.Source = Path("s.bin");
        request.WriteHeader = false;
        // LineLength 0 puts all pairs on one line, the line a restore would examine for a header.
        request.LineLength = 0;
        TtsHexquill converter;
        // The same request and converter serve both callers. Only GetParam decides which is used.
        const auto run = [&] { return GetParam() ? ConvertToText(request, {}, &converter) : ConvertToText(request); };
        if (c.refused) {
            EXPECT_EQ(Failure(run).Id(), TMessageId::HeaderLookalike) << c.name;
            EXPECT_FALSE(Exists(Path("s.txt"))) << c.name;
            continue;
        }
        // An accepted text must restore to exactly the source bytes.
        run();
        TRestoreRequest back;
        back.TextFile = Path("s.txt");
        back.Output = Path("back");
        RestoreToFile(back);
        EXPECT_TRUE(ReadFile(Path("back")) == c.bytes) << c.name;
        std::filesystem::remove(Path("s.txt"));
        std::filesystem::remove(Path("back"));
    }
}

// A restore asked to hold its file over an existing output reads and checks the whole text first:
// a damaged one fails with the output as it was; a whole one is held, the output unchanged, until
// it is placed (replacing it, mode kept) or dropped (nothing left behind).
TEST_P(BothCallersTest, HeldOverAnExistingOutputOnlyOnceTheTextIsWhole)
{
    // One case of the held restore: the text, whether to place the held file, the failure id or
    // Text for success, and what a.bin must hold at the end.
    struct TCase {
        const char* Name;
        std::string Text;
        bool Place;
        TMessageId Id;  // Text: held
        std::string After;
    };
    const TCase cases[] = {
        {"whole, placed", Form, true, TMessageId::Text, "ABC"},
        {"whole, dropped", Form, false, TMessageId::Text, "OLD"},
        {"cut", Head + "\r\n4142\r\n\r\n", true, TMessageId::FewerBytes, "OLD"},
        {"a bad pair", Head + "\r\n41ZZ43\r\n\r\n", true, TMessageId::BadPair, "OLD"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(Path("t.txt"), c.Text);
        WriteFile(Path("a.bin"), "OLD");
        // The mode 0640 must survive whether the output is replaced or left alone.
        ASSERT_EQ(::chmod(Path("a.bin").c_str(), 0640), 0);
        TRestoreRequest request;
        request.TextFile = Path("t.txt");
        request.HoldOverExisting = true;
        TtsHexquill converter;
        const auto restore = [&] { return GetParam() ? RestoreToFile(request, {}, &converter) : RestoreToFile(request); };
        if (c.Id != TMessageId::Text) {
            EXPECT_EQ(Failure(restore).Id(), c.Id);
        } else {
            TCommandResult result = restore();
            // A whole text is held and a.bin is not yet touched.
            ASSERT_TRUE(result.Held);
            EXPECT_EQ(result.OutputPath, Path("a.bin"));
            EXPECT_EQ(ReadFile(Path("a.bin")), "OLD") << "held, not yet in place";
            if (c.Place)
                PlaceHeldOutput(request.TextFile, result);
            // Dropping what is still held: after a place this leaves nothing; without one, a.bin
            // stays OLD and no held file remains.
            result.Held.reset();
        }
        EXPECT_EQ(ReadFile(Path("a.bin")), c.After);
        EXPECT_EQ(ModeOf(Path("a.bin")), 0640u);
        // Only t.txt and a.bin remain.
        EXPECT_EQ(EntryCount(), 2u) << "nothing left beside them";
    }
    // Where no output exists there is nothing to hold: the file is put in place at once.
    std::filesystem::remove(Path("a.bin"));
    WriteFile(Path("t.txt"), Form);
    TRestoreRequest request;
    request.TextFile = Path("t.txt");
    request.HoldOverExisting = true;
    // Held is empty: with no a.bin to replace, the file is placed at once.
    EXPECT_FALSE(RestoreToFile(request).Held);
    EXPECT_EQ(ReadFile(Path("a.bin")), "ABC");
}

// The two runs are named Window (with the converter) and CommandLine.
INSTANTIATE_TEST_SUITE_P(Callers, BothCallersTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& Info) { return Info.param ? "Window" : "CommandLine"; });
