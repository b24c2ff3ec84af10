/*
 * Binds the form, screen and application objects to Qt. Cursor constants map to Qt shapes or to
 * custom bitmap cursors, cached per index on the global Screen. TCustomForm wraps a top-level host
 * widget, turns border styles into window flags and fixed sizes, and runs the close protocol.
 * TApplication creates a QApplication on demand, runs the event loop with the main form, and
 * routes the cross-thread call queue into that loop. Many calls check for a running Qt application
 * first, so they also work without one.
 */
#include "ui/Forms.h"

#include <QApplication>
#include <QBitmap>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <strings.h>

#include "rtl/Threads.h"
#include "ui/UiInternal.h"
#include "ui/UiQt.h"

// Created during static initialisation, before any Qt application exists.
TApplication* Application = new TApplication(nullptr);
TScreen* Screen = new TScreen(nullptr);

// ---- cursors

struct TCursorHandle {
    // An HCURSOR points to one of these, so DestroyCursor and ~TScreen free a handle with delete.
    QCursor Cursor;
};

namespace {

// Name and value table for IdentToCursor and CursorToIdent. crSize is an alias listed after
// crSizeAll, so CursorToIdent(crSizeAll) yields "crSizeAll", the first match.
const std::pair<const char*, int> GCursorNames[] = {
    {"crDefault", crDefault}, {"crNone", crNone}, {"crArrow", crArrow}, {"crCross", crCross},
    {"crIBeam", crIBeam}, {"crSizeNESW", crSizeNESW}, {"crSizeNS", crSizeNS},
    {"crSizeNWSE", crSizeNWSE}, {"crSizeWE", crSizeWE}, {"crUpArrow", crUpArrow},
    {"crHourGlass", crHourGlass}, {"crDrag", crDrag}, {"crNoDrop", crNoDrop},
    {"crHSplit", crHSplit}, {"crVSplit", crVSplit}, {"crMultiDrag", crMultiDrag},
    {"crSQLWait", crSQLWait}, {"crNo", crNo}, {"crAppStart", crAppStart}, {"crHelp", crHelp},
    {"crHandPoint", crHandPoint}, {"crSizeAll", crSizeAll}, {"crSize", crSizeAll},
};

// Unlisted values, crDefault and crArrow among them, fall back to the arrow shape.
Qt::CursorShape ShapeOf(int Index)
{
    switch (Index) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass: return Qt::WaitCursor;
    case crDrag: case crMultiDrag: return Qt::DragCopyCursor;
    case crNoDrop: case crNo: return Qt::ForbiddenCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crSQLWait: case crAppStart: return Qt::BusyCursor;
    case crHelp: return Qt::WhatsThisCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
    }
}

}  // namespace

// Names are compared case-insensitively.
bool IdentToCursor(const std::string& Ident, int& Cursor)
{
    for (const auto& [name, value] : GCursorNames)
        if (strcasecmp(name, Ident.c_str()) == 0) {
            Cursor = value;
            return true;
        }
    return false;
}

bool CursorToIdent(int Cursor, std::string& Ident)
{
    for (const auto& [name, value] : GCursorNames)
        if (value == Cursor) {
            Ident = name;
            return true;
        }
    return false;
}

// Builds a cursor from monochrome AND and XOR masks whose rows are padded to 16 bits. For a width
// of 20, stride = (20+15)/16*2 = 4 bytes per row. Pixel x of row y is bit 7-(x%8) of byte y*stride
// + x/8, counting from the most significant bit. The result is null unless a GUI application is
// running.
HCURSOR CreateCursor(int HotX, int HotY, int Width, int Height, const uint8_t* AndMask, const uint8_t* XorMask)
{
    if (Width <= 0 || Height <= 0 || !AndMask || !XorMask ||
        !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    const int stride = (Width + 15) / 16 * 2;
    QImage bits(Width, Height, QImage::Format_Mono), mask(Width, Height, QImage::Format_Mono);
    bits.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mask.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const int byte = y * stride + x / 8, bit = 7 - (x % 8);
            const bool a = (AndMask[byte] >> bit) & 1, xo = (XorMask[byte] >> bit) & 1;
            // AND 0: drawn, black unless XOR; AND 1: see-through, or inverted with XOR.
            bits.setPixel(x, y, a ? xo : !xo);
            mask.setPixel(x, y, !a);
        }
    auto* h = new TCursorHandle{QCursor(QBitmap::fromImage(bits), QBitmap::fromImage(mask), HotX, HotY)};
    return h;
}

// Frees a handle from CreateCursor and returns false only for null.
bool DestroyCursor(HCURSOR Cursor)
{
    if (!Cursor)
        return false;
    delete Cursor;
    return true;
}

TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {}

// Frees only the standard cursors this screen created; handles stored through SetCursors are not
// freed here.
TScreen::~TScreen()
{
    for (auto& [n, h] : FStandard)
        delete h;
}

// A registered handle wins. Otherwise an index from crSizeAll up to 0 gets a standard cursor
// created on first use, and any other index gets crArrow's. The cache is filled from a const
// method, hence the const_cast.
HCURSOR TScreen::Cursors(int Index) const
{
    auto it = FCursors.find(Index);
    if (it != FCursors.end() && it->second)
        return it->second;
    const int shape = (Index <= 0 && Index >= crSizeAll) ? Index : crArrow;
    auto& slot = const_cast<TScreen*>(this)->FStandard[shape];
    if (!slot)
        slot = new TCursorHandle{QCursor(ShapeOf(shape))};
    return slot;
}

// Null for a built-in index removes the override, so the standard shape comes back. For any other
// index, null is stored and Cursors then falls back to the arrow.
void TScreen::SetCursors(int Index, HCURSOR Handle)
{
    if (Index <= 0 && Index >= crSizeAll && !Handle) {
        FCursors.erase(Index);
        return;
    }
    FCursors[Index] = Handle;
}

// Keeps at most one override on Qt's cursor stack: the previous one is popped before a new one is
// pushed, and crDefault means no override.
void TScreen::SetCursor(TCursor V)
{
    if (V == FCursor)
        return;
    if (FCursor != crDefault && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
    FCursor = V;
    if (V != crDefault && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(CursorFor(V));
}

// Needs a widget application, not just a GUI one, because activeWindow is a QApplication call.
TCustomForm* TScreen::ActiveForm() const
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    return dynamic_cast<TCustomForm*>(FindControl(QApplication::activeWindow()));
}

// Returns 0 when there is no GUI application or no primary screen; Height follows the same rule.
int TScreen::Width() const
{
    QScreen* s = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
    return s ? s->geometry().width() : 0;
}

int TScreen::Height() const
{
    QScreen* s = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
    return s ? s->geometry().height() : 0;
}

QCursor CursorFor(TCursor Cursor)
{
    HCURSOR h = Screen->Cursors(Cursor);
    return h ? h->Cursor : QCursor(Qt::ArrowCursor);
}

// ---- forms

TCustomForm::TCustomForm(TComponent* AOwner)
    : TWinControl(AOwner, new THostWidget(nullptr, true)), FCanvas(new TCanvas)
{
    // Links the host widget back to this form once the base class has been built.
    static_cast<THostWidget*>(Widget())->Attach(this);
    SetControlStyle(csAcceptsControls | csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks);
    TControl::SetVisible(false);
    SetColor(clBtnFace);
    Font()->SetColor(clWindowText);
    SetBounds(0, 0, 320, 240);
    // Applies window flags once here, so the widget is a top-level window from the start.
    ApplyBorderStyle();
}

TCustomForm::~TCustomForm()
{
    // Children go first, while the form is still a form.
    DestroyComponents();
}

// FCreated lets OnCreate fire at most once, however often this is called; AddForm calls it too.
void TCustomForm::AfterConstruction()
{
    if (FCreated)
        return;
    FCreated = true;
    if (OnCreate)
        OnCreate(this);
}

// Hides the window before OnDestroy runs, and FDestroyed keeps the handler to a single call.
void TCustomForm::BeforeDestruction()
{
    if (FDestroyed)
        return;
    FDestroyed = true;
    Widget()->hide();
    if (OnDestroy)
        OnDestroy(this);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle V)
{
    if (V == FBorderStyle)
        return;
    FBorderStyle = V;
    ApplyBorderStyle();
}

// setWindowFlags hides a visible widget in Qt, so visibility is saved and restored around it.
// Sizeable styles lift the size limits; every other style pins the widget to the current client
// size.
void TCustomForm::ApplyBorderStyle()
{
    QWidget* w = Widget();
    const bool shown = w->isVisible();
    Qt::WindowFlags f = Qt::Window;
    switch (FBorderStyle) {
    case bsNone:
        f |= Qt::FramelessWindowHint;
        break;
    case bsDialog:
    case bsToolWindow:
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
        break;
    case bsSingle:
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
             Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;
        break;
    default:
        break;
    }
    w->setWindowFlags(f);
    if (FBorderStyle == bsSizeable || FBorderStyle == bsSizeToolWin) {
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        w->setFixedSize(ClientWidth(), ClientHeight());
    }
    if (shown)
        w->show();
}

// For non-sizeable styles the fixed size is updated first, with negative sizes clamped to 0. The
// window is moved only for designed positions; other positions wait for PlaceOnScreen.
void TCustomForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    if (FBorderStyle != bsSizeable && FBorderStyle != bsSizeToolWin)
        Widget()->setFixedSize(std::max(0, AWidth), std::max(0, AHeight));
    TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (FPosition == poDesigned || FPosition == poDefaultSizeOnly)
        Widget()->move(Left(), Top());
}

bool TCustomForm::Showing() const
{
    return Widget()->isVisible();
}

// Runs once, from FormShown. Every centred mode centres on the primary screen's available area: a
// 320x240 form on a 1920x1040 area at 0,0 moves to 800,400. Any other mode leaves placement to the
// window system.
void TCustomForm::PlaceOnScreen()
{
    if (FPlaced)
        return;
    FPlaced = true;
    QWidget* w = Widget();
    QScreen* screen = QGuiApplication::primaryScreen();
    switch (FPosition) {
    case poScreenCenter:
    case poDesktopCenter:
    case poMainFormCenter:
    case poOwnerFormCenter:
        if (screen) {
            const QRect area = screen->availableGeometry();
            w->move(area.x() + (area.width() - w->width()) / 2, area.y() + (area.height() - w->height()) / 2);
        }
        break;
    case poDesigned:
    case poDefaultSizeOnly:
        w->move(Left(), Top());
        break;
    default:
        break;
    }
}

void TCustomForm::Show()
{
    SetVisible(true);
    Widget()->raise();
    Widget()->activateWindow();
}

void TCustomForm::Close()
{
    Widget()->close();
}

// Frees the form on a later pass of the event loop rather than inside the current handler. The
// widget is the timer's context, so the call is dropped if the widget is destroyed first.
void TCustomForm::Release()
{
    QTimer::singleShot(0, Widget(), [this] { TComponent::Free(this); });
}

void TCustomForm::DoClose(TCloseAction& Action)
{
    if (OnClose)
        OnClose(this, Action);
}

// The default action is caFree for the main form and caHide for any other form. OnClose may change
// it, and caNone vetoes the close. Closing the main form ends the application whatever action
// remains; other forms are freed only for caFree.
bool TCustomForm::CloseQuery()
{
    TCloseAction action = (Application && Application->MainForm() == this) ? caFree : caHide;
    DoClose(action);
    if (action == caNone)
        return false;
    TControl::SetVisible(false);
    if (Application && Application->MainForm() == this)
        Application->Terminate();
    else if (action == caFree)
        Release();
    return true;
}

void TCustomForm::Dispatch(TMessage& Message)
{
    TWinControl::Dispatch(Message);
}

// Fills the background with Color first, then binds the canvas to the painter for the duration of
// WM_PAINT. The message's WParam carries the QPainter pointer.
void TCustomForm::PaintWidget(QPainter& Painter)
{
    Painter.fillRect(QRect(0, 0, ClientWidth(), ClientHeight()), ToQColor(Color()));
    TCanvas::TPaintScope scope(FCanvas.get(), Painter);
    Perform(WM_PAINT, reinterpret_cast<WPARAM>(&Painter), 0);
}

// Called with any top-level control; a non-form always allows closing.
bool FormCloseQuery(TControl* Form)
{
    auto* f = dynamic_cast<TCustomForm*>(Form);
    return f ? f->CloseQuery() : true;
}

void FormShown(TControl* Form)
{
    if (auto* f = dynamic_cast<TCustomForm*>(Form)) {
        f->PlaceOnScreen();
        if (f->OnShow)
            f->OnShow(f);
    }
}

// ---- application

namespace {

// Fixed arguments for the parameterless Initialize. QApplication keeps a reference to argc, so
// these need static lifetime.
int GArgc = 1;
char GArg0[] = "hexquill";
char* GArgv[] = {GArg0, nullptr};

// Called from the thread that queued a call: wake the Qt loop, which then runs the queue.
void WakeMainThread()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { CheckSynchronize(); }, Qt::QueuedConnection);
}

}  // namespace

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}

// Removes the wake-up hook so queued calls no longer try to reach a Qt loop.
TApplication::~TApplication()
{
    SetMainThreadWakeUp(nullptr);
}

void TApplication::Initialize()
{
    Initialize(GArgc, GArgv);
}

// Creates a QApplication only when no Qt application exists; otherwise the existing one is used. A
// title set before this point is applied here.
void TApplication::Initialize(int& Argc, char** Argv)
{
    if (!QCoreApplication::instance())
        FOwnApp = new QApplication(Argc, Argv);
    if (!FTitle.empty())
        QGuiApplication::setApplicationDisplayName(ToQ(FTitle));
    SetMainThreadWakeUp(&WakeMainThread);
    // Calls queued before the hook was in place.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { CheckSynchronize(); }, Qt::QueuedConnection);
}

void TApplication::SetTitle(const std::string& V)
{
    FTitle = V;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setApplicationDisplayName(ToQ(V));
}

// The first form added becomes the main form.
void TApplication::AddForm(TCustomForm* Form)
{
    if (!FMainForm)
        FMainForm = Form;
    Guarded([&] { Form->AfterConstruction(); });
}

// Without a main form, or after Terminate, the loop is skipped, but the owned components are still
// destroyed.
void TApplication::Run()
{
    if (!QCoreApplication::instance())
        Initialize();
    if (FMainForm && !FTerminated) {
        FMainForm->Show();
        QApplication::exec();
    }
    FMainForm = nullptr;
    // The forms go with the loop, each running its OnDestroy.
    DestroyComponents();
}

// FTerminated also stops Run from starting the loop if Terminate comes first.
void TApplication::Terminate()
{
    FTerminated = true;
    if (QCoreApplication::instance())
        QCoreApplication::quit();
}

void TApplication::ProcessMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// Passes on the exception currently being handled; outside a catch block it does nothing.
void TApplication::HandleException(TObject*)
{
    if (std::exception_ptr e = std::current_exception())
        HandleApplicationException(e);
}
