#pragma once
// What the window asks the user about a command's output: whether to replace one that exists,
// and where a restore goes when its text names no file.

#include <functional>
#include <string>

#include "rtl/WindowHandles.h"

class QWidget;

// Answers the save dialog's question instead of the dialog (tests): the chosen path, "" for
// cancelled.
using TSaveDialogHook = std::function<std::string(const std::string& Folder, const std::string& Name)>;

// Asks over Owner whether to replace an existing Output; true when there is none or the user
// agreed, with Overwrite telling whether it was asked and agreed.
bool MayWrite(HWND Owner, const std::string& Input, const std::string& Output, bool& Overwrite);
// The save dialog over Parent, starting at Folder + Name; the chosen path, "" for cancelled. Hook,
// when set, answers instead.
std::string AskOutputPath(QWidget* Parent, const TSaveDialogHook& Hook, const std::string& Folder,
                          const std::string& Name);
