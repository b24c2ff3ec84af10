/*
 * Asks the user about a command's output: whether an existing one may be replaced, and where a
 * restore goes. MayWrite returns true without asking when the output is the input or absent;
 * otherwise a Yes/No box decides both its result and Overwrite. AskOutputPath lets a set hook
 * answer instead of the save dialog.
 */
#include "app/OutputQuestions.h"

#include <QFileDialog>

#include "app/Language.h"
#include "app/WindowTexts.h"
#include "engine/CommandChecks.h"
#include "engine/OutputNaming.h"
#include "pack/FileDragDrop.h"
#include "ui/MessageDialogs.h"
#include "ui/UiQt.h"

bool MayWrite(HWND Owner, const std::string& Input, const std::string& Output, bool& Overwrite)
{
    // Cleared first so each early return reports that nothing was asked.
    Overwrite = false;
    // An output that is the input itself is refused by the command: nothing to ask.
    if (SameFile(Input, Output))
        return true;
    const TOutputState state = OutputStateOf(Output);
    if (state == TOutputState::Absent)
        return true;
    // A write-protected output is named as such in the question.
    const std::string question = state == TOutputState::WriteProtected
                                     ? Arg(Tr("%1 已存在, 而且是写保护的. 仍要替换它吗?"), ShownPath(Output))
                                     : Arg(Tr("%1 已存在. 要替换它吗?"), ShownPath(Output));
    // No is the default button; any answer but Yes keeps the output and returns false.
    Overwrite = MessageBoxW(Owner, question, "Hexquill", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
    return Overwrite;
}

std::string AskOutputPath(QWidget* Parent, const TSaveDialogHook& Hook, const std::string& Folder,
                          const std::string& Name)
{
    if (Hook)
        return Hook(Folder, Name);
    // Replacing is asked by the window itself, as for every output.
    return FromQ(QFileDialog::getSaveFileName(Parent, ToQ(Tr("还原到文件")), ToQ(Folder + Name), QString(), nullptr,
                                              QFileDialog::DontConfirmOverwrite));
}
