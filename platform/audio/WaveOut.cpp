#include "audio/WaveOut.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

struct TQueued {
    WAVEHDR* Header;
    std::uint64_t Id;
};

// An open device: the service's side. Header flags are only touched under Lock, so a device
// thread handing a block back never races the opener preparing another one.
class TWaveOut final : public TWaveOutSink {
public:
    TWaveOut(HWAVEOUT handle, HWND window) : Handle(handle), Window(window) {}

    void BufferPlayed(std::uint64_t Id) override
    {
        std::lock_guard lock(Lock);
        for (auto it = Queue.begin(); it != Queue.end(); ++it) {
            if (it->Id != Id)
                continue;
            WAVEHDR* header = it->Header;
            Queue.erase(it);
            HandBack(header);
            return;
        }
    }

    // Caller holds Lock. Posting under the lock keeps the messages in the order of the queue.
    void HandBack(WAVEHDR* header)
    {
        header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        if (Window)
            PostMessageW(Window, MM_WOM_DONE, Handle, reinterpret_cast<LPARAM>(header));
    }

    const HWAVEOUT Handle;
    const HWND Window;
    std::unique_ptr<TWaveOutDevice> Device;
    std::mutex Lock;
    std::deque<TQueued> Queue;
    std::uint64_t NextId = 1;
};

struct TService {
    std::mutex Lock;
    std::unordered_map<HWAVEOUT, std::shared_ptr<TWaveOut>> Devices;
    HWAVEOUT Next = 1;
    TWaveOutDeviceFactory Factory;
    TMessageBeepHandler Beep;
};

TService& Service()
{
    static TService service;
    return service;
}

std::shared_ptr<TWaveOut> Find(HWAVEOUT hwo)
{
    auto& s = Service();
    std::lock_guard lock(s.Lock);
    auto it = s.Devices.find(hwo);
    return it == s.Devices.end() ? nullptr : it->second;
}

// The GUID of an extensible format's sub-format after its first two bytes (the plain tag).
constexpr std::uint8_t SubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                            0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::size_t ExtensibleExtra = 22;

bool ValidSamples(const WAVEFORMATEX& f, std::uint16_t tag)
{
    const unsigned bits = f.wBitsPerSample;
    const bool sizeOk = tag == WAVE_FORMAT_IEEE_FLOAT ? bits == 32 || bits == 64
                                                      : bits == 8 || bits == 16 || bits == 24 || bits == 32;
    return f.nChannels >= 1 && f.nChannels <= 8 && f.nSamplesPerSec >= 1000 && f.nSamplesPerSec <= 768000 &&
           sizeOk && f.nBlockAlign == f.nChannels * bits / 8;
}

MMRESULT CheckFormat(const WAVEFORMATEX* pwfx, TWaveFormat& out)
{
    std::memcpy(&out.Format, pwfx, sizeof(WAVEFORMATEX));
    const WAVEFORMATEX& f = out.Format;
    if (f.wFormatTag == WAVE_FORMAT_PCM || f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        return ValidSamples(f, f.wFormatTag) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
    if (f.wFormatTag != WAVE_FORMAT_MPEGLAYER3 && f.wFormatTag != WAVE_FORMAT_EXTENSIBLE)
        return WAVERR_BADFORMAT;
    const auto* extra = reinterpret_cast<const std::uint8_t*>(pwfx) + sizeof(WAVEFORMATEX);
    out.Extra.assign(extra, extra + f.cbSize);
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        const std::uint16_t tag = out.SampleTag();
        std::uint16_t validBits = 0;
        if (out.Extra.size() >= ExtensibleExtra)
            std::memcpy(&validBits, out.Extra.data(), 2);
        // Valid bits 0 means all of them.
        const bool fits = validBits <= f.wBitsPerSample;
        return tag != WAVE_FORMAT_EXTENSIBLE && fits && ValidSamples(f, tag) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
    }
    MPEGLAYER3WAVEFORMAT mp3;
    if (!out.MpegLayer3(mp3) || f.nChannels < 1 || f.nChannels > 2 || f.nSamplesPerSec == 0)
        return WAVERR_BADFORMAT;
    return MMSYSERR_NOERROR;
}

MMRESULT CheckHeader(WAVEHDR* pwh, std::uint32_t cbwh)
{
    return pwh && cbwh >= sizeof(WAVEHDR) ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
}

}  // namespace

bool TWaveFormat::MpegLayer3(MPEGLAYER3WAVEFORMAT& out) const
{
    if (Format.wFormatTag != WAVE_FORMAT_MPEGLAYER3 || Extra.size() < sizeof(out) - sizeof(WAVEFORMATEX))
        return false;
    std::memcpy(&out.wfx, &Format, sizeof(WAVEFORMATEX));
    std::memcpy(reinterpret_cast<std::uint8_t*>(&out) + sizeof(WAVEFORMATEX), Extra.data(),
                sizeof(out) - sizeof(WAVEFORMATEX));
    return true;
}

std::uint16_t TWaveFormat::SampleTag() const
{
    if (Format.wFormatTag != WAVE_FORMAT_EXTENSIBLE)
        return Format.wFormatTag;
    if (Extra.size() < ExtensibleExtra)
        return Format.wFormatTag;
    std::uint16_t tag;
    std::memcpy(&tag, Extra.data() + 6, 2);
    if (std::memcmp(Extra.data() + 8, SubFormatTail, sizeof SubFormatTail) != 0 ||
        (tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT))
        return Format.wFormatTag;
    return tag;
}

MMRESULT waveOutOpen(HWAVEOUT* phwo, std::uint32_t uDeviceID, const WAVEFORMATEX* pwfx,
                     std::uintptr_t dwCallback, std::uintptr_t, std::uint32_t fdwOpen)
{
    if (!phwo || !pwfx)
        return MMSYSERR_INVALPARAM;
    *phwo = 0;
    if (fdwOpen & ~(CALLBACK_WINDOW | WAVE_ALLOWSYNC))
        return MMSYSERR_INVALFLAG;
    if (uDeviceID != WAVE_MAPPER && uDeviceID != 0)
        return MMSYSERR_BADDEVICEID;
    const HWND window = (fdwOpen & CALLBACK_WINDOW) ? static_cast<HWND>(dwCallback) : 0;
    if ((fdwOpen & CALLBACK_WINDOW) && !window)
        return MMSYSERR_INVALPARAM;

    TWaveFormat format;
    if (MMRESULT r = CheckFormat(pwfx, format))
        return r;

    auto& s = Service();
    TWaveOutDeviceFactory factory;
    HWAVEOUT handle;
    {
        std::lock_guard lock(s.Lock);
        factory = s.Factory;
        handle = s.Next++;
    }
    if (!factory)
        return MMSYSERR_NODRIVER;
    auto out = std::make_shared<TWaveOut>(handle, window);
    try {
        if (MMRESULT r = factory(format, *out, out->Device))
            return r;
    } catch (const std::bad_alloc&) {
        return MMSYSERR_NOMEM;
    } catch (...) {
        return MMSYSERR_ERROR;
    }
    if (!out->Device)
        return MMSYSERR_ERROR;
    {
        std::lock_guard lock(s.Lock);
        s.Devices.emplace(handle, out);
    }
    *phwo = handle;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh)
{
    auto out = Find(hwo);
    if (!out)
        return MMSYSERR_INVALHANDLE;
    if (MMRESULT r = CheckHeader(pwh, cbwh))
        return r;
    std::lock_guard lock(out->Lock);
    if (pwh->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    if (!pwh->lpData && pwh->dwBufferLength)
        return MMSYSERR_INVALPARAM;
    pwh->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh)
{
    auto out = Find(hwo);
    if (!out)
        return MMSYSERR_INVALHANDLE;
    if (MMRESULT r = CheckHeader(pwh, cbwh))
        return r;
    std::lock_guard lock(out->Lock);
    if (pwh->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    pwh->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh)
{
    auto out = Find(hwo);
    if (!out)
        return MMSYSERR_INVALHANDLE;
    if (MMRESULT r = CheckHeader(pwh, cbwh))
        return r;
    std::vector<std::uint8_t> data;
    std::uint64_t id;
    {
        std::lock_guard lock(out->Lock);
        if (!(pwh->dwFlags & WHDR_PREPARED))
            return WAVERR_UNPREPARED;
        if (pwh->dwFlags & WHDR_INQUEUE)
            return WAVERR_STILLPLAYING;
        try {
            data.assign(pwh->lpData, pwh->lpData + pwh->dwBufferLength);
        } catch (const std::bad_alloc&) {
            return MMSYSERR_NOMEM;
        }
        id = out->NextId++;
        pwh->dwFlags = (pwh->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
        out->Queue.push_back({pwh, id});
    }
    out->Device->Submit(id, std::move(data));
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPause(HWAVEOUT hwo)
{
    auto out = Find(hwo);
    return out ? out->Device->Pause() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutRestart(HWAVEOUT hwo)
{
    auto out = Find(hwo);
    return out ? out->Device->Restart() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutReset(HWAVEOUT hwo)
{
    auto out = Find(hwo);
    if (!out)
        return MMSYSERR_INVALHANDLE;
    const MMRESULT r = out->Device->Reset();
    // Whatever the device answered, nothing queued is played any more: hand it all back.
    std::lock_guard lock(out->Lock);
    while (!out->Queue.empty()) {
        WAVEHDR* header = out->Queue.front().Header;
        out->Queue.pop_front();
        out->HandBack(header);
    }
    return r;
}

MMRESULT waveOutClose(HWAVEOUT hwo)
{
    auto& s = Service();
    std::shared_ptr<TWaveOut> out;
    {
        std::lock_guard lock(s.Lock);
        auto it = s.Devices.find(hwo);
        if (it == s.Devices.end())
            return MMSYSERR_INVALHANDLE;
        {
            std::lock_guard queueLock(it->second->Lock);
            if (!it->second->Queue.empty())
                return WAVERR_STILLPLAYING;
        }
        out = std::move(it->second);
        s.Devices.erase(it);
    }
    out->Device.reset();  // lets the output finish and releases it; no report can follow
    return MMSYSERR_NOERROR;
}

TWaveOutDeviceFactory SetWaveOutDeviceFactory(TWaveOutDeviceFactory Factory)
{
    auto& s = Service();
    std::lock_guard lock(s.Lock);
    std::swap(s.Factory, Factory);
    return Factory;
}

TMessageBeepHandler SetMessageBeepHandler(TMessageBeepHandler Handler)
{
    auto& s = Service();
    std::lock_guard lock(s.Lock);
    std::swap(s.Beep, Handler);
    return Handler;
}

bool MessageBeep(std::uint32_t uType)
{
    TMessageBeepHandler beep;
    {
        auto& s = Service();
        std::lock_guard lock(s.Lock);
        beep = s.Beep;
    }
    if (beep)
        beep(uType);
    return true;
}

void Sleep(std::uint32_t dwMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}
