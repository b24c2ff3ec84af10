#pragma once
// Small pieces of the window's texts: the file a message is about, a value put into a translated
// text, a key as the desktop writes it.

#include <string>

class QKeySequence;

// "File: text", as the command line names the file a message is about ("" for no file: Text).
std::string AboutFile(const std::string& File, const std::string& Text);
// Format with its lowest %N replaced by Value, as QString::arg does (nested calls fill %1, %2...).
std::string Arg(const std::string& Format, const std::string& Value);
// Keys as the desktop shows them ("Ctrl+O").
std::string KeyName(const QKeySequence& Keys);
