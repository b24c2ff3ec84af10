#include "pack/WavePlayer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <typeinfo>

static_assert(std::endian::native == std::endian::little, "wave headers are read as little-endian");

namespace {

constexpr uint32_t MpegLayer3Kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr uint32_t MpegSampleRates[4] = {44100, 48000, 32000, 0};

uint32_t ReadLE32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The largest block any format needs: a sixty-fourth of a second of 8 channels of 32-bit samples
// at 768 kHz. A header asking for more describes nothing a device plays.
constexpr uint64_t MaxBufferSize = 8 * 4 * 768000 / 64;

// Copies the whole of Stream, from its start, into a new memory stream at position 0. Data too
// large for the memory left raises EOutOfMemory.
std::unique_ptr<TMemoryStream> CopyWhole(TStream& Stream)
{
    try {
        auto copy = std::make_unique<TMemoryStream>();
        const int64_t size = Stream.Size();
        copy->SetSize(size);
        Stream.SetPosition(0);
        Stream.ReadBuffer(copy->Memory(), size);
        copy->SetPosition(0);
        return copy;
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(SOutOfMemory);
    }
}

}  // namespace

TtsWavePlayer::TtsWavePlayer() : FSource(std::make_unique<TMemoryStream>())
{
    FWnd = AllocateHWnd(TWndMethod::Of<&TtsWavePlayer::PlayerWndProc>(this));
}

TtsWavePlayer::~TtsWavePlayer()
{
    Stop();
    DeallocateHWnd(FWnd);
}

void TtsWavePlayer::LoadFromFile(const std::string& FileName)
{
    TFileStream file(FileName, fmOpenRead);
    LoadFromStream(file);
}

void TtsWavePlayer::LoadFromStream(TStream& Stream)
{
    if (Stream.Size() == 0)
        return;
    auto source = CopyWhole(Stream);
    TtsWAVHeader header{};
    source->ReadBuffer(&header, sizeof(header));
    source->SetPosition(0);
    // Only a complete load replaces what was held.
    FSource = std::move(source);
    FWAVHeader = header;
}

std::vector<uint8_t> TtsWavePlayer::ReadWaveFormat()
{
    const uint8_t* mem = FSource->Memory();
    const int64_t size = FSource->Size();
    FSource->SetPosition(0);
    FWAVHeader = TtsWAVHeader{};
    if (size < static_cast<int64_t>(sizeof(TtsWAVHeader)))
        return {};
    std::memcpy(&FWAVHeader, mem, sizeof(TtsWAVHeader));
    if (std::memcmp(FWAVHeader.WAVEHeader, "WAVE", 4) != 0)
        return {};

    constexpr int64_t extraAt = 20 + sizeof(WAVEFORMATEX);
    WAVEFORMATEX format = FWAVHeader.FormatEx;
    // A 16-byte "fmt " chunk has no cbSize: the two bytes there belong to the next chunk.
    if (format.wFormatTag == WAVE_FORMAT_PCM || static_cast<uint32_t>(FWAVHeader.FormatSize) < sizeof(WAVEFORMATEX))
        format.cbSize = 0;
    if (extraAt + format.cbSize > size)
        return {};
    std::vector<uint8_t> block(sizeof(WAVEFORMATEX) + format.cbSize);
    std::memcpy(block.data(), &format, sizeof(WAVEFORMATEX));
    std::memcpy(block.data() + sizeof(WAVEFORMATEX), mem + extraAt, format.cbSize);

    // Chunk sizes are unsigned and every step moves forward, so hostile sizes end the search
    // at the end of the data instead of looping. Odd-sized chunks carry a pad byte.
    const uint32_t formatSize = static_cast<uint32_t>(FWAVHeader.FormatSize);
    int64_t pos = 20 + int64_t(formatSize) + (formatSize & 1);
    while (pos + 8 <= size) {
        const uint32_t chunkSize = ReadLE32(mem + pos + 4);
        const bool isData = std::memcmp(mem + pos, "data", 4) == 0;
        pos += 8;
        if (isData) {
            FDataStart = pos;
            FDataEnd = std::min<int64_t>(pos + chunkSize, size);
            return block;
        }
        pos += int64_t(chunkSize) + (chunkSize & 1);
    }
    return {};
}

std::vector<uint8_t> TtsWavePlayer::ReadMpegFormat()
{
    constexpr int64_t blockSize = 4096;
    const uint8_t* mem = FSource->Memory();
    const int64_t size = FSource->Size();
    int64_t pos = 0;
    uint32_t h = 0;
    for (;;) {
        FDataStart = pos;
        const int64_t n = std::min(blockSize, size - pos);
        if (n < 5)
            return {};
        int64_t hit = -1;
        for (int64_t i = 0; i + 4 <= n; ++i) {
            const uint8_t b0 = mem[pos + i], b1 = mem[pos + i + 1];
            if (b0 == 0xFF && (b1 & 0xF0) == 0xF0 && (b1 & 0x06) != 0) {
                hit = i;
                break;
            }
        }
        if (hit >= 0) {
            h = ReadLE32(mem + pos + hit);
            FDataStart = pos + hit;
            break;
        }
        pos += n - 3;  // a header cut by the block end is found in the next block
    }

    const uint32_t rate = MpegSampleRates[(h >> 18) & 3];
    if (rate == 0)
        return {};
    MPEGLAYER3WAVEFORMAT f{};
    f.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    f.wfx.nChannels = ((h >> 30) & 3) == 3 ? 1 : 2;
    f.wfx.nSamplesPerSec = rate;
    f.wfx.nAvgBytesPerSec = MpegLayer3Kbps[(h >> 20) & 0xF] * 1000 / 8;
    f.wfx.nBlockAlign = 1;
    f.wfx.wBitsPerSample = 0;
    f.wfx.cbSize = sizeof(MPEGLAYER3WAVEFORMAT) - sizeof(WAVEFORMATEX);
    f.wID = 1;
    f.fdwFlags = (h >> 17) & 1 ? 1 : 2;
    f.nBlockSize = static_cast<uint16_t>(f.wfx.nAvgBytesPerSec * (rate >= 32000 ? 1152 : 576) / rate);
    f.nFramesPerBlock = 1;
    f.nCodecDelay = 1393;
    FDataEnd = size;
    std::vector<uint8_t> block(sizeof(f));
    std::memcpy(block.data(), &f, sizeof(f));
    return block;
}

void TtsWavePlayer::FillBuffer(int Index)
{
    WAVEHDR& header = FBuffers[Index];
    header.dwFlags = 0;
    header.dwBufferLength = 0;
    if (!FBlocks[Index])
        return;
    const int64_t want = std::clamp<int64_t>(FDataEnd - FSource->Position(), 0, FBufferSize);
    const int64_t got = want ? FSource->Read(FBlocks[Index].get(), want) : 0;
    header.dwBufferLength = static_cast<uint32_t>(std::max<int64_t>(got, 0));
    if (header.dwBufferLength && waveOutPrepareHeader(FDevice, &header, sizeof(WAVEHDR)) == MMSYSERR_NOERROR)
        ++FPlayingBufferCount;
}

// A block the device refuses would never come back and keep the playing alive for ever.
void TtsWavePlayer::WriteBuffer(int Index)
{
    WAVEHDR& header = FBuffers[Index];
    if (waveOutWrite(FDevice, &header, sizeof(WAVEHDR)) == MMSYSERR_NOERROR)
        return;
    if (header.dwFlags & WHDR_PREPARED) {
        waveOutUnprepareHeader(FDevice, &header, sizeof(WAVEHDR));
        --FPlayingBufferCount;
    }
    header.dwBufferLength = 0;
}

bool TtsWavePlayer::CannotStart(std::string Reason)
{
    FLastError = std::move(Reason);
    FState = wpStopped;
    CloseDevice();
    ReleaseBlocks();
    if (FBeepAtLeast)
        MessageBeep(MB_ICONQUESTION);
    return false;
}

bool TtsWavePlayer::Play()
{
    if (FState == wpPlaying)
        return false;
    if (FState == wpPaused)
        return Pause();
    try {
        FLastError.clear();
        std::vector<uint8_t> format = ReadWaveFormat();
        if (format.empty())
            format = ReadMpegFormat();
        if (format.empty())
            return CannotStart("No wave format or MPEG audio frame in the data");
        WAVEFORMATEX wfx;
        std::memcpy(&wfx, format.data(), sizeof(wfx));
        FLoopsToPlay = FDesiredLoops - 1;
        FPlayingBufferCount = 0;
        FPassBytes = 0;
        FAvgBytesPerSec = wfx.nAvgBytesPerSec;
        const uint64_t bufferSize = uint64_t(wfx.nBlockAlign) * wfx.nSamplesPerSec / 64;
        if (FDataEnd <= FDataStart)
            return CannotStart("The data holds no sound");
        // Refused before anything is allocated: the header alone would otherwise size the blocks.
        if (bufferSize == 0 || bufferSize > MaxBufferSize)
            return CannotStart("Unusable wave format");
        FBufferSize = static_cast<uint32_t>(bufferSize);
        const MMRESULT r = waveOutOpen(&FDevice, WAVE_MAPPER, reinterpret_cast<const WAVEFORMATEX*>(format.data()),
                                       FWnd, reinterpret_cast<uintptr_t>(this), CALLBACK_WINDOW | WAVE_ALLOWSYNC);
        if (r != MMSYSERR_NOERROR) {
            FDevice = 0;
            return CannotStart("MM System Error: " + std::to_string(r));
        }
        format.clear();
        for (int i = 0; i < BufferCount; ++i) {
            // Filled from the data before each write: no need to clear them first.
            FBlocks[i] = std::make_unique_for_overwrite<char[]>(FBufferSize);
            FBuffers[i] = WAVEHDR{};
            FBuffers[i].lpData = FBlocks[i].get();
            FBuffers[i].dwLoops = 1;
            FBuffers[i].dwUser = static_cast<uintptr_t>(i);
        }
        FSource->SetPosition(FDataStart);
        for (int i = 0; i < BufferCount; ++i)
            FillBuffer(i);
        FState = wpPlaying;
        for (int i = 0; i < BufferCount; ++i)
            if (FBuffers[i].dwBufferLength != 0)
                WriteBuffer(i);
        if (FPlayingBufferCount == 0)
            return CannotStart("The device took no sound");
        return true;
    } catch (const std::bad_alloc&) {
        return CannotStart(SOutOfMemory);
    } catch (const std::exception& e) {
        return CannotStart(e.what());
    } catch (...) {
        return CannotStart("Playing failed");
    }
}

void TtsWavePlayer::PlayerWndProc(TMessage& Message)
{
    if (Message.Msg != MM_WOM_DONE) {
        Message.Result = DefWindowProcW(FWnd, Message.Msg, Message.WParam, Message.LParam);
        return;
    }
    const HWAVEOUT device = static_cast<HWAVEOUT>(Message.WParam);
    auto* header = reinterpret_cast<WAVEHDR*>(Message.LParam);
    // Blocks handed back by a device closed since (Stop, Reset) are no longer ours to count.
    if (device == 0 || device != FDevice)
        return;
    const auto found = std::find_if(FBuffers.begin(), FBuffers.end(), [header](const WAVEHDR& h) { return &h == header; });
    if (found == FBuffers.end())
        return;
    const int index = static_cast<int>(found - FBuffers.begin());

    waveOutUnprepareHeader(device, header, sizeof(WAVEHDR));
    --FPlayingBufferCount;
    FPassBytes += header->dwBufferLength;
    if (FState == wpStopped)
        return;

    FillBuffer(index);
    if (header->dwBufferLength != 0) {
        WriteBuffer(index);
        return;
    }
    if (FRepeat || FLoopsToPlay > 0) {
        FSource->SetPosition(FDataStart);
        FPassBytes = 0;
        FillBuffer(index);
        WriteBuffer(index);
        FLoopsToPlay = std::max(FLoopsToPlay - 1, 0);
    }
    if (FPlayingBufferCount >= 1)
        return;

    FState = wpStopped;
    CloseDevice();
    ReleaseBlocks();
    if (FOnFinishedPlayback)
        FOnFinishedPlayback(this);
}

// Closing fails while blocks are queued. Resetting first hands them all back at once, so the
// bounded wait below ends as soon as the device lets go instead of sleeping out its full length.
bool TtsWavePlayer::CloseDevice()
{
    if (!FDevice)
        return true;
    if (waveOutClose(FDevice) != MMSYSERR_NOERROR) {
        for (auto& header : FBuffers)
            header.dwBufferLength = 0;
        waveOutReset(FDevice);
        bool closed = false;
        for (int tries = 0; tries < 16 && !closed; ++tries) {
            closed = waveOutClose(FDevice) == MMSYSERR_NOERROR;
            if (!closed)
                Sleep(100);
        }
        if (!closed)
            return false;
    }
    FDevice = 0;
    FPlayingBufferCount = 0;
    return true;
}

void TtsWavePlayer::ReleaseBlocks() noexcept
{
    for (int i = 0; i < BufferCount; ++i) {
        FBuffers[i].lpData = nullptr;
        FBuffers[i].dwBufferLength = 0;
        FBlocks[i].reset();
    }
}

bool TtsWavePlayer::Stop()
{
    if (FState == wpStopped)
        return false;
    FState = wpStopped;
    if (!CloseDevice())
        return false;
    ReleaseBlocks();
    return true;
}

bool TtsWavePlayer::Reset()
{
    FState = wpStopped;
    if (!FDevice)
        return false;
    const MMRESULT r = waveOutReset(FDevice);
    // Nothing plays after a reset, so the device and the blocks are given up too.
    if (CloseDevice())
        ReleaseBlocks();
    return r == MMSYSERR_NOERROR;
}

bool TtsWavePlayer::Pause()
{
    switch (FState) {
    case wpStopped:
        return false;
    case wpPlaying:
        if (waveOutPause(FDevice) != MMSYSERR_NOERROR)
            return false;
        FState = wpPaused;
        return true;
    case wpPaused:
        if (waveOutRestart(FDevice) != MMSYSERR_NOERROR)
            return false;
        FState = wpPlaying;
        return true;
    }
    return false;
}

TtsWave::TtsWave() : FWavePlayer(std::make_unique<TtsWavePlayer>()), FMem(std::make_unique<TMemoryStream>()) {}

TtsWave::~TtsWave() = default;

void TtsWave::LoadFromFile(const std::string& FileName)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(FileName, ec))
        return;
    TFileStream file(FileName, fmOpenRead);
    LoadFromStream(file);
}

void TtsWave::LoadFromStream(TStream& Stream)
{
    const int64_t size = Stream.Size();
    if (size == 0)
        return;
    auto mem = CopyWhole(Stream);
    FWavePlayer->LoadFromStream(*mem);
    mem->SetPosition(0);
    FMem = std::move(mem);
    // Data that is no WAVE file has no header to time it by; an older one would time it wrongly.
    const TtsWAVHeader& header = FWavePlayer->WAVHeader();
    FWAVHeader = std::memcmp(header.WAVEHeader, "WAVE", 4) == 0 ? header : TtsWAVHeader{};
    FLength = CalcWaveLength();
    FWaveSize = static_cast<uint32_t>(std::min<int64_t>(size, std::numeric_limits<uint32_t>::max()));
}

uint32_t TtsWave::CalcWaveLength() const noexcept
{
    if (FWAVHeader.FileSize <= 0)
        return 0;
    const uint64_t rate = FWAVHeader.FormatEx.nAvgBytesPerSec;
    if (rate == 0)
        return 0;
    const uint64_t size = static_cast<uint64_t>(FMem->Size());
    const uint64_t ms = rate >= 1000 ? size / (rate / 1000) : size * 1000 / rate;
    return static_cast<uint32_t>(std::min<uint64_t>(ms, std::numeric_limits<uint32_t>::max()));
}

uint32_t TtsWave::Position() const noexcept
{
    const uint64_t rate = FWavePlayer->AvgBytesPerSec();
    if (FWavePlayer->State() == wpStopped || rate == 0)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(FWavePlayer->PassBytesPlayed() * 1000 / rate,
                                                    std::numeric_limits<uint32_t>::max()));
}

void TtsWave::Clear()
{
    FWAVHeader = TtsWAVHeader{};
    FMem->Clear();
    FLength = 0;
    FWaveSize = 0;
}

void TtsWave::Assign(TObject* Source)
{
    auto* other = dynamic_cast<TtsWave*>(Source);
    if (!other)
        throw EConvertError(std::string("Cannot assign a ") + (Source ? "non-wave object" : "nil") + " to a TtsWave");
    if (other == this)
        return;
    if (other->FMem->Size() > 0)
        LoadFromStream(*other->FMem);
    else
        Clear();
    SetLoop(other->Loop());
}
