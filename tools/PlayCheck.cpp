// Plays sound files on the sound card through the wave classes, for checks by hand:
//   hq_play_check [-d ALSA-DEVICE] [-l LOOPS] FILE...
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/AlsaWaveOut.h"
#include "pack/WavePlayer.h"
#include "rtl/Threads.h"

int main(int argc, char** argv)
{
    const char* device = "default";
    int loops = 1, first = 1;
    for (; first + 1 < argc && argv[first][0] == '-'; first += 2) {
        if (!std::strcmp(argv[first], "-d"))
            device = argv[first + 1];
        else if (!std::strcmp(argv[first], "-l"))
            loops = std::atoi(argv[first + 1]);
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [-d ALSA-DEVICE] [-l LOOPS] FILE...\n", argv[0]);
        return 2;
    }
    UseAlsaWaveOut(device);
    int failures = 0;
    for (int i = first; i < argc; ++i) {
        TtsWave wave;
        try {
            wave.LoadFromFile(argv[i]);
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s: %s\n", argv[i], e.Message().c_str());
            ++failures;
            continue;
        }
        bool finished = false;
        auto onFinished = [&](TObject*) { finished = true; };
        wave.Player().SetOnFinishedPlayback(TNotifyEvent::OfCallable(&onFinished));
        wave.Player().SetLoops(loops);
        const auto start = std::chrono::steady_clock::now();
        if (!wave.Play()) {
            std::fprintf(stderr, "%s: cannot play (%s)\n", argv[i], wave.Player().LastError().c_str());
            ++failures;
            continue;
        }
        const auto& f = wave.Player().WAVHeader().FormatEx;
        std::printf("%s: %u bytes, WaveLength %u ms, blocks of %u bytes, tag %u\n", argv[i], wave.FileSize(),
                    wave.WaveLength(), wave.Player().BufferSize(), unsigned(f.wFormatTag));
        while (!finished)
            CheckSynchronize(50);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::printf("%s: finished after %lld ms\n", argv[i], static_cast<long long>(ms.count()));
    }
    return failures ? 1 : 0;
}
