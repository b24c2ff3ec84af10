// The sound card output through ALSA on devices every alsa-lib has: "null" (plays nothing) and
// "file" (writes what it plays). No sound card is needed. A writer thread that hangs makes a
// test here hang, which the test runner's time limit turns into a failure.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "audio/AlsaWaveOut.h"
#include "pack/WavePlayer.h"
#include "rtl/Threads.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low N bytes of V, least significant first: Put(b, 0x1234, 2) pushes 0x34 then 0x12.
void Put(Bytes& b, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A RIFF WAVE file of Tag with Extra after cbSize, holding Data.
Bytes Wave(uint16_t Tag, uint16_t Channels, uint16_t Bits, const Bytes& Extra, const Bytes& Data)
{
    // The fmt chunk is always 18 bytes plus Extra, because cbSize is written even when Extra is
    // empty; the rate is fixed at 8000 frames a second.
    Bytes fmt;
    // One frame's bytes: stereo 16-bit gives 2 * 16 / 8 = 4, so the byte rate written next is 8000
    // * 4 = 32000.
    const uint16_t align = static_cast<uint16_t>(Channels * Bits / 8);
    Put(fmt, Tag, 2);
    Put(fmt, Channels, 2);
    Put(fmt, 8000, 4);
    Put(fmt, 8000u * align, 4);
    Put(fmt, align, 2);
    Put(fmt, Bits, 2);
    Put(fmt, static_cast<uint32_t>(Extra.size()), 2);
    fmt.insert(fmt.end(), Extra.begin(), Extra.end());
    Bytes b{'R', 'I', 'F', 'F'};
    // The RIFF size counts everything after itself: the "WAVE" tag (4), the fmt chunk's header (8)
    // and body, and the data chunk's header (8) and body.
    Put(b, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + Data.size()), 4);
    for (char c : std::string("WAVEfmt "))
        b.push_back(static_cast<uint8_t>(c));
    Put(b, static_cast<uint32_t>(fmt.size()), 4);
    b.insert(b.end(), fmt.begin(), fmt.end());
    for (char c : std::string("data"))
        b.push_back(static_cast<uint8_t>(c));
    Put(b, static_cast<uint32_t>(Data.size()), 4);
    b.insert(b.end(), Data.begin(), Data.end());
    return b;
}

// The extensible extra is 22 bytes: ValidBits in two bytes, a four-byte value, then SubTag as the
// sub-format's first two bytes and fourteen fixed bytes after it.
Bytes ExtensibleExtra(uint16_t SubTag, uint16_t ValidBits)
{
    Bytes e;
    Put(e, ValidBits, 2);
    Put(e, 3, 4);
    Put(e, SubTag, 2);
    for (uint8_t b : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
        e.push_back(b);
    return e;
}

// Bytes vary from one to the next (i * 13 + 1, truncated to eight bits), so a dropped, doubled or
// reordered byte shows in a comparison; the pattern repeats every 256 bytes.
Bytes Samples(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 13 + 1);
    return b;
}

class AlsaWaveOut : public testing::Test {
protected:
    // Beeps are silenced for each test and the earlier handler is put back after it; TearDown also
    // clears the device factory, so the next test starts without one.
    void SetUp() override { PreviousBeep = SetMessageBeepHandler(nullptr); }
    void TearDown() override
    {
        SetWaveOutDeviceFactory(nullptr);
        SetMessageBeepHandler(PreviousBeep);
    }
    static void Load(TtsWavePlayer& Player, const Bytes& B)
    {
        // The stream is rewound after writing so the player reads the wave from its first byte.
        TMemoryStream s;
        s.WriteBuffer(B.data(), static_cast<int64_t>(B.size()));
        s.SetPosition(0);
        Player.LoadFromStream(s);
    }
    // Handles the player's messages until it has played to its end.
    static void PlayToTheEnd(TtsWavePlayer& Player)
    {
        bool finished = false;
        auto onFinished = [&](TObject*) { finished = true; };
        // The handler points at a local lambda, so it is removed at the end, before that lambda
        // goes out of scope.
        Player.SetOnFinishedPlayback(TNotifyEvent::OfCallable(&onFinished));
        ASSERT_TRUE(Player.Play()) << Player.LastError();
        // Finishing is reported through the synchronize queue, so the loop keeps handling it until
        // the callback has run.
        while (!finished)
            CheckSynchronize(20);
        Player.SetOnFinishedPlayback({});
    }
    TMessageBeepHandler PreviousBeep;
};

TEST_F(AlsaWaveOut, TheNullDevicePlaysPausesResumesStopsAndResets)
{
    UseAlsaWaveOut("null");
    // 8000 * 4 bytes of 16-bit stereo is 8000 frames, one second at 8000 frames a second.
    const Bytes wav = Wave(WAVE_FORMAT_PCM, 2, 16, {}, Samples(8000 * 4));
    TtsWavePlayer player;
    Load(player, wav);

    ASSERT_TRUE(player.Play()) << player.LastError();
    EXPECT_TRUE(player.Pause());
    EXPECT_EQ(player.State(), wpPaused);
    // A second Pause resumes, as the state checked next shows; the third pauses again so Stop is
    // tried on a paused player.
    EXPECT_TRUE(player.Pause());
    EXPECT_EQ(player.State(), wpPlaying);
    EXPECT_TRUE(player.Pause());
    EXPECT_TRUE(player.Stop()) << "stop while paused";
    EXPECT_EQ(player.State(), wpStopped);

    ASSERT_TRUE(player.Play());
    EXPECT_TRUE(player.Reset());
    EXPECT_EQ(player.State(), wpStopped);

    player.SetLoop(true);
    ASSERT_TRUE(player.Play());
    // One pass of the queue lets the looping playback get going before it is stopped.
    CheckSynchronize(20);
    EXPECT_TRUE(player.Stop()) << "stop while looping";
    player.SetLoop(false);

    PlayToTheEnd(player);
    EXPECT_EQ(player.State(), wpStopped);

    auto playing = std::make_unique<TtsWavePlayer>();
    Load(*playing, wav);
    ASSERT_TRUE(playing->Play());
    // The player is deleted mid-play; the loop below then handles every message still queued, to
    // show none of them reaches the deleted player.
    playing.reset();  // deleted while playing
    while (CheckSynchronize()) {
    }
}

struct TFileCase {
    const char* Name;
    uint16_t Tag, Channels, Bits;
    Bytes Extra;
};

class AlsaFileDevice : public AlsaWaveOut, public testing::WithParamInterface<TFileCase> {};

TEST_P(AlsaFileDevice, WritesTheDataChunkByteForByte)
{
    const TFileCase& c = GetParam();
    TScratchFolder scratch;
    const std::string out = scratch.Path("out.raw");
    UseAlsaWaveOut(("file:FILE=" + out + ",FORMAT=raw").c_str());
    // A quarter second of data: for pcm16 stereo 8000 * 2 * 16 / 8 / 4 = 8000 bytes, for float64
    // mono 16000.
    const Bytes data = Samples(8000u * c.Channels * c.Bits / 8 / 4);
    {
        TtsWavePlayer player;
        Load(player, Wave(c.Tag, c.Channels, c.Bits, c.Extra, data));
        PlayToTheEnd(player);
    }
    std::ifstream in(out, std::ios::binary);
    const Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With FORMAT=raw the file holds only the played samples, so it must equal the data chunk with
    // no header.
    EXPECT_EQ(written.size(), data.size());
    EXPECT_TRUE(written == data);
}

// Each case's Name becomes its test's name.
INSTANTIATE_TEST_SUITE_P(
    Formats, AlsaFileDevice,
    testing::Values(TFileCase{"pcm16", WAVE_FORMAT_PCM, 2, 16, {}},
                    TFileCase{"float32", WAVE_FORMAT_IEEE_FLOAT, 2, 32, {}},
                    TFileCase{"float64", WAVE_FORMAT_IEEE_FLOAT, 1, 64, {}},
                    TFileCase{"extensiblePcm24", WAVE_FORMAT_EXTENSIBLE, 2, 24, ExtensibleExtra(WAVE_FORMAT_PCM, 24)},
                    TFileCase{"extensiblePcm24In32", WAVE_FORMAT_EXTENSIBLE, 2, 32, ExtensibleExtra(WAVE_FORMAT_PCM, 24)},
                    TFileCase{"extensibleFloat", WAVE_FORMAT_EXTENSIBLE, 2, 32,
                              ExtensibleExtra(WAVE_FORMAT_IEEE_FLOAT, 32)}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
