#include "pack/FileDragDrop.h"

#include <mutex>

#include "rtl/SysUtils.h"
#include "shell/DropFiles.h"
#include "ui/Filer.h"

// ---- TtsCustomControl

TtsCustomControl::TtsCustomControl(TComponent* AOwner) : TCustomControl(AOwner)
{
    RegisterTsExtCtrls();
    // Not opaque: the platform erases the area in Color before Paint, which gcsDefault relies on.
    SetControlStyle((ControlStyle() | csReplicatable) & ~csOpaque);
}

void TtsCustomControl::SetGradientColorStrat(TColor V)
{
    if (FGradientColorStrat == V)
        return;
    FGradientColorStrat = V;
    Invalidate();
}

void TtsCustomControl::SetGradientColorStop(TColor V)
{
    if (FGradientColorStop == V)
        return;
    FGradientColorStop = V;
    Invalidate();
}

void TtsCustomControl::SetBorderColor(TColor V)
{
    if (FBorderColor == V)
        return;
    FBorderColor = V;
    Invalidate();
}

void TtsCustomControl::SetGradientColorStyle(TtsGradientColorStyle V)
{
    if (FGradientColorStyle == V)
        return;
    FGradientColorStyle = V;
    Invalidate();
}

void TtsCustomControl::SetBorderStyle(TBorderStyle V)
{
    if (FBorderStyle == V)
        return;
    FBorderStyle = V;
    RecreateWnd();
}

void TtsCustomControl::Paint()
{
    TCanvas* canvas = Canvas();
    const TRect r = Rect(0, 0, Width(), Height());
    switch (FGradientColorStyle) {
    case gcsVertical:
        DrawVerticalGradient(canvas, FGradientColorStrat, FGradientColorStop, r);
        break;
    case gcsHorizontal:
        DrawHorizontalGradient(canvas, FGradientColorStrat, FGradientColorStop, r);
        break;
    case gcsElliptic:
        DrawEllipticGradient(canvas, FGradientColorStrat, FGradientColorStop, r);
        break;
    case gcsDefault:
        break;
    }
    if (FBorderStyle == bsSingle) {
        canvas->Brush()->SetColor(FBorderColor);
        canvas->FrameRect(r);
    }
}

void TtsCustomControl::Dispatch(TMessage& Message)
{
    if (Message.Msg == CM_CTL3DCHANGED && FBorderStyle == bsSingle)
        RecreateWnd();
    TCustomControl::Dispatch(Message);
}

// ---- TtsFileDragDrop

TtsFileDragDrop::TtsFileDragDrop(TComponent* Sender) : TtsCustomControl(Sender), Icon(std::make_unique<TIcon>())
{
    OnMouseUp = TMouseEvent::Of<&TtsFileDragDrop::FileDragDropMouseUp>(this);
    FAutoDisplay = true;
}

TtsFileDragDrop::~TtsFileDragDrop() = default;

void TtsFileDragDrop::Loaded()
{
    TtsCustomControl::Loaded();
    if (HasState(csDesigning))
        return;
    DragAcceptFiles(Handle(), true);
    OLDWndProc = WindowProc;
    WindowProc = TWndMethod::Of<&TtsFileDragDrop::DragFileProc>(this);
}

void TtsFileDragDrop::DragFileProc(TMessage& Message)
{
    if (Message.Msg != WM_DROPFILES) {
        if (OLDWndProc)
            OLDWndProc(Message);
        return;
    }
    const auto drop = reinterpret_cast<HDROP>(Message.WParam);
    // The list is freed however the loop ends, an exception from a handler included.
    struct TDropRelease {
        HDROP Drop;
        ~TDropRelease() { DragFinish(Drop); }
    } release{drop};

    const uint32_t count = DragQueryFileCount(drop);
    for (uint32_t i = 0; i < count; ++i) {
        // The whole name: paths here may be far longer than a fixed buffer would hold.
        const std::string name = DragQueryFile(drop, i);
        // The first name that is no file ends the drop; those before it keep their effect.
        if (!FileExists(name))
            break;
        if (FShowFileIcon && (FFileIconStyle == LargeIcon || FFileIconStyle == SmallIcon))
            Icon->SetHandle(GetFileIconHandle(Trim(name), FFileIconStyle));
        if (FAutoDisplay)
            SetFilename(Trim(name));
        if (OnReceiveFile)
            OnReceiveFile(name);
    }
}

void TtsFileDragDrop::SetShowFileIcon(bool V)
{
    if (FShowFileIcon == V)
        return;
    FShowFileIcon = V;
    Invalidate();
}

void TtsFileDragDrop::SetIconStyle(TtsFileIconStyle V)
{
    if (FFileIconStyle == V)
        return;
    FFileIconStyle = V;
    Invalidate();
}

void TtsFileDragDrop::SetFilename(const std::string& V)
{
    if (FileExists(V)) {
        FFilename = V;
        if (FShowFileIcon && (FFileIconStyle == LargeIcon || FFileIconStyle == SmallIcon))
            Icon->SetHandle(GetFileIconHandle(FFilename, FFileIconStyle));
    } else {
        Icon->SetHandle({});
        FFilename = V;
    }
    Invalidate();
}

void TtsFileDragDrop::FileDragDropMouseUp(TObject*, TMouseButton, TShiftState, int, int)
{
    ReportShellFolderUnderCursor(OnDropPath);
}

void TtsFileDragDrop::Paint()
{
    TtsCustomControl::Paint();
    TRect t = Rect(0, 0, ClientWidth(), ClientHeight());
    if (!Icon->Empty() && FShowFileIcon) {
        const int size = Icon->Height();
        Canvas()->Draw(t.Left + 7, (Height() - size) / 2, Icon.get());
        t.Left += 7 + size + 3;
    }
    t.Top = Height() / 2 - Font()->Size() / 2;
    DrawFileNameText(FFilename, t);
}

void TtsFileDragDrop::DrawFileNameText(const std::string& Text, TRect Rect)
{
    TCanvas* canvas = Canvas();
    canvas->SetFont(Font());
    SetBkMode(canvas->Handle(), TRANSPARENT);
    // A path is shown as it is: an ampersand in it is no accelerator mark.
    DrawText(canvas->Handle(), Text, Rect, DT_WORDBREAK | DT_WORD_ELLIPSIS | DT_NOPREFIX);
}

// ---- stored forms

void RegisterTsExtCtrls()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterClass<TtsCustomControl, TCustomControl>("TtsCustomControl");
        using D = TtsFileDragDrop;
        RegisterClass<D, TtsCustomControl>("TtsFileDragDrop")
            .Event<TOnReceiveFile>("OnReceiveFile", [](D& o) { return o.OnReceiveFile; },
                                   [](D& o, TOnReceiveFile e) { o.OnReceiveFile = e; })
            .Event<TOnDropPath>("OnDropPath", [](D& o) { return o.OnDropPath; },
                                [](D& o, TOnDropPath e) { o.OnDropPath = e; })
            .Bool("ShowFileIcon", &D::ShowFileIcon, &D::SetShowFileIcon)
            .Enum<TtsFileIconStyle>("IconStyle", &D::IconStyle, &D::SetIconStyle, {"LargeIcon", "SmallIcon"})
            .String("Filename", &D::Filename, &D::SetFilename)
            .Bool("AutoDisplay", &D::AutoDisplay, &D::SetAutoDisplay)
            .String("About", &D::About, &D::SetAbout)
            .Color("GradientColorStrat", &D::GradientColorStrat, &D::SetGradientColorStrat)
            .Color("GradientColorStop", &D::GradientColorStop, &D::SetGradientColorStop)
            .Enum<TtsGradientColorStyle>("GradientColorStyle", &D::GradientColorStyle,
                                         &D::SetGradientColorStyle,
                                         {"gcsVertical", "gcsHorizontal", "gcsElliptic", "gcsDefault"})
            .Enum<TBorderStyle>("BorderStyle", &D::BorderStyle, &D::SetBorderStyle, {"bsNone", "bsSingle"})
            .Default(bsSingle)
            .Color("BorderColor", &D::BorderColor, &D::SetBorderColor);
    });
}
