// Throughput of each version of the hex kernels, in bytes of the binary side per second: a run
// the length of a default line (32 bytes), a long line and a large block.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "engine/HexKernels.h"

namespace {

std::vector<uint8_t> RandomBytes(size_t n)
{
    std::mt19937 rng(42);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

void Encode(benchmark::State& state, THexKernel k)
{
    const auto n = static_cast<size_t>(state.range(0));
    const auto bytes = RandomBytes(n);
    std::string text(2 * n, '\0');
    for (auto _ : state) {
        k.Encode(bytes.data(), n, text.data());
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void Decode(benchmark::State& state, THexKernel k)
{
    const auto n = static_cast<size_t>(state.range(0));
    const auto bytes = RandomBytes(n);
    std::string text(2 * n, '\0');
    SupportedHexKernels().front().Encode(bytes.data(), n, text.data());
    // Half of the letters in lower case, as a text typed or edited by hand may have.
    for (size_t i = 0; i < text.size(); i += 4)
        if (text[i] >= 'A')
            text[i] = static_cast<char>(text[i] - 'A' + 'a');
    std::vector<uint8_t> out(n);
    for (auto _ : state) {
        if (k.Decode(text.data(), n, out.data()) != n)
            state.SkipWithError("a good pair was taken for a bad one");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// One benchmark per version and direction, registered for the versions this processor runs.
const int Registered = [] {
    for (const THexKernel& k : SupportedHexKernels()) {
        benchmark::RegisterBenchmark((std::string("Encode/") + k.Name).c_str(), Encode, k)
            ->Arg(32)
            ->Arg(4096)
            ->Arg(1 << 20);
        benchmark::RegisterBenchmark((std::string("Decode/") + k.Name).c_str(), Decode, k)
            ->Arg(32)
            ->Arg(4096)
            ->Arg(1 << 20);
    }
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
