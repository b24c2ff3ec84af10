#pragma once
// The commands' messages in Chinese, the one table of them: each message id of the engine has its
// Chinese text here, with the message's arguments put in. Free of Qt, so that the window and the
// page (WebAssembly) both compile it. A translator, when given, maps each Chinese text before the
// arguments go in: the window's English (Qt's translation, the engine's own wording).

#include <cstdint>
#include <string>

#include "engine/CommandError.h"

using TTextTranslator = std::string (*)(const char* Chinese);

// The message alone, without the file it is about.
std::string CommandMessageText(const TCommandMessage& Message, TTextTranslator Translate = nullptr);
// "file: 第 N 行: message" (the line only when LineNo > 0), shown escaped as the engine's are.
std::string CommandMessageAbout(const std::string& FileName, int64_t LineNo, const std::string& Text,
                                TTextTranslator Translate = nullptr);
