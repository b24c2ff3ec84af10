#pragma once
// The commands' messages in the window's language: the Chinese table (app/CommandMessageTable.h,
// which the page shares) through the window's translation (the English, the engine's own wording,
// in translations/hexquill_en.ts), with the message's arguments put in.

#include <string>

#include "engine/CommandError.h"

// The message alone, without the file it is about.
std::string WindowText(const TCommandMessage& Message);
// "file: line N: message", as the engine's English Message() puts it.
std::string WindowMessage(const ECommandError& Error);
std::string WindowMessage(const TCommandWarning& Warning);
