// Wave data played on the virtual device: any data either is refused before anything is
// allocated for it or plays to its end, and what the device gets is the data as it stands.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "audio/VirtualWaveOut.h"
#include "pack/WavePlayer.h"
#include "rtl/Threads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // A device of its own for each input: the virtual device keeps every block it was given.
    TVirtualWaveOut device;
    SetMessageBeepHandler(nullptr);
    TMemoryStream source;
    if (Size)
        source.WriteBuffer(Data, static_cast<int64_t>(Size));
    source.SetPosition(0);

    TtsWave wave;
    try {
        wave.LoadFromStream(source);
    } catch (const Exception&) {
        return 0;  // too short to be sound
    }
    wave.Player().SetLoops(2);
    if (wave.Play()) {
        // Each block is at most a sixty-fourth of a second of the largest format there is.
        if (wave.Player().BufferSize() > 8 * 4 * 768000 / 64) {
            std::fprintf(stderr, "block of %u bytes\n", wave.Player().BufferSize());
            std::abort();
        }
        for (int i = 0; i < 100000 && device.Complete(1); ++i)
            while (CheckSynchronize()) {
            }
        if (wave.Player().State() != wpStopped) {
            std::fprintf(stderr, "still playing after every block came back\n");
            std::abort();
        }
    }
    wave.Stop();
    while (CheckSynchronize()) {
    }
    return 0;
}
