// The wave-out service on the virtual device, and the notification windows it reports to.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "audio/VirtualWaveOut.h"
#include "audio/WaveOut.h"
#include "rtl/Threads.h"
#include "rtl/WindowHandles.h"

namespace {

// Handles queued messages until a pass of CheckSynchronize reports there was nothing to handle.
void Drain()
{
    while (CheckSynchronize()) {
    }
}

// Collects the messages of one hidden window.
struct TRecorder {
    std::vector<TMessage> Messages;
    // The hidden window is bound to this object and freed with it; every message it gets is kept
    // in order.
    HWND Wnd = AllocateHWnd(TWndMethod::Of<&TRecorder::WndProc>(this));
    ~TRecorder() { DeallocateHWnd(Wnd); }
    void WndProc(TMessage& m) { Messages.push_back(m); }
};

WAVEFORMATEX Pcm16Stereo()
{
    // 44100 Hz stereo 16-bit: 4 bytes a frame and 44100 * 4 = 176400 bytes a second, with no extra
    // bytes.
    return WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
}

TEST(WindowHandles, PostedMessagesArriveInOrderOnTheOwnerThreadOnly)
{
    TRecorder rec;
    // The messages are posted from a second thread; LParam is -i so a lost sign would show.
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i)
            EXPECT_TRUE(PostMessageW(rec.Wnd, 0x400, static_cast<WPARAM>(i), -i));
    });
    poster.join();
    EXPECT_TRUE(rec.Messages.empty());  // nothing runs until the owner's loop does
    Drain();
    ASSERT_EQ(rec.Messages.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(rec.Messages[i].Msg, 0x400u);
        EXPECT_EQ(rec.Messages[i].WParam, static_cast<WPARAM>(i));
        EXPECT_EQ(rec.Messages[i].LParam, -i);
    }
}

TEST(WindowHandles, ADestroyedWindowGetsNothingAndItsHandleIsNotReused)
{
    auto rec = std::make_unique<TRecorder>();
    const HWND old = rec->Wnd;
    EXPECT_TRUE(PostMessageW(old, 0x400, 1, 1));
    rec.reset();
    Drain();  // the message in flight is dropped, not delivered to freed memory
    TRecorder next;
    // After the window is freed, a new one gets a different handle, and the old handle, like 0, is
    // refused.
    EXPECT_NE(next.Wnd, old);
    EXPECT_FALSE(PostMessageW(old, 0x400, 2, 2));
    EXPECT_FALSE(PostMessageW(0, 0x400, 2, 2));
    Drain();
    EXPECT_TRUE(next.Messages.empty());
}

TEST(WindowHandles, AWindowOfAnotherThreadIsServedByThatThread)
{
    std::vector<WPARAM> got;
    // The window is made on this thread, so only this thread's own dispatch delivers its two
    // messages; the second dispatch finds none left.
    std::thread owner([&] {
        TRecorder rec;
        PostMessageW(rec.Wnd, 0x401, 7, 0);
        PostMessageW(rec.Wnd, 0x401, 8, 0);
        EXPECT_EQ(DispatchThreadMessages(), 2);
        EXPECT_EQ(DispatchThreadMessages(), 0);
        for (auto& m : rec.Messages)
            got.push_back(m.WParam);
    });
    owner.join();
    // The main thread's queue holds none of them.
    EXPECT_FALSE(CheckSynchronize());
    EXPECT_EQ(got, (std::vector<WPARAM>{7, 8}));
}

TEST(WaveOutService, OpenWithoutADeviceOrWithABadRequestAnswersAnError)
{
    // h starts non-zero to show that a failed open sets it to 0.
    HWAVEOUT h = 123;
    const WAVEFORMATEX pcm = Pcm16Stereo();
    // No virtual device exists yet, so there is no driver to open.
    EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &pcm, 0, 0, 0), MMSYSERR_NODRIVER);
    EXPECT_EQ(h, 0u);

    TVirtualWaveOut device;
    TRecorder rec;
    struct TCase {
        WAVEFORMATEX Format;
        std::uint32_t DeviceId;
        std::uint32_t Flags;
        HWND Window;
        MMRESULT Expected;
    };
    // Only the first two cases open, which is why the count below is 2; the bad alignment is 3
    // where 2 * 16 / 8 gives 4, and the MP3 tag fails with cbSize 0.
    const TCase cases[] = {
        {pcm, WAVE_MAPPER, CALLBACK_WINDOW | WAVE_ALLOWSYNC, rec.Wnd, MMSYSERR_NOERROR},
        {pcm, 0, CALLBACK_NULL, 0, MMSYSERR_NOERROR},
        {pcm, 5, CALLBACK_WINDOW, rec.Wnd, MMSYSERR_BADDEVICEID},
        {pcm, WAVE_MAPPER, CALLBACK_WINDOW, 0, MMSYSERR_INVALPARAM},
        {pcm, WAVE_MAPPER, 0x80000, 0, MMSYSERR_INVALFLAG},
        {{WAVE_FORMAT_PCM, 2, 44100, 176400, 3, 16, 0}, WAVE_MAPPER, 0, 0, WAVERR_BADFORMAT},  // align
        {{WAVE_FORMAT_PCM, 0, 44100, 0, 0, 16, 0}, WAVE_MAPPER, 0, 0, WAVERR_BADFORMAT},       // channels
        {{WAVE_FORMAT_PCM, 1, 0, 0, 2, 16, 0}, WAVE_MAPPER, 0, 0, WAVERR_BADFORMAT},           // rate
        {{0x0002, 2, 44100, 176400, 4, 16, 0}, WAVE_MAPPER, 0, 0, WAVERR_BADFORMAT},           // no codec
        {{WAVE_FORMAT_MPEGLAYER3, 2, 44100, 16000, 1, 0, 0}, WAVE_MAPPER, 0, 0, WAVERR_BADFORMAT},  // no extra
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tag " << c.Format.wFormatTag << " flags " << c.Flags);
        EXPECT_EQ(waveOutOpen(&h, c.DeviceId, &c.Format, c.Window, 0, c.Flags), c.Expected);
        // A failed open must leave h at 0 even though the previous case left a closed handle in
        // it.
        EXPECT_EQ(h != 0, c.Expected == MMSYSERR_NOERROR);
        if (h) {
            EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
        }
    }
    EXPECT_EQ(device.OpenCount(), 2);
    device.SetOpenResult(MMSYSERR_ERROR);  // a device that fails passes its answer on
    EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &pcm, 0, 0, 0), MMSYSERR_ERROR);
    // The failed open leaves no device open behind it.
    EXPECT_EQ(device.OpenDevices(), 0);
}

// An open device with three prepared blocks of distinct bytes.
struct WaveOutQueue : testing::Test {
    TVirtualWaveOut Device;
    TRecorder Rec;
    HWAVEOUT H = 0;
    // Each block has its own byte value, so the played bytes show the order of play.
    char Data[3][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
    WAVEHDR Hdr[3];

    void SetUp() override
    {
        const WAVEFORMATEX pcm = Pcm16Stereo();
        ASSERT_EQ(waveOutOpen(&H, WAVE_MAPPER, &pcm, Rec.Wnd, 0, CALLBACK_WINDOW | WAVE_ALLOWSYNC), MMSYSERR_NOERROR);
        for (int i = 0; i < 3; ++i) {
            Hdr[i].lpData = Data[i];
            Hdr[i].dwBufferLength = 4;
            Hdr[i].dwUser = i;
        }
    }
    void TearDown() override
    {
        // Blocks still queued make close answer WAVERR_STILLPLAYING, so reset comes first; Drain
        // then takes the messages that follow.
        waveOutReset(H);
        waveOutClose(H);
        Drain();
    }
    // Each message must be MM_WOM_DONE for this handle; its LParam is the header handed back.
    std::vector<WAVEHDR*> Returned()
    {
        std::vector<WAVEHDR*> r;
        for (auto& m : Rec.Messages) {
            EXPECT_EQ(m.Msg, MM_WOM_DONE);
            EXPECT_EQ(m.WParam, H);
            r.push_back(reinterpret_cast<WAVEHDR*>(m.LParam));
        }
        return r;
    }
};

TEST_F(WaveOutQueue, BlocksArePlayedAndHandedBackInOrderWithTheirFlags)
{
    // Writing a header before it is prepared is refused.
    EXPECT_EQ(waveOutWrite(H, &Hdr[0], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    for (auto& h : Hdr) {
        ASSERT_EQ(waveOutPrepareHeader(H, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(H, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        // A written block is marked prepared and queued, but not yet done.
        EXPECT_EQ(h.dwFlags & (WHDR_PREPARED | WHDR_INQUEUE | WHDR_DONE), WHDR_PREPARED | WHDR_INQUEUE);
    }
    EXPECT_EQ(waveOutWrite(H, &Hdr[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(H, &Hdr[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutClose(H), WAVERR_STILLPLAYING);

    // The service played a copy: changing the block after writing it changes nothing.
    Data[2][0] = 9;
    // Complete(2) plays two blocks and answers how many it played.
    EXPECT_EQ(Device.Complete(2), 2u);
    Drain();
    EXPECT_EQ(Returned(), (std::vector<WAVEHDR*>{&Hdr[0], &Hdr[1]}));
    EXPECT_EQ(Hdr[0].dwFlags & (WHDR_INQUEUE | WHDR_DONE), WHDR_DONE);
    // Once handed back, a block can be unprepared, which clears its prepared flag.
    EXPECT_EQ(waveOutUnprepareHeader(H, &Hdr[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(Hdr[0].dwFlags & WHDR_PREPARED, 0u);
    // Only the third block was left, so asking for five plays one.
    EXPECT_EQ(Device.Complete(5), 1u);
    EXPECT_EQ(Device.PlayedBytes(), (std::vector<std::uint8_t>{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
}

TEST_F(WaveOutQueue, PauseHoldsBlocksAndResetHandsEverythingBack)
{
    for (auto& h : Hdr) {
        waveOutPrepareHeader(H, &h, sizeof(WAVEHDR));
        waveOutWrite(H, &h, sizeof(WAVEHDR));
    }
    EXPECT_EQ(waveOutPause(H), MMSYSERR_NOERROR);
    EXPECT_EQ(Device.Complete(3), 0u);  // a paused device plays nothing
    EXPECT_EQ(waveOutRestart(H), MMSYSERR_NOERROR);
    // After the restart the device plays again: one block this time.
    EXPECT_EQ(Device.Complete(1), 1u);
    EXPECT_EQ(waveOutReset(H), MMSYSERR_NOERROR);
    EXPECT_EQ(Device.Pending(), 0u);
    EXPECT_EQ(waveOutClose(H), MMSYSERR_NOERROR);
    Drain();
    // The played block and the two taken back by the reset come back in write order, while only
    // the first block's four bytes were played.
    EXPECT_EQ(Returned(), (std::vector<WAVEHDR*>{&Hdr[0], &Hdr[1], &Hdr[2]}));
    EXPECT_EQ(Device.PlayedBytes().size(), 4u);
    // The handle is gone for good.
    for (MMRESULT r : {waveOutWrite(H, &Hdr[0], sizeof(WAVEHDR)), waveOutPause(H), waveOutReset(H), waveOutClose(H),
                       waveOutPrepareHeader(H, &Hdr[0], sizeof(WAVEHDR))})
        EXPECT_EQ(r, MMSYSERR_INVALHANDLE);
    // TearDown then works on 0 instead of the closed handle.
    H = 0;
}

TEST(WaveOutService, MessageBeepRunsTheInstalledHandlerOnly)
{
    std::vector<std::uint32_t> beeps;
    // The handler in place before the test is kept and put back afterwards.
    auto previous = SetMessageBeepHandler([&](std::uint32_t type) { beeps.push_back(type); });
    EXPECT_TRUE(MessageBeep(MB_ICONQUESTION));
    SetMessageBeepHandler(nullptr);
    EXPECT_TRUE(MessageBeep(MB_ICONQUESTION));  // silent, not an error
    SetMessageBeepHandler(previous);
    EXPECT_EQ(beeps, (std::vector<std::uint32_t>{MB_ICONQUESTION}));
}

}  // namespace
