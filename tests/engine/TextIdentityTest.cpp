// A text knows what it belongs to: parts of another version of a file, a second file poured into
// one output, pairs past the count, a count of parts nothing could hold, many files in one text and
// a text sent twice are each restored as what they are, or refused with nothing written.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/Checksum.h"
#include "engine/Commands.h"
#include "engine/HeaderText.h"
#include "engine/Hexquill.h"
#include "engine/LinuxDisk.h"
#include "RandomBytes.h"
#include "ScratchFolder.h"

namespace {

std::string Hex(const std::string& Bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (const unsigned char c : Bytes) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

// A text of Header and Bytes in lines of 32, as the writer lays it out.
std::string TextOf(const THexquillHeader& Header, const std::string& Bytes)
{
    std::string t = HeaderLineOf(Header) + "\r\n";
    const std::string h = Hex(Bytes);
    for (size_t i = 0; i < h.size(); i += 64)
        t += h.substr(i, 64) + "\r\n";
    return t + "\r\n";
}

} // namespace

class TextIdentityTest : public TempDirTest {
protected:
    // The parts of Bytes named Name, written by to-text into the folder Folder.
    std::vector<std::string> Split(const std::string& Name, const std::string& Bytes, const std::string& Folder,
                                   bool Checks = true)
    {
        std::filesystem::create_directories(Path(Folder));
        WriteFile(Path(Folder + "/" + Name), Bytes);
        TConvertRequest request;
        request.Source = Path(Folder + "/" + Name);
        request.PartSize = 1500;
        request.Checksum = Checks;
        request.Output = Path(Folder);
        const std::vector<std::string> parts = ConvertToText(request).OutputPaths;
        std::remove(request.Source.c_str());
        return parts;
    }

    // Restores the texts (the first given, the others as further texts) into the folder "out"
    // (or to Output), through the window's caller or the command line's.
    TCommandResult Restore(const std::vector<std::string>& Texts, bool Window, const std::string& Output = "",
                           bool ToStdout = false, bool CheckOnly = false)
    {
        std::filesystem::create_directories(Path("out"));
        TRestoreRequest request;
        request.TextFile = Texts.front();
        request.MoreTexts.assign(Texts.begin() + 1, Texts.end());
        request.Output = Output.empty() ? Path("out") : Output;
        request.ToStandardOutput = ToStdout;
        request.CheckOnly = CheckOnly;
        if (!Window)
            return RestoreToFile(request);
        TtsHexquill converter;
        return RestoreToFile(request, {}, &converter);
    }

    size_t OutCount() const { return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(Path("out")), {})); }
};

// Two sends of one file (the same name and size, other bytes), mixed: each part keeps to its own
// set, and neither set is whole, whichever way they come.
TEST_F(TextIdentityTest, PartsOfTwoVersionsAreNeverJoined)
{
    const std::string first = RandomBytes(6000, 1);
    std::string second = first;
    second[4321] ^= 0x20;
    for (const bool checks : {true, false}) {
        const std::vector<std::string> a = Split("doc.bin", first, checks ? "a" : "a-plain", checks);
        const std::vector<std::string> b = Split("doc.bin", second, checks ? "b" : "b-plain", checks);
        ASSERT_EQ(a.size(), b.size());
        ASSERT_GE(a.size(), 4u);
        // Parts 1-2 of the first send, the rest of the corrected one: as files, and in one thread.
        std::vector<std::string> mixed{a[0], a[1]};
        std::string thread;
        for (size_t i = 0; i < a.size(); ++i) {
            if (i >= 2)
                mixed.push_back(b[i]);
            thread += "Hi,\r\n\r\n" + ReadFile(i < 2 ? a[i] : b[i]) + "-- \r\nJane\r\n\r\n";
        }
        WriteFile(Path("thread.txt"), thread);
        for (const auto& texts : {mixed, std::vector<std::string>{Path("thread.txt")}})
            for (const bool window : {false, true})
                for (const bool check : {false, true}) {
                    SCOPED_TRACE(std::string(checks ? "checked" : "plain") + (texts.size() > 1 ? ", files" : ", thread") +
                                 (window ? ", window" : ", command line") + (check ? ", check" : ", restore"));
                    const TCommandResult r = Restore(texts, window, "", false, check);
                    ASSERT_EQ(r.Joined.size(), 2u);
                    for (const TJoinedFile& f : r.Joined) {
                        ASSERT_TRUE(f.Error);
                        EXPECT_EQ(f.Error->Id(), TMessageId::PartsMissing) << f.Error->Message();
                    }
                    EXPECT_EQ(OutCount(), 0u);
                }
    }
}

// One output named (a file, or standard output) takes one file: the texts of two are refused
// before anything is written, whether whole or in parts, from files or from one text.
TEST_F(TextIdentityTest, OneOutputTakesOneFile)
{
    const std::vector<std::string> x = Split("x.bin", RandomBytes(4000, 2), "x");
    const std::vector<std::string> y = Split("y.bin", RandomBytes(4000, 3), "y");
    const THexquillHeader wa{"wa.bin", "", 3, Crc32Of("abc", 3)};
    const THexquillHeader wb{"wb.bin", "", 3, Crc32Of("abd", 3)};
    WriteFile(Path("wholes.txt"), TextOf(wa, "abc") + "Next:\r\n" + TextOf(wb, "abd"));
    std::string parts;
    for (const std::string& p : x)
        parts += ReadFile(p);
    parts += ReadFile(y[0]);
    WriteFile(Path("parts.txt"), parts);
    const struct {
        const char* name;
        std::vector<std::string> texts;
    } rows[] = {
        {"parts of two files as files", {x[0], x[1], x[2], y[0]}},
        {"parts of two files in one text", {Path("parts.txt")}},
        {"two whole texts in one text", {Path("wholes.txt")}},
    };
    for (const auto& row : rows)
        for (const bool toStdout : {false, true})
            for (const bool window : {false, true}) {
                if (toStdout && std::string(row.name).find("whole") != std::string::npos)
                    continue; // the first goes out as it is read: below
                SCOPED_TRACE(std::string(row.name) + (toStdout ? ", to standard output" : ", to a file"));
                try {
                    Restore(row.texts, window, toStdout ? "" : Path("out/one.bin"), toStdout);
                    ADD_FAILURE() << "restored";
                } catch (const ECommandError& e) {
                    EXPECT_EQ(e.Id(), TMessageId::SeveralFilesOneOutput);
                    EXPECT_NE(e.Message().find("nothing was written"), std::string::npos) << e.Message();
                    EXPECT_EQ(e.Message().find("written earlier"), std::string::npos) << e.Message();
                }
                EXPECT_EQ(OutCount(), 0u);
            }
    // A whole text streams to standard output as it is read: the message says what went out.
    const int saved = ::dup(STDOUT_FILENO);
    const int sink = ::open(Path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(sink, STDOUT_FILENO);
    std::string message;
    try {
        Restore({Path("wholes.txt")}, false, "", true);
    } catch (const ECommandError& e) {
        message = e.Message();
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(sink);
    EXPECT_NE(message.find("only the bytes of \"wa.bin\" went to standard output"), std::string::npos) << message;
    EXPECT_EQ(ReadFile(Path("stdout")), "abc");
}

// Pairs past the count are refused at the first of them: a header of 10 bytes followed by endless
// pairs is not read to its end, and nothing is written.
TEST_F(TextIdentityTest, ARestoreStopsAtTheCount)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::atomic<uint64_t> sent{0};
    std::thread writer([&] {
        const std::string head = TextOf(THexquillHeader{"ten.bin", "", 10, std::nullopt}, "") ;
        const std::string start = head.substr(0, head.find("\r\n") + 2);
        [[maybe_unused]] ssize_t n = ::write(fds[1], start.data(), start.size());
        const std::string line = std::string(64, 'A') + "\r\n";
        std::string block;
        while (block.size() < 64 * 1024)
            block += line;
        // At most a gigabyte: far more than a reader that stops at the count takes.
        while (sent < (uint64_t{1} << 30)) {
            const ssize_t w = ::write(fds[1], block.data(), block.size());
            if (w <= 0)
                break;
            sent += static_cast<uint64_t>(w);
        }
        ::close(fds[1]);
    });
    ::signal(SIGPIPE, SIG_IGN);
    TFdSource input(fds[0]);
    TRestoreRequest request;
    request.TextFile = "standard input";
    request.TextSource = &input;
    request.Output = Path("out.bin");
    try {
        RestoreToFile(request);
        ADD_FAILURE() << "restored";
    } catch (const ECommandError& e) {
        EXPECT_EQ(e.Id(), TMessageId::MoreBytes) << e.Message();
    }
    ::close(fds[0]);
    writer.join();
    EXPECT_LT(sent.load(), uint64_t{16} << 20);
    EXPECT_FALSE(Exists(Path("out.bin")));
}

// A part's count is at most its file's size; a count as large as that costs nothing until its
// parts come; and the parts must reach the file's end, not only fit one after another.
TEST_F(TextIdentityTest, PartCountsAndPlacesAreBounded)
{
    const auto part = [](uint32_t Size, uint32_t Index, uint32_t Count, uint32_t Offset, const std::string& Bytes) {
        THexquillHeader h{"p.bin", "", Size};
        h.Part = THexquillHeader::TPart{Index, Count, Offset, static_cast<uint32_t>(Bytes.size()),
                                        Crc32Of(Bytes.data(), Bytes.size())};
        return TextOf(h, Bytes);
    };
    WriteFile(Path("more.txt"), part(3, 1, 4, 0, "a"));
    WriteFile(Path("huge.txt"), part(100'000'000, 1, 100'000'000, 0, "a"));
    WriteFile(Path("short.txt"), part(100, 1, 2, 0, std::string(40, 'a')) + part(100, 2, 2, 40, std::string(40, 'b')));
    const struct {
        const char* name;
        TMessageId id;
        const char* says;
    } rows[] = {
        {"more.txt", TMessageId::DamagedHeader, "is not a valid part"},
        {"huge.txt", TMessageId::PartsMissing, "parts 2-100000000 of 100000000 are missing"},
        {"short.txt", TMessageId::PartsDoNotFit, "do not fit together"},
    };
    for (const auto& row : rows)
        for (const bool window : {false, true}) {
            try {
                Restore({Path(row.name)}, window);
                ADD_FAILURE() << row.name << ": restored";
            } catch (const ECommandError& e) {
                EXPECT_EQ(e.Id(), row.id) << e.Message();
                EXPECT_NE(e.Message().find(row.says), std::string::npos) << e.Message();
            }
            EXPECT_EQ(OutCount(), 0u) << row.name;
        }
}

// One text holding many files restores each, holding few files open at a time: a process allowed
// 64 descriptors restores 1,000.
TEST_F(TextIdentityTest, ManyFilesInOneTextHoldFewOpen)
{
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        const std::string bytes = "file " + std::to_string(i);
        text += "Next:\r\n" + TextOf(THexquillHeader{"f" + std::to_string(i) + ".bin", "", static_cast<uint32_t>(bytes.size()),
                                                    Crc32Of(bytes.data(), bytes.size())},
                                     bytes);
    }
    WriteFile(Path("many.txt"), text);
    std::filesystem::create_directories(Path("out"));
    const pid_t child = ::fork();
    if (child == 0) {
        rlimit few{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &few);
        TRestoreRequest request;
        request.TextFile = Path("many.txt");
        request.Output = Path("out");
        try {
            const TCommandResult r = RestoreToFile(request);
            for (const TJoinedFile& f : r.Joined)
                if (f.Error)
                    ::_exit(2);
            ::_exit(r.Joined.size() == 1000 ? 0 : 3);
        } catch (...) {
            ::_exit(4);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(OutCount(), 1000u);
    EXPECT_EQ(ReadFile(Path("out/f999.bin")), "file 999");
}

// The same whole text twice in one input is one file; two that differ are refused.
TEST_F(TextIdentityTest, AWholeTextSentTwiceIsUsedOnce)
{
    const THexquillHeader plain{"twice.bin", "", 3};
    const std::string once = TextOf(plain, "abc");
    WriteFile(Path("same.txt"), "Hi\r\n\r\n" + once + "Again:\r\n> " + once.substr(0, once.find("\r\n")) + "\r\n> 616263\r\n");
    WriteFile(Path("differ.txt"), once + "Again:\r\n" + TextOf(plain, "abd"));
    for (const bool window : {false, true}) {
        const TCommandResult r = Restore({Path("same.txt")}, window);
        EXPECT_TRUE(r.Joined.empty());
        EXPECT_EQ(ReadFile(Path("out/twice.bin")), "abc");
        std::filesystem::remove(Path("out/twice.bin"));
        try {
            Restore({Path("differ.txt")}, window);
            ADD_FAILURE() << "restored";
        } catch (const ECommandError& e) {
            EXPECT_EQ(e.Id(), TMessageId::PartsDiffer) << e.Message();
            EXPECT_NE(e.Message().find("is given twice with different bytes"), std::string::npos) << e.Message();
        }
        EXPECT_EQ(OutCount(), 0u);
    }
}
