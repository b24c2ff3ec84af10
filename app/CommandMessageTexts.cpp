/*
 * Puts the commands' messages into the window's language. Each Chinese table text goes through Tr,
 * and the two WindowMessage overloads add the file and line the message is about to the translated
 * text.
 */
#include "app/CommandMessageTexts.h"

#include "app/CommandMessageTable.h"
#include "app/Language.h"

namespace {

// The Chinese texts of the table in the window's language.
std::string InWindowLanguage(const char* Chinese)
{
    return Tr(Chinese);
}

} // namespace

std::string WindowText(const TCommandMessage& Message)
{
    return CommandMessageText(Message, InWindowLanguage);
}

std::string WindowMessage(const ECommandError& Error)
{
    return CommandMessageAbout(Error.FileName(), Error.LineNo(), WindowText(Error.Content()), InWindowLanguage);
}

std::string WindowMessage(const TCommandWarning& Warning)
{
    // A warning has no line of its own, so 0 is passed where an error gives its line.
    return CommandMessageAbout(Warning.FileName, 0, WindowText(Warning.Message), InWindowLanguage);
}
