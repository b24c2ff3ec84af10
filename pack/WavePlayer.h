#pragma once
// Wave playback: plays sound data held in memory through the wave-out service.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/WaveOut.h"
#include "rtl/Classes.h"
#include "rtl/WindowHandles.h"

enum TtsWavePlayingState : uint8_t { wpStopped, wpPlaying, wpPaused };

// The first bytes of a RIFF WAVE file; filled from the first 40 bytes of the data (the last two
// belong to no field).
struct TtsWAVHeader {
    char RIFFHeader[4];
    int32_t FileSize;
    char WAVEHeader[4];
    char FormatHeader[4];
    int32_t FormatSize;
    WAVEFORMATEX FormatEx;
};
static_assert(sizeof(TtsWAVHeader) == 40);

// Plays sound data held in memory (RIFF WAVE, or raw MPEG audio described as Layer III) through
// the wave-out service, eight blocks of about 1/64 second at a time. The device hands blocks back
// as messages to the player's hidden window, so the thread that created the player must run its
// event loop (CheckSynchronize on the main thread, DispatchThreadMessages elsewhere) and make
// every call.
class TtsWavePlayer : public TObject {
public:
    static constexpr int BufferCount = 8;

    TtsWavePlayer();
    ~TtsWavePlayer() override;
    TtsWavePlayer(const TtsWavePlayer&) = delete;
    TtsWavePlayer& operator=(const TtsWavePlayer&) = delete;

    void LoadFromFile(const std::string& FileName);
    // Copies the whole stream. Fewer than 40 bytes raise EReadError and keep the data held before.
    void LoadFromStream(TStream& Stream);

    // Each answers true on success and never throws.
    virtual bool Play();
    virtual bool Stop();
    virtual bool Reset();
    virtual bool Pause();

    TtsWavePlayingState State() const noexcept { return FState; }
    const TtsWAVHeader& WAVHeader() const noexcept { return FWAVHeader; }
    bool Loop() const noexcept { return FRepeat; }
    void SetLoop(bool Value) noexcept { FRepeat = Value; }
    int32_t Loops() const noexcept { return FDesiredLoops; }
    void SetLoops(int32_t Value) noexcept { FDesiredLoops = Value; }
    bool BeepAtLeast() const noexcept { return FBeepAtLeast; }
    void SetBeepAtLeast(bool Value) noexcept { FBeepAtLeast = Value; }
    TNotifyEvent OnFinishedPlayback() const noexcept { return FOnFinishedPlayback; }
    void SetOnFinishedPlayback(TNotifyEvent Value) noexcept { FOnFinishedPlayback = Value; }
    int32_t PlayingBufferCount() const noexcept { return FPlayingBufferCount; }

    // Bytes per data block of the current playing, and the bytes of the current pass through the
    // data that the device has handed back, with the byte rate they play at.
    uint32_t BufferSize() const noexcept { return FBufferSize; }
    uint64_t PassBytesPlayed() const noexcept { return FPassBytes; }
    uint32_t AvgBytesPerSec() const noexcept { return FAvgBytesPerSec; }
    // Why the last Play could not start ("" when it started).
    const std::string& LastError() const noexcept { return FLastError; }

protected:
    void PlayerWndProc(TMessage& Message);

private:
    std::vector<uint8_t> ReadWaveFormat();
    std::vector<uint8_t> ReadMpegFormat();
    void FillBuffer(int Index);
    void WriteBuffer(int Index);
    bool CloseDevice();
    void ReleaseBlocks() noexcept;
    bool CannotStart(std::string Reason);

    HWAVEOUT FDevice = 0;
    std::array<WAVEHDR, BufferCount> FBuffers{};
    std::array<std::unique_ptr<char[]>, BufferCount> FBlocks;
    bool FRepeat = false;
    uint32_t FBufferSize = 0;
    int64_t FDataStart = 0;
    int64_t FDataEnd = 0;
    int32_t FLoopsToPlay = 0;
    int32_t FDesiredLoops = 0;
    int32_t FPlayingBufferCount = 0;
    TtsWavePlayingState FState = wpStopped;
    std::unique_ptr<TMemoryStream> FSource;
    bool FBeepAtLeast = false;
    TNotifyEvent FOnFinishedPlayback;
    HWND FWnd = 0;
    TtsWAVHeader FWAVHeader{};
    uint32_t FAvgBytesPerSec = 0;
    uint64_t FPassBytes = 0;
    std::string FLastError;
};

// Holds a copy of sound data with a player for it, and reports its size and playing time.
class TtsWave : public TObject {
public:
    TtsWave();
    ~TtsWave() override;
    TtsWave(const TtsWave&) = delete;
    TtsWave& operator=(const TtsWave&) = delete;

    // A missing file changes nothing; an unreadable one raises EFOpenError.
    void LoadFromFile(const std::string& FileName);
    // Fewer than 40 bytes raise EReadError and keep what was held before.
    void LoadFromStream(TStream& Stream);
    bool Play() { return FWavePlayer->Play(); }
    bool Stop() { return FWavePlayer->Stop(); }
    bool Reset() { return FWavePlayer->Reset(); }
    bool Pause() { return FWavePlayer->Pause(); }
    // Forgets the data; the player keeps its own copy (and may go on playing it).
    void Clear();
    // Copies another wave's data and Loop; any other source raises EConvertError.
    void Assign(TObject* Source);

    TMemoryStream& Stream() noexcept { return *FMem; }
    // Writing the stream loads a copy of it.
    void SetStream(TStream& Value) { LoadFromStream(Value); }
    uint32_t WaveLength() const noexcept { return FLength; }  // milliseconds, about
    uint32_t FileSize() const noexcept { return FWaveSize; }
    bool Loop() const noexcept { return FWavePlayer->Loop(); }
    void SetLoop(bool Value) noexcept { FWavePlayer->SetLoop(Value); }
    // Milliseconds of the current pass played so far; 0 when stopped.
    uint32_t Position() const noexcept;
    const TtsWAVHeader& WAVHeader() const noexcept { return FWAVHeader; }
    TtsWavePlayer& Player() noexcept { return *FWavePlayer; }

private:
    uint32_t CalcWaveLength() const noexcept;

    std::unique_ptr<TtsWavePlayer> FWavePlayer;
    std::unique_ptr<TMemoryStream> FMem;
    TtsWAVHeader FWAVHeader{};
    uint32_t FWaveSize = 0;
    uint32_t FLength = 0;
};
