// The checksum a header records is zlib's CRC-32, whatever computes it: the same value over any
// length, at any alignment, and continued over pieces as over the whole.

#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>

#include "engine/Checksum.h"

namespace {

uint32_t ZlibCrc(const std::string& Bytes, size_t From, size_t Count)
{
    return static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(Bytes.data() + From), static_cast<uInt>(Count)));
}

} // namespace

TEST(ChecksumTest, IsZlibsCrc32OverAnyLengthAlignmentAndSplit)
{
    // The engine's CRC (ISA-L's in this build) and the plain C++ one a build without ISA-L runs.
    const struct {
        const char* Name;
        uint32_t (*Crc)(const void*, size_t, uint32_t) noexcept;
    } implementations[] = {{"engine's", Crc32Of}, {"portable", PortableCrc32Of}};
    std::mt19937 random(20261213);
    std::string bytes(300'000, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    for (const auto& crc : implementations) {
        SCOPED_TRACE(crc.Name);
        EXPECT_EQ(crc.Crc("123456789", 9, 0), 0xCBF43926u); // the check value of CRC-32/ISO-HDLC
        EXPECT_EQ(crc.Crc("", 0, 0), 0u);
        // Lengths around the widths a vector implementation folds at and the 8 bytes the portable
        // one takes at once, and at odd offsets.
        for (const size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{15}, size_t{16},
                                   size_t{63}, size_t{64}, size_t{65}, size_t{255}, size_t{256}, size_t{1023},
                                   size_t{4097}, size_t{4099}, size_t{262'143}, size_t{299'990}}) {
            for (const size_t from : {size_t{0}, size_t{1}, size_t{3}, size_t{7}}) {
                const uint32_t whole = crc.Crc(bytes.data() + from, count, 0);
                EXPECT_EQ(whole, ZlibCrc(bytes, from, count)) << count << " at " << from;
                for (const size_t first : {count / 3, count % 8})
                    EXPECT_EQ(crc.Crc(bytes.data() + from + first, count - first, crc.Crc(bytes.data() + from, first, 0)),
                              whole)
                        << count << " at " << from << ", in two pieces from " << first;
                // Continued from any CRC, as zlib's is.
                EXPECT_EQ(crc.Crc(bytes.data() + from, count, 0xDEADBEEFu),
                          static_cast<uint32_t>(::crc32(0xDEADBEEFu, reinterpret_cast<const Bytef*>(bytes.data() + from),
                                                        static_cast<uInt>(count))))
                    << count << " at " << from << ", continued";
            }
        }
    }
}

TEST(ChecksumTest, CombinedFromPiecesIsZlibsCombineAndTheWholesCrc)
{
    std::mt19937 random(7);
    std::string bytes(70'000, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    for (const size_t cut : {size_t{0}, size_t{1}, size_t{8}, size_t{4095}, size_t{69'999}, size_t{70'000}}) {
        const uint32_t a = Crc32Of(bytes.data(), cut), b = Crc32Of(bytes.data() + cut, bytes.size() - cut);
        EXPECT_EQ(Crc32Combine(a, b, bytes.size() - cut), ZlibCrc(bytes, 0, bytes.size())) << cut;
        EXPECT_EQ(Crc32Combine(a, b, bytes.size() - cut),
                  static_cast<uint32_t>(::crc32_combine(a, b, static_cast<z_off_t>(bytes.size() - cut))))
            << cut;
    }
    // Lengths past 32 bits, where only zlib's own combine can say.
    for (const uint64_t length : {uint64_t{1} << 32, (uint64_t{1} << 40) + 12345})
        EXPECT_EQ(Crc32Combine(0x12345678u, 0x9ABCDEF0u, length),
                  static_cast<uint32_t>(::crc32_combine64(0x12345678u, 0x9ABCDEF0u, static_cast<z_off64_t>(length))))
            << length;
}
