#pragma once
// The text form through the clipboard: what the engine would write, read back for copying, and a
// pasted text kept in a file of its own for the restore.

#include <memory>
#include <string>
#include <vector>

#include "engine/Commands.h"

class QTemporaryDir;

// The text ConvertToText writes for Request (its Output goes to a temporary folder, removed
// afterwards). Raises ECommandError as the command does.
std::string TextFormOf(TConvertRequest Request, const TCommandProgress& Progress = {});

// What the clipboard holds for a paste: local files (as a file manager's copy gives them), or
// else its plain text.
struct TClipboardOffer {
    std::vector<std::string> Files;
    std::string Text;
};
TClipboardOffer ClipboardOffer();
void CopyToClipboard(const std::string& Text);

// A pasted text in a temporary file, removed with the object.
class TPastedText {
public:
    explicit TPastedText(const std::string& Text);
    ~TPastedText();
    TPastedText(const TPastedText&) = delete;
    TPastedText& operator=(const TPastedText&) = delete;

    const std::string& Path() const noexcept { return FPath; }

private:
    std::unique_ptr<QTemporaryDir> FDir;
    std::string FPath;
};
