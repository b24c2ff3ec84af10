// Recovery data through a channel: a random file's text with recovery data of a random share and
// line length, laid out anew by what mail and chat do, then damaged (lines lost or swapped,
// digits changed, added or lost, in the data and in the recovery data). A ledger of the damage,
// kept apart from the engine, says which blocks and records it cost: when no stripe lost more than
// its parity the file must come back byte-exact; when one did, it must be refused (unless blocks
// alike elsewhere in the file gave the lost ones back); and bytes that come back are never other
// than the file's. Every block the engine places stands where the
// reading model finds its check, and every record it finds is one that was written.
//
// Input: the share, the line length, the damage's count (and whether to scramble the file), eight
// bytes of seed, then the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ReadingModel.h"
#include "engine/Checksum.h"
#include "engine/RecoveryData.h"
#include "engine/RecoveryPlan.h"
#include "engine/RecoveryRepair.h"

namespace {

constexpr char Hex[] = "0123456789ABCDEF";

std::string HexOf(const uint8_t* Bytes, size_t Count)
{
    std::string s;
    for (size_t i = 0; i < Count; ++i) {
        s += Hex[Bytes[i] >> 4];
        s += Hex[Bytes[i] & 15];
    }
    return s;
}

[[noreturn]] void Fail(const char* What)
{
    std::fprintf(stderr, "fuzz_recovery: %s\n", What);
    std::abort();
}

// A line of the text, and where each of its digits stood as written (Added for one damage added).
constexpr size_t Added = SIZE_MAX;
struct TLine {
    bool Recovery;
    std::string Text;
    std::vector<size_t> Origin;
    bool Edited = false;
};

// What the damage cost, in the digits as written: the data's digits changed or lost, and the
// places digits were added before; the same of the recovery data's.
struct TLedger {
    std::set<size_t> Data, DataAdded, Recovery, RecoveryAdded;
    // A line damaged twice: the second may undo the first (a swap back, a digit lost and put back),
    // so what the ledger calls lost may be there after all.
    bool Overlap = false;
    void Change(const TLine& L, size_t At)
    {
        if (L.Origin[At] != Added)
            (L.Recovery ? Recovery : Data).insert(L.Origin[At]);
    }
    void Lose(const TLine& L)
    {
        for (size_t i = 0; i < L.Text.size(); ++i)
            Change(L, i);
    }
};

// Whether a line is one whole block as written: such a line moved elsewhere is found there.
bool WholeBlock(const TLine& L, size_t BlockDigits)
{
    if (L.Recovery || L.Text.size() != BlockDigits || L.Origin[0] % BlockDigits)
        return false;
    for (size_t i = 1; i < L.Origin.size(); ++i)
        if (L.Origin[i] != L.Origin[0] + i)
            return false;
    return true;
}

void Damage(std::vector<TLine>& Lines, TLedger& Ledger, size_t BlockDigits, size_t RecordDigits, std::mt19937_64& Rng)
{
    const size_t i = Rng() % Lines.size();
    TLine& l = Lines[i];
    if (l.Text.empty())
        return;
    const size_t at = Rng() % l.Text.size();
    Ledger.Overlap = Ledger.Overlap || l.Edited;
    l.Edited = true;
    const unsigned kind = static_cast<unsigned>(Rng() % 5);
    switch (kind) {
    case 0: // a lost line
        Ledger.Lose(l);
        Lines.erase(Lines.begin() + static_cast<ptrdiff_t>(i));
        return;
    case 1: { // a digit changed
        const int v = HexDigitValue(l.Text[at]);
        l.Text[at] = Hex[(v + 1 + Rng() % 15) % 16];
        Ledger.Change(l, at);
        return;
    }
    case 2: { // a digit lost
        // One of a run of equal digits: which one is lost cannot be told, and when the run
        // crosses from one block (or record) to the next, neither can which of them lost it.
        const size_t unit = l.Recovery ? RecordDigits : BlockDigits;
        size_t first = at, last = at;
        while (first > 0 && l.Text[first - 1] == l.Text[at])
            --first;
        while (last + 1 < l.Text.size() && l.Text[last + 1] == l.Text[at])
            ++last;
        for (size_t k = first; k <= last; ++k)
            if (l.Origin[k] == Added || l.Origin[at] == Added || l.Origin[k] / unit != l.Origin[at] / unit)
                Ledger.Overlap = true;
        if (first == 0 || last + 1 == l.Text.size())
            Ledger.Overlap = true; // the run may go on in the next line
        Ledger.Change(l, at);
        l.Text.erase(at, 1);
        l.Origin.erase(l.Origin.begin() + static_cast<ptrdiff_t>(at));
        return;
    }
    case 3: { // a digit added, before the digit at At
        const char digit = Hex[Rng() % 16];
        // Added into a run of its own digit, it is as well added at the run's start, or its end.
        const size_t unit = l.Recovery ? RecordDigits : BlockDigits;
        size_t first = at, last = at;
        while (first > 0 && l.Text[first - 1] == digit)
            --first;
        while (last < l.Text.size() && l.Text[last] == digit)
            ++last;
        bool between = false; // at a block's (or record's) edge: nothing is changed but where they stand
        for (size_t k = first; k <= last; ++k)
            between = between || (k < l.Origin.size() && l.Origin[k] != Added && l.Origin[k] % unit == 0);
        if (first == 0 || last == l.Text.size())
            Ledger.Overlap = true; // the run may go on in the next line
        if (between) {
            l.Text.insert(at, 1, digit);
            l.Origin.insert(l.Origin.begin() + static_cast<ptrdiff_t>(at), Added);
            return;
        }
        size_t before = at;
        while (before < l.Origin.size() && l.Origin[before] == Added)
            ++before;
        size_t after = at; // none written after it in this line: right after the last that is
        while (after > 0 && l.Origin[after - 1] == Added)
            --after;
        auto& added = l.Recovery ? Ledger.RecoveryAdded : Ledger.DataAdded;
        if (before == l.Origin.size() && after == 0)
            return; // a line of added digits only: where it stands is for another line to say
        if (before < l.Origin.size())
            added.insert(l.Origin[before]);
        else if (after > 0)
            added.insert(l.Origin[after - 1] + 1);
        l.Text.insert(at, 1, digit);
        l.Origin.insert(l.Origin.begin() + static_cast<ptrdiff_t>(at), Added);
        return;
    }
    default: { // two lines of the same kind swapped
        const size_t j = Rng() % Lines.size();
        if (j == i || Lines[j].Recovery != l.Recovery || Lines[j].Text == l.Text)
            return;
        Ledger.Overlap = Ledger.Overlap || Lines[j].Edited;
        Lines[j].Edited = true;
        // A line that is a whole block is found wherever it went.
        if (!WholeBlock(l, BlockDigits))
            Ledger.Lose(l);
        if (!WholeBlock(Lines[j], BlockDigits))
            Ledger.Lose(Lines[j]);
        std::swap(Lines[i].Text, Lines[j].Text);
        std::swap(Lines[i].Origin, Lines[j].Origin);
        return;
    }
    }
}

// The text through a channel, and its digits read back as a reader reads them: the data's up to the
// line naming the recovery data, the recovery data's after it.
void Channel(const std::vector<TLine>& Lines, std::mt19937_64& Rng, std::string& Data, std::string& Recovery)
{
    static const char* quotes[] = {"", "> ", ">> ", "\t", "\xC2\xA0"};
    const std::string quote = quotes[Rng() % 5];
    const size_t width = Rng() % 3 ? 0 : 20 + Rng() % 100; // re-wrapped, or not
    const bool lower = Rng() % 4 == 0, trailing = Rng() % 4 == 0;
    static const char* ends[] = {"\r\n", "\n", "\r", "\r\r\n"};
    const std::string end = ends[Rng() % 4];
    std::string text;
    const auto put = [&](std::string Line) {
        if (lower)
            for (char& c : Line)
                if (c >= 'A' && c <= 'F')
                    c = static_cast<char>(c | 0x20);
        text += quote + Line + (trailing ? " " : "") + end;
    };
    bool marked = false;
    for (const TLine& l : Lines) {
        if (l.Recovery && !marked) {
            put("");
            text += quote + "HEXQUILL RECOVERY DATA, DO NOT EDIT" + end;
            marked = true;
        }
        if (width == 0 || l.Text.empty())
            put(l.Text);
        else
            for (size_t i = 0; i < l.Text.size(); i += width)
                put(l.Text.substr(i, width) + (i + width < l.Text.size() && Rng() % 2 ? "=" : ""));
    }
    // Read back: digits, and the marker's line switching to the recovery data.
    Data.clear();
    Recovery.clear();
    std::string* into = &Data;
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find_first_of("\r\n", start);
        if (stop == std::string::npos)
            stop = text.size();
        const std::string line = text.substr(start, stop - start);
        if (line.find("RECOVERY") != std::string::npos)
            into = &Recovery;
        else
            for (const char c : line)
                if (HexDigitValue(c) >= 0)
                    *into += c;
        start = stop + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* In, size_t Size)
{
    if (Size < 12)
        return 0;
    const unsigned percent = 1 + In[0] % 100;
    const unsigned lineBytes = In[1] % 5 == 0 ? 0 : 1 + In[1] % 48;
    const unsigned damages = In[2] % 6;
    uint64_t seed;
    std::memcpy(&seed, In + 3, 8);
    std::mt19937_64 rng(seed);
    const size_t fileBytes = std::min<size_t>(Size - 11, 6000);
    if (fileBytes == 0)
        return 0;
    // The file as given (runs of zeros, stretches repeated: blocks alike), or scrambled, its blocks
    // all unlike: only there is a block lost beyond its stripe's parity lost for certain.
    const bool scrambled = In[2] & 0x80;
    std::vector<uint8_t> bytes(In + 11, In + 11 + fileBytes);
    if (scrambled) {
        std::mt19937_64 stream(seed ^ 0x5EED);
        for (uint8_t& b : bytes)
            b ^= static_cast<uint8_t>(stream());
    }
    const uint8_t* file = bytes.data();

    const TRecoveryPlan plan = PlanRecovery(fileBytes, percent, lineBytes);
    const std::string data = HexOf(file, fileBytes);
    std::string recovery;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> written; // records by their place in the text
    TRecoveryEncoder encoder(plan, [&](const std::vector<uint8_t>& R) {
        const uint64_t index = uint64_t{R[28]} << 24 | uint64_t{R[29]} << 16 | uint64_t{R[30]} << 8 | R[31];
        written.emplace_back(index, std::vector<uint8_t>(R.begin() + RecoveryHeadBytes, R.end() - RecoveryHashBytes));
        recovery += HexOf(R.data(), R.size());
    });
    encoder.Add(file, fileBytes);
    encoder.Finish();

    const size_t width = 2 * (lineBytes ? lineBytes : 32);
    std::vector<TLine> lines;
    const auto cut = [&](const std::string& Digits, bool Recovery, size_t Width) {
        for (size_t i = 0; i < Digits.size(); i += Width) {
            TLine l{Recovery, Digits.substr(i, Width), {}};
            for (size_t k = 0; k < l.Text.size(); ++k)
                l.Origin.push_back(i + k);
            lines.push_back(std::move(l));
        }
    };
    cut(data, false, lineBytes ? width : data.size());
    cut(recovery, true, width);
    TLedger ledger;
    for (unsigned d = 0; d < damages; ++d)
        Damage(lines, ledger, 2 * size_t{plan.BlockBytes}, 2 * size_t{plan.RecordBytes()}, rng);
    std::string dataRead, recoveryRead;
    Channel(lines, rng, dataRead, recoveryRead);

    // The ledger's verdict: the blocks whose digits changed, the records whose digits changed, and
    // so each stripe's losses.
    const size_t recordDigits = 2 * plan.RecordBytes();
    std::set<uint64_t> lostBlocks, lostRecords;
    const auto blockOf = [&](size_t Digit) { return Digit / (2 * size_t{plan.BlockBytes}); };
    for (const size_t d : ledger.Data)
        lostBlocks.insert(blockOf(d));
    for (const size_t d : ledger.DataAdded) // an addition between two blocks changes neither
        if (d % (2 * size_t{plan.BlockBytes}))
            lostBlocks.insert(blockOf(d));
    for (const size_t d : ledger.Recovery)
        lostRecords.insert(written[d / recordDigits].first);
    for (const size_t d : ledger.RecoveryAdded)
        if (d % recordDigits)
            lostRecords.insert(written[d / recordDigits].first);
    // A block alike another that is there (a run of zeros) is not lost: its bytes are there.
    for (auto it = lostBlocks.begin(); it != lostBlocks.end();) {
        const uint64_t j = *it;
        const size_t w = 2 * size_t{plan.BytesOf(j)};
        bool twin = false;
        for (uint64_t i = 0; i < plan.Blocks() && !twin; ++i)
            twin = i != j && !lostBlocks.count(i) && plan.BytesOf(i) == plan.BytesOf(j) &&
                   data.compare(i * 2 * size_t{plan.BlockBytes}, w, data, j * 2 * size_t{plan.BlockBytes}, w) == 0;
        it = twin ? lostBlocks.erase(it) : std::next(it);
    }
    bool certain = true, beyond = false;
    std::map<std::pair<uint64_t, uint32_t>, unsigned> stripeLosses;
    for (const uint64_t j : lostBlocks) {
        const TRecoveryPlan::TPlace p = plan.PlaceOf(j);
        ++stripeLosses[{p.Segment, p.Stripe}];
    }
    for (const uint64_t r : lostRecords) {
        if (r < plan.CheckRecords() || r >= plan.SecondCheckRecord(0)) {
            const uint64_t chunk = r < plan.CheckRecords() ? r : r - plan.SecondCheckRecord(0);
            // Both copies lost: those blocks are taken where they stand, unchecked.
            if (lostRecords.count(chunk) && lostRecords.count(plan.SecondCheckRecord(chunk)))
                certain = false;
            continue;
        }
        const uint64_t parity = (r - plan.CheckRecords()) / plan.ParityShards;
        ++stripeLosses[{parity / plan.Stripes, static_cast<uint32_t>(parity % plan.Stripes)}];
    }
    for (const auto& [stripe, losses] : stripeLosses)
        beyond = beyond || losses > plan.ParityShards;

    const uint32_t crc = Crc32Of(file, fileBytes);
    std::vector<uint8_t> out;
    const TRecoveryRepair r = RepairFromRecovery(dataRead, recoveryRead, fileBytes, crc, out);
    const bool restored = r.Verdict == TRecoveryRepair::TVerdict::Intact || r.Verdict == TRecoveryRepair::TVerdict::Repaired;
    if (restored && (out.size() != fileBytes || std::memcmp(out.data(), file, fileBytes) != 0))
        Fail("restored bytes that are not the file's");
    if (!restored && !out.empty())
        Fail("bytes handed back with a refusal");
    if (certain && !ledger.Overlap && !beyond && !restored && !(lostBlocks.empty() && r.Verdict == TRecoveryRepair::TVerdict::NoRecoveryData))
        Fail("damage within the recovery data was not repaired");
    if (scrambled && beyond && !ledger.Overlap && restored)
        Fail("damage beyond the recovery data was not refused");

    // The engine's finds against the model's: records that were written, blocks where their checks hold.
    if (const auto records = FindRecoveryRecords(recoveryRead, fileBytes)) {
        std::map<uint64_t, const std::vector<uint8_t>*> byIndex;
        for (const auto& [index, payload] : written)
            byIndex[index] = &payload;
        for (uint64_t i = 0; i < records->Payload.size(); ++i)
            if (!records->Payload[i].empty() && records->Payload[i] != *byIndex.at(i))
                Fail("a record found that was not written");
        const auto checks = RecoveryChecksOf(*records);
        const TBlockPlaces places = LocateRecoveryBlocks(records->Plan, dataRead, checks);
        for (uint64_t j = 0; j < plan.Blocks(); ++j) {
            if (places.At[j] < 0 || !checks[j])
                continue;
            const size_t w = 2 * size_t{plan.BytesOf(j)};
            if (ModelRecoveryCheck(std::string_view(dataRead).substr(static_cast<size_t>(places.At[j]), w)) != *checks[j])
                Fail("a block placed where its check does not hold");
            if (!lostBlocks.count(j) && checks[j] != ModelRecoveryCheck(data.substr(j * 2 * size_t{plan.BlockBytes}, w)))
                Fail("a block's check is not the check of its digits");
        }
    }
    return 0;
}
