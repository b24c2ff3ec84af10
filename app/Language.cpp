#include "app/Language.h"

#include <QCoreApplication>
#include <QTranslator>
#include <cstdlib>
#include <memory>

#include "ui/UiQt.h"

namespace {

// One context for every text of the window.
constexpr const char* Context = "Hexquill";

std::unique_ptr<QTranslator>& English()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

} // namespace

bool DesktopWantsEnglish()
{
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v)
            return std::string(v).rfind("en", 0) == 0;
    }
    return false;
}

bool UseDesktopLanguage()
{
    std::unique_ptr<QTranslator>& english = English();
    if (!DesktopWantsEnglish()) {
        if (english)
            QCoreApplication::removeTranslator(english.get());
        english.reset();
        return false;
    }
    if (english)
        return true;
    auto t = std::make_unique<QTranslator>();
    if (!t->load(":/translations/hexquill_en.qm"))
        return false;
    QCoreApplication::installTranslator(t.get());
    english = std::move(t);
    return true;
}

std::string Tr(const char* Text)
{
    return FromQ(QCoreApplication::translate(Context, Text));
}

std::string Tr(const std::string& Text)
{
    return Tr(Text.c_str());
}
