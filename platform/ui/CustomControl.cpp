/*
 * Paints a windowed control through its own canvas. PaintWidget erases the background first unless
 * the style is opaque or takes the parent's background, then binds the canvas to the painter and
 * sends a paint message, which Dispatch turns into Paint.
 */
#include "ui/Controls.h"

#include <QPainter>

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner), FCanvas(new TCanvas) {}
TCustomControl::~TCustomControl() = default;

void TCustomControl::PaintWidget(QPainter& Painter)
{
    if (!(ControlStyle() & (csOpaque | csParentBackground)))
        Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&Painter), 0);
    TCanvas::TPaintScope scope(FCanvas.get(), Painter);
    Perform(WM_PAINT, reinterpret_cast<WPARAM>(&Painter), 0);
}

void TCustomControl::Dispatch(TMessage& Message)
{
    if (Message.Msg == WM_PAINT) {
        // Paint runs only while the canvas has a painter; the paint message is consumed either way
        // and never reaches TWinControl::Dispatch.
        if (FCanvas->Painter())
            Paint();
        return;
    }
    TWinControl::Dispatch(Message);
}
