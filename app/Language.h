#pragma once
// The window's language: the texts in the code and in the stored form are the Chinese ones; an
// English desktop gets them through Qt's translation (translations/hexquill_en.ts).

#include <string>

// Whether the desktop asks for English: the first of LANGUAGE (its first entry), LC_ALL,
// LC_MESSAGES and LANG that is set begins with "en".
bool DesktopWantsEnglish();
// Loads the English texts when the desktop asks for them, else drops any loaded before and
// loads Qt's own Chinese texts (needs the toolkit's application object). Answers whether the
// window is in English.
bool UseDesktopLanguage();
// Whether Qt's own texts are shown in Chinese (false in English, or when the system has no Qt
// translations).
bool QtTextsTranslated();
// Text in the window's language (Text is the Chinese text as written in the code or form).
std::string Tr(const char* Text);
std::string Tr(const std::string& Text);
