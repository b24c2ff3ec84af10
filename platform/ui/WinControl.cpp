#include "ui/Controls.h"

#include <QPainter>
#include <algorithm>
#include <vector>

#include "ui/UiInternal.h"
#include "ui/UiQt.h"

TWinControl::TWinControl(TComponent* AOwner) : TWinControl(AOwner, nullptr) {}

TWinControl::TWinControl(TComponent* AOwner, QWidget* AWidget) : TControl(AOwner, AWidget) {}

TWinControl::~TWinControl()
{
    // Children keep their own widgets: take them out of ours before it goes.
    while (!FControls.empty())
        FControls.back()->SetParent(nullptr);
}

HWND TWinControl::Handle() const noexcept
{
    return reinterpret_cast<HWND>(Widget());
}

void TWinControl::RecreateWnd()
{
    Invalidate();
}

void TWinControl::InsertControl(TControl* C)
{
    FControls.push_back(C);
}

void TWinControl::RemoveControl(TControl* C)
{
    FControls.erase(std::remove(FControls.begin(), FControls.end(), C), FControls.end());
    if (C->Align() != alNone)
        AlignControl(nullptr);
}

void TWinControl::EnableAlign()
{
    if (FAlignLevel > 0 && --FAlignLevel == 0 && FAlignPending) {
        FAlignPending = false;
        AlignControl(nullptr);
    }
}

void TWinControl::AlignControl(TControl* AControl)
{
    if (FAlignLevel > 0 || HasState(csLoading | csDestroying)) {
        FAlignPending = true;
        return;
    }
    FAlignPending = false;
    TRect r = ClientRect();
    AdjustClientRect(r);
    ++FAlignLevel;
    try {
        AlignControls(AControl, r);
    } catch (...) {
        --FAlignLevel;
        throw;
    }
    --FAlignLevel;
    // A child that asked while we were busy gets its turn now.
    if (FAlignPending) {
        FAlignPending = false;
        TRect again = ClientRect();
        AdjustClientRect(again);
        ++FAlignLevel;
        AlignControls(nullptr, again);
        --FAlignLevel;
        FAlignPending = false;
    }
}

void TWinControl::AdjustClientRect(TRect&) {}

void TWinControl::AlignControls(TControl*, TRect& R)
{
    auto pick = [&](TAlign A) {
        std::vector<TControl*> v;
        for (TControl* c : FControls)
            if (c->Align() == A && c->Visible())
                v.push_back(c);
        return v;
    };
    auto tops = pick(alTop);
    std::stable_sort(tops.begin(), tops.end(), [](TControl* a, TControl* b) { return a->Top() < b->Top(); });
    for (TControl* c : tops) {
        c->SetBounds(R.Left, R.Top, R.Width(), c->Height());
        R.Top += c->Height();
    }
    auto bottoms = pick(alBottom);
    std::stable_sort(bottoms.begin(), bottoms.end(),
                     [](TControl* a, TControl* b) { return a->Top() + a->Height() > b->Top() + b->Height(); });
    for (TControl* c : bottoms) {
        c->SetBounds(R.Left, R.Bottom - c->Height(), R.Width(), c->Height());
        R.Bottom -= c->Height();
    }
    auto lefts = pick(alLeft);
    std::stable_sort(lefts.begin(), lefts.end(), [](TControl* a, TControl* b) { return a->Left() < b->Left(); });
    for (TControl* c : lefts) {
        c->SetBounds(R.Left, R.Top, c->Width(), std::max(0, R.Height()));
        R.Left += c->Width();
    }
    auto rights = pick(alRight);
    std::stable_sort(rights.begin(), rights.end(),
                     [](TControl* a, TControl* b) { return a->Left() + a->Width() > b->Left() + b->Width(); });
    for (TControl* c : rights) {
        c->SetBounds(R.Right - c->Width(), R.Top, c->Width(), std::max(0, R.Height()));
        R.Right -= c->Width();
    }
    for (TControl* c : pick(alClient))
        c->SetBounds(R.Left, R.Top, std::max(0, R.Width()), std::max(0, R.Height()));
}

void TWinControl::Dispatch(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_SIZE:
        AlignControl(nullptr);
        Resize();
        return;
    case WM_ERASEBKGND:
        if (auto* p = reinterpret_cast<QPainter*>(Message.WParam)) {
            p->fillRect(QRect(0, 0, Width(), Height()), ToQColor(Color()));
            Message.Result = 1;
        }
        return;
    case CM_ENABLEDCHANGED:
        for (TControl* c : FControls)
            c->Invalidate();
        TControl::Dispatch(Message);
        return;
    case WM_SETFOCUS:
        if (OnEnter)
            OnEnter(this);
        return;
    case WM_KILLFOCUS:
        if (OnExit)
            OnExit(this);
        return;
    default:
        TControl::Dispatch(Message);
    }
}

void TWinControl::PaintWidget(QPainter& Painter)
{
    if (!(ControlStyle() & (csOpaque | csParentBackground)))
        Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&Painter), 0);
    Perform(WM_PAINT, reinterpret_cast<WPARAM>(&Painter), 0);
}

void TWinControl::CreateParams(TCreateParams&) {}

void TWinControl::ApplyCreateParams()
{
    if (FParamsApplied)
        return;
    FParamsApplied = true;
    TCreateParams p;
    CreateParams(p);
    Widget()->setAttribute(Qt::WA_StaticContents, !(p.WindowClass.style & (CS_HREDRAW | CS_VREDRAW)));
}

bool TWinControl::CanFocus() const
{
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled())
            return false;
    return true;
}

bool TWinControl::Focused() const
{
    return Widget()->hasFocus();
}

void TWinControl::SetFocus()
{
    if (Widget()->focusPolicy() == Qt::NoFocus)
        Widget()->setFocusPolicy(Qt::StrongFocus);
    Widget()->setFocus(Qt::OtherFocusReason);
}

bool TWinControl::SelectFirst()
{
    std::vector<TWinControl*> v;
    for (TControl* c : FControls)
        if (auto* w = dynamic_cast<TWinControl*>(c))
            v.push_back(w);
    std::stable_sort(v.begin(), v.end(), [](TWinControl* a, TWinControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (TWinControl* w : v)
        if (w->CanFocus()) {
            w->SetFocus();
            return true;
        }
    return false;
}

void TWinControl::SetTabOrder(int V)
{
    FTabOrder = V;
}

void TWinControl::SetTabStop(bool V)
{
    FTabStop = V;
    if (dynamic_cast<THostWidget*>(Widget()))
        Widget()->setFocusPolicy(V ? Qt::StrongFocus : Qt::NoFocus);
}

void TWinControl::SetParentBackground(bool V)
{
    SetControlStyle(V ? (ControlStyle() | csParentBackground) : (ControlStyle() & ~csParentBackground));
    Invalidate();
}

void TWinControl::SetCtl3D(bool V)
{
    if (V == FCtl3D)
        return;
    FCtl3D = V;
    Perform(CM_CTL3DCHANGED, 0, 0);
}
