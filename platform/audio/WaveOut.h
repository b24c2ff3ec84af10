#pragma once
// The wave-out service: an output device that plays blocks of sound handed to it in order and
// gives each block back, once played, as an MM_WOM_DONE message to the opener's notification
// window (so the opener's thread handles it from its event loop).
//
// Which device plays is set by a replaceable factory. The core has none (opening answers
// MMSYSERR_NODRIVER); UseAlsaWaveOut() installs the sound card, tests install TVirtualWaveOut.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "rtl/WindowHandles.h"

using MMRESULT = std::uint32_t;
using HWAVEOUT = std::uintptr_t;  // 0 is no device; handles are never reused

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;        // the device failed
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 3;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 4;     // no sound output available
inline constexpr MMRESULT MMSYSERR_NOMEM = 5;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 6;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 7;
inline constexpr MMRESULT WAVERR_BADFORMAT = 8;     // the device cannot play this format
inline constexpr MMRESULT WAVERR_STILLPLAYING = 9;  // buffers are still queued
inline constexpr MMRESULT WAVERR_UNPREPARED = 10;

inline constexpr std::uint32_t WAVE_MAPPER = 0xFFFFFFFFu;
inline constexpr std::uint32_t CALLBACK_NULL = 0x00000;
inline constexpr std::uint32_t CALLBACK_WINDOW = 0x10000;
inline constexpr std::uint32_t WAVE_ALLOWSYNC = 0x00002;

inline constexpr std::uint32_t MM_WOM_DONE = 0x3BD;  // WParam: device, LParam: the WAVEHDR*

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr std::uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
inline constexpr std::uint16_t WAVE_FORMAT_MPEGLAYER3 = 0x55;
// The format block is followed by 22 bytes: valid bits, channel mask and the sub-format's GUID,
// whose first two bytes are the plain format tag (PCM or IEEE float).
inline constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// The format block as it stands in a RIFF "fmt " chunk: 18 bytes, little-endian, unaligned.
struct __attribute__((packed)) WAVEFORMATEX {
    std::uint16_t wFormatTag;
    std::uint16_t nChannels;
    std::uint32_t nSamplesPerSec;
    std::uint32_t nAvgBytesPerSec;
    std::uint16_t nBlockAlign;
    std::uint16_t wBitsPerSample;
    std::uint16_t cbSize;  // extra bytes following the block
};
static_assert(sizeof(WAVEFORMATEX) == 18);

// The format block of an MPEG Layer III stream: the common block and 12 bytes of its own.
struct __attribute__((packed)) MPEGLAYER3WAVEFORMAT {
    WAVEFORMATEX wfx;
    std::uint16_t wID;
    std::uint32_t fdwFlags;
    std::uint16_t nBlockSize;
    std::uint16_t nFramesPerBlock;
    std::uint16_t nCodecDelay;
};
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30);

inline constexpr std::uint32_t WHDR_DONE = 0x01;      // handed back by the device
inline constexpr std::uint32_t WHDR_PREPARED = 0x02;
inline constexpr std::uint32_t WHDR_INQUEUE = 0x04;   // written and not yet handed back

// One block of sound. The service copies the data when it is written; while the block is
// queued the service owns dwFlags.
struct WAVEHDR {
    char* lpData = nullptr;
    std::uint32_t dwBufferLength = 0;
    std::uintptr_t dwUser = 0;
    std::uint32_t dwFlags = 0;
    std::uint32_t dwLoops = 0;
};

// Opens the device for a format. dwCallback is the notification window when fdwOpen holds
// CALLBACK_WINDOW; dwInstance is kept for the caller and not used by the service.
MMRESULT waveOutOpen(HWAVEOUT* phwo, std::uint32_t uDeviceID, const WAVEFORMATEX* pwfx,
                     std::uintptr_t dwCallback, std::uintptr_t dwInstance, std::uint32_t fdwOpen);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh);
MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh);
MMRESULT waveOutPause(HWAVEOUT hwo);
MMRESULT waveOutRestart(HWAVEOUT hwo);
// Drops what is queued: every queued block is marked done and handed back at once.
MMRESULT waveOutReset(HWAVEOUT hwo);
// Fails with WAVERR_STILLPLAYING while blocks are queued.
MMRESULT waveOutClose(HWAVEOUT hwo);

inline constexpr std::uint32_t MB_ICONQUESTION = 0x20;
// Plays the desktop's sound for the kind of box when there is one; else does nothing.
bool MessageBeep(std::uint32_t uType);
void Sleep(std::uint32_t dwMilliseconds);

// ---- Devices ----

// A checked copy of the format a device was opened with, extra bytes included.
struct TWaveFormat {
    WAVEFORMATEX Format{};
    std::vector<std::uint8_t> Extra;
    // The MPEG Layer III fields, when the format is one and holds them.
    bool MpegLayer3(MPEGLAYER3WAVEFORMAT& out) const;
    // WAVE_FORMAT_PCM or WAVE_FORMAT_IEEE_FLOAT for plain samples (an extensible format gives its
    // sub-format's), else the format tag itself.
    std::uint16_t SampleTag() const;
};

// How a device tells the service that a block has been played. May be called from any thread.
class TWaveOutSink {
public:
    virtual void BufferPlayed(std::uint64_t Id) = 0;

protected:
    ~TWaveOutSink() = default;
};

// One open output. Blocks arrive in order and must be reported played in that order. The
// destructor lets what was submitted finish playing (unless reset) and then releases the output.
class TWaveOutDevice {
public:
    virtual ~TWaveOutDevice() = default;
    virtual void Submit(std::uint64_t Id, std::vector<std::uint8_t> Data) = 0;
    virtual MMRESULT Pause() = 0;
    virtual MMRESULT Restart() = 0;
    // Drops every submitted block; none of them is reported afterwards.
    virtual MMRESULT Reset() = 0;
};

// Opens a device for Format that reports to Sink; answers an error instead when it cannot.
using TWaveOutDeviceFactory = std::function<MMRESULT(const TWaveFormat& Format, TWaveOutSink& Sink,
                                                     std::unique_ptr<TWaveOutDevice>& Device)>;

// Installs the factory for later opens (an empty one removes it); answers the previous one.
TWaveOutDeviceFactory SetWaveOutDeviceFactory(TWaveOutDeviceFactory Factory);

// Replaces what MessageBeep does (an empty handler makes it silent); answers the previous one.
using TMessageBeepHandler = std::function<void(std::uint32_t Type)>;
TMessageBeepHandler SetMessageBeepHandler(TMessageBeepHandler Handler);
