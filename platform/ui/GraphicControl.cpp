/*
 * Paints a windowless control through its own canvas and turns Enter or Space key-downs into
 * clicks.
 */
#include "ui/Controls.h"

#include <QPainter>

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner), FCanvas(new TCanvas) {}
TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::PaintWidget(QPainter& Painter)
{
    TCanvas::TPaintScope scope(FCanvas.get(), Painter);
    Perform(WM_PAINT, reinterpret_cast<WPARAM>(&Painter), 0);
}

void TGraphicControl::Dispatch(TMessage& Message)
{
    if (Message.Msg == WM_PAINT) {
        // Paint runs only while PaintWidget has the canvas bound; a WM_PAINT sent at any other
        // time is swallowed.
        if (FCanvas->Painter())
            Paint();
        return;
    }
    TControl::Dispatch(Message);
}

bool TGraphicControl::ClickOnButtonKey(TMessage& Message)
{
    if (Message.Msg != WM_KEYDOWN || (Message.WParam != VK_RETURN && Message.WParam != VK_SPACE))
        return false;
    if (Enabled())
        Click();
    // Set even when the control is disabled, so the key still counts as taken and goes no further.
    Message.Result = 1;
    return true;
}
