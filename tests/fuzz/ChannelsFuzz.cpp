// A text through a mail or chat channel: a file's text form (from the convert command) changed in
// its layout only, by a random sequence of what channels do, restores byte-exact under its name;
// the same text with one digit changed, lost, added, swapped or a line dropped, when it has a
// checksum, is refused; with one digit of its checked header changed, lost or added it
// restores under its exact name, the mend warned of. The reading model says the same of each.
//
// In parts, each part goes through a channel of its own, and the parts come back shuffled, one
// given twice, in one text with prose between them or as files: they join into the file, and one
// digit wrong in one part is refused as the model refuses it. A part of another version of the
// file (the same name and size, other bytes) among them never joins with the others, and two files
// for one named output are refused.
//
// Input: one byte of choices, eight of seed for the channel's steps, then the file's bytes.
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ModelCheck.h"
#include "ScratchFolder.h"
#include "engine/HeaderText.h"
#include "engine/TextParts.h"

using namespace modelcheck;

namespace {

using TLines = std::vector<std::string>;

bool HexDigit(char C)
{
    return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'F') || (C >= 'a' && C <= 'f');
}

TLines SplitCrLf(const std::string& Text)
{
    TLines lines;
    size_t start = 0;
    for (size_t i; (i = Text.find("\r\n", start)) != std::string::npos; start = i + 2)
        lines.push_back(Text.substr(start, i - start));
    if (start < Text.size())
        lines.push_back(Text.substr(start));
    return lines;
}

// Breaks a line into pieces of at most Width characters, only between digits: the marks and
// spaces in front stay with the first piece and those behind with the last, as a mail client
// breaks at a word's inside but never leaves a line of only spaces. Each piece but the last gets
// Tail (a flowed space, a soft break).
size_t Wrap(TLines& Out, const std::string& Line, size_t Width, const std::string& Tail)
{
    const size_t first = Line.find_first_of("0123456789ABCDEFabcdef");
    if (first == std::string::npos) {
        Out.push_back(Line);
        return 1;
    }
    const size_t before = Out.size();
    const size_t last = Line.find_last_of("0123456789ABCDEFabcdef") + 1;
    std::string piece = Line.substr(0, first);
    for (size_t i = first; i < last; ++i) {
        if (i > first && piece.size() + Tail.size() >= Width && HexDigit(Line[i - 1])) {
            Out.push_back(piece + Tail);
            piece.clear();
        }
        piece += Line[i];
    }
    Out.push_back(piece + Line.substr(last));
    return Out.size() - before;
}

// Where the header line is: the first line of 0/1 digits behind any marks.
bool IsHeaderLine(const std::string& Line)
{
    const size_t d = Line.find_first_of("01");
    return d != std::string::npos && Line.compare(d, 8, "00111100") == 0;
}

struct TChannel {
    std::mt19937_64 Rng;
    std::string LineEnd = "\r\n";
    bool Greeting = false, Signature = false;
    size_t HeaderLines = 1; // the text begins with the header, in this many lines

    // Wraps every line (or only the header's) and keeps count of the header's pieces.
    void WrapAll(TLines& Lines, size_t Width, const std::string& Tail, bool HeaderOnly)
    {
        TLines out;
        size_t pieces = 0;
        for (size_t i = 0; i < Lines.size(); ++i) {
            if (i < HeaderLines)
                pieces += Wrap(out, Lines[i], Width, Tail);
            else if (HeaderOnly)
                out.push_back(Lines[i]);
            else
                Wrap(out, Lines[i], Width, Tail);
        }
        HeaderLines = pieces;
        Lines = std::move(out);
    }

    size_t Pick(size_t N) { return static_cast<size_t>(Rng() % N); }

    void Step(TLines& Lines)
    {
        static const char* quotes[] = {"> ", ">> ", "> > ", ">"};
        static const char* indents[] = {"    ", "\t", " ", "\xC2\xA0"};
        switch (Pick(11)) {
        case 0: {
            const std::string q = quotes[Pick(4)];
            for (auto& l : Lines)
                l = q + l;
            return;
        }
        case 1: {
            const std::string in = indents[Pick(4)];
            for (auto& l : Lines)
                l = in + l;
            return;
        }
        case 2:
            for (auto& l : Lines)
                l += Pick(2) ? "  " : " \t";
            return;
        case 3:
            WrapAll(Lines, 20 + Pick(101), "", false);
            return;
        case 4:
            WrapAll(Lines, 20 + Pick(101), "", true);
            return;
        case 5:
            WrapAll(Lines, 72, " ", false);
            return;
        case 6:
            WrapAll(Lines, 76, "=", false);
            return;
        case 7:
            LineEnd = Pick(2) ? "\r\r\n" : "\n";
            return;
        case 8:
            for (auto& l : Lines)
                for (auto& c : l)
                    if (c >= 'A' && c <= 'F')
                        c = static_cast<char>(c - 'A' + 'a');
            return;
        case 9:
            Greeting = true;
            return;
        default:
            Signature = true;
            return;
        }
    }

    std::string Join(const TLines& Lines) const
    {
        std::string s;
        if (Greeting)
            s += "Hi Bob," + LineEnd + LineEnd + "here is the file you wanted:" + LineEnd + LineEnd;
        // CR CR LF is a line end and a blank line, and a blank line inside the header is damage:
        // the header's pieces keep CR LF between them.
        for (size_t i = 0; i < Lines.size(); ++i)
            s += Lines[i] + (i + 1 < HeaderLines && LineEnd == "\r\r\n" ? std::string("\r\n") : LineEnd);
        if (Signature)
            s += LineEnd + "-- " + LineEnd + "Jane Roe, Sent from my phone" + LineEnd;
        return s;
    }
};

// One change to the digits of the pairs (never the header's, whose name no check covers).
void Mutate(TLines& Lines, std::mt19937_64& Rng)
{
    std::vector<std::pair<size_t, size_t>> digits; // line, place
    std::vector<size_t> dataLines;
    bool header = false;
    for (size_t i = 0; i < Lines.size(); ++i) {
        if (!header && IsHeaderLine(Lines[i])) {
            header = true;
            continue;
        }
        if (header && !Lines[i].empty())
            dataLines.push_back(i);
        for (size_t k = 0; header && k < Lines[i].size(); ++k)
            digits.emplace_back(i, k);
    }
    const auto [li, at] = digits[Rng() % digits.size()];
    std::string& l = Lines[li];
    const char* hex = "0123456789ABCDEF";
    switch (Rng() % 5) {
    case 0: { // another value, whatever its case
        const int v = (HexDigit(l[at]) && l[at] <= '9') ? l[at] - '0' : (l[at] | 0x20) - 'a' + 10;
        l[at] = hex[(v + 1 + Rng() % 15) % 16];
        break;
    }
    case 1:
        l.erase(at, 1);
        break;
    case 2:
        l.insert(at + Rng() % 2, 1, hex[Rng() % 16]);
        break;
    case 3: { // two digits of different value trade places
        const auto [lj, bt] = digits[Rng() % digits.size()];
        std::string& m = Lines[lj];
        if ((l[at] | 0x20) == (m[bt] | 0x20)) {
            l[at] = l[at] == '0' ? '1' : '0'; // equal digits cannot be swapped: change one instead
            break;
        }
        std::swap(l[at], m[bt]);
        break;
    }
    default:
        Lines.erase(Lines.begin() + static_cast<ptrdiff_t>(dataLines[Rng() % dataLines.size()]));
        break;
    }
}

// One digit of the header line (the first) changed, lost or added, never in a way that reads as
// the header intact and a digit more or less of the data: a "0" added before or after its last
// digit, or its last digit lost when the data's first digit is a "0" that takes its place.
// Where the change is.
size_t MutateHeader(TLines& Lines, std::mt19937_64& Rng)
{
    std::string& h = Lines[0];
    const size_t at = Rng() % h.size();
    const bool dataZero = Lines.size() > 1 && !Lines[1].empty() && Lines[1][0] == '0';
    switch (Rng() % 3) {
    case 0:
        if (!(at == h.size() - 1 && dataZero)) {
            h.erase(at, 1);
            return at;
        }
        break;
    case 1: {
        const char d = static_cast<char>('0' + Rng() % 2);
        if (!(at == h.size() - 1 && d == '0')) {
            h.insert(at, 1, d);
            return at;
        }
        break;
    }
    default:
        break;
    }
    h[at] = h[at] == '0' ? '1' : '0';
    return at;
}

// The 0/1 digits the first line begins with, behind its marks.
size_t FirstRun(const TLines& Lines)
{
    const std::string& l = Lines[0];
    const size_t d = std::min(l.find_first_of("01"), l.size());
    size_t n = 0;
    while (d + n < l.size() && (l[d + n] == '0' || l[d + n] == '1'))
        ++n;
    return n;
}

void Expect(bool Ok, const char* What, const std::string& Text)
{
    if (Ok)
        return;
    std::fprintf(stderr, "text (%zu bytes):\n%.2000s\n", Text.size(), Text.c_str());
    Fail(What);
}

} // namespace

namespace {

// The restore puts Text into OutDir as Bytes under the name Stored.
void ExpectRestored(const fs::path& Text, const fs::path& OutDir, const std::string& Bytes, const std::string& Stored,
                          const char* What, const std::string& Sent, size_t Repairs = 0)
{
    const TOutcome r = Restore(TOutputKind::Folder, Text, OutDir);
    Expect(!r.Refused && r.Bytes == Bytes && r.OutputName == Stored && r.Repairs == Repairs,
           (std::string("the restore does not ") + What).c_str(), Sent);
}

// The file's text in parts through channels: see the comment at the top.
void CheckParts(const fs::path& Root, const TConvertRequest& Convert, const std::string& Bytes, const std::string& Stored,
                uint64_t Seed)
{
    std::mt19937_64 rng(Seed);
    const uint64_t whole = fs::file_size(Convert.Output);
    THexquillHeader header{Stored, "", static_cast<uint32_t>(Bytes.size())};
    header.Crc32 = 0; // every part records the whole file's
    header.Checked = Convert.Checksum;
    const uint64_t smallest = SmallestPartSize(header, Convert.LineLength);
    TConvertRequest split = Convert;
    split.Output = (Root / "parts").string();
    fs::remove_all(split.Output);
    fs::create_directory(split.Output);
    split.PartSize = smallest + rng() % std::max<uint64_t>(1, whole / 2);
    const std::vector<std::string> parts = ConvertToText(split).OutputPaths;
    for (const std::string& p : parts)
        if (fs::file_size(p) > split.PartSize)
            Fail("a part is over the size asked");

    // Each part as its own message goes through a channel of its own (the same one for the part
    // each time), in an order of its own, one twice.
    const auto throughChannel = [&](size_t I, TLines Lines) {
        TChannel channel{std::mt19937_64(Seed + I)};
        for (size_t k = 0, n = channel.Pick(4); k < n; ++k)
            channel.Step(Lines);
        return channel.Join(Lines);
    };
    std::vector<std::string> sent;
    for (size_t i = 0; i < parts.size(); ++i)
        sent.push_back(throughChannel(i, SplitCrLf(ReadAll(parts[i]))));
    sent.push_back(sent[rng() % sent.size()]);
    std::shuffle(sent.begin(), sent.end(), rng);
    std::string thread;
    for (const std::string& m : sent)
        thread += "From: jane@example.org\r\nSubject: the file\r\n\r\n" + m + "\r\n";
    const fs::path text = Root / "in.txt", out = Root / "out";
    WriteFile(text, thread);
    const TModelResult model = ModelRead(thread);
    Expect(model.Verdict == TModelVerdict::Restored && model.Bytes == Bytes, "the model does not join the parts", thread);
    ExpectRestored(text, out, Bytes, Stored, "join the parts in one text", thread);

    // The same messages as files, the first given first.
    std::vector<std::string> files;
    std::vector<std::string_view> views;
    for (size_t i = 0; i < sent.size(); ++i) {
        files.push_back((Root / ("m" + std::to_string(i) + ".txt")).string());
        WriteFile(files.back(), sent[i]);
        views.push_back(sent[i]);
    }
    const TModelResult joined = ModelJoin(views);
    Expect(joined.Verdict == TModelVerdict::Restored && joined.Bytes == Bytes, "the model does not join the files", thread);
    fs::remove_all(out);
    fs::create_directory(out);
    TRestoreRequest request;
    request.TextFile = files[0];
    request.MoreTexts.assign(files.begin() + 1, files.end());
    request.Output = out.string();
    Expect(ReadAll(RestoreToFile(request).OutputPath) == Bytes, "the parts as files do not join", thread);
    for (const std::string& f : files)
        fs::remove(f);

    // One digit wrong in one part: refused, as the model refuses it.
    const size_t victim = rng() % parts.size();
    std::string wrong;
    for (size_t i = 0; i < parts.size(); ++i) {
        TLines lines = SplitCrLf(ReadAll(parts[i]));
        if (i == victim)
            Mutate(lines, rng);
        wrong += "Next:\r\n" + throughChannel(i, std::move(lines)) + "\r\n";
    }
    WriteFile(text, wrong);
    const TModelResult refused = ModelRead(wrong);
    Expect(refused.Verdict != TModelVerdict::Restored, "the model joins parts with a digit wrong", wrong);
    CheckAgainstModel(refused, text, out);

    // Another version of the file in parts of the same places: one of its parts among this one's
    // is another file's, whose checksum its header records.
    std::string other = Bytes;
    const size_t changed = rng() % other.size();
    other[changed] = static_cast<char>(other[changed] ^ (1 + rng() % 255));
    WriteFile(Convert.Source, other);
    TConvertRequest otherSplit = split;
    otherSplit.Output = (Root / "parts2").string();
    fs::remove_all(otherSplit.Output);
    fs::create_directory(otherSplit.Output);
    const std::vector<std::string> otherParts = ConvertToText(otherSplit).OutputPaths;
    if (otherParts.size() != parts.size())
        Fail("another version of the same size is split otherwise");
    std::vector<std::string> mixed;
    for (const std::string& p : parts)
        mixed.push_back(ReadAll(p));
    mixed.push_back(ReadAll(otherParts[rng() % otherParts.size()]));
    std::shuffle(mixed.begin(), mixed.end(), rng);
    std::string versions;
    for (const std::string& m : mixed)
        versions += "Next:\r\n" + m + "\r\n";
    WriteFile(text, versions);
    const TModelResult two = ModelRead(versions);
    Expect(two.Files == 2, "the model takes two versions' parts for one file's", versions);
    Expect(two.Verdict != TModelVerdict::Restored || two.Bytes == Bytes || two.Bytes == other,
           "the model joins the parts of two versions", versions);
    // One named output takes one file: refused, as the model says.
    CheckAgainstModel(two, text, out);
    // Into a folder, whatever is written is one version whole.
    Restore(TOutputKind::Folder, text, out);
    for (const auto& e : fs::directory_iterator(out)) {
        const std::string got = ReadAll(e.path());
        Expect(got == Bytes || got == other, "the parts of two versions joined into one file", versions);
    }
    fs::remove_all(otherSplit.Output);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static TScratchFolder scratch("hq-fuzz-channels");
    if (Size < 9)
        return 0;
    const fs::path root = scratch.Root();
    const fs::path text = root / "in.txt", out = root / "out";
    const uint8_t choices = Data[0];
    uint64_t seed;
    std::memcpy(&seed, Data + 1, 8);
    std::string bytes(reinterpret_cast<const char*>(Data + 9), Size - 9);
    if (bytes.empty())
        bytes.assign(1, '\0');

    static const char* names[] = {"report.pdf", "\xE6\x8A\xA5\xE5\x91\x8A.pdf",
                                  "a-rather-long-name-of-a-file-sent-by-mail-to-a-friend-in-another-town.tar.gz",
                                  "x"};
    static const int32_t widths[] = {32, 0, 1, 100};
    const std::string name = names[choices & 3];
    const fs::path source = root / name;
    WriteFile(source, bytes);
    TConvertRequest convert;
    convert.Source = source.string();
    convert.LineLength = widths[(choices >> 2) & 3];
    convert.Checksum = (choices >> 4) & 1;
    convert.Output = (root / "form.txt").string();
    convert.Overwrite = true;
    ConvertToText(convert);
    const TLines clean = SplitCrLf(ReadAll(convert.Output));
    const std::string stored = StoredFileName(name).Name;
    if ((choices >> 5) & 1) {
        CheckParts(root, convert, bytes, stored, seed);
        fs::remove(source);
        return 0;
    }
    fs::remove(source);

    // The channel of this seed: the same layout for every text laid out through it.
    const auto layOut = [seed](TLines Lines) {
        TChannel channel{std::mt19937_64(seed)};
        for (size_t i = 0, n = 1 + channel.Pick(6); i < n; ++i)
            channel.Step(Lines);
        return channel.Join(Lines);
    };
    const std::string sent = layOut(clean);
    WriteFile(text, sent);
    const TModelResult model = ModelRead(sent);
    Expect(model.Verdict == TModelVerdict::Restored && model.Bytes == bytes && model.Header &&
               model.Header->FileName == stored,
           "the model does not restore a text a channel only laid out anew", sent);
    ExpectRestored(text, out, bytes, stored, "restore a text a channel only laid out anew", sent);
    if (!convert.Checksum)
        return 0;

    // The same channel's layout over a text with one digit wrong.
    TLines damaged = clean;
    std::mt19937_64 rng(seed ^ 0x9E3779B97F4A7C15u);
    Mutate(damaged, rng);
    const std::string wrong = layOut(damaged);
    WriteFile(text, wrong);
    const TModelResult refused = ModelRead(wrong);
    Expect(refused.Verdict != TModelVerdict::Restored, "the model restores a text with a digit wrong", wrong);
    CheckAgainstModel(refused, text, out);

    // The same channel's layout over a text with one digit of its header wrong: its check mends it.
    TLines header = clean;
    std::mt19937_64 hrng(seed ^ 0x5851F42D4C957F2Du);
    const size_t changed = MutateHeader(header, hrng);
    const std::string mended = layOut(header);
    WriteFile(text, mended);
    const TModelResult repaired = ModelRead(mended);
    // A change in the digits of "<" is a header's start only on a line of 40 digits or more: on
    // a line wrapped shorter the header is data for both.
    if (changed < 9 && FirstRun(header) < 48) {
        CheckAgainstModel(repaired, text, out);
        return 0;
    }
    Expect(repaired.Verdict == TModelVerdict::Restored && repaired.Bytes == bytes && repaired.Header &&
               repaired.Header->FileName == stored && repaired.Repaired.size() == 1,
           "the model does not mend a header with one digit wrong", mended);
    ExpectRestored(text, out, bytes, stored, "mend a header with one digit wrong", mended, 1);
    return 0;
}
