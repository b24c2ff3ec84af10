// The banner box's "BannerColors" value: any bytes are read or refused with a stream error,
// a refused value keeps the colours, and an accepted one writes back as the colours it gave.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QApplication>

#include "pack/GroupBox.h"
#include "rtl/Classes.h"
#include "ui/Forms.h"

namespace {

void Check(bool Ok, const char* What)
{
    if (!Ok) {
        std::fprintf(stderr, "banner colours check failed: %s\n", What);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static TForm* form = [] {
        static int argc = 1;
        static char name[] = "fuzz", *argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        new QApplication(argc, argv);
        return new TForm(nullptr);
    }();
    auto* box = new TtsGroupBox(form);
    const TBannerColorArray before = box->BannerColors()->Colors();
    TMemoryStream value;
    if (Size)
        value.WriteBuffer(Data, static_cast<int64_t>(Size));
    value.SetPosition(0);
    try {
        box->ReadBannerColors(&value);
    } catch (const EReadError&) {
        Check(box->BannerColors()->Colors() == before, "a refused value changed the colours");
    }
    const TBannerColorArray colors = box->BannerColors()->Colors();
    TMemoryStream written;
    box->WriteBannerColors(&written);
    written.SetPosition(0);
    auto* copy = new TtsGroupBox(form);
    copy->BannerColors()->Clear();
    copy->ReadBannerColors(&written);
    Check(copy->BannerColors()->Colors() == colors, "the written value reads back to other colours");
    TComponent::Free(copy);
    TComponent::Free(box);
    // Widgets go at the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
