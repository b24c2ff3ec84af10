// The header line: its pieces never crash, fields stay within 64 bytes of valid UTF-8, a line
// read as a header gives the reading model's record (or is damaged for both, mended by its check
// for both), and every header written by the converter, with its check or without, reads back to
// the same record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/HeaderText.h"
#include "engine/Hexquill.h"
#include "ReadingModel.h"
#include "ScratchFolder.h"

namespace {

bool ValidUtf8(const std::string& S)
{
    for (size_t i = 0; i < S.size();) {
        const auto c = static_cast<unsigned char>(S[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > S.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(S[i + k]) >> 6) != 2)
                return false;
        i += n;
    }
    return true;
}

void Check(bool Ok, const char* What)
{
    if (!Ok) {
        std::fprintf(stderr, "header check failed: %s\n", What);
        std::abort();
    }
}

void CheckField(const std::string& F)
{
    Check(F.size() <= HeaderFieldMaxBytes, "a field longer than 64 bytes");
    Check(ValidUtf8(F), "a field that is not UTF-8");
}

// What the form keeps of a header: neither a part's field nor whether it had a check.
THexquillHeader FormRecord(THexquillHeader H)
{
    H.Part.reset();
    H.Checked = false;
    return H;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static TScratchFolder scratch("hq-fuzz-header");
    const std::string input(reinterpret_cast<const char*>(Data), Size);

    // The pieces, on the input as it is.
    const std::string bin = TextToBinDigits(input);
    if (!bin.empty())
        Check(BinDigitsToText(bin) == input, "text to binary digits and back changes the text");
    (void)BinDigitsToText(input);
    (void)BinDigitsToHex(input);
    (void)HexDigitsToBin(input);
    (void)TextBetween(input, "<", ">");
    (void)SplitText(input, "|");
    CheckField(HeaderField(input));

    // The input as the header line of a text form.
    const std::string path = scratch.Path("h.txt");
    {
        std::ofstream f(path, std::ios::binary);
        f << input << "\r\n00\r\n\r\n";
    }
    TtsHexquill reader;
    bool damaged = false;
    try {
        reader.LoadFromFile(path, true);
    } catch (const EHeaderDamaged&) {
        damaged = true;
    } catch (const Exception&) {
    }
    if (reader.HeaderFound()) {
        CheckField(reader.Header().FileName);
        CheckField(reader.Header().Description);
    }
    const TModelResult model = ModelRead(input + "\r\n00\r\n\r\n");
    // Only the first header is the reader's here: a damaged one after it is no matter.
    if (model.Verdict == TModelVerdict::DamagedHeader && model.Line == 0) {
        Check(damaged, "the model finds the header damaged, the reader does not");
    } else {
        Check(!damaged, "the reader finds the header damaged, the model does not");
        Check(reader.HeaderFound() == model.Header.has_value(), "the reader and the model disagree on a header");
        if (model.Header)
            Check(reader.Header() == FormRecord(*model.Header), "the reader and the model read different records");
    }

    // The input split into a record, written and read back.
    const TStringArray parts = SplitText(input, "|");
    THexquillHeader record;
    record.FileName = parts.size() > 0 ? std::string(parts[0]) : "";
    record.Description = parts.size() > 1 ? std::string(parts[1]) : "";
    record.Size = static_cast<uint32_t>(Size * 2654435761u);
    if (Size & 1)
        record.Crc32 = static_cast<uint32_t>(Size * 0x9E3779B9u);
    TtsHexquill writer;
    writer.SetHeader(record);
    CheckField(writer.Header().FileName);
    CheckField(writer.Header().Description);
    writer.SaveToFile(path, true);
    // The marks and the separator cannot stand inside a field (such a header may not even read
    // back).
    const auto plain = [](const std::string& f) { return f.find_first_of("<>|") == std::string::npos; };
    const bool plainRecord = plain(writer.Header().FileName) && plain(writer.Header().Description);
    TtsHexquill again;
    try {
        again.LoadFromFile(path, true);
    } catch (const Exception&) {
        Check(!plainRecord, "a written header does not read back");
        return 0;
    }
    if (plainRecord) {
        Check(again.HeaderFound(), "a written header is not found");
        Check(again.Header() == writer.Header(), "a written header reads back to another record");
        std::ifstream in(path, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const TModelResult back = ModelRead(written);
        Check(back.Header && *back.Header == writer.Header(), "the model reads a written header as another record");

        // The same record with its check, and that header with one digit changed: the model and
        // the engine read the record.
        THexquillHeader checked = writer.Header();
        checked.Checked = true;
        const std::string line = HeaderLineOf(checked);
        std::string flipped = line;
        const size_t at = (Size * 40503u) % line.size();
        flipped[at] = flipped[at] == '0' ? '1' : '0';
        for (const std::string& l : {line, flipped}) {
            const TModelResult m = ModelRead(l + "\r\n");
            Check(m.Header && *m.Header == checked, "the model reads a checked header as another record");
            Check(m.Repaired.size() == (l == line ? 0u : 1u), "the model mends a header that needs no mending, or not one that does");
            {
                std::ofstream f(path, std::ios::binary | std::ios::trunc);
                f << l << "\r\n";
            }
            TtsHexquill checkedReader;
            checkedReader.LoadFromFile(path, true);
            Check(checkedReader.HeaderFound() && checkedReader.Header() == writer.Header(),
                  "a checked header reads back to another record");
        }
    }
    return 0;
}
