// The restore command on any text: it never crashes, writes nothing outside its output folder,
// leaves nothing behind when it fails, and what it accepts restores to the bytes the text holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/Commands.h"
#include "ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Entries(const fs::path& Dir)
{
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(Dir))
        v.push_back(e.path().filename().string());
    return v;
}

std::string HexOf(const std::string& Bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : Bytes) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// The bytes a plain ASCII text holds, read by hand: every line is upper- or lower-case pairs.
// Answers false when the text is one this simple reading does not cover.
bool PlainLines(const std::string& Text, std::vector<std::string>& Lines)
{
    std::string line;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')
                ++i;
            Lines.push_back(line);
            line.clear();
        } else if (std::isxdigit(static_cast<unsigned char>(c))) {
            line += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else {
            return false;
        }
    }
    if (!line.empty())
        Lines.push_back(line);
    return true;
}

void Check(bool Ok, const char* What)
{
    if (!Ok) {
        std::fprintf(stderr, "restore check failed: %s\n", What);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static TScratchFolder scratch("hq-fuzz-restore");
    const fs::path root = scratch.Root();
    const fs::path text = root / "in.txt", out = root / "out";
    fs::remove_all(out);
    fs::create_directory(out);
    const std::string input(reinterpret_cast<const char*>(Data), Size);
    std::ofstream(text, std::ios::binary) << input;

    TRestoreRequest request;
    request.TextFile = text.string();
    request.Output = out.string();
    bool accepted = true;
    TCommandResult result;
    try {
        result = RestoreToFile(request);
    } catch (const ECommandError&) {
        accepted = false;
    }

    Check(Entries(root).size() == 2, "a file was written beside the output folder");
    const std::vector<std::string> written = Entries(out);
    if (!accepted) {
        Check(written.empty(), "a failed restore left a file behind");
        return 0;
    }
    Check(written.size() == 1, "the output folder holds more than the restored file");
    const fs::path restored = out / written[0];
    Check(fs::is_regular_file(fs::symlink_status(restored)), "the output is no plain file");
    Check(fs::equivalent(fs::path(result.OutputPath), restored), "the result names another file");
    std::ifstream in(restored, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::vector<std::string> lines;
    if (!PlainLines(input, lines) || lines.empty())
        return 0;
    for (const auto& l : lines)
        if (l.size() % 2)
            return 0;
    // Blank lines before the first are skipped; the first line is the header, or (on a text
    // without one) data.
    size_t first = 0;
    while (first < lines.size() && lines[first].empty())
        ++first;
    std::string all, data;
    for (size_t i = first; i < lines.size(); ++i) {
        all += lines[i];
        if (i > first)
            data += lines[i];
    }
    const std::string got = HexOf(bytes);
    Check(got == data || got == all, "the restored bytes are not the text's");
    return 0;
}
