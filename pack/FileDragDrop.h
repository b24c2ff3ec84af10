#pragma once
// The file drop control: takes files dropped from the desktop, shows the file's icon and path
// (shortened in the middle of its folder part when too long, whole in the tooltip) over an
// optional gradient, and reports where the shown file is dragged out to.

#include <memory>
#include <string>
#include <string_view>

#include "pack/FileIcon.h"
#include "pack/Gradients.h"
#include "pack/ShellFolder.h"
#include "ui/Controls.h"

class QMimeData;
class QObject;
class QWidget;

using TOnReceiveFile = TClosure<void(const std::string& Filename)>;

// Path as the window shows it: control characters and bytes that are not UTF-8 escaped ("\x1B"),
// and spaces at either end of a name escaped too ("sp.bin\x20"), since nobody sees them otherwise.
std::string ShownPath(std::string_view Path);

// A windowed control whose background is an optional gradient with a one-pixel frame.
class TtsCustomControl : public TCustomControl {
public:
    explicit TtsCustomControl(TComponent* AOwner);

    const std::string& About() const noexcept { return FAbout; }
    void SetAbout(const std::string& V) { FAbout = V; }
    TColor GradientColorStrat() const noexcept { return FGradientColorStrat; }
    void SetGradientColorStrat(TColor V);
    TColor GradientColorStop() const noexcept { return FGradientColorStop; }
    void SetGradientColorStop(TColor V);
    TColor BorderColor() const noexcept { return FBorderColor; }
    void SetBorderColor(TColor V);
    TtsGradientColorStyle GradientColorStyle() const noexcept { return FGradientColorStyle; }
    void SetGradientColorStyle(TtsGradientColorStyle V);
    TBorderStyle BorderStyle() const noexcept { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle V);

protected:
    void Paint() override;
    void Dispatch(TMessage& Message) override;

private:
    std::string FAbout = "关于.";
    TColor FGradientColorStrat = 16772829;
    TColor FGradientColorStop = 16382457;
    TColor FBorderColor = 14145495;
    TtsGradientColorStyle FGradientColorStyle = gcsDefault;
    TBorderStyle FBorderStyle = bsSingle;
};

class TtsFileDragDrop : public TtsCustomControl {
public:
    explicit TtsFileDragDrop(TComponent* Sender);
    ~TtsFileDragDrop() override;

    // Once loading from a stored form has ended, the window takes files dropped on it.
    void Loaded() override;

    // Raised once per accepted dropped file with the name as the desktop gave it.
    TOnReceiveFile OnReceiveFile;
    // Raised with the folder the shown file was dragged out onto.
    TOnDropPath OnDropPath;

    bool ShowFileIcon() const noexcept { return FShowFileIcon; }
    void SetShowFileIcon(bool V);
    TtsFileIconStyle IconStyle() const noexcept { return FFileIconStyle; }
    void SetIconStyle(TtsFileIconStyle V);
    const std::string& Filename() const noexcept { return FFilename; }
    // Shows V: with ShowFileIcon its icon is fetched afresh (even for the same name); a name that
    // is no existing file clears the icon but is still shown.
    void SetFilename(const std::string& V);
    bool AutoDisplay() const noexcept { return FAutoDisplay; }
    void SetAutoDisplay(bool V) noexcept { FAutoDisplay = V; }

    // Files dropped on Area (another widget, such as the whole window) are taken as if dropped
    // here; like the control itself, it refuses at the cursor what a drop would ignore.
    void TakeDropsFor(QWidget* Area);
    // Whether a drop of Mime would be taken: its first local item is an existing file (a
    // folder, or only remote items, would be ignored).
    static bool TakesDrop(const QMimeData* Mime);
    // The name as painted into Width pixels: the whole path when it fits, else the folder part
    // shortened in its middle so the file's own name stays readable.
    std::string ElidedFilename(int Width) const;
    // The width the name is painted into.
    int TextWidth() const;

    // The mouse-up of the drag-out gesture: reports the shell folder under the pointer.
    void FileDragDropMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

protected:
    void DragFileProc(TMessage& Message);
    void Paint() override;
    void DrawFileNameText(const std::string& Text, TRect Rect);

    // The window procedure that was in place before DragFileProc went in front of it.
    TWndMethod OLDWndProc;
    // The desktop's icon of the current file.
    std::unique_ptr<TIcon> Icon;

private:
    std::string FFilename;
    QObject* FDropFilter = nullptr;
    bool FAutoDisplay = true;
    bool FShowFileIcon = false;
    TtsFileIconStyle FFileIconStyle = LargeIcon;
};

// Makes the classes of this unit known to the form reader. Call it before reading a stored form
// that names them (making any of them also does it); repeating it does nothing.
void RegisterTsExtCtrls();
