#pragma once
// A small windowless push button showing one picture of an image list and an optional caption;
// flat buttons show a frame only while hot or pressed.

#include <cstdint>
#include <string>

#include "rtl/Classes.h"  // TStream, which ImgList.h names
#include "ui/Controls.h"
#include "ui/ImgList.h"

enum TButtonState : uint8_t { bsUp, bsDisabled, bsDown, bsExclusive };

class TtsCustomToolButton : public TGraphicControl {
public:
    explicit TtsCustomToolButton(TComponent* AOwner);
    ~TtsCustomToolButton() override;

    void Click() override;
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    bool AllowAllUp() const noexcept { return FAllowAllUp; }
    void SetAllowAllUp(bool V) noexcept { FAllowAllUp = V; }
    bool Flat() const noexcept { return FFlat; }
    void SetFlat(bool V);
    int Margin() const noexcept { return FMargin; }
    // Values below -1 are ignored.
    void SetMargin(int V);
    int Spacing() const noexcept { return FSpacing; }
    void SetSpacing(int V);
    bool Transparent() const noexcept { return FTransparent; }
    void SetTransparent(bool V);
    const std::string& About() const noexcept { return FAbout; }
    void SetAbout(const std::string& V) { FAbout = V; }

    // The look in force and the flags behind it (read-only: only the mouse changes them).
    TButtonState State() const noexcept { return FState; }
    bool IsDown() const noexcept { return FDown; }
    bool Dragging() const noexcept { return FDragging; }
    bool MouseInControl() const noexcept { return FMouseInControl; }

protected:
    TCustomImageList* GetImages() const noexcept { return FImages; }
    void SetImagesList(TCustomImageList* V);
    TImageIndex GetImageIndex() const noexcept { return FImageIndex; }
    void SetImageIndexValue(TImageIndex V);

    void Paint() override;
    void Dispatch(TMessage& Message) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

private:
    void TrackMouse();
    void RaiseButton();
    void MouseEnter();
    void MouseLeave();
    // Draws the picture; answers whether one was drawn.
    bool DrawButtonImage();
    TRect GetTextRect(bool HasImage);
    void DrawCaptionText(TRect Rect);

    int FSpacing = 4;
    int FMargin = -1;
    bool FDown = false;
    bool FDragging = false;
    bool FAllowAllUp = true;
    bool FFlat = false;
    bool FMouseInControl = false;
    bool FTransparent = true;
    TCustomImageList* FImages = nullptr;
    TImageIndex FImageIndex = 0;
    std::string FAbout = "关于.";
    TButtonState FState = bsUp;
};

class TtsToolButton : public TtsCustomToolButton {
public:
    using TtsCustomToolButton::TtsCustomToolButton;

    TCustomImageList* Images() const noexcept { return GetImages(); }
    void SetImages(TCustomImageList* V) { SetImagesList(V); }
    TImageIndex ImageIndex() const noexcept { return GetImageIndex(); }
    void SetImageIndex(TImageIndex V) { SetImageIndexValue(V); }
};

// Makes the classes of this unit known to the form reader. Call it before reading a stored form
// that names them (making any of them also does it); repeating it does nothing.
void RegisterTsButtons();
