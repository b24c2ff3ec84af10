#pragma once
// Reed-Solomon erasure coding over GF(2^8): k data shards give m parity shards, and any k of the
// k + m shards give back all the others. The code is ISA-L's (polynomial 0x11D, the Cauchy matrix
// of gf_gen_cauchy1_matrix under an identity), so parity written by one build is read by any other.

#include <cstddef>
#include <cstdint>
#include <vector>

// A coder holds only its matrix and tables, fixed at construction: one may serve any number of
// threads at once. No shard may overlap another.
class TErasureCoder {
public:
    // ISA-L's arithmetic where the build has it, the portable one otherwise. Throws
    // std::invalid_argument unless 1 <= DataShards, 1 <= ParityShards and their sum <= 255.
    TErasureCoder(unsigned DataShards, unsigned ParityShards);

    unsigned DataShards() const noexcept { return K; }
    unsigned ParityShards() const noexcept { return M; }

    // Data: k shards of ShardBytes each; Parity: m shards of ShardBytes, overwritten.
    void Encode(const uint8_t* const* Data, uint8_t* const* Parity, size_t ShardBytes) const;

    // Shards: the k data shards, then the m parity shards, ShardBytes each; Present[i] says
    // whether shard i survived. Fills every missing shard, data and parity, from k survivors.
    // False, with nothing written, when fewer than k survived.
    bool Rebuild(uint8_t* const* Shards, const bool* Present, size_t ShardBytes) const;

    // The same for the missing data shards only (the parity left as it is), from the shards
    // there and as many parity shards as data shards are missing: a system of that size, not of
    // k, is solved, so a wide stripe that lost few costs little more than its encoding.
    bool RebuildData(uint8_t* const* Shards, const bool* Present, size_t ShardBytes) const;

    // What a coder computes with; the arithmetic must not change the code, only its speed.
    struct TArithmetic;

protected:
    TErasureCoder(unsigned DataShards, unsigned ParityShards, const TArithmetic& Arithmetic);

private:
    const TArithmetic* Arithmetic;
    unsigned K, M;
    std::vector<uint8_t> Matrix;       // (k + m) rows of k: the identity, then the parity rows
    std::vector<uint8_t> ParityTables; // the parity rows prepared for the arithmetic's multiply
};

// The same code in plain C++ (no ISA-L, no vector instructions): what a build without ISA-L
// runs, and what the tests hold to ISA-L's parity byte for byte.
class TPortableErasureCoder : public TErasureCoder {
public:
    TPortableErasureCoder(unsigned DataShards, unsigned ParityShards);
};
