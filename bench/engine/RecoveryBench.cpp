// The recovery data's costs on a file of 50 MB: making it (against the hex encoding of the same
// bytes, the most of what to-text does), checking it on an undamaged text, and repairing 5% of the
// written lines lost (against decoding the undamaged text); each reports the share of the text the
// recovery data took (share_pct).

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "engine/Checksum.h"
#include "engine/HexKernels.h"
#include "engine/RecoveryData.h"
#include "engine/RecoveryPlan.h"
#include "engine/RecoveryRepair.h"

namespace {

// Measures the recovery data against the work it adds to. File builds one random 50 MB buffer that
// every case shares, and Digits gives its hex text. Damaged builds the recovery digits for each
// case and a data text with whole lines dropped, and caches both for reuse. Repair must rebuild
// the exact original bytes, or the run is marked an error.
constexpr size_t FileBytes = 50'000'000;
// Bytes per written line: each line of the text is 64 hex digits, the unit that Damaged keeps or
// drops.
constexpr unsigned LineBytes = 32;

const std::vector<uint8_t>& File()
{
    // Built once, on the first call, from a fixed seed, so every benchmark and every run sees the
    // same bytes.
    static const std::vector<uint8_t> bytes = [] {
        std::mt19937_64 rng(40);
        std::vector<uint8_t> v(FileBytes);
        for (auto& b : v)
            b = static_cast<uint8_t>(rng());
        return v;
    }();
    return bytes;
}

std::string Digits(const std::vector<uint8_t>& Bytes)
{
    std::string text(2 * Bytes.size(), '\0');
    EncodeHexPairs(Bytes.data(), Bytes.size(), text.data());
    return text;
}

void HexEncode(benchmark::State& State)
{
    const auto& file = File();
    std::string text(2 * file.size(), '\0');
    for (auto _ : State) {
        EncodeHexPairs(file.data(), file.size(), text.data());
        // The checksum over the same bytes is counted too, so the baseline is encoding plus
        // checksumming; DoNotOptimize keeps it from being dropped.
        benchmark::DoNotOptimize(Crc32Of(file.data(), file.size()));
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * file.size()));
}

void Encode(benchmark::State& State)
{
    const auto& file = File();
    // State.range(0) is the recovery percent (1, 10 or 50, from the registrations below), planned
    // with the 32-byte line.
    const TRecoveryPlan plan = PlanRecovery(file.size(), static_cast<unsigned>(State.range(0)), LineBytes);
    size_t made = 0;
    for (auto _ : State) {
        // Reset each round, so share_pct reports the recovery bytes of one pass, summed over every
        // block the encoder hands to the callback.
        made = 0;
        TRecoveryEncoder encoder(plan, [&](const std::vector<uint8_t>& R) { made += R.size(); });
        // Fed 256 KiB at a time, with the remainder last: 50,000,000 bytes give 190 full chunks
        // and one of 192,640 bytes.
        for (size_t at = 0; at < file.size(); at += 256 * 1024)
            encoder.Add(file.data() + at, std::min<size_t>(256 * 1024, file.size() - at));
        encoder.Finish();
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * file.size()));
    State.counters["share_pct"] = 100.0 * static_cast<double>(made) / static_cast<double>(file.size());
}

// A restore's work on the digits: decode and checksum, undamaged.
void CleanDecode(benchmark::State& State)
{
    const auto& file = File();
    const std::string text = Digits(file);
    std::vector<uint8_t> out(file.size());
    for (auto _ : State) {
        DecodeHexPairs(text.data(), file.size(), out.data());
        benchmark::DoNotOptimize(Crc32Of(out.data(), out.size()));
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * file.size()));
}

struct TDamaged {
    TRecoveryPlan Plan;
    std::string Data, Recovery;
};

// The text with every twentieth line lost, at random.
const TDamaged& Damaged(unsigned Percent, bool Lose)
{
    static std::vector<std::pair<std::pair<unsigned, bool>, TDamaged>> made;
    for (const auto& [key, d] : made)
        if (key == std::make_pair(Percent, Lose))
            return d;
    const auto& file = File();
    TDamaged d;
    d.Plan = PlanRecovery(file.size(), Percent, LineBytes);
    d.Recovery = RecoveryDigitsOf(d.Plan, file.data(), file.size());
    const std::string digits = Digits(file);
    // Fixed seed, so the same lines are dropped in every run; rng() % 20 is zero for about one
    // line in twenty, and that line is skipped.
    std::mt19937_64 rng(5);
    // Steps one whole line (64 digits) at a time; with Lose false every line is kept, and Data
    // equals Digits(file).
    for (size_t at = 0; at < digits.size(); at += 2 * LineBytes)
        if (!Lose || rng() % 20)
            d.Data.append(digits, at, 2 * LineBytes);
    made.emplace_back(std::make_pair(Percent, Lose), std::move(d));
    return made.back().second;
}

void Repair(benchmark::State& State, bool Lose)
{
    const auto& file = File();
    const TDamaged& d = Damaged(static_cast<unsigned>(State.range(0)), Lose);
    const uint32_t crc = Crc32Of(file.data(), file.size());
    std::vector<uint8_t> out;
    for (auto _ : State) {
        const TRecoveryRepair r = RepairFromRecovery(d.Data, d.Recovery, file.size(), crc, out);
        // Any output other than the exact original fails the run, named by the repair's verdict.
        if (out != file)
            State.SkipWithError(RecoveryVerdictName(r.Verdict));
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * file.size()));
    State.counters["share_pct"] = 100.0 * RecoveryShareOf(d.Plan);
}

} // namespace

BENCHMARK(HexEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(Encode)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(CleanDecode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repair, Undamaged, false)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repair, FivePercentOfLinesLost, true)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
