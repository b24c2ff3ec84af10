/*
 * Declares the label and speed button controls, whose painting and message handling live in
 * StdCtrls.cpp. Each getter reads a field directly, and each setter repaints or resizes the
 * control only when the value changes.
 */
#pragma once
// Labels and speed buttons.

#include "ui/Controls.h"

class QPushButton;
class QLabel;

// The order matches the kAlignmentNames table that the filer uses.
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// A text label over its parent's background (Transparent) or its own Color.
class TLabel : public TGraphicControl {
public:
    explicit TLabel(TComponent* AOwner);
    bool Transparent() const noexcept { return FTransparent; }
    void SetTransparent(bool V);
    bool AutoSize() const noexcept { return FAutoSize; }
    void SetAutoSize(bool V);
    TAlignment Alignment() const noexcept { return FAlignment; }
    void SetAlignment(TAlignment V);
    bool WordWrap() const noexcept { return FWordWrap; }
    void SetWordWrap(bool V);

protected:
    void Paint() override;
    void Dispatch(TMessage& Message) override;

private:
    void AdjustSize();
    bool FTransparent = true;
    bool FAutoSize = true;
    bool FWordWrap = false;
    TAlignment FAlignment = taLeftJustify;
};

// A push button with a caption, drawn as the style's push button.
class TSpeedButton : public TGraphicControl {
public:
    explicit TSpeedButton(TComponent* AOwner);
    bool Flat() const noexcept { return FFlat; }
    void SetFlat(bool V);
    bool Down() const noexcept { return FDown; }

protected:
    void Paint() override;
    void Dispatch(TMessage& Message) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;

private:
    bool FFlat = false;
    // FDown is what Paint shows as pushed. It follows the pointer during a drag.
    bool FDown = false;
    // FPressed is true from a left press until its release, and gates both the tracking and the
    // click.
    bool FPressed = false;
    // FHot is true while the mouse is inside the button.
    bool FHot = false;
};
