/*
 * Builds a systematic Reed-Solomon code over GF(2^8). The constructor makes a (k + m) x k matrix,
 * the identity over Cauchy rows, and prepares its parity rows as nibble tables. Encode multiplies
 * the data shards by those tables. Rebuild inverts the rows of k survivors and derives one decode
 * row per missing shard, while RebuildData solves only for the lost data shards from as many
 * parity rows. Every matrix step goes through a TArithmetic of function pointers, chosen once per
 * coder: ISA-L's routines when HQ_WITH_ISAL is defined, else portable ones built on a compile-time
 * log/exp table.
 */
#include "engine/ErasureCoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#ifdef HQ_WITH_ISAL
#include <isa-l/erasure_code.h>
#endif

// Coefficients are multiplied through tables of 32 bytes each, as ISA-L prepares them: the
// products with the 16 values of a low nibble, then with the 16 of a high one.
struct TErasureCoder::TArithmetic {
    // Rows x Columns: the identity on top, then row i, column j holds 1 / (i ^ j).
    void (*CauchyMatrix)(uint8_t* Matrix, unsigned Rows, unsigned Columns);
    // N x N; Matrix is overwritten. False when it has no inverse.
    bool (*Invert)(uint8_t* Matrix, uint8_t* Inverse, unsigned N);
    // Writes 32 bytes for each of the RowCount x Columns coefficients, in row order, as
    // PortablePrepareTables lays them out.
    void (*PrepareTables)(const uint8_t* Rows, unsigned RowCount, unsigned Columns, uint8_t* Tables);
    // Outputs[r] = the sum over c of row r's coefficient c times Sources[c], over Bytes bytes.
    void (*Multiply)(const uint8_t* Tables, unsigned RowCount, unsigned Columns, const uint8_t* const* Sources,
                     uint8_t* const* Outputs, size_t Bytes);
};

namespace {

// 16 products for the low nibble, then 16 for the high one.
constexpr size_t TableBytes = 32;

// GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1 (0x11D), whose element 2 generates every other.
struct TGalois {
    // Doubled, so that Log[A] + Log[B], at most 254 + 254 = 508, indexes it without reducing
    // modulo 255.
    uint8_t Exp[2 * 255];
    uint8_t Log[256];
    constexpr TGalois() : Exp(), Log()
    {
        // Each step doubles x and reduces by 0x11D when bit 8 is set: 0x80 doubled is 0x100, which
        // gives 0x1D. Log[0] is never set.
        unsigned x = 1;
        for (unsigned i = 0; i < 255; ++i) {
            Exp[i] = Exp[i + 255] = static_cast<uint8_t>(x);
            Log[x] = static_cast<uint8_t>(i);
            x <<= 1;
            if (x & 0x100)
                x ^= 0x11D;
        }
    }
    constexpr uint8_t Multiply(uint8_t A, uint8_t B) const noexcept
    {
        // Zero is tested first because Log[0] is no logarithm. Example: Multiply(2, 0x80) is Exp[1
        // + 7] = 0x1D.
        return A && B ? Exp[Log[A] + Log[B]] : 0;
    }
    // Uses A^255 = 1: Inverse(2) is Exp[254], and 2 times that is Exp[255], which equals Exp[0],
    // which is 1.
    constexpr uint8_t Inverse(uint8_t A) const noexcept { return Exp[255 - Log[A]]; } // A != 0
};
constexpr TGalois Galois;

// Rows below the identity start at index Columns, so i > j and i ^ j is never zero, and K + M <=
// 255 keeps i within a byte. For K = 2, row 2 holds 1/2 and 1/3.
void PortableCauchyMatrix(uint8_t* Matrix, unsigned Rows, unsigned Columns)
{
    std::fill(Matrix, Matrix + size_t{Rows} * Columns, uint8_t{0});
    for (unsigned i = 0; i < Columns; ++i)
        Matrix[size_t{i} * Columns + i] = 1;
    for (unsigned i = Columns; i < Rows; ++i)
        for (unsigned j = 0; j < Columns; ++j)
            Matrix[size_t{i} * Columns + j] = Galois.Inverse(static_cast<uint8_t>(i ^ j));
}

// Gauss-Jordan elimination, the inverse built beside the matrix as it becomes the identity.
bool PortableInvert(uint8_t* Matrix, uint8_t* Inverse, unsigned N)
{
    std::fill(Inverse, Inverse + size_t{N} * N, uint8_t{0});
    for (unsigned i = 0; i < N; ++i)
        Inverse[size_t{i} * N + i] = 1;
    // The first row at or below the diagonal with a nonzero entry in this column becomes the
    // pivot. When there is none, the matrix is singular.
    for (unsigned column = 0; column < N; ++column) {
        unsigned pivot = column;
        while (pivot < N && !Matrix[size_t{pivot} * N + column])
            ++pivot;
        if (pivot == N)
            return false;
        if (pivot != column) {
            std::swap_ranges(Matrix + size_t{pivot} * N, Matrix + size_t{pivot + 1} * N, Matrix + size_t{column} * N);
            std::swap_ranges(Inverse + size_t{pivot} * N, Inverse + size_t{pivot + 1} * N, Inverse + size_t{column} * N);
        }
        uint8_t* const rowM = Matrix + size_t{column} * N;
        uint8_t* const rowI = Inverse + size_t{column} * N;
        // Scales the pivot row so that its diagonal entry becomes 1.
        const uint8_t scale = Galois.Inverse(rowM[column]);
        for (unsigned j = 0; j < N; ++j) {
            rowM[j] = Galois.Multiply(rowM[j], scale);
            rowI[j] = Galois.Multiply(rowI[j], scale);
        }
        // Clears the column from every other row. Addition and subtraction are both XOR in this
        // field, and the same step is applied to Inverse.
        for (unsigned r = 0; r < N; ++r) {
            const uint8_t factor = Matrix[size_t{r} * N + column];
            if (r == column || !factor)
                continue;
            for (unsigned j = 0; j < N; ++j) {
                Matrix[size_t{r} * N + j] ^= Galois.Multiply(factor, rowM[j]);
                Inverse[size_t{r} * N + j] ^= Galois.Multiply(factor, rowI[j]);
            }
        }
    }
    return true;
}

// A byte b is (b & 15) ^ ((b >> 4) << 4), and multiplication distributes over XOR, so coefficient
// times b is low[b & 15] ^ high[b >> 4]. For b = 0x35 that is low[5] ^ high[3], with high[3]
// holding the coefficient times 0x30.
void PortablePrepareTables(const uint8_t* Rows, unsigned RowCount, unsigned Columns, uint8_t* Tables)
{
    for (size_t i = 0; i < size_t{RowCount} * Columns; ++i, Tables += TableBytes)
        for (unsigned n = 0; n < 16; ++n) {
            Tables[n] = Galois.Multiply(Rows[i], static_cast<uint8_t>(n));
            Tables[16 + n] = Galois.Multiply(Rows[i], static_cast<uint8_t>(n << 4));
        }
}

void PortableMultiply(const uint8_t* Tables, unsigned RowCount, unsigned Columns, const uint8_t* const* Sources,
                      uint8_t* const* Outputs, size_t Bytes)
{
    // A block of every output stays in the first-level cache while the sources pass over it.
    constexpr size_t Block = 4096;
    for (size_t from = 0; from < Bytes; from += Block) {
        const size_t count = std::min(Block, Bytes - from);
        for (unsigned r = 0; r < RowCount; ++r) {
            uint8_t* const out = Outputs[r] + from;
            // Each output block is zeroed and then XOR-accumulated over every column, so an output
            // must not share bytes with a source.
            std::memset(out, 0, count);
            for (unsigned c = 0; c < Columns; ++c) {
                const uint8_t* const low = Tables + (size_t{r} * Columns + c) * TableBytes;
                const uint8_t* const high = low + 16;
                const uint8_t* const in = Sources[c] + from;
                for (size_t i = 0; i < count; ++i)
                    out[i] ^= low[in[i] & 15] ^ high[in[i] >> 4];
            }
        }
    }
}

constexpr TErasureCoder::TArithmetic Portable{PortableCauchyMatrix, PortableInvert, PortablePrepareTables,
                                              PortableMultiply};

#ifdef HQ_WITH_ISAL

void IsalCauchyMatrix(uint8_t* Matrix, unsigned Rows, unsigned Columns)
{
    ::gf_gen_cauchy1_matrix(Matrix, static_cast<int>(Rows), static_cast<int>(Columns));
}

bool IsalInvert(uint8_t* Matrix, uint8_t* Inverse, unsigned N)
{
    return ::gf_invert_matrix(Matrix, Inverse, static_cast<int>(N)) == 0;
}

void IsalPrepareTables(const uint8_t* Rows, unsigned RowCount, unsigned Columns, uint8_t* Tables)
{
    ::ec_init_tables(static_cast<int>(Columns), static_cast<int>(RowCount), const_cast<uint8_t*>(Rows), Tables);
}

void IsalMultiply(const uint8_t* Tables, unsigned RowCount, unsigned Columns, const uint8_t* const* Sources,
                  uint8_t* const* Outputs, size_t Bytes)
{
    // ISA-L counts bytes in an int.
    constexpr size_t Step = size_t{1} << 30;
    std::vector<uint8_t*> sources(Columns), outputs(RowCount);
    for (size_t from = 0; from < Bytes; from += Step) {
        for (unsigned c = 0; c < Columns; ++c)
            sources[c] = const_cast<uint8_t*>(Sources[c]) + from;
        for (unsigned r = 0; r < RowCount; ++r)
            outputs[r] = Outputs[r] + from;
        ::ec_encode_data(static_cast<int>(std::min(Step, Bytes - from)), static_cast<int>(Columns),
                         static_cast<int>(RowCount), const_cast<uint8_t*>(Tables), sources.data(), outputs.data());
    }
}

constexpr TErasureCoder::TArithmetic Native{IsalCauchyMatrix, IsalInvert, IsalPrepareTables, IsalMultiply};

#else

constexpr const TErasureCoder::TArithmetic& Native = Portable;

#endif

} // namespace

TErasureCoder::TErasureCoder(unsigned DataShards, unsigned ParityShards) : TErasureCoder(DataShards, ParityShards, Native)
{
}

// Rows are indexed 0 to K + M - 1, at most 254, so each index fits the byte that i ^ j is computed
// on.
TErasureCoder::TErasureCoder(unsigned DataShards, unsigned ParityShards, const TArithmetic& Arithmetic)
    : Arithmetic(&Arithmetic), K(DataShards), M(ParityShards)
{
    // Row i, column j of the parity holds 1 / (i ^ j), rows and columns named by distinct bytes;
    // 255 shards in all is the bound this code promises (the construction itself would reach 256).
    if (!K || !M || K > 255 || M > 255 || K + M > 255)
        throw std::invalid_argument("an erasure code needs 1 to 254 data shards and 1 to 254 parity shards, at most "
                                    "255 in all, not " +
                                    std::to_string(K) + " and " + std::to_string(M));
    Matrix.resize(size_t{K + M} * K);
    Arithmetic.CauchyMatrix(Matrix.data(), K + M, K);
    ParityTables.resize(size_t{M} * K * TableBytes);
    // Only the parity rows are prepared, because the identity rows would just copy the data.
    Arithmetic.PrepareTables(Matrix.data() + size_t{K} * K, M, K, ParityTables.data());
}

TPortableErasureCoder::TPortableErasureCoder(unsigned DataShards, unsigned ParityShards)
    : TErasureCoder(DataShards, ParityShards, Portable)
{
}

void TErasureCoder::Encode(const uint8_t* const* Data, uint8_t* const* Parity, size_t ShardBytes) const
{
    Arithmetic->Multiply(ParityTables.data(), M, K, Data, Parity, ShardBytes);
}

bool TErasureCoder::RebuildData(uint8_t* const* Shards, const bool* Present, size_t ShardBytes) const
{
    std::vector<unsigned> lost, rows;
    for (unsigned i = 0; i < K; ++i)
        if (!Present[i])
            lost.push_back(i);
    // Takes the first present parity shards in index order, only as many as there are lost data
    // shards.
    for (unsigned i = K; i < K + M && rows.size() < lost.size(); ++i)
        if (Present[i])
            rows.push_back(i);
    if (lost.empty())
        return true;
    // Returns before any shard has been written.
    if (rows.size() < lost.size())
        return false;
    const unsigned e = static_cast<unsigned>(lost.size());

    // The chosen parity rows over the shards there (the lost ones as zeros), taken from their
    // parity shards: what the lost shards alone give those rows.
    std::vector<uint8_t> chosen(size_t{e} * K), tables(size_t{e} * K * TableBytes);
    for (unsigned r = 0; r < e; ++r)
        std::copy_n(&Matrix[size_t{rows[r]} * K], K, &chosen[size_t{r} * K]);
    Arithmetic->PrepareTables(chosen.data(), e, K, tables.data());
    const std::vector<uint8_t> zero(ShardBytes, 0);
    std::vector<const uint8_t*> sources(K);
    for (unsigned i = 0; i < K; ++i)
        sources[i] = Present[i] ? Shards[i] : zero.data();
    std::vector<uint8_t> syndromes(size_t{e} * ShardBytes);
    std::vector<uint8_t*> partial(e);
    for (unsigned r = 0; r < e; ++r)
        partial[r] = &syndromes[r * ShardBytes];
    Arithmetic->Multiply(tables.data(), e, K, sources.data(), partial.data(), ShardBytes);
    for (unsigned r = 0; r < e; ++r)
        for (size_t b = 0; b < ShardBytes; ++b)
            partial[r][b] ^= Shards[rows[r]][b];

    // Those rows at the lost shards' columns, inverted, give the lost shards from that.
    std::vector<uint8_t> square(size_t{e} * e), inverse(size_t{e} * e);
    // This is an e x e square of Cauchy rows at distinct columns, which is invertible. In the
    // example it is the 1 x 1 coefficient(4, 1), and its inverse turns the share back into shard
    // 1.
    for (unsigned r = 0; r < e; ++r)
        for (unsigned c = 0; c < e; ++c)
            square[size_t{r} * e + c] = Matrix[size_t{rows[r]} * K + lost[c]];
    if (!Arithmetic->Invert(square.data(), inverse.data(), e))
        throw std::logic_error("a square of a Cauchy matrix has no inverse");
    std::vector<uint8_t> solveTables(size_t{e} * e * TableBytes);
    Arithmetic->PrepareTables(inverse.data(), e, e, solveTables.data());
    std::vector<const uint8_t*> from(partial.begin(), partial.end());
    std::vector<uint8_t*> outputs(e);
    for (unsigned c = 0; c < e; ++c)
        outputs[c] = Shards[lost[c]];
    // Writes straight into the lost data shards. The parity shards and the syndromes are only
    // read.
    Arithmetic->Multiply(solveTables.data(), e, e, from.data(), outputs.data(), ShardBytes);
    return true;
}

bool TErasureCoder::Rebuild(uint8_t* const* Shards, const bool* Present, size_t ShardBytes) const
{
    // Survivors are the first K present shards in index order. Every absent shard, data or parity,
    // goes into missing.
    std::vector<unsigned> survivors, missing;
    for (unsigned i = 0; i < K + M; ++i)
        if (!Present[i])
            missing.push_back(i);
        else if (survivors.size() < K)
            survivors.push_back(i);
    if (survivors.size() < K)
        return false;
    if (missing.empty())
        return true;

    // The survivors are their rows of the matrix times the data: the inverse of those rows gives
    // the data from the survivors, and a parity row times that inverse gives its shard from them.
    std::vector<uint8_t> rows(size_t{K} * K), inverse(size_t{K} * K);
    for (unsigned s = 0; s < K; ++s)
        std::copy_n(&Matrix[size_t{survivors[s]} * K], K, &rows[size_t{s} * K]);
    if (!Arithmetic->Invert(rows.data(), inverse.data(), K))
        throw std::logic_error("k rows of a Cauchy code's matrix have no inverse");
    // Zero-filled, because a parity row's decode row is built up by XOR.
    std::vector<uint8_t> decode(missing.size() * K, 0);
    for (size_t e = 0; e < missing.size(); ++e) {
        uint8_t* const row = &decode[e * K];
        // A missing data shard d is just row d of the inverse.
        if (missing[e] < K) {
            std::copy_n(&inverse[size_t{missing[e]} * K], K, row);
            continue;
        }
        // A missing parity shard gets its matrix row times the inverse, which expresses it
        // directly in terms of the survivors.
        const uint8_t* const parity = &Matrix[size_t{missing[e]} * K];
        for (unsigned j = 0; j < K; ++j)
            for (unsigned s = 0; s < K; ++s)
                row[s] ^= Galois.Multiply(parity[j], inverse[size_t{j} * K + s]);
    }
    std::vector<uint8_t> tables(decode.size() * TableBytes);
    Arithmetic->PrepareTables(decode.data(), static_cast<unsigned>(missing.size()), K, tables.data());
    std::vector<const uint8_t*> sources(K);
    std::vector<uint8_t*> outputs(missing.size());
    for (unsigned s = 0; s < K; ++s)
        sources[s] = Shards[survivors[s]];
    for (size_t e = 0; e < missing.size(); ++e)
        outputs[e] = Shards[missing[e]];
    // The sources are survivors and the outputs are missing shards, so one call fills every
    // missing shard without any overlap.
    Arithmetic->Multiply(tables.data(), static_cast<unsigned>(missing.size()), K, sources.data(), outputs.data(),
                         ShardBytes);
    return true;
}
