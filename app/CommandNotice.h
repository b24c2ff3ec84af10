#pragma once
// The note a command leaves when it succeeded: the output's name and a button that shows it in
// its folder, for a few seconds over a strip of the window. It takes no focus and blocks nothing.

#include <QFrame>
#include <string>

class QLabel;
class QTimer;
class QToolButton;

class TCommandNotice : public QFrame {
public:
    static constexpr int ShownMs = 6000;

    explicit TCommandNotice(QWidget* Parent);

    // Shows Text; with a Path, the button opens that file's folder.
    void ShowNotice(const std::string& Text, const std::string& Path);
    std::string Text() const;
    const std::string& Path() const noexcept { return FPath; }
    QToolButton* FolderButton() const noexcept { return FFolder; }

private:
    QLabel* FText;
    QToolButton* FFolder;
    QTimer* FTimer;
    std::string FPath;
};

// Opens the folder holding Path in the desktop's file manager.
void ShowInFolder(const std::string& Path);
