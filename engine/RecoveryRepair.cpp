#include "engine/RecoveryRepair.h"

#include <algorithm>
#include <unordered_map>

#include "engine/Checksum.h"
#include "engine/ErasureCoder.h"
#include "engine/HexKernels.h"
#include "engine/RecoveryData.h"

namespace {

// Bytes pairs of digits (hexadecimal, any case) from At as bytes.
void DecodeDigits(const char* At, size_t Bytes, uint8_t* Out)
{
    DecodeHexPairs(At, Bytes, Out);
}

// The value of eight digits, or nothing where one is not a digit.
std::optional<uint32_t> HashDigitsAt(std::string_view Digits, size_t At)
{
    if (At + 2 * RecoveryHashBytes > Digits.size())
        return std::nullopt;
    uint32_t v = 0;
    for (size_t i = 0; i < 2 * RecoveryHashBytes; ++i) {
        const int d = HexDigitValue(Digits[At + i]);
        if (d < 0)
            return std::nullopt;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    return v;
}

// The head of a record at At, when it reads as one (before its hash is checked).
std::optional<TRecoveryPlan> HeadAt(std::string_view Digits, size_t At, uint64_t* Index)
{
    if (At + 2 * RecoveryHeadBytes > Digits.size())
        return std::nullopt;
    uint8_t head[RecoveryHeadBytes];
    DecodeDigits(Digits.data() + At, RecoveryHeadBytes, head);
    return RecoveryPlanOfHead(head, Index);
}

// The checks of a map, for a look that is almost always "no" to cost a bit, not a hash table's
// probe: sliding tries every offset of the digits.
class TCheckFilter {
public:
    explicit TCheckFilter(const std::unordered_multimap<uint32_t, uint64_t>& Map) : FBits(Words, 0)
    {
        for (const auto& [check, block] : Map)
            FBits[(check >> 6) & (Words - 1)] |= uint64_t{1} << (check & 63);
    }
    bool May(uint32_t Check) const noexcept { return FBits[(Check >> 6) & (Words - 1)] >> (Check & 63) & 1; }

private:
    static constexpr size_t Words = size_t{1} << 18; // 2^24 bits
    std::vector<uint64_t> FBits;
};

} // namespace

std::optional<TRecoveryRecords> FindRecoveryRecords(std::string_view Digits, uint64_t FileBytes)
{
    // The first record whole: its head says how long a record is.
    std::optional<TRecoveryPlan> plan;
    size_t q = 0;
    for (uint64_t index; q + 2 * RecoveryHeadBytes <= Digits.size(); ++q) {
        if (Digits[q] != '0' || Digits[q + 1] != '0' + RecoveryVersion)
            continue;
        plan = HeadAt(Digits, q, &index);
        if (!plan || plan->FileBytes != FileBytes)
            continue;
        const size_t body = 2 * (RecoveryHeadBytes + size_t{plan->BlockBytes});
        if (q + body + 2 * RecoveryHashBytes <= Digits.size() &&
            HashDigitsAt(Digits, q + body) == RecoveryHashOfDigits(Digits.data() + q, body))
            break;
        plan.reset();
    }
    if (!plan)
        return std::nullopt;

    TRecoveryRecords records;
    records.Plan = *plan;
    records.Payload.resize(plan->Records());
    const size_t body = 2 * (RecoveryHeadBytes + size_t{plan->BlockBytes});
    const size_t whole = body + 2 * RecoveryHashBytes;
    TRollingDigitHash roll(body);
    bool started = false;
    while (q + whole <= Digits.size()) {
        if (!started) {
            roll.Start(Digits.data() + q);
            started = true;
        }
        uint64_t index;
        std::optional<TRecoveryPlan> head;
        if (HashDigitsAt(Digits, q + body) == roll.Hash() && (head = HeadAt(Digits, q, &index)) && *head == *plan) {
            std::vector<uint8_t>& payload = records.Payload[index];
            if (payload.empty()) {
                payload.resize(plan->BlockBytes);
                DecodeDigits(Digits.data() + q + 2 * RecoveryHeadBytes, plan->BlockBytes, payload.data());
                ++records.Found;
            }
            q += whole;
            started = false;
            continue;
        }
        roll.Roll(Digits[q], Digits[q + body]);
        ++q;
    }
    return records;
}

std::vector<std::optional<uint32_t>> RecoveryChecksOf(const TRecoveryRecords& Records)
{
    const TRecoveryPlan& plan = Records.Plan;
    std::vector<std::optional<uint32_t>> checks(plan.Blocks());
    for (uint64_t j = 0; j < checks.size(); ++j) {
        const uint64_t chunk = j / plan.ChecksPerRecord();
        const std::vector<uint8_t>* record = &Records.Payload[chunk];
        if (record->empty())
            record = &Records.Payload[plan.SecondCheckRecord(chunk)];
        if (record->empty())
            continue;
        const uint8_t* c = record->data() + (j % plan.ChecksPerRecord()) * RecoveryCheckBytes;
        checks[j] = uint32_t{c[0]} << 24 | uint32_t{c[1]} << 16 | uint32_t{c[2]} << 8 | c[3];
    }
    return checks;
}

TBlockPlaces LocateRecoveryBlocks(const TRecoveryPlan& Plan, std::string_view Digits,
                                  const std::vector<std::optional<uint32_t>>& Checks)
{
    const uint64_t n = Plan.Blocks();
    TBlockPlaces places;
    places.At.assign(n, -1);
    places.Unchecked.assign(n, 0);
    if (n == 0)
        return places;
    const size_t size = Digits.size();
    const size_t full = 2 * size_t{Plan.BlockBytes};
    const auto length = [&](uint64_t J) { return 2 * size_t{Plan.BytesOf(J)}; };
    const auto matches = [&](uint64_t J, size_t At) {
        return Checks[J] && At + length(J) <= size && RecoveryHashOfDigits(Digits.data() + At, length(J)) == *Checks[J];
    };
    std::unordered_multimap<uint32_t, uint64_t> byCheck;
    for (uint64_t j = 0; j < n; ++j)
        if (Checks[j] && length(j) == full)
            byCheck.emplace(*Checks[j], j);
    const TCheckFilter filter(byCheck);
    // A block found by its check this close to the one looked for is taken at once; one further
    // off only with the next block right behind it (a check holds by chance once in 2^31).
    constexpr uint64_t Near = 16;

    size_t p = 0;
    uint64_t next = 0;
    for (;;) {
        while (next < n && places.At[next] >= 0)
            ++next;
        if (next >= n || p >= size)
            break;
        if (matches(next, p)) {
            places.At[next] = static_cast<int64_t>(p);
            p += length(next++);
            continue;
        }
        if (!Checks[next] && p + length(next) <= size &&
            (next + 1 == n || !Checks[next + 1] || matches(next + 1, p + length(next)))) {
            places.At[next] = static_cast<int64_t>(p);
            places.Unchecked[next] = 1;
            p += length(next++);
            continue;
        }
        // Damage: slide along the digits to the first block found by its check.
        if (p + full > size)
            break;
        TRollingDigitHash roll(full);
        roll.Start(Digits.data() + p);
        bool found = false;
        for (size_t q = p;; ++q) {
            if (!filter.May(roll.Hash())) {
                if (q + full >= size)
                    break;
                roll.Roll(Digits[q], Digits[q + full]);
                continue;
            }
            const auto [first, last] = byCheck.equal_range(roll.Hash());
            for (auto it = first; it != last && !found; ++it) {
                const uint64_t j = it->second;
                if (places.At[j] >= 0)
                    continue;
                const bool near = j + Near >= next && j <= next + Near;
                if (near || (j + 1 < n && matches(j + 1, q + full))) {
                    places.At[j] = static_cast<int64_t>(q);
                    p = q + full;
                    next = j + 1;
                    found = true;
                }
            }
            if (found || q + full >= size)
                break;
            roll.Roll(Digits[q], Digits[q + full]);
        }
        if (!found)
            break;
    }
    // Blocks passed over (a far find skips what lies before it): each looked for by its check alone
    // in the gap the blocks found around it leave.
    for (uint64_t j = 0; j < n;) {
        if (places.At[j] >= 0 || !Checks[j] || length(j) != full) {
            ++j;
            continue;
        }
        uint64_t end = j; // the run of blocks not found, [j, end)
        while (end < n && places.At[end] < 0)
            ++end;
        size_t left = 0, right = size;
        for (uint64_t i = j; i-- > 0;)
            if (places.At[i] >= 0) {
                left = static_cast<size_t>(places.At[i]) + length(i);
                break;
            }
        if (end < n)
            right = static_cast<size_t>(places.At[end]);
        std::unordered_multimap<uint32_t, uint64_t> run;
        for (uint64_t i = j; i < end; ++i)
            if (Checks[i] && length(i) == full)
                run.emplace(*Checks[i], i);
        if (left + full <= right) {
            TRollingDigitHash roll(full);
            roll.Start(Digits.data() + left);
            for (size_t q = left;;) {
                bool found = false;
                const auto [first, last] = run.equal_range(roll.Hash());
                for (auto it = first; it != last && !found; ++it)
                    if (places.At[it->second] < 0) {
                        places.At[it->second] = static_cast<int64_t>(q);
                        found = true;
                    }
                const size_t step = found ? full : 1;
                if (q + step + full > right)
                    break;
                if (found)
                    roll.Start(Digits.data() + q + step);
                else
                    roll.Roll(Digits[q], Digits[q + full]);
                q += step;
            }
        }
        j = end;
    }
    // A last block shorter than the others, by its own check.
    const uint64_t last = n - 1;
    if (places.At[last] < 0 && Checks[last] && length(last) != full) {
        // Behind the block before it, else behind the furthest found; where blocks alike (a run of
        // one digit) drifted apart, anywhere.
        size_t behind = 0;
        for (uint64_t j = 0; j < last; ++j)
            if (places.At[j] >= 0)
                behind = std::max(behind, static_cast<size_t>(places.At[j]) + full);
        const size_t width = length(last);
        const size_t before = last > 0 && places.At[last - 1] >= 0 ? static_cast<size_t>(places.At[last - 1]) + full : behind;
        for (const size_t from : {before, behind, size_t{0}}) {
            if (places.At[last] >= 0 || from + width > size)
                continue;
            TRollingDigitHash roll(width);
            roll.Start(Digits.data() + from);
            for (size_t q = from;; ++q) {
                if (roll.Hash() == *Checks[last]) {
                    places.At[last] = static_cast<int64_t>(q);
                    break;
                }
                if (q + width >= size)
                    break;
                roll.Roll(Digits[q], Digits[q + width]);
            }
        }
    }
    // Blocks moved far (two distant lines swapped), or whose place blocks alike took (a file
    // that repeats itself): looked for by their checks alone anywhere among the digits (a block's
    // bytes are read from where its check holds, whatever else was found there), and taken as
    // unchecked ones are, for the checksum to judge.
    std::unordered_multimap<uint32_t, uint64_t> lost;
    for (uint64_t j = 0; j < n; ++j)
        if (places.At[j] < 0 && Checks[j] && length(j) == full)
            lost.emplace(*Checks[j], j);
    if (!lost.empty() && full <= size) {
        const TCheckFilter lostFilter(lost);
        TRollingDigitHash roll(full);
        roll.Start(Digits.data());
        for (size_t q = 0;; ++q) {
            const auto [first, last] = lostFilter.May(roll.Hash()) ? lost.equal_range(roll.Hash())
                                                                   : std::make_pair(lost.end(), lost.end());
            for (auto it = first; it != last; ++it)
                if (places.At[it->second] < 0) {
                    places.At[it->second] = static_cast<int64_t>(q);
                    places.Unchecked[it->second] = 1;
                }
            if (q + full >= size)
                break;
            roll.Roll(Digits[q], Digits[q + full]);
        }
    }
    return places;
}

std::vector<TRecoveryLines> RecoveryLinesOf(const TRecoveryPlan& Plan, const std::vector<uint64_t>& Blocks)
{
    std::vector<TRecoveryLines> lines;
    for (const uint64_t j : Blocks) {
        TRecoveryLines l;
        uint64_t first = Plan.FirstLineOf(j);
        if (Plan.PartBlocks) {
            l.Part = static_cast<uint32_t>(j / Plan.PartBlocks + 1);
            first = Plan.FirstLineOf(j % Plan.PartBlocks);
        }
        // The header is line 1: the data's line 0 is the text's line 2.
        l.First = first + 2;
        l.Last = l.First + Plan.LinesOf(j) - 1;
        if (!lines.empty() && lines.back().Part == l.Part && lines.back().Last + 1 == l.First)
            lines.back().Last = l.Last;
        else
            lines.push_back(l);
    }
    return lines;
}

namespace {

// Rebuilds the blocks Placed does not hold from their stripes, into Bytes. Lost: those that could
// not be.
void RebuildStripes(const TRecoveryPlan& Plan, const TRecoveryRecords& Records, const std::vector<uint8_t>& Placed,
                    std::vector<uint8_t>& Bytes, TRecoveryRepair& Result)
{
    const unsigned k = Plan.DataShards, m = Plan.ParityShards;
    const size_t b = Plan.BlockBytes;
    const TErasureCoder coder(k, m);
    std::vector<uint8_t> shards(size_t{k + m} * b);
    std::vector<uint8_t*> pointers(k + m);
    std::vector<uint8_t> present(k + m);
    for (unsigned i = 0; i < k + m; ++i)
        pointers[i] = &shards[i * b];
    for (uint64_t t = 0; t < Plan.Segments(); ++t)
        for (uint32_t s = 0; s < Plan.StripesOf(t); ++s) {
            unsigned lost = 0, lostData = 0;
            std::fill(shards.begin(), shards.end(), uint8_t{0});
            for (unsigned slot = 0; slot < k; ++slot) {
                const uint64_t j = Plan.BlockAt(t, s, slot);
                present[slot] = j >= Plan.Blocks() || Placed[j];
                if (j < Plan.Blocks() && Placed[j])
                    std::copy_n(&Bytes[j * b], Plan.BytesOf(j), pointers[slot]);
                lostData += !present[slot];
            }
            if (lostData == 0)
                continue;
            for (unsigned i = 0; i < m; ++i) {
                const std::vector<uint8_t>& parity = Records.Payload[Plan.ParityRecordOf(t, s, i)];
                present[k + i] = !parity.empty();
                if (!parity.empty())
                    std::copy(parity.begin(), parity.end(), pointers[k + i]);
            }
            for (unsigned i = 0; i < k + m; ++i)
                lost += !present[i];
            bool flags[255];
            for (unsigned i = 0; i < k + m; ++i)
                flags[i] = present[i];
            if (lost > m || !coder.RebuildData(pointers.data(), flags, b)) {
                for (unsigned slot = 0; slot < k; ++slot)
                    if (!present[slot])
                        Result.Lost.push_back(Plan.BlockAt(t, s, slot));
                continue;
            }
            for (unsigned slot = 0; slot < k; ++slot)
                if (!present[slot]) {
                    const uint64_t j = Plan.BlockAt(t, s, slot);
                    std::copy_n(pointers[slot], Plan.BytesOf(j), &Bytes[j * b]);
                    Result.Repaired.push_back(j);
                }
        }
    std::sort(Result.Repaired.begin(), Result.Repaired.end());
    std::sort(Result.Lost.begin(), Result.Lost.end());
}

} // namespace

TRecoveryRepair RepairFromRecovery(std::string_view DataDigits, std::string_view RecoveryDigits, uint64_t FileBytes,
                                   std::optional<uint32_t> Crc, std::vector<uint8_t>& Bytes)
{
    TRecoveryRepair result;
    Bytes.clear();
    std::optional<TRecoveryRecords> records = FindRecoveryRecords(RecoveryDigits, FileBytes);
    // Nothing lost among the data: the records are only counted, not decoded.
    if (Crc && DataDigits.size() == 2 * FileBytes) {
        std::vector<uint8_t> bytes(FileBytes);
        DecodeDigits(DataDigits.data(), FileBytes, bytes.data());
        if (Crc32Of(bytes.data(), bytes.size()) == *Crc) {
            result.Verdict = TRecoveryRepair::TVerdict::Intact;
            if (records) {
                result.Plan = records->Plan;
                result.RecordsLost = records->Plan.Records() - records->Found;
            }
            Bytes = std::move(bytes);
            return result;
        }
    }
    if (!records) {
        result.Verdict = TRecoveryRepair::TVerdict::NoRecoveryData;
        return result;
    }
    const TRecoveryPlan& plan = records->Plan;
    result.Plan = plan;
    result.RecordsLost = plan.Records() - records->Found;
    const std::vector<std::optional<uint32_t>> checks = RecoveryChecksOf(*records);
    const TBlockPlaces places = LocateRecoveryBlocks(plan, DataDigits, checks);

    std::vector<uint8_t> bytes(plan.FileBytes);
    std::vector<uint8_t> placed(plan.Blocks());
    bool unchecked = false;
    std::unordered_map<uint32_t, uint64_t> found; // a block found, by its check
    for (uint64_t j = 0; j < plan.Blocks(); ++j)
        if (places.At[j] >= 0) {
            DecodeDigits(DataDigits.data() + places.At[j], plan.BytesOf(j), &bytes[j * plan.BlockBytes]);
            placed[j] = 1;
            unchecked = unchecked || places.Unchecked[j];
            if (checks[j] && !places.Unchecked[j] && plan.BytesOf(j) == plan.BlockBytes)
                found.emplace(*checks[j], j);
        }
    // Blocks alike (a run of zeros) are found in one another's places: one not found has the
    // bytes of another found with its check.
    for (uint64_t j = 0; j < plan.Blocks(); ++j) {
        if (placed[j] || !checks[j] || plan.BytesOf(j) != plan.BlockBytes)
            continue;
        if (const auto it = found.find(*checks[j]); it != found.end()) {
            std::copy_n(&bytes[it->second * plan.BlockBytes], plan.BlockBytes, &bytes[j * plan.BlockBytes]);
            placed[j] = 1;
        }
    }
    for (int round = 0;; ++round) {
        TRecoveryRepair attempt = result;
        std::vector<uint8_t> rebuilt = bytes;
        RebuildStripes(plan, *records, placed, rebuilt, attempt);
        if (!attempt.Lost.empty()) {
            attempt.Verdict = TRecoveryRepair::TVerdict::Beyond;
            return attempt;
        }
        if (Crc && Crc32Of(rebuilt.data(), rebuilt.size()) != *Crc) {
            // A block taken without its check may be what is wrong: lose those and try again.
            if (round == 0 && unchecked) {
                for (uint64_t j = 0; j < plan.Blocks(); ++j)
                    if (places.Unchecked[j])
                        placed[j] = 0;
                continue;
            }
            attempt.Verdict = TRecoveryRepair::TVerdict::Mismatch;
            return attempt;
        }
        attempt.Verdict = attempt.Repaired.empty() ? TRecoveryRepair::TVerdict::Intact : TRecoveryRepair::TVerdict::Repaired;
        Bytes = std::move(rebuilt);
        return attempt;
    }
}

const char* RecoveryVerdictName(TRecoveryRepair::TVerdict V)
{
    switch (V) {
    case TRecoveryRepair::TVerdict::Intact: return "Intact";
    case TRecoveryRepair::TVerdict::Repaired: return "Repaired";
    case TRecoveryRepair::TVerdict::Beyond: return "Beyond";
    case TRecoveryRepair::TVerdict::Mismatch: return "Mismatch";
    case TRecoveryRepair::TVerdict::NoRecoveryData: return "NoRecoveryData";
    }
    return "?";
}
