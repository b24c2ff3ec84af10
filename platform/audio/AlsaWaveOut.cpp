#include "audio/AlsaWaveOut.h"

#include <alsa/asoundlib.h>
#include <mpg123.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/WaveOut.h"

namespace {

constexpr unsigned LatencyUs = 100000;  // the ring: short, so a reset or pause acts at once

snd_pcm_format_t PcmFormat(unsigned bits, std::uint16_t tag = WAVE_FORMAT_PCM)
{
    if (tag == WAVE_FORMAT_IEEE_FLOAT)
        return bits == 32 ? SND_PCM_FORMAT_FLOAT_LE : bits == 64 ? SND_PCM_FORMAT_FLOAT64_LE : SND_PCM_FORMAT_UNKNOWN;
    if (tag != WAVE_FORMAT_PCM)
        return SND_PCM_FORMAT_UNKNOWN;
    switch (bits) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE;
    case 32: return SND_PCM_FORMAT_S32_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
    }
}

// One open sound card output with a writer thread. A block counts as played once the card has
// played its last frame (frames written minus the card's delay), not when it was written, so a
// reset after the last block comes back cuts nothing off.
class TAlsaDevice final : public TWaveOutDevice {
public:
    TAlsaDevice(TWaveOutSink& sink) : Sink(sink) {}

    MMRESULT Open(const std::string& name, const TWaveFormat& format)
    {
        if (snd_pcm_open(&Pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) {
            Pcm = nullptr;
            return MMSYSERR_NODRIVER;
        }
        const WAVEFORMATEX& f = format.Format;
        if (f.wFormatTag == WAVE_FORMAT_MPEGLAYER3) {
            int err = 0;
            Mpg = mpg123_new(nullptr, &err);
            if (!Mpg)
                return MMSYSERR_NOMEM;
            mpg123_param(Mpg, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
            // Decode to 16-bit samples at whatever rate and channel count the stream has.
            mpg123_format_none(Mpg);
            const long* rates = nullptr;
            size_t count = 0;
            mpg123_rates(&rates, &count);
            for (size_t i = 0; i < count; ++i)
                mpg123_format(Mpg, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
            if (mpg123_open_feed(Mpg) != MPG123_OK)
                return WAVERR_BADFORMAT;
            if (!Configure(SND_PCM_FORMAT_S16_LE, f.nChannels, f.nSamplesPerSec))
                return WAVERR_BADFORMAT;
        } else {
            // Samples go to the card as they are in the data: an extensible format's valid bits
            // sit in containers the card takes whole.
            if (!Configure(PcmFormat(f.wBitsPerSample, format.SampleTag()), f.nChannels, f.nSamplesPerSec))
                return WAVERR_BADFORMAT;
        }
        Writer = std::thread([this] { Run(); });
        return MMSYSERR_NOERROR;
    }

    ~TAlsaDevice() override
    {
        {
            std::lock_guard lock(Lock);
            Quit = true;
            Wake.notify_all();
        }
        if (Writer.joinable())
            Writer.join();
        if (Mpg) {
            mpg123_close(Mpg);
            mpg123_delete(Mpg);
        }
        if (Pcm)
            snd_pcm_close(Pcm);
    }

    void Submit(std::uint64_t Id, std::vector<std::uint8_t> Data) override
    {
        std::lock_guard lock(Lock);
        Pending.push_back({Id, std::move(Data)});
        Wake.notify_all();
    }

    MMRESULT Pause() override
    {
        std::lock_guard lock(Lock);
        Paused = true;
        Wake.notify_all();
        return MMSYSERR_NOERROR;
    }

    MMRESULT Restart() override
    {
        std::lock_guard lock(Lock);
        Paused = false;
        Wake.notify_all();
        return MMSYSERR_NOERROR;
    }

    MMRESULT Reset() override
    {
        std::lock_guard lock(Lock);
        Pending.clear();
        InFlight.clear();
        Drop = true;
        Paused = false;
        Wake.notify_all();
        return MMSYSERR_NOERROR;
    }

private:
    struct TBlock {
        std::uint64_t Id;
        std::vector<std::uint8_t> Data;
    };
    struct TWritten {
        std::uint64_t Id;
        std::uint64_t EndFrame;
    };

    bool Configure(snd_pcm_format_t format, unsigned channels, unsigned rate)
    {
        if (format == SND_PCM_FORMAT_UNKNOWN || channels == 0 || rate == 0)
            return false;
        if (snd_pcm_set_params(Pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1, LatencyUs) < 0)
            return false;
        FrameBytes = static_cast<unsigned>(snd_pcm_format_physical_width(format) / 8 * channels);
        Channels = channels;
        Rate = rate;
        return FrameBytes > 0;
    }

    // Writer thread.
    void Run()
    {
        std::unique_lock lock(Lock);
        for (;;) {
            const bool waitForPlay = !InFlight.empty();
            auto ready = [&] { return Quit || Drop || (!Paused && !Pending.empty()); };
            if (waitForPlay)
                Wake.wait_for(lock, std::chrono::milliseconds(10), ready);
            else
                Wake.wait(lock, ready);
            if (Drop) {
                Drop = false;
                lock.unlock();
                DropOutput();
                lock.lock();
                continue;
            }
            if (Paused != CardPaused) {
                const bool pause = Paused;
                lock.unlock();
                PauseCard(pause);
                lock.lock();
            }
            if (Quit)
                break;
            if (!Paused && !Pending.empty()) {
                TBlock block = std::move(Pending.front());
                Pending.pop_front();
                lock.unlock();
                Play(block.Data);
                lock.lock();
                if (!Drop)
                    InFlight.push_back({block.Id, FramesWritten});
            }
            ReportPlayed(lock);
        }
        lock.unlock();
        if (!Dropped)
            snd_pcm_drain(Pcm);
    }

    void DropOutput()
    {
        snd_pcm_drop(Pcm);
        snd_pcm_prepare(Pcm);
        CardPaused = false;
        Remainder.clear();
        FramesWritten = 0;
        Dropped = true;
        if (Mpg) {
            mpg123_close(Mpg);
            mpg123_open_feed(Mpg);
        }
    }

    void PauseCard(bool pause)
    {
        CardPaused = pause;
        if (snd_pcm_state(Pcm) == SND_PCM_STATE_XRUN)
            snd_pcm_prepare(Pcm);
        else
            snd_pcm_pause(Pcm, pause ? 1 : 0);  // cards that cannot pause simply run dry
    }

    void Play(const std::vector<std::uint8_t>& data)
    {
        Dropped = false;
        if (!Mpg) {
            WriteFrames(data.data(), data.size());
            return;
        }
        mpg123_feed(Mpg, data.data(), data.size());
        std::vector<unsigned char> out(32768);
        for (;;) {
            size_t done = 0;
            const int r = mpg123_read(Mpg, out.data(), out.size(), &done);
            if (r == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0, encoding = 0;
                mpg123_getformat(Mpg, &rate, &channels, &encoding);
                if (rate > 0 && channels > 0 && (static_cast<unsigned>(rate) != Rate || static_cast<unsigned>(channels) != Channels)) {
                    snd_pcm_drain(Pcm);
                    Configure(SND_PCM_FORMAT_S16_LE, static_cast<unsigned>(channels), static_cast<unsigned>(rate));
                    snd_pcm_prepare(Pcm);
                }
                continue;
            }
            if (done)
                WriteFrames(out.data(), done);
            if (r != MPG123_OK)
                break;  // needs more data, or the stream has an error: skip on
        }
    }

    // Writes whole frames; a frame cut by the block end waits for the next block.
    void WriteFrames(const std::uint8_t* data, size_t size)
    {
        std::vector<std::uint8_t> joined;
        if (!Remainder.empty()) {
            joined = std::move(Remainder);
            joined.insert(joined.end(), data, data + size);
            data = joined.data();
            size = joined.size();
        }
        size_t frames = size / FrameBytes;
        Remainder.assign(data + frames * FrameBytes, data + size);
        while (frames > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(Pcm, data, frames);
            if (n < 0) {
                if (snd_pcm_recover(Pcm, static_cast<int>(n), 1) < 0)
                    return;  // the card is gone: the block counts as played
                continue;
            }
            data += static_cast<size_t>(n) * FrameBytes;
            frames -= static_cast<size_t>(n);
            FramesWritten += static_cast<std::uint64_t>(n);
        }
    }

    // Caller holds lock; it is let go while the service is told.
    void ReportPlayed(std::unique_lock<std::mutex>& lock)
    {
        if (InFlight.empty())
            return;
        snd_pcm_sframes_t delay = 0;
        if (CardPaused || snd_pcm_delay(Pcm, &delay) < 0 || delay < 0)
            delay = CardPaused ? static_cast<snd_pcm_sframes_t>(FramesWritten) : 0;
        const std::uint64_t played = FramesWritten - std::min<std::uint64_t>(FramesWritten, static_cast<std::uint64_t>(delay));
        while (!InFlight.empty() && InFlight.front().EndFrame <= played) {
            const std::uint64_t id = InFlight.front().Id;
            InFlight.pop_front();
            lock.unlock();
            Sink.BufferPlayed(id);
            lock.lock();
        }
    }

    TWaveOutSink& Sink;
    snd_pcm_t* Pcm = nullptr;
    mpg123_handle* Mpg = nullptr;
    unsigned FrameBytes = 0, Channels = 0, Rate = 0;
    std::thread Writer;
    // Writer thread only:
    std::vector<std::uint8_t> Remainder;
    std::uint64_t FramesWritten = 0;
    bool CardPaused = false;
    bool Dropped = false;
    // Under Lock:
    std::mutex Lock;
    std::condition_variable Wake;
    std::deque<TBlock> Pending;
    std::deque<TWritten> InFlight;
    bool Paused = false, Drop = false, Quit = false;
};

// ---- The desktop's question sound ----

std::vector<std::filesystem::path> SoundDirs()
{
    std::vector<std::filesystem::path> dirs;
    if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home)
        dirs.emplace_back(std::filesystem::path(home) / "sounds");
    else if (const char* h = std::getenv("HOME"); h && *h)
        dirs.emplace_back(std::filesystem::path(h) / ".local/share/sounds");
    std::string data = "/usr/local/share:/usr/share";
    if (const char* d = std::getenv("XDG_DATA_DIRS"); d && *d)
        data = d;
    size_t start = 0;
    while (start <= data.size()) {
        const size_t end = std::min(data.find(':', start), data.size());
        if (end > start)
            dirs.emplace_back(std::filesystem::path(data.substr(start, end - start)) / "sounds");
        start = end + 1;
    }
    return dirs;
}

// A PCM WAVE file of the sound theme; only what the card takes directly is used.
std::filesystem::path QuestionSound()
{
    std::error_code ec;
    for (const auto& dir : SoundDirs())
        for (const char* theme : {"freedesktop", "default"})
            for (const char* sub : {"stereo", ""}) {
                const auto p = dir / theme / sub / "dialog-question.wav";
                if (std::filesystem::is_regular_file(p, ec))
                    return p;
            }
    return {};
}

bool ReadPcmWave(const std::filesystem::path& path, WAVEFORMATEX& format, std::vector<std::uint8_t>& data)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) || std::memcmp(file.data() + 8, "WAVE", 4))
        return false;
    bool haveFormat = false;
    for (size_t pos = 12; pos + 8 <= file.size();) {
        std::uint32_t size;
        std::memcpy(&size, file.data() + pos + 4, 4);
        const size_t body = pos + 8, end = std::min<size_t>(body + size, file.size());
        if (!std::memcmp(file.data() + pos, "fmt ", 4) && end - body >= 16) {
            std::memset(&format, 0, sizeof(format));
            std::memcpy(&format, file.data() + body, 16);
            haveFormat = true;
        } else if (!std::memcmp(file.data() + pos, "data", 4)) {
            data.assign(file.begin() + static_cast<std::ptrdiff_t>(body), file.begin() + static_cast<std::ptrdiff_t>(end));
            return haveFormat && format.wFormatTag == WAVE_FORMAT_PCM;
        }
        pos = body + size + (size & 1);
    }
    return false;
}

void PlayQuestionSound(const std::string& device)
{
    const auto path = QuestionSound();
    WAVEFORMATEX format;
    std::vector<std::uint8_t> data;
    if (path.empty() || !ReadPcmWave(path, format, data))
        return;
    std::thread([device, format, data = std::move(data)] {
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0)
            return;
        const snd_pcm_format_t f = PcmFormat(format.wBitsPerSample);
        if (f != SND_PCM_FORMAT_UNKNOWN && format.nBlockAlign &&
            snd_pcm_set_params(pcm, f, SND_PCM_ACCESS_RW_INTERLEAVED, format.nChannels, format.nSamplesPerSec, 1,
                               LatencyUs) >= 0) {
            const std::uint8_t* p = data.data();
            size_t frames = data.size() / format.nBlockAlign;
            while (frames) {
                snd_pcm_sframes_t n = snd_pcm_writei(pcm, p, frames);
                if (n < 0) {
                    if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0)
                        break;
                    continue;
                }
                p += static_cast<size_t>(n) * format.nBlockAlign;
                frames -= static_cast<size_t>(n);
            }
            snd_pcm_drain(pcm);
        }
        snd_pcm_close(pcm);
    }).detach();
}

// The library's own complaints (no card, unknown device) would only clutter the terminal: every
// failure reaches the caller as an error number.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void UseAlsaWaveOut(const char* DeviceName)
{
    const std::string name = DeviceName && *DeviceName ? DeviceName : "default";
    snd_lib_error_set_handler(&QuietAlsa);
    SetWaveOutDeviceFactory([name](const TWaveFormat& format, TWaveOutSink& sink, std::unique_ptr<TWaveOutDevice>& device) {
        auto d = std::make_unique<TAlsaDevice>(sink);
        const MMRESULT r = d->Open(name, format);
        if (r == MMSYSERR_NOERROR)
            device = std::move(d);
        return r;
    });
    SetMessageBeepHandler([name](std::uint32_t) { PlayQuestionSound(name); });
}
