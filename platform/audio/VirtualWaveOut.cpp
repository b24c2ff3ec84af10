#include "audio/VirtualWaveOut.h"

#include <algorithm>
#include <chrono>
#include <deque>

struct TVirtualWaveOut::TState {
    // Held while a block is handed back, so that a device cannot go away during it.
    std::mutex DeliveryLock;
    mutable std::mutex Lock;
    std::condition_variable Changed;
    MMRESULT OpenResult = MMSYSERR_NOERROR;
    MMRESULT PauseResult = MMSYSERR_NOERROR;
    MMRESULT RestartResult = MMSYSERR_NOERROR;
    int Opened = 0;
    TWaveFormat LastFormat;
    std::vector<TDevice*> Devices;  // open ones, oldest first
    std::vector<std::vector<std::uint8_t>> Submitted;
    std::vector<std::uint8_t> Played;
    bool Clock = false;
    bool Quit = false;
};

class TVirtualWaveOut::TDevice final : public TWaveOutDevice {
public:
    TDevice(std::shared_ptr<TState> state, TWaveOutSink& sink, const TWaveFormat& format)
        : State(std::move(state)), Sink(sink), BytesPerSec(format.Format.nAvgBytesPerSec)
    {
    }

    ~TDevice() override
    {
        std::lock_guard delivery(State->DeliveryLock);
        std::lock_guard lock(State->Lock);
        std::erase(State->Devices, this);
    }

    void Submit(std::uint64_t Id, std::vector<std::uint8_t> Data) override
    {
        std::lock_guard lock(State->Lock);
        State->Submitted.push_back(Data);
        Pending.push_back({Id, std::move(Data)});
        State->Changed.notify_all();
    }

    MMRESULT Pause() override
    {
        std::lock_guard lock(State->Lock);
        if (State->PauseResult == MMSYSERR_NOERROR)
            IsPaused = true;
        return State->PauseResult;
    }

    MMRESULT Restart() override
    {
        std::lock_guard lock(State->Lock);
        if (State->RestartResult == MMSYSERR_NOERROR)
            IsPaused = false;
        State->Changed.notify_all();
        return State->RestartResult;
    }

    MMRESULT Reset() override
    {
        std::lock_guard lock(State->Lock);
        Pending.clear();
        return MMSYSERR_NOERROR;
    }

    // Caller holds DeliveryLock (so the device stays) but not Lock.
    bool PlayOne()
    {
        std::uint64_t id;
        {
            std::lock_guard lock(State->Lock);
            if (IsPaused || Pending.empty())
                return false;
            id = Pending.front().first;
            State->Played.insert(State->Played.end(), Pending.front().second.begin(), Pending.front().second.end());
            Pending.pop_front();
        }
        Sink.BufferPlayed(id);
        return true;
    }

    const std::shared_ptr<TState> State;
    TWaveOutSink& Sink;
    const std::uint32_t BytesPerSec;
    std::deque<std::pair<std::uint64_t, std::vector<std::uint8_t>>> Pending;  // under State->Lock
    bool IsPaused = false;                                                    // under State->Lock
};

TVirtualWaveOut::TVirtualWaveOut() : FState(std::make_shared<TState>())
{
    FPrevious = SetWaveOutDeviceFactory(
        [state = FState](const TWaveFormat& format, TWaveOutSink& sink, std::unique_ptr<TWaveOutDevice>& device) {
            std::lock_guard lock(state->Lock);
            if (state->OpenResult != MMSYSERR_NOERROR)
                return state->OpenResult;
            auto d = std::make_unique<TDevice>(state, sink, format);
            state->Devices.push_back(d.get());
            state->Opened++;
            state->LastFormat = format;
            device = std::move(d);
            return MMSYSERR_NOERROR;
        });
}

TVirtualWaveOut::~TVirtualWaveOut()
{
    SetWaveOutDeviceFactory(std::move(FPrevious));
    {
        std::lock_guard lock(FState->Lock);
        FState->Quit = true;
        FState->Changed.notify_all();
    }
    if (FClock.joinable())
        FClock.join();
}

void TVirtualWaveOut::SetOpenResult(MMRESULT Result)
{
    std::lock_guard lock(FState->Lock);
    FState->OpenResult = Result;
}

void TVirtualWaveOut::SetPauseResult(MMRESULT Result)
{
    std::lock_guard lock(FState->Lock);
    FState->PauseResult = Result;
}

void TVirtualWaveOut::SetRestartResult(MMRESULT Result)
{
    std::lock_guard lock(FState->Lock);
    FState->RestartResult = Result;
}

int TVirtualWaveOut::OpenCount() const
{
    std::lock_guard lock(FState->Lock);
    return FState->Opened;
}

int TVirtualWaveOut::OpenDevices() const
{
    std::lock_guard lock(FState->Lock);
    return static_cast<int>(FState->Devices.size());
}

TWaveFormat TVirtualWaveOut::LastFormat() const
{
    std::lock_guard lock(FState->Lock);
    return FState->LastFormat;
}

bool TVirtualWaveOut::Paused() const
{
    std::lock_guard lock(FState->Lock);
    return !FState->Devices.empty() && FState->Devices.back()->IsPaused;
}

std::vector<std::vector<std::uint8_t>> TVirtualWaveOut::Submitted() const
{
    std::lock_guard lock(FState->Lock);
    return FState->Submitted;
}

std::vector<std::uint8_t> TVirtualWaveOut::PlayedBytes() const
{
    std::lock_guard lock(FState->Lock);
    return FState->Played;
}

std::size_t TVirtualWaveOut::Pending() const
{
    std::lock_guard lock(FState->Lock);
    std::size_t n = 0;
    for (const TDevice* d : FState->Devices)
        n += d->Pending.size();
    return n;
}

std::size_t TVirtualWaveOut::Complete(std::size_t Count)
{
    std::lock_guard delivery(FState->DeliveryLock);
    TDevice* device;
    {
        std::lock_guard lock(FState->Lock);
        if (FState->Devices.empty())
            return 0;
        device = FState->Devices.back();
    }
    std::size_t done = 0;
    while (done < Count && device->PlayOne())
        ++done;
    return done;
}

void TVirtualWaveOut::StartClock()
{
    if (FClock.joinable())
        return;
    FClock = std::thread([state = FState] {
        std::unique_lock lock(state->Lock);
        while (!state->Quit) {
            // The first device with a block to play sets the pace.
            TDevice* device = nullptr;
            for (TDevice* d : state->Devices)
                if (!d->IsPaused && !d->Pending.empty()) {
                    device = d;
                    break;
                }
            if (!device) {
                state->Changed.wait(lock);
                continue;
            }
            const auto bytes = device->Pending.front().second.size();
            const auto ms = device->BytesPerSec ? bytes * 1000 / device->BytesPerSec : 0;
            const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            state->Changed.wait_until(lock, due, [&] { return state->Quit; });
            if (state->Quit)
                break;
            lock.unlock();
            {
                std::lock_guard delivery(state->DeliveryLock);
                std::unique_lock check(state->Lock);
                const bool stillOpen = std::find(state->Devices.begin(), state->Devices.end(), device) != state->Devices.end();
                check.unlock();
                if (stillOpen)
                    device->PlayOne();
            }
            lock.lock();
        }
    });
}
