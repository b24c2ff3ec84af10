/*
 * Turns an exception into words for the user and shows them. A command error is rewritten in the
 * window's language. The box is used only on the main thread of a widget application, otherwise
 * the text goes to standard error.
 */
#include "app/ExceptionBox.h"

#include <QApplication>
#include <cstdio>

#include "app/CommandMessageTexts.h"
#include "app/Language.h"
#include "app/WindowTexts.h"
#include "engine/CommandMessages.h"
#include "rtl/Threads.h"
#include "ui/MessageDialogs.h"

std::string WithPlainWords(std::exception_ptr E)
{
    // Taken before the rethrow, so exceptions that are not command errors answer this text.
    const std::string message = ExceptionMessage(E);
    try {
        std::rethrow_exception(E);
    } catch (const ECommandError& e) {
        // The commands' messages in the window's language. A bad pair's message is the
        // conversion routine's own: a plain sentence follows it.
        const std::string own = WindowMessage(e);
        // A bad pair with no argument gets no extra sentence.
        if (e.Id() == TMessageId::BadPair && !e.Content().Args.empty())
            return own + "\n" + Arg(Tr("%1 不是一对十六进制数字."), DisplayText(e.Content().Args[0]));
        return own;
    } catch (...) {
    }
    return message;
}

void ShowApplicationException(std::exception_ptr E)
{
    const std::string message = WithPlainWords(E);
    // The qobject_cast checks that the application object can show widgets. A box that answers 0
    // falls through to standard error.
    if (IsMainThread() && qobject_cast<QApplication*>(QCoreApplication::instance()) &&
        MessageBoxW(0, message, "Hexquill", MB_OK | MB_ICONERROR) != 0)
        return;
    std::fprintf(stderr, "hexquill: %s\n", message.c_str());
}
