/*
 * Builds the window's message texts by converting to QString and back, so placeholder filling and
 * key naming follow Qt's own rules.
 */
#include "app/WindowTexts.h"

#include <QKeySequence>

#include "pack/FileDragDrop.h"
#include "ui/UiQt.h"

std::string AboutFile(const std::string& File, const std::string& Text)
{
    return File.empty() ? Text : ShownPath(File) + ": " + Text;
}

std::string Arg(const std::string& Format, const std::string& Value)
{
    return FromQ(ToQ(Format).arg(ToQ(Value)));
}

std::string KeyName(const QKeySequence& Keys)
{
    return FromQ(Keys.toString(QKeySequence::NativeText));
}
