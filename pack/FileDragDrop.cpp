#include "pack/FileDragDrop.h"

#include <QAccessible>
#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMimeData>
#include <QToolTip>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <mutex>

#include "rtl/CodePage.h"
#include "rtl/SysUtils.h"
#include "rtl/Threads.h"
#include "shell/DropFiles.h"
#include "ui/Filer.h"
#include "ui/UiQt.h"

namespace {

// Takes the drag-and-drop events of a widget for the drop control: what the control would
// ignore is refused at the cursor; a drop becomes the control's WM_DROPFILES. On the control's
// own widget it also gives the whole path as the tooltip.
class TDropFilter : public QObject {
public:
    TDropFilter(TtsFileDragDrop* Control, QObject* Parent) : QObject(Parent), FControl(Control) {}

    bool eventFilter(QObject*, QEvent* Event) override
    {
        switch (Event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* e = static_cast<QDropEvent*>(Event);
            if (FControl->AcceptsFiles() && TtsFileDragDrop::TakesDrop(e->mimeData()))
                e->acceptProposedAction();
            else
                e->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(Event);
            if (!FControl->AcceptsFiles() || !TtsFileDragDrop::TakesDrop(e->mimeData())) {
                e->ignore();
                return true;
            }
            e->acceptProposedAction();
            HDROP drop = DragCreateList(LocalFilePaths(e->mimeData()));
            try {
                FControl->Perform(WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
            } catch (...) {
                HandleApplicationException(std::current_exception());
            }
            return true;
        }
        case QEvent::ToolTip:
            if (FControl->Filename().empty() || !FOwnWidget)
                return false;
            QToolTip::showText(static_cast<QHelpEvent*>(Event)->globalPos(), ToQ(ShownPath(FControl->Filename())),
                               FControl->Widget());
            return true;
        default:
            return false;
        }
    }

    bool FOwnWidget = false;

private:
    TtsFileDragDrop* FControl;
};

} // namespace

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
    // The keyboard reaches the strip too: its menu opens with the Menu key or Shift+F10.
    SetTabStop(true);
}

TtsFileDragDrop::~TtsFileDragDrop() = default;

void TtsFileDragDrop::TakeDropsFor(QWidget* Area)
{
    Area->setAcceptDrops(true);
    Area->installEventFilter(new TDropFilter(this, Area));
}

bool TtsFileDragDrop::TakesDrop(const QMimeData* Mime)
{
    const std::vector<std::string> paths = LocalFilePaths(Mime);
    return !paths.empty() && FileExists(paths.front());
}

int TtsFileDragDrop::TextWidth() const
{
    int left = 0;
    if (!Icon->Empty() && FShowFileIcon)
        left = 7 + Icon->Height() + 3;
    return std::max(0, ClientWidth() - left - 2);
}

std::string ShownPath(std::string_view Path)
{
    const std::string text = DisplayText(Path);
    std::string r;
    r.reserve(text.size());
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view part = std::string_view(text).substr(start, end - start);
        const size_t first = part.find_first_not_of(' ');
        if (first == std::string_view::npos) {
            for (size_t i = 0; i < part.size(); ++i)
                r += "\\x20";
        } else {
            const size_t last = part.find_last_not_of(' ');
            for (size_t i = 0; i < first; ++i)
                r += "\\x20";
            r.append(part.substr(first, last - first + 1));
            for (size_t i = last + 1; i < part.size(); ++i)
                r += "\\x20";
        }
        if (end < text.size())
            r += '/';
        start = end + 1;
    }
    return r;
}

std::string TtsFileDragDrop::ElidedFilename(int Width) const
{
    const QFontMetrics fm(Font()->ToQFont());
    const std::string shown = ShownPath(FFilename);
    const QString path = ToQ(shown);
    if (fm.horizontalAdvance(path) <= Width)
        return shown;
    const qsizetype slash = path.lastIndexOf('/');
    const QString name = path.mid(slash + 1);
    const QString folder = path.left(slash + 1);
    const int nameWidth = fm.horizontalAdvance(name);
    // The name alone is too wide: keep its start and its extension.
    if (slash < 0 || nameWidth + fm.horizontalAdvance(QStringLiteral("…/")) > Width)
        return FromQ(fm.elidedText(name, Qt::ElideMiddle, Width));
    return FromQ(fm.elidedText(folder, Qt::ElideMiddle, Width - nameWidth) + name);
}

void TtsFileDragDrop::Loaded()
{
    TtsCustomControl::Loaded();
    if (HasState(csDesigning))
        return;
    DragAcceptFiles(Handle(), true);
    if (!FDropFilter) {
        auto* filter = new TDropFilter(this, Widget());
        filter->FOwnWidget = true;
        Widget()->installEventFilter(filter);
        FDropFilter = filter;
    }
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
        // The name exactly as dropped: "a.bin " is another file than "a.bin".
        if (FShowFileIcon && (FFileIconStyle == LargeIcon || FFileIconStyle == SmallIcon))
            Icon->SetHandle(GetFileIconHandle(name, FFileIconStyle));
        if (FAutoDisplay)
            SetFilename(name);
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
    const bool changed = V != FFilename;
    if (FileExists(V)) {
        FFilename = V;
        if (FShowFileIcon && (FFileIconStyle == LargeIcon || FFileIconStyle == SmallIcon))
            Icon->SetHandle(GetFileIconHandle(FFilename, FFileIconStyle));
    } else {
        Icon->SetHandle({});
        FFilename = V;
    }
    Invalidate();
    // Screen readers name the strip after the shown file.
    if (changed) {
        QAccessibleEvent event(Widget(), QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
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
    DrawFileNameText(ElidedFilename(TextWidth()), t);
    if (Widget()->hasFocus())
        DrawFocusRect(Canvas()->Handle(), Rect(1, 1, Width() - 1, Height() - 1));
}

void TtsFileDragDrop::DrawFileNameText(const std::string& Text, TRect Rect)
{
    TCanvas* canvas = Canvas();
    canvas->SetFont(Font());
    SetBkMode(canvas->Handle(), TRANSPARENT);
    // One line, already shortened to fit; an ampersand in a path is no accelerator mark.
    DrawText(canvas->Handle(), Text, Rect, DT_SINGLELINE | DT_NOPREFIX);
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
