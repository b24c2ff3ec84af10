#include "app/Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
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

// Qt's own texts (the file dialog, the boxes' standard buttons) in Chinese, from the system's Qt
// translations; Qt's texts are English without them.
std::unique_ptr<QTranslator>& QtChinese()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

// The platform layer's own words (the standard dialogs' titles) in Chinese, beside Qt's.
std::unique_ptr<QTranslator>& PlatformChinese()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

void Drop(std::unique_ptr<QTranslator>& Translator)
{
    if (Translator)
        QCoreApplication::removeTranslator(Translator.get());
    Translator.reset();
}

// Loads File into Translator once; false when it cannot be read.
bool Load(std::unique_ptr<QTranslator>& Translator, const QString& File, const QString& Folder = {})
{
    if (Translator)
        return true;
    auto t = std::make_unique<QTranslator>();
    if (!t->load(File, Folder))
        return false;
    QCoreApplication::installTranslator(t.get());
    Translator = std::move(t);
    return true;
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
    if (!DesktopWantsEnglish()) {
        Drop(English());
        Load(QtChinese(), "qtbase_zh_CN", QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        Load(PlatformChinese(), ":/translations/hq_ui_zh_CN.qm");
        return false;
    }
    Drop(QtChinese());
    Drop(PlatformChinese());
    return Load(English(), ":/translations/hexquill_en.qm");
}

bool QtTextsTranslated()
{
    return QtChinese() != nullptr;
}

std::string Tr(const char* Text)
{
    return FromQ(QCoreApplication::translate(Context, Text));
}

std::string Tr(const std::string& Text)
{
    return Tr(Text.c_str());
}
