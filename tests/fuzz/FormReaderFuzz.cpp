// The form text reader on any text: it reads or raises its own error, never crashes, and a form
// it accepts is written out as text that reads back to the same form.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>

#include "pack/FileDragDrop.h"
#include "pack/GroupBox.h"
#include "pack/MessageBox.h"
#include "pack/ToolButton.h"
#include "rtl/SysUtils.h"
#include "ui/Filer.h"
#include "ui/Forms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const bool ready = [] {
        static int argc = 1;
        static char name[] = "fuzz", *argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        new QApplication(argc, argv);
        RegisterTsStdCtrls();
        RegisterTsExtCtrls();
        RegisterTsDialogs();
        return true;
    }();
    (void)ready;
    // Widgets go at the next turn of the event loop: let them go after each input.
    struct TFlush {
        ~TFlush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    } flush;
    const std::string text(reinterpret_cast<const char*>(Data), Size);

    auto* form = new TForm(nullptr);
    std::string written;
    try {
        ReadComponentText(form, text);
        written = WriteComponentText(form);
    } catch (const EReadError&) {
    }
    TComponent::Free(form);

    TComponent owner(nullptr);
    try {
        TComponent::Free(CreateComponentFromText(text, &owner));
    } catch (const EReadError&) {
    }

    if (written.empty())
        return 0;
    auto* copy = new TForm(nullptr);
    try {
        ReadComponentText(copy, written);
    } catch (const EReadError& e) {
        std::fprintf(stderr, "the written form does not read back: %s\n%s", e.Message().c_str(), written.c_str());
        std::abort();
    }
    const std::string again = WriteComponentText(copy);
    TComponent::Free(copy);
    if (again != written) {
        std::fprintf(stderr, "the written form reads back to another one:\n%s---\n%s", written.c_str(), again.c_str());
        std::abort();
    }
    return 0;
}
