#pragma once
// Classes of the component pack: the converter and the wave player.

#include "TsBasisUnits.h"

// ==== Converter ====
// The converter: holds the hexadecimal lines of one file and its header, and moves them between
// the binary form (any file) and the text form (a header line of binary digits, then the lines).
#include <cstdint>
#include <string>
#include <string_view>

// The header record. Both strings are UTF-8 of at most 64 bytes, cut at a character boundary.
struct THexquillHeader {
    std::string FileName;
    std::string Description;
    uint32_t Size = 0;

    friend bool operator==(const THexquillHeader&, const THexquillHeader&) = default;
};

class TtsHexquill : public TObject {
public:
    TtsHexquill() = default;
    ~TtsHexquill() override;
    TtsHexquill(const TtsHexquill&) = delete;
    TtsHexquill& operator=(const TtsHexquill&) = delete;

    // bText false: reads any file (a missing one silently gives nothing) into lines of LineLength
    // bytes, setting the header's FileName and Size. bText true: reads a text form, taking its
    // first line as the header when it is one.
    void LoadFromFile(const std::string& Filename, bool bText);
    // bText true: writes the text form (header line when WriteHeader, every line, one more CR LF).
    // bText false: writes the bytes of the lines (nothing, not even a file, when there are none).
    void SaveToFile(const std::string& Filename, bool bText);

    const TStringArray& Lines() const noexcept { return FLines; }
    int32_t LineCount() const noexcept { return FLineCount; }
    // Every line followed by CR LF. The saves stream the lines and never build this.
    std::string Text() const { return FLines.Join("\r\n"); }

    TOnProgress OnToTexProgress() const noexcept { return FOnToText; }
    void SetOnToTexProgress(TOnProgress Value) noexcept { FOnToText = Value; }
    TOnProgress OnToFileProgress() const noexcept { return FOnToFile; }
    void SetOnToFileProgress(TOnProgress Value) noexcept { FOnToFile = Value; }

    int32_t LineLength() const noexcept { return FLineLength; }
    void SetLineLength(int32_t Value) noexcept { FLineLength = Value; }
    const THexquillHeader& Header() const noexcept { return FHeader; }
    // Stores the record, its strings made header fields (UTF-8, at most 64 bytes).
    void SetHeader(const THexquillHeader& Value);
    bool WriteHeader() const noexcept { return FWriteHeader; }
    void SetWriteHeader(bool Value) noexcept { FWriteHeader = Value; }

    // True when the last load was a text load that read a header from the file. Header keeps
    // earlier values otherwise, so a restore must not take its name from it then.
    bool HeaderFound() const noexcept { return FHeaderFound; }

private:
    void ClearLines();
    void AddLine(std::string_view Line, int32_t LineNo);
    void LoadFromBinaryFile(const std::string& Filename);
    void LoadFromTextFile(const std::string& Filename);
    void SaveToBinaryFile(const std::string& Filename);
    void SaveToTextFile(const std::string& Filename);
    std::string BuildHeaderLine() const;
    bool ParseHeaderLine(std::string_view Line);

    TStringArray FLines;
    TOnProgress FOnToText;
    TOnProgress FOnToFile;
    int32_t FLineCount = 0;
    int32_t FLineLength = 0;
    THexquillHeader FHeader;
    bool FWriteHeader = true;
    bool FHeaderFound = false;
    bool FLinesEnded = false; // every line is stored followed by CR LF (a binary load)
};

// Where a restore of TextFileName writes: the text file's folder and the header's file name made
// safe (SafeOutputName). Raises EOutputNameError when the last load found no header, when the name
// is not usable, or when the result is the text file itself.
std::string RestoreOutputPath(const std::string& TextFileName, const TtsHexquill& Converter);


// ==== Wave playback ====

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "WaveOut.h"
#include "WindowHandles.h"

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
