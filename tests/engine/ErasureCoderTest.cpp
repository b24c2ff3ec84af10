// The erasure code is ISA-L's whichever arithmetic computes it: the portable coder's parity is
// ISA-L's byte for byte, and any k of the k + m shards give back the others exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#ifdef HQ_WITH_ISAL
#include <isa-l/erasure_code.h>
#endif

#include "RandomBytes.h"
#include "engine/ErasureCoder.h"

namespace {

struct TShards {
    std::vector<std::vector<uint8_t>> Bytes;
    std::vector<uint8_t*> Pointers;

    TShards(unsigned Count, size_t Size) : Bytes(Count, std::vector<uint8_t>(Size))
    {
        for (auto& shard : Bytes)
            Pointers.push_back(shard.data());
    }
    TShards(const TShards& Other) : TShards(static_cast<unsigned>(Other.Bytes.size()), Other.Bytes[0].size())
    {
        for (size_t i = 0; i < Bytes.size(); ++i)
            Bytes[i] = Other.Bytes[i];
    }
    TShards& operator=(const TShards&) = delete; // the pointers are to a shard set's own bytes
};

// Where two sets of shards first differ, or nothing: a whole shard set printed helps no one.
std::string FirstDifference(const TShards& A, const TShards& B)
{
    for (size_t s = 0; s < A.Bytes.size(); ++s)
        for (size_t i = 0; i < A.Bytes[s].size(); ++i)
            if (A.Bytes[s][i] != B.Bytes[s][i])
                return "shard " + std::to_string(s) + ", byte " + std::to_string(i) + ": " +
                       std::to_string(A.Bytes[s][i]) + " against " + std::to_string(B.Bytes[s][i]);
    return "";
}

struct TShape {
    const char* Name;
    unsigned Data, Parity;
    size_t Bytes;
};
void PrintTo(const TShape& Shape, std::ostream* Out)
{
    *Out << Shape.Name << " (" << Shape.Data << " + " << Shape.Parity << " shards of " << Shape.Bytes << ")";
}

// Shard sizes on both sides of the widths ISA-L's vector code takes at once (16, 32, 64 bytes) and
// of the portable coder's block (4096), and shapes to the limit of 255 shards either way round.
const TShape Shapes[] = {
    {"OneParity", 5, 1, 100},
    {"OneData", 1, 4, 37},
    {"ByteShards", 10, 4, 1},
    {"OddShards", 6, 3, 4099},
    {"Square", 16, 16, 1000},
    {"WidestMostlyData", 223, 32, 17},
    {"WidestMostlyParity", 3, 252, 33},
    {"WidestHalves", 128, 127, 64},
};

struct TCoder {
    const char* Name;
    std::function<TErasureCoder(unsigned, unsigned)> Make;
};
const TCoder Coders[] = {
    {"native", [](unsigned K, unsigned M) { return TErasureCoder(K, M); }},
    {"portable", [](unsigned K, unsigned M) -> TErasureCoder { return TPortableErasureCoder(K, M); }},
};

class ErasureCoderShapeTest : public testing::TestWithParam<TShape> {
protected:
    const unsigned K = GetParam().Data, M = GetParam().Parity;

    // Seeded data shards with zeroed parity after them.
    TShards Unencoded() const
    {
        TShards shards(K + M, GetParam().Bytes);
        const std::string bytes = RandomBytes(size_t{K} * GetParam().Bytes, K * 1000 + M);
        for (unsigned s = 0; s < K; ++s)
            std::copy_n(bytes.data() + s * GetParam().Bytes, GetParam().Bytes, shards.Bytes[s].begin());
        return shards;
    }

    TShards Encoded(const TErasureCoder& Coder) const
    {
        TShards shards = Unencoded();
        Coder.Encode(shards.Pointers.data(), shards.Pointers.data() + K, GetParam().Bytes);
        return shards;
    }

    // Overwrites the Missing shards; says which are left.
    std::unique_ptr<bool[]> Wipe(TShards& Shards, const std::vector<unsigned>& Missing) const
    {
        auto present = std::make_unique<bool[]>(K + M);
        std::fill_n(present.get(), K + M, true);
        for (const unsigned i : Missing) {
            present[i] = false;
            std::fill(Shards.Bytes[i].begin(), Shards.Bytes[i].end(), uint8_t{0xA5});
        }
        return present;
    }

    bool Rebuilt(const TErasureCoder& Coder, TShards& Shards, const std::vector<unsigned>& Missing) const
    {
        return Coder.Rebuild(Shards.Pointers.data(), Wipe(Shards, Missing).get(), GetParam().Bytes);
    }

    std::vector<unsigned> RandomChoice(unsigned Count, std::mt19937& Random) const
    {
        std::vector<unsigned> all(K + M);
        std::iota(all.begin(), all.end(), 0u);
        std::shuffle(all.begin(), all.end(), Random);
        all.resize(Count);
        return all;
    }
};

// The data alone, from as many parity shards as data shards are lost: exactly the data, on both
// arithmetics, and nothing written to the parity; too few parity shards there say so.
TEST_P(ErasureCoderShapeTest, RebuildsLostDataFromTheParityThere)
{
    std::mt19937 random(K * 31 + M);
    for (const TCoder& coder : Coders) {
        const TErasureCoder c = coder.Make(K, M);
        const TShards encoded = Encoded(c);
        for (int round = 0; round < 4; ++round) {
            const std::vector<unsigned> missing = RandomChoice(M, random);
            TShards shards(encoded);
            auto present = Wipe(shards, missing);
            // Lost parity stays lost: only the data comes back.
            for (const unsigned i : missing)
                if (i >= K)
                    std::fill(shards.Bytes[i].begin(), shards.Bytes[i].end(), uint8_t{0x5A});
            ASSERT_TRUE(c.RebuildData(shards.Pointers.data(), present.get(), GetParam().Bytes)) << coder.Name;
            for (unsigned i = 0; i < K; ++i)
                ASSERT_EQ(shards.Bytes[i], encoded.Bytes[i]) << coder.Name << ": shard " << i;
            for (const unsigned i : missing) {
                if (i >= K) {
                    EXPECT_EQ(shards.Bytes[i][0], 0x5A) << coder.Name << ": parity written";
                }
            }
        }
        // One data shard more lost than the parity there.
        if (K > M) {
            TShards shards(encoded);
            std::vector<unsigned> missing;
            for (unsigned i = 0; i <= M; ++i)
                missing.push_back(i);
            EXPECT_FALSE(c.RebuildData(shards.Pointers.data(), Wipe(shards, missing).get(), GetParam().Bytes)) << coder.Name;
        }
    }
}

TEST_P(ErasureCoderShapeTest, PortableParityIsIsalsByteForByte)
{
    const TShards portable = Encoded(TPortableErasureCoder(K, M));
    EXPECT_EQ(FirstDifference(portable, Encoded(TErasureCoder(K, M))), "");
#ifdef HQ_WITH_ISAL
    // ISA-L called as its own example calls it, apart from the engine.
    std::vector<uint8_t> matrix(size_t{K + M} * K), tables(size_t{32} * K * M);
    ::gf_gen_cauchy1_matrix(matrix.data(), static_cast<int>(K + M), static_cast<int>(K));
    ::ec_init_tables(static_cast<int>(K), static_cast<int>(M), matrix.data() + size_t{K} * K, tables.data());
    TShards isal = Unencoded();
    ::ec_encode_data(static_cast<int>(GetParam().Bytes), static_cast<int>(K), static_cast<int>(M), tables.data(),
                     isal.Pointers.data(), isal.Pointers.data() + K);
    EXPECT_EQ(FirstDifference(portable, isal), "");
#endif
}

TEST_P(ErasureCoderShapeTest, RebuildsAnyChoiceOfUpToParityCountErasures)
{
    std::vector<std::pair<std::string, std::vector<unsigned>>> choices;
    std::vector<unsigned> allParity(M), firstShards(M);
    std::iota(allParity.begin(), allParity.end(), K);
    std::iota(firstShards.begin(), firstShards.end(), 0u); // data first, then parity when m > k
    choices.push_back({"nothing", {}});
    choices.push_back({"all parity", allParity});
    choices.push_back({"the first m shards", firstShards});
    std::mt19937 random(K * 1000 + M);
    for (int trial = 0; trial < 4; ++trial)
        choices.push_back({"random m, trial " + std::to_string(trial), RandomChoice(M, random)});
    for (int trial = 0; trial < 2; ++trial)
        choices.push_back({"random fewer, trial " + std::to_string(trial),
                           RandomChoice(std::uniform_int_distribution<unsigned>(1, M)(random), random)});

    for (const TCoder& make : Coders) {
        const TErasureCoder coder = make.Make(K, M);
        const TShards original = Encoded(coder);
        for (const auto& [name, missing] : choices) {
            SCOPED_TRACE(std::string(make.Name) + " coder, " + name);
            TShards shards = original;
            ASSERT_TRUE(Rebuilt(coder, shards, missing));
            EXPECT_EQ(FirstDifference(shards, original), "");
        }
    }
}

TEST_P(ErasureCoderShapeTest, RefusesOneErasureTooManyAndWritesNothing)
{
    std::mt19937 random(K * 1000 + M + 1);
    for (const TCoder& make : Coders) {
        SCOPED_TRACE(make.Name);
        const TErasureCoder coder = make.Make(K, M);
        TShards shards = Encoded(coder);
        const std::vector<unsigned> missing = RandomChoice(M + 1, random);
        TShards wiped = shards;
        Wipe(wiped, missing);
        EXPECT_FALSE(Rebuilt(coder, shards, missing));
        EXPECT_EQ(FirstDifference(shards, wiped), "");
    }
}

INSTANTIATE_TEST_SUITE_P(ErasureCoder, ErasureCoderShapeTest, testing::ValuesIn(Shapes),
                         [](const testing::TestParamInfo<TShape>& Info) { return std::string(Info.param.Name); });

} // namespace

// Pinned apart from ISA-L: with k = 2, parity row i holds 1 / (i ^ 0) and 1 / (i ^ 1), and in
// GF(2^8) modulo 0x11D, 1/2 = 0x8E and 1/3 = 0xF4.
TEST(ErasureCoderTest, ParityOfAUnitShardIsItsCauchyColumn)
{
    for (const TCoder& make : Coders) {
        SCOPED_TRACE(make.Name);
        const TErasureCoder coder = make.Make(2, 2);
        const uint8_t data[2][1] = {{1}, {0}};
        uint8_t parity[2][1] = {};
        const uint8_t* dataShards[] = {data[0], data[1]};
        uint8_t* parityShards[] = {parity[0], parity[1]};
        coder.Encode(dataShards, parityShards, 1);
        EXPECT_EQ(parity[0][0], 0x8E);
        EXPECT_EQ(parity[1][0], 0xF4);
    }
}

TEST(ErasureCoderTest, RefusesShapesACauchyCodeOverBytesCannotHave)
{
    const struct {
        unsigned Data, Parity;
    } shapes[] = {{0, 1}, {1, 0}, {0, 0}, {255, 1}, {1, 255}, {128, 128}, {UINT_MAX, 2}, {2, UINT_MAX}};
    for (const auto& shape : shapes)
        for (const TCoder& make : Coders)
            EXPECT_THROW(make.Make(shape.Data, shape.Parity), std::invalid_argument)
                << make.Name << " coder, " << shape.Data << " + " << shape.Parity;
    EXPECT_NO_THROW(TPortableErasureCoder(254, 1));
    EXPECT_NO_THROW(TErasureCoder(1, 254));
}
