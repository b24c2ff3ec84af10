// Wave playback on the virtual device: the player's buffering, looping, pausing and stopping,
// the readers of RIFF WAVE and MPEG data (also truncated and hostile ones), and the holder.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/VirtualWaveOut.h"
#include "pack/WavePlayer.h"
#include "rtl/Threads.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low 16 bits of v little-endian, low byte first; higher bits are dropped, so Put16(b,
// 0x12345) adds 0x45 then 0x23.
void Put16(Bytes& b, uint32_t v)
{
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
// A little-endian 32-bit write as two 16-bit halves, low half first, the byte order of every RIFF
// field built here.
void Put32(Bytes& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// Copies exactly four characters and no terminator, so each id passed must hold at least four
// characters.
void PutId(Bytes& b, const char* id)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(id[i]));
}

// Each byte is i * 7 + seed cut to a byte, so neighbouring bytes differ and a block taken from a
// wrong offset fails comparison; byte 40 with seed 0 is 280 mod 256 = 24.
Bytes Pattern(size_t n, uint8_t seed = 0)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + seed);
    return b;
}

// A small RIFF writer: "fmt " (of FmtSize bytes), optional chunks, then "data".
struct TWav {
    // The defaults describe 16-bit stereo PCM at 44100 Hz: 4 bytes a frame and 44100 * 4 = 176400
    // bytes a second.
    uint16_t Tag = WAVE_FORMAT_PCM, Channels = 2, Align = 4, Bits = 16, CbSize = 0;
    uint32_t Rate = 44100, AvgBytes = 176400, FmtSize = 16;
    Bytes Extra;                   // the format's extra bytes, after cbSize
    Bytes Between;                 // raw chunks between "fmt " and "data"
    Bytes Data;
    // Any value from 0 up is written into the data chunk's size field in place of Data's length,
    // for headers that claim more than follows.
    int64_t DataSizeField = -1;    // -1: the true size

    // Lays out RIFF, the fmt chunk, the Between bytes and the data chunk in that order; the RIFF
    // size is written as 0 first and patched at the end, once the total length is known.
    Bytes Build() const
    {
        Bytes b;
        PutId(b, "RIFF");
        Put32(b, 0);
        PutId(b, "WAVE");
        PutId(b, "fmt ");
        Put32(b, FmtSize);
        Bytes fmt;
        Put16(fmt, Tag);
        Put16(fmt, Channels);
        Put32(fmt, Rate);
        Put32(fmt, AvgBytes);
        Put16(fmt, Align);
        Put16(fmt, Bits);
        Put16(fmt, CbSize);
        fmt.insert(fmt.end(), Extra.begin(), Extra.end());
        // Cuts or pads the format body to FmtSize: at 16 both cbSize and Extra are dropped, at 18
        // cbSize stays, and at 40 the 22 extensible bytes fit exactly after the first 18.
        fmt.resize(FmtSize, 0);
        b.insert(b.end(), fmt.begin(), fmt.end());
        b.insert(b.end(), Between.begin(), Between.end());
        PutId(b, "data");
        Put32(b, DataSizeField < 0 ? static_cast<uint32_t>(Data.size()) : static_cast<uint32_t>(DataSizeField));
        b.insert(b.end(), Data.begin(), Data.end());
        // The RIFF size counts everything after its own field, hence the 8 bytes of "RIFF" and the
        // size taken off.
        const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
        std::memcpy(b.data() + 4, &riff, 4);
        return b;
    }
};

// An extensible format: valid bits, channel mask, then the sub-format's GUID.
TWav Extensible(uint16_t SubTag, uint16_t Bits, uint16_t ValidBits)
{
    TWav w;
    w.Tag = WAVE_FORMAT_EXTENSIBLE;
    w.Bits = Bits;
    // Two channels, so a frame is 2 * Bits / 8 bytes: 24 bits give 6, 32 give 8.
    w.Align = static_cast<uint16_t>(2 * Bits / 8);
    w.AvgBytes = 44100u * w.Align;
    // cbSize 22 covers the valid bits (2), the channel mask (4) and the 16-byte GUID whose first
    // two bytes are SubTag; 18 + 22 gives the 40-byte chunk.
    w.CbSize = 22;
    w.FmtSize = 40;
    Put16(w.Extra, ValidBits);
    Put32(w.Extra, 3);
    Put16(w.Extra, SubTag);
    // The 14 GUID bytes after the sub-format tag; the WaveFormat test flips the last of them to
    // get a GUID of another family.
    for (uint8_t b : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
        w.Extra.push_back(b);
    return w;
}

// A stereo IEEE float format; FmtSize 16 leaves cbSize out of the chunk, 18 keeps it.
TWav Float(uint16_t Bits, uint32_t FmtSize)
{
    TWav w;
    w.Tag = WAVE_FORMAT_IEEE_FLOAT;
    w.Bits = Bits;
    w.Align = static_cast<uint16_t>(2 * Bits / 8);
    w.AvgBytes = 44100u * w.Align;
    w.FmtSize = FmtSize;
    return w;
}

// The size field and the body length are separate, so a chunk can claim more or fewer bytes than
// it has, or an odd size followed by a pad byte.
Bytes Chunk(const char* id, uint32_t sizeField, size_t bodyBytes)
{
    Bytes b;
    PutId(b, id);
    Put32(b, sizeField);
    Bytes body = Pattern(bodyBytes, 99);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Raw MPEG audio: Junk bytes (free of 0xFF), a frame header, then frame bytes.
Bytes Mpeg(std::initializer_list<uint8_t> header, size_t junk = 0, size_t body = 3000)
{
    // The junk byte 0x11 holds no 0xFF, so no frame sync can begin before the header.
    Bytes b(junk, 0x11);
    b.insert(b.end(), header);
    Bytes rest = Pattern(body, 1);
    for (auto& x : rest)
        x &= 0x7F;  // no further frame sync
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// The stream is rewound to 0 so a loader reads from its first byte; an empty vector writes nothing
// and leaves a stream of size 0.
TMemoryStream StreamOf(const Bytes& b)
{
    TMemoryStream s;
    if (!b.empty())
        s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    s.SetPosition(0);
    return s;
}

Bytes Repeat(const Bytes& b, int times)
{
    Bytes r;
    for (int i = 0; i < times; ++i)
        r.insert(r.end(), b.begin(), b.end());
    return r;
}

// Each test gets a fresh virtual device and player; the beep and finished handlers only count what
// the player reports.
class WavePlayer : public testing::Test {
protected:
    TVirtualWaveOut Device;
    TtsWavePlayer Player;
    int Beeps = 0;
    int Finished = 0;
    TMessageBeepHandler PreviousBeep;
    // The finished event is built from this member's address in SetUp, so a test that assigns a
    // new callable afterwards gets that one called, as FinishedHandlerMayPlayAgain does.
    std::function<void(TObject*)> OnFinished = [this](TObject* sender) {
        EXPECT_EQ(sender, &Player);
        ++Finished;
    };

    void SetUp() override
    {
        // The handler is swapped in and the earlier one kept so TearDown can restore it; a beep of
        // any other type fails the test.
        PreviousBeep = SetMessageBeepHandler([this](uint32_t type) {
            EXPECT_EQ(type, MB_ICONQUESTION);
            ++Beeps;
        });
        Player.SetOnFinishedPlayback(TNotifyEvent::OfCallable(&OnFinished));
    }
    void TearDown() override
    {
        // Stopping and then draining runs every hand-back still queued while the player exists, so
        // none is delivered after the fixture is gone.
        Player.Stop();
        Drain();
        SetMessageBeepHandler(PreviousBeep);
    }

    // CheckSynchronize is called until it answers false, so every queued hand-back runs, not just
    // one.
    static void Drain()
    {
        while (CheckSynchronize()) {
        }
    }
    void Load(const Bytes& b)
    {
        auto s = StreamOf(b);
        Player.LoadFromStream(s);
    }
    // Plays block after block and handles each hand-back, up to Limit blocks.
    void PlayBlocks(size_t Limit = 100000)
    {
        // Completes one block at a time and drains after each, so the player's hand-back can
        // refill the device before the next completion; the loop ends when nothing is left to
        // complete or Limit is reached.
        for (size_t i = 0; i < Limit && Device.Complete(1); ++i)
            Drain();
    }
};

TEST_F(WavePlayer, PcmIsSplitIntoSixtyFourthsOfASecondWithEightQueued)
{
    TWav wav;
    wav.Data = Pattern(30000);
    Load(wav.Build());
    ASSERT_TRUE(Player.Play());
    EXPECT_EQ(Player.State(), wpPlaying);
    // 176400 bytes a second over 64 is 2756.25, taken down to 2756, a multiple of the 4-byte
    // frame; 30000 bytes make 10 full blocks and a last one of 2440.
    EXPECT_EQ(Player.BufferSize(), 2756u);
    EXPECT_EQ(Player.PlayingBufferCount(), 8);
    // Only eight blocks are queued at first, so the device holds just the first eight slices of
    // the data.
    const auto blocks = Device.Submitted();
    ASSERT_EQ(blocks.size(), 8u);
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i], Bytes(wav.Data.begin() + i * 2756, wav.Data.begin() + (i + 1) * 2756)) << i;
    const auto f = Device.LastFormat().Format;
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.nBlockAlign, 4);

    PlayBlocks();
    EXPECT_EQ(Device.PlayedBytes(), wav.Data);
    EXPECT_EQ(Player.State(), wpStopped);
    EXPECT_EQ(Player.PlayingBufferCount(), 0);
    EXPECT_EQ(Finished, 1);
    EXPECT_EQ(Device.OpenDevices(), 0);
}

struct TLoopCase {
    int32_t Loops;
    int Passes;
};

class WavePlayerLoops : public WavePlayer, public testing::WithParamInterface<TLoopCase> {};

TEST_P(WavePlayerLoops, LoopsPlaysTheDataThatManyTimes)
{
    TWav wav;
    // Three full blocks and one of 100 bytes a pass, so a pass that began at a wrong offset would
    // show in the bytes.
    wav.Data = Pattern(2756 * 3 + 100);  // a short last block in every pass
    Load(wav.Build());
    Player.SetLoops(GetParam().Loops);
    ASSERT_TRUE(Player.Play());
    PlayBlocks();
    EXPECT_EQ(Device.PlayedBytes(), Repeat(wav.Data, GetParam().Passes));
    EXPECT_EQ(Finished, 1);
    EXPECT_EQ(Player.State(), wpStopped);
}

// Loops of 0 and 1 both play once, 3 plays three times, and a negative count plays once.
INSTANTIATE_TEST_SUITE_P(Passes, WavePlayerLoops,
                         testing::Values(TLoopCase{0, 1}, TLoopCase{1, 1}, TLoopCase{3, 3}, TLoopCase{-5, 1}));

TEST_F(WavePlayer, LoopPlaysUntilStopAndStopDoesNotWaitForTheDevice)
{
    TWav wav;
    // At 1000 bytes each block is the whole data, so 25 completions give 25 copies.
    wav.Data = Pattern(1000);  // less than one block
    Load(wav.Build());
    Player.SetLoop(true);
    ASSERT_TRUE(Player.Play());
    PlayBlocks(25);
    EXPECT_EQ(Player.State(), wpPlaying);
    EXPECT_EQ(Device.PlayedBytes(), Repeat(wav.Data, 25));
    EXPECT_EQ(Finished, 0);

    EXPECT_TRUE(Player.Stop());  // with a block still queued: handed back, closed at once
    EXPECT_EQ(Player.State(), wpStopped);
    EXPECT_EQ(Device.OpenDevices(), 0);
    // A second Stop answers false: the player is already stopped.
    EXPECT_FALSE(Player.Stop());
    Drain();
    EXPECT_EQ(Player.PlayingBufferCount(), 0);
    // Stop sends no finished event; only playing to the end does.
    EXPECT_EQ(Finished, 0);
}

TEST_F(WavePlayer, LateHandBacksOfAStoppedDeviceDoNotDisturbTheNextPlaying)
{
    TWav wav;
    wav.Data = Pattern(40000);
    Load(wav.Build());
    ASSERT_TRUE(Player.Play());
    ASSERT_TRUE(Player.Stop());
    ASSERT_TRUE(Player.Play());  // the old device's hand-backs are still on their way
    // Draining delivers the first device's hand-backs; the count staying 8 shows they were not
    // taken for the new device's blocks.
    Drain();
    EXPECT_EQ(Player.PlayingBufferCount(), 8);
    EXPECT_EQ(Device.OpenCount(), 2);
    PlayBlocks();
    EXPECT_EQ(Finished, 1);
    const Bytes played = Device.PlayedBytes();
    EXPECT_EQ(played, wav.Data);
}

TEST_F(WavePlayer, PlayTwicePauseTwiceAndPlayWhilePaused)
{
    TWav wav;
    wav.Data = Pattern(40000);
    Load(wav.Build());
    EXPECT_FALSE(Player.Pause());  // stopped
    ASSERT_TRUE(Player.Play());
    EXPECT_FALSE(Player.Play());
    EXPECT_TRUE(Player.Pause());
    EXPECT_EQ(Player.State(), wpPaused);
    EXPECT_TRUE(Device.Paused());
    EXPECT_EQ(Device.Complete(1), 0u);
    // Pause on a paused player resumes it: Pause works as a toggle.
    EXPECT_TRUE(Player.Pause());
    EXPECT_EQ(Player.State(), wpPlaying);
    EXPECT_FALSE(Device.Paused());
    EXPECT_TRUE(Player.Pause());
    // Play on a paused player resumes on the open device rather than opening a second one, as the
    // single open shows.
    EXPECT_TRUE(Player.Play());  // resumes
    EXPECT_EQ(Player.State(), wpPlaying);
    EXPECT_EQ(Device.OpenCount(), 1);

    // A device that refuses leaves the state as it was.
    Device.SetPauseResult(MMSYSERR_ERROR);
    EXPECT_FALSE(Player.Pause());
    EXPECT_EQ(Player.State(), wpPlaying);
    Device.SetPauseResult(MMSYSERR_NOERROR);
    ASSERT_TRUE(Player.Pause());
    // A refused restart leaves the player paused, as a refused pause left it playing.
    Device.SetRestartResult(MMSYSERR_ERROR);
    EXPECT_FALSE(Player.Pause());
    EXPECT_EQ(Player.State(), wpPaused);

    EXPECT_TRUE(Player.Stop());  // also from paused
    EXPECT_EQ(Device.OpenDevices(), 0);
}

TEST_F(WavePlayer, ResetStopsAndGivesTheDeviceUp)
{
    TWav wav;
    wav.Data = Pattern(40000);
    Load(wav.Build());
    // Reset answers false while nothing plays.
    EXPECT_FALSE(Player.Reset());
    ASSERT_TRUE(Player.Play());
    EXPECT_TRUE(Player.Reset());
    EXPECT_EQ(Player.State(), wpStopped);
    EXPECT_EQ(Device.OpenDevices(), 0);
    Drain();
    // Reset, like Stop, sends no finished event.
    EXPECT_EQ(Finished, 0);
    EXPECT_TRUE(Player.Play());
}

struct TChunkCase {
    const char* Name;
    TWav Wav;
};

class WavePlayerChunks : public WavePlayer, public testing::WithParamInterface<TChunkCase> {};

TEST_P(WavePlayerChunks, ChunksBeforeTheDataAreSkipped)
{
    TWav wav = GetParam().Wav;
    // 5000 bytes: one full block of 2756 and one of 2244.
    wav.Data = Pattern(5000, 3);
    Load(wav.Build());
    ASSERT_TRUE(Player.Play());
    PlayBlocks();
    EXPECT_EQ(Device.PlayedBytes(), wav.Data);
}

TWav WithBetween(Bytes between, uint32_t fmtSize = 16)
{
    TWav w;
    w.Between = std::move(between);
    w.FmtSize = fmtSize;
    return w;
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// fmt18 carries a cbSize of 0 after the 16 fixed bytes; oddPadded's LIST claims 7 bytes and is
// followed by 8, so the reader must skip the pad byte that evens an odd size to find "data".
INSTANTIATE_TEST_SUITE_P(
    Layouts, WavePlayerChunks,
    testing::Values(TChunkCase{"plain", TWav{}}, TChunkCase{"fmt18", WithBetween({}, 18)},
                    TChunkCase{"list", WithBetween(Chunk("LIST", 26, 26))},
                    TChunkCase{"emptyAndList", WithBetween(Concat(Chunk("fact", 0, 0), Chunk("LIST", 40, 40)))},
                    TChunkCase{"oddPadded", WithBetween(Chunk("LIST", 7, 8))}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WavePlayer, MpegFramesAreDescribedAsLayerThree)
{
    // 0xFFFB: MPEG-1 Layer III; 0x90: 128 kbit/s, 44100 Hz, no padding; 0x64: joint stereo.
    Load(Mpeg({0xFF, 0xFB, 0x90, 0x64}, 10));
    ASSERT_TRUE(Player.Play());
    const TWaveFormat f = Device.LastFormat();
    MPEGLAYER3WAVEFORMAT mp3;
    ASSERT_TRUE(f.MpegLayer3(mp3));
    EXPECT_EQ(mp3.wfx.wFormatTag, 0x55);
    EXPECT_EQ(mp3.wfx.nChannels, 2);
    EXPECT_EQ(mp3.wfx.nSamplesPerSec, 44100u);
    EXPECT_EQ(mp3.wfx.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(mp3.wfx.nBlockAlign, 1);
    EXPECT_EQ(mp3.wfx.wBitsPerSample, 0);
    EXPECT_EQ(mp3.wfx.cbSize, 12);
    EXPECT_EQ(mp3.wID, 1);
    EXPECT_EQ(mp3.fdwFlags, 2u);
    EXPECT_EQ(mp3.nBlockSize, 417);
    EXPECT_EQ(mp3.nFramesPerBlock, 1);
    EXPECT_EQ(mp3.nCodecDelay, 1393);
    EXPECT_EQ(Player.BufferSize(), 689u);
    // Playing starts at the frame header, not at the bytes before it.
    const auto blocks = Device.Submitted();
    ASSERT_FALSE(blocks.empty());
    // The ten junk bytes before the header are not sent to the device.
    EXPECT_EQ(Bytes(blocks[0].begin(), blocks[0].begin() + 4), (Bytes{0xFF, 0xFB, 0x90, 0x64}));
}

struct TMpegCase {
    uint8_t B2, B3;
    uint16_t Channels;
    uint32_t Rate, AvgBytes, Flags;
    uint16_t BlockSize;
};

class WavePlayerMpeg : public WavePlayer, public testing::WithParamInterface<TMpegCase> {};

TEST_P(WavePlayerMpeg, HeaderBitsGiveTheFormat)
{
    const auto& c = GetParam();
    Load(Mpeg({0xFF, 0xFB, c.B2, c.B3}));
    ASSERT_TRUE(Player.Play());
    MPEGLAYER3WAVEFORMAT mp3;
    ASSERT_TRUE(Device.LastFormat().MpegLayer3(mp3));
    EXPECT_EQ(mp3.wfx.nChannels, c.Channels);
    EXPECT_EQ(mp3.wfx.nSamplesPerSec, c.Rate);
    EXPECT_EQ(mp3.wfx.nAvgBytesPerSec, c.AvgBytes);
    EXPECT_EQ(mp3.fdwFlags, c.Flags);
    EXPECT_EQ(mp3.nBlockSize, c.BlockSize);
}

// Each row gives header bytes two and three after the same 0xFF 0xFB start, and the format fields
// the player must derive from them.
INSTANTIATE_TEST_SUITE_P(Bits, WavePlayerMpeg,
                         testing::Values(TMpegCase{0x92, 0xC4, 1, 44100, 16000, 1, 417},  // mono, padded
                                         TMpegCase{0xE4, 0x00, 2, 48000, 40000, 2, 960},  // 320k
                                         TMpegCase{0x18, 0x40, 2, 32000, 4000, 2, 144}));  // 32k

struct TSearchCase {
    size_t Junk;  // bytes before the frame header
};

class WavePlayerMpegSearch : public WavePlayer, public testing::WithParamInterface<size_t> {};

TEST_P(WavePlayerMpegSearch, AHeaderIsFoundWhereverTheReadBlocksCutIt)
{
    Load(Mpeg({0xFF, 0xFB, 0x90, 0x64}, GetParam()));
    ASSERT_TRUE(Player.Play());
    PlayBlocks();
    const Bytes played = Device.PlayedBytes();
    ASSERT_GE(played.size(), 4u);
    EXPECT_EQ(Bytes(played.begin(), played.begin() + 4), (Bytes{0xFF, 0xFB, 0x90, 0x64}));
    // The header and the 3000-byte body are played, none of the junk.
    EXPECT_EQ(played.size(), 4u + 3000u);
}

// Junk of 4091 to 4095 bytes puts the header's four bytes just before and across the 4096-byte
// mark; 0 and 9000 put it at the start and well past it.
INSTANTIATE_TEST_SUITE_P(Offsets, WavePlayerMpegSearch, testing::Values(0, 4091, 4092, 4093, 4094, 4095, 9000));

struct TRefusedCase {
    const char* Name;
    Bytes Data;
};

class WavePlayerRefused : public WavePlayer, public testing::WithParamInterface<TRefusedCase> {};

// Play refuses twice: first without a beep, then after SetBeepAtLeast with exactly one; no device
// is opened and LastError is set.
TEST_P(WavePlayerRefused, PlayAnswersFalseBeepsWhenAskedAndOpensNothing)
{
    Load(GetParam().Data);
    EXPECT_FALSE(Player.Play());
    EXPECT_EQ(Beeps, 0);
    Player.SetBeepAtLeast(true);
    EXPECT_FALSE(Player.Play());
    EXPECT_EQ(Beeps, 1);
    EXPECT_EQ(Player.State(), wpStopped);
    EXPECT_EQ(Device.OpenCount(), 0);
    EXPECT_FALSE(Player.LastError().empty());
}

// A WAVE file changed before it is built (change) or after (patch).
Bytes Hostile(void (*change)(TWav&), void (*patch)(Bytes&) = nullptr)
{
    TWav w;
    w.Data = Pattern(2000, 5);
    for (auto& x : w.Data)
        x &= 0x7F;  // keeps the MPEG search from finding a frame in the samples
    if (change)
        change(w);
    Bytes b = w.Build();
    if (patch)
        patch(b);
    return b;
}

const std::string TextFile = "Hexquill turns any file into text and back.\r\nThis is no sound at all.\r\n";

// Offset 36, patched by noDataChunk, is where the "data" id lands for a 16-byte fmt chunk (12
// bytes of RIFF header, 8 of chunk header, 16 of body). chunkPastTheEnd's LIST claims about 2 GB
// with only 4 bytes present. chunkSizeNegative's size field reads as -8 when taken as signed
// 32-bit. Every WAVE case masks its samples, so a reader that falls back to the MPEG search finds
// no frame in them.
INSTANTIATE_TEST_SUITE_P(
    Data, WavePlayerRefused,
    testing::Values(
        TRefusedCase{"text", Bytes(TextFile.begin(), TextFile.end())},
        TRefusedCase{"mpegRateIndex3", Mpeg({0xFF, 0xFB, 0x9C, 0x64})},
        TRefusedCase{"emptyData", Hostile([](TWav& w) { w.Data.clear(); })},
        TRefusedCase{"noDataChunk", Hostile(nullptr, [](Bytes& b) { std::memcpy(b.data() + 36, "junk", 4); })},
        TRefusedCase{"chunkPastTheEnd", Hostile([](TWav& w) { w.Between = Chunk("LIST", 0x7FFFFFF0, 4); })},
        TRefusedCase{"chunkSizeNegative", Hostile([](TWav& w) { w.Between = Chunk("LIST", 0xFFFFFFF8, 0); })},
        TRefusedCase{"fmtSizeNegative", Hostile(nullptr, [](Bytes& b) {
                         // Offset 16 is the fmt chunk's size field, right after the "fmt " id.
                         const uint32_t negative = 0xFFFFFFF0;
                         std::memcpy(b.data() + 16, &negative, 4);
                     })},
        TRefusedCase{"extraPastTheEnd", Hostile([](TWav& w) {
                         // cbSize 60000 promises extra bytes far beyond the 18-byte chunk and the
                         // file.
                         w.Tag = WAVE_FORMAT_MPEGLAYER3;
                         w.CbSize = 60000;
                         w.FmtSize = 18;
                     })},
        TRefusedCase{"zeroBlockAlign", Hostile([](TWav& w) { w.Align = 0; })},
        // Blocks sized from these headers alone would take gigabytes before the device refuses.
        TRefusedCase{"blocksOfGigabytes", Hostile([](TWav& w) {
                         w.Align = 0xFFFF;
                         w.Rate = 1600000;
                     })},
        TRefusedCase{"blocksPastAnyFormat", Hostile([](TWav& w) {
                         // Eight 64-bit channels make the 64-byte frame that Align gives.
                         w.Channels = 8;
                         w.Bits = 64;
                         w.Tag = WAVE_FORMAT_IEEE_FLOAT;
                         w.Align = 64;
                         w.Rate = 768000;
                     })},
        TRefusedCase{"extensibleMpeg", Hostile([](TWav& w) {
                         // The whole file becomes an extensible one whose sub-format is MPEG Layer
                         // 3; its fresh samples are masked as Hostile masks its own.
                         w = [] {
                             TWav e = Extensible(WAVE_FORMAT_MPEGLAYER3, 16, 16);
                             e.Data = Pattern(2000, 5);
                             for (auto& x : e.Data)
                                 x &= 0x7F;
                             return e;
                         }();
                     })},
        TRefusedCase{"extensibleValidBitsPastTheContainer", Hostile([](TWav& w) {
                         // 24 valid bits in a 16-bit container; the outer file's masked samples
                         // are kept.
                         TWav e = Extensible(WAVE_FORMAT_PCM, 16, 24);
                         e.Data = w.Data;
                         w = e;
                     })},
        TRefusedCase{"zeroRate", Hostile([](TWav& w) {
                         w.Rate = 0;
                         w.AvgBytes = 0;
                     })}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TSampleCase {
    const char* Name;
    TWav Wav;
    uint16_t Tag;  // of the device's format
};

class WavePlayerSamples : public WavePlayer, public testing::WithParamInterface<TSampleCase> {};

TEST_P(WavePlayerSamples, PlayInTheirOwnFormatByteForByte)
{
    TWav wav = GetParam().Wav;
    // Align * 3000 bytes is exactly 3000 whole frames in each of the formats.
    wav.Data = Pattern(wav.Align * 3000u);
    Load(wav.Build());
    ASSERT_TRUE(Player.Play()) << Player.LastError();
    // Float and extensible formats reach the device under their own tag, with the samples passed
    // as they are.
    EXPECT_EQ(Device.LastFormat().Format.wFormatTag, GetParam().Tag);
    EXPECT_EQ(Device.LastFormat().Format.wBitsPerSample, wav.Bits);
    PlayBlocks();
    EXPECT_EQ(Device.PlayedBytes(), wav.Data);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WavePlayerSamples,
    testing::Values(TSampleCase{"float32", Float(32, 18), WAVE_FORMAT_IEEE_FLOAT},
                    // No cbSize: the two bytes after the 16-byte chunk are the next chunk's.
                    TSampleCase{"float32ShortFmt", Float(32, 16), WAVE_FORMAT_IEEE_FLOAT},
                    TSampleCase{"float64", Float(64, 18), WAVE_FORMAT_IEEE_FLOAT},
                    TSampleCase{"extensiblePcm24", Extensible(WAVE_FORMAT_PCM, 24, 24), WAVE_FORMAT_EXTENSIBLE},
                    TSampleCase{"extensiblePcm24In32", Extensible(WAVE_FORMAT_PCM, 32, 24), WAVE_FORMAT_EXTENSIBLE},
                    TSampleCase{"extensibleFloat", Extensible(WAVE_FORMAT_IEEE_FLOAT, 32, 32), WAVE_FORMAT_EXTENSIBLE}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(WaveFormat, ExtensibleFormatsNameTheirSamples)
{
    // Reads the built format chunk in place: its body starts at 20 (12 bytes of RIFF header, 8 of
    // chunk header), and the extra bytes start after WAVEFORMATEX's 18, at 38.
    const auto sampleTag = [](const TWav& w) {
        const Bytes b = w.Build();
        TWaveFormat f;
        std::memcpy(&f.Format, b.data() + 20, sizeof(WAVEFORMATEX));
        f.Extra.assign(b.begin() + 38, b.begin() + 38 + w.CbSize);
        return f.SampleTag();
    };
    EXPECT_EQ(sampleTag(Extensible(WAVE_FORMAT_PCM, 16, 16)), WAVE_FORMAT_PCM);
    EXPECT_EQ(sampleTag(Extensible(WAVE_FORMAT_IEEE_FLOAT, 32, 32)), WAVE_FORMAT_IEEE_FLOAT);
    // Only the PCM and float sub-formats give their own tag; an MPEG sub-format leaves the tag
    // extensible.
    EXPECT_EQ(sampleTag(Extensible(WAVE_FORMAT_MPEGLAYER3, 16, 16)), WAVE_FORMAT_EXTENSIBLE);
    TWav foreign = Extensible(WAVE_FORMAT_PCM, 16, 16);
    foreign.Extra.back() ^= 1;  // another GUID family
    EXPECT_EQ(sampleTag(foreign), WAVE_FORMAT_EXTENSIBLE);
}

TEST_F(WavePlayer, ADataSizePastTheEndPlaysWhatIsThere)
{
    TWav wav;
    wav.Data = Pattern(3000);
    // The field claims far more than the 3000 bytes that follow; reading stops at the stream's
    // end.
    wav.DataSizeField = 0x7FFFFFFF;
    Load(wav.Build());
    ASSERT_TRUE(Player.Play());
    PlayBlocks();
    EXPECT_EQ(Device.PlayedBytes(), wav.Data);
}

TEST_F(WavePlayer, ADeviceThatCannotOpenGivesTheSystemErrorAndNoException)
{
    TWav wav;
    wav.Data = Pattern(3000);
    Load(wav.Build());
    Device.SetOpenResult(MMSYSERR_NODRIVER);
    Player.SetBeepAtLeast(true);
    EXPECT_FALSE(Player.Play());
    // The message carries the driver's error number, and the failed Play throws nothing.
    EXPECT_EQ(Player.LastError(), "MM System Error: " + std::to_string(MMSYSERR_NODRIVER));
    EXPECT_EQ(Player.State(), wpStopped);
    EXPECT_EQ(Beeps, 1);
    Device.SetOpenResult(MMSYSERR_NOERROR);
    EXPECT_TRUE(Player.Play());
    // A later success clears the earlier error.
    EXPECT_TRUE(Player.LastError().empty());
}

TEST_F(WavePlayer, ShortDataRaisesAStreamReadErrorAndKeepsTheOldData)
{
    TWav wav;
    wav.Data = Pattern(3000);
    Load(wav.Build());
    // 39 bytes are too few to read; the exception leaves the loaded data in place.
    auto shortData = StreamOf(Pattern(39));
    try {
        Player.LoadFromStream(shortData);
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Stream read error");
    }
    auto empty = StreamOf({});
    Player.LoadFromStream(empty);  // nothing to load: nothing changes
    ASSERT_TRUE(Player.Play());
    PlayBlocks();
    EXPECT_EQ(Device.PlayedBytes(), wav.Data);
}

TEST_F(WavePlayer, FinishedHandlerMayPlayAgain)
{
    TWav wav;
    wav.Data = Pattern(3000);
    Load(wav.Build());
    // The handler plays again from inside the finished event twice; the third end stops.
    OnFinished = [this](TObject*) {
        if (++Finished < 3) {
            EXPECT_TRUE(Player.Play());
        }
    };
    ASSERT_TRUE(Player.Play());
    PlayBlocks();
    EXPECT_EQ(Finished, 3);
    EXPECT_EQ(Device.PlayedBytes(), Repeat(wav.Data, 3));
    EXPECT_EQ(Device.OpenDevices(), 0);
}

TEST_F(WavePlayer, OnTheVirtualClockPlayingRunsToItsEnd)
{
    TWav wav;
    wav.Data = Pattern(6000);
    Load(wav.Build());
    // With the clock running, the device hands blocks back by itself instead of on Complete.
    Device.StartClock();
    ASSERT_TRUE(Player.Play());
    while (Finished == 0)
        CheckSynchronize(1000);  // waits for hand-backs, no matter how long they take
    EXPECT_EQ(Device.PlayedBytes(), wav.Data);
    EXPECT_EQ(Device.OpenDevices(), 0);
}

// ---- The holder ----

class Wave : public testing::Test {
protected:
    TVirtualWaveOut Device;
    TtsWave W;

    void Load(const Bytes& b)
    {
        auto s = StreamOf(b);
        W.LoadFromStream(s);
    }
};

struct TLengthCase {
    const char* Name;
    uint32_t AvgBytes;
    size_t DataBytes;
    uint32_t ExpectedMs;  // from the whole data, header included (44 bytes)
};

class WaveLength : public Wave, public testing::WithParamInterface<TLengthCase> {};

TEST_P(WaveLength, IsTheSizeOverTheByteRate)
{
    TWav wav;
    wav.AvgBytes = GetParam().AvgBytes;
    wav.Data = Pattern(GetParam().DataBytes);
    Load(wav.Build());
    // FileSize counts the 44-byte header with the data.
    EXPECT_EQ(W.FileSize(), GetParam().DataBytes + 44);
    EXPECT_EQ(W.WaveLength(), GetParam().ExpectedMs);
}

// cd: 176000 bytes over 176400 div 1000 = 176 gives 1000 ms; slow: 500 bytes at 500 B/s gives 1000
// ms; a zero byte rate gives 0.
INSTANTIATE_TEST_SUITE_P(Rates, WaveLength,
                         testing::Values(TLengthCase{"cd", 176400, 176000 - 44, 1000},   // 176000 / (176400 div 1000)
                                         TLengthCase{"slow", 500, 456, 1000},            // below 1000 B/s
                                         TLengthCase{"zero", 0, 1000, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Wave, NonWaveDataHasNoLengthEvenAfterAWave)
{
    TWav wav;
    wav.Data = Pattern(10000);
    Load(wav.Build());
    EXPECT_GT(W.WaveLength(), 0u);
    const Bytes mp3 = Mpeg({0xFF, 0xFB, 0x90, 0x64});
    // MPEG bytes are held as they are but have no length, as no WAVE header is read from them.
    Load(mp3);
    EXPECT_EQ(W.FileSize(), mp3.size());
    EXPECT_EQ(W.WaveLength(), 0u);
    EXPECT_EQ(W.Stream().Size(), static_cast<int64_t>(mp3.size()));
}

TEST_F(Wave, FailedLoadsKeepWhatWasHeld)
{
    TWav wav;
    wav.Data = Pattern(10000);
    const Bytes good = wav.Build();
    Load(good);
    const uint32_t length = W.WaveLength();

    auto shortData = StreamOf(Pattern(39));
    EXPECT_THROW(W.LoadFromStream(shortData), EReadError);
    // A missing file throws nothing and, like the short stream, changes nothing held.
    W.LoadFromFile((std::filesystem::temp_directory_path() / "hq-no-such-wave.wav").string());
    EXPECT_EQ(W.FileSize(), good.size());
    EXPECT_EQ(W.WaveLength(), length);
    EXPECT_EQ(Bytes(W.Stream().Memory(), W.Stream().Memory() + W.Stream().Size()), good);
    EXPECT_TRUE(W.Play());  // the player kept its data too
}

TEST_F(Wave, LoadFromFilePlaysAndClearForgets)
{
    TWav wav;
    wav.Data = Pattern(6000);
    const Bytes file = wav.Build();
    // The process id in the name keeps runs at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path() / ("hq-wave-" + std::to_string(::getpid()) + ".wav");
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    W.LoadFromFile(path.string());
    std::filesystem::remove(path);
    EXPECT_EQ(W.FileSize(), file.size());
    EXPECT_EQ(std::memcmp(W.WAVHeader().WAVEHeader, "WAVE", 4), 0);
    ASSERT_TRUE(W.Play());
    EXPECT_EQ(W.Position(), 0u);
    Device.Complete(2);
    while (CheckSynchronize()) {
    }
    // 2 * 2756 bytes at 176400 bytes a second is 5512000 / 176400 = 31 ms in integer division.
    EXPECT_EQ(W.Position(), 2u * 2756u * 1000u / 176400u);
    EXPECT_TRUE(W.Pause());
    EXPECT_TRUE(W.Stop());
    // Stop sets the position back to 0.
    EXPECT_EQ(W.Position(), 0u);

    W.Clear();
    EXPECT_EQ(W.FileSize(), 0u);
    EXPECT_EQ(W.WaveLength(), 0u);
    EXPECT_EQ(W.Stream().Size(), 0);
    EXPECT_EQ(W.WAVHeader().FileSize, 0);
}

TEST_F(Wave, AssignCopiesAnotherWaveOnly)
{
    TWav wav;
    wav.Data = Pattern(6000);
    Load(wav.Build());
    W.SetLoop(true);
    TtsWave copy;
    // Assign copies the data and the Loop setting.
    copy.Assign(&W);
    EXPECT_EQ(copy.FileSize(), W.FileSize());
    EXPECT_EQ(copy.WaveLength(), W.WaveLength());
    EXPECT_TRUE(copy.Loop());
    TtsWave empty;
    // Assigning an empty wave empties the copy.
    copy.Assign(&empty);
    EXPECT_EQ(copy.FileSize(), 0u);
    TObject other;
    // Anything but a TtsWave, null included, throws EConvertError.
    EXPECT_THROW(copy.Assign(&other), EConvertError);
    EXPECT_THROW(copy.Assign(nullptr), EConvertError);
}

}  // namespace
