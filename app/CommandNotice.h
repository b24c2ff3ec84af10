#pragma once
// The note a command leaves: the output's name and folder with a button that shows it there,
// or a word about a cancel or a drop, for a few seconds over a strip of the window. It blocks
// nothing; its button is on the Tab chain while it shows.

#include <QFrame>
#include <string>
#include <vector>

class QLabel;
class QTimer;
class QToolButton;

class TCommandNotice : public QFrame {
public:
    static constexpr int ShownMs = 6000;

    explicit TCommandNotice(QWidget* Parent);

    // Shows Text; with a Path, the button opens that file's folder.
    void ShowNotice(const std::string& Text, const std::string& Path);
    // Says where a command saved Output, with the button to its folder ("" for nothing saved:
    // nothing is said).
    void ShowSaved(const std::string& Output);
    // Says where a command saved Outputs, the first's folder named once; the button shows the
    // first.
    void ShowSaved(const std::vector<std::string>& Outputs);
    std::string Text() const;
    const std::string& Path() const noexcept { return FPath; }
    QToolButton* FolderButton() const noexcept { return FFolder; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QLabel* FText;
    QToolButton* FFolder;
    QTimer* FTimer;
    std::string FPath;
    std::string FWholeText;
};
