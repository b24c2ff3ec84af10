#pragma once
// A wave-out device of our own that plays nothing: it keeps the blocks it is given, hands them
// back in order when told to (or on a clock at the format's byte rate), and records what it got.
// Constructing a TVirtualWaveOut makes it the service's device; destroying it puts the previous
// device back.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/WaveOut.h"

class TVirtualWaveOut {
public:
    TVirtualWaveOut();
    ~TVirtualWaveOut();
    TVirtualWaveOut(const TVirtualWaveOut&) = delete;
    TVirtualWaveOut& operator=(const TVirtualWaveOut&) = delete;

    // Answers for later calls; MMSYSERR_NOERROR lets them succeed again.
    void SetOpenResult(MMRESULT Result);
    void SetPauseResult(MMRESULT Result);
    void SetRestartResult(MMRESULT Result);

    int OpenCount() const;          // devices opened so far
    int OpenDevices() const;        // devices open now
    TWaveFormat LastFormat() const; // format of the last device opened
    bool Paused() const;            // the last device opened is paused

    // Every block submitted to any device, in order, and the ones played (handed back unreset).
    std::vector<std::vector<std::uint8_t>> Submitted() const;
    std::vector<std::uint8_t> PlayedBytes() const;
    std::size_t Pending() const;    // blocks submitted and not handed back, on every device

    // Plays up to Count blocks of the last device opened (none while it is paused): each is
    // handed back to the service, which posts its MM_WOM_DONE. Answers how many were played.
    std::size_t Complete(std::size_t Count = 1);

    // From now on every device plays on its own, a block after the time its bytes last.
    void StartClock();

    struct TState;
    class TDevice;

private:
    std::shared_ptr<TState> FState;
    TWaveOutDeviceFactory FPrevious;
    std::thread FClock;
};
