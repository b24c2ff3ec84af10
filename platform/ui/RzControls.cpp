/*
 * Mirrors integer state held in the control onto a Qt spin box and a Qt progress bar. Setters
 * update the fields, then Sync pushes them to the widget. The spinner's Sync raises FSyncing so
 * that value signals the widget emits during the push are not fed back into SetValue, while user
 * edits still flow through SetValue, which clamps the value and fires OnChange. The progress bar
 * maps PartsComplete of TotalParts onto a fixed widget range.
 */
#include "ui/RzControls.h"

#include <QProgressBar>
#include <QSpinBox>
#include <algorithm>

// ---- TRzSpinner

TRzSpinner::TRzSpinner(TComponent* AOwner) : TWinControl(AOwner, new QSpinBox)
{
    QSpinBox* box = Box();
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setAccelerated(true);
    Sync();
    // Sync's own setRange and setValue can emit valueChanged. The FSyncing check drops those
    // signals and passes on only edits from the user.
    QObject::connect(box, &QSpinBox::valueChanged, box, [this](int v) {
        if (!FSyncing)
            SetValue(v);
    });
    SetBounds(0, 0, 85, 21);
}

QSpinBox* TRzSpinner::Box() const
{
    return static_cast<QSpinBox*>(Widget());
}

void TRzSpinner::Sync()
{
    FSyncing = true;
    QSpinBox* box = Box();
    // If Min exceeds Max, the range collapses to Min. For example, Min 10 and Max 5 give a range
    // of 10..10. The step is kept at 1 or more.
    box->setRange(FMin, std::max(FMin, FMax));
    box->setSingleStep(std::max(1, FIncrement));
    box->setValue(FValue);
    FSyncing = false;
}

void TRzSpinner::SetValue(int V)
{
    V = std::clamp(V, FMin, std::max(FMin, FMax));
    if (V == FValue) {
        // The value is unchanged, but the box may show something else, such as a value Qt clamped
        // during a range change, so it is pushed again without firing OnChange.
        if (Box()->value() != V)
            Sync();
        return;
    }
    FValue = V;
    Sync();
    if (OnChange)
        OnChange(this);
}

void TRzSpinner::SetMin(int V)
{
    FMin = V;
    Sync();
    // This re-clamps the stored value. For example, with Value 5, SetMin(10) makes Sync set the
    // range to 10..100, and SetValue(5) then clamps to 10, stores it and fires OnChange.
    SetValue(FValue);
}

void TRzSpinner::SetMax(int V)
{
    FMax = V;
    Sync();
    SetValue(FValue);
}

void TRzSpinner::SetIncrement(int V)
{
    FIncrement = V;
    Sync();
}

// ---- TRzProgressBar

namespace {
// Using 10000 steps instead of 100 lets the bar show fractions of a percent.
constexpr int kScale = 10000;
}

TRzProgressBar::TRzProgressBar(TComponent* AOwner) : TWinControl(AOwner, new QProgressBar)
{
    auto* bar = static_cast<QProgressBar*>(Widget());
    bar->setRange(0, kScale);
    bar->setTextVisible(true);
    bar->setFormat("%p%");
    bar->setAlignment(Qt::AlignCenter);
    SetBounds(0, 0, 200, 20);
    Sync();
}

int TRzProgressBar::Percent() const noexcept
{
    if (FTotalParts == 0)
        return 0;
    // The product is computed in 64 bits so that a large PartsComplete times 100 cannot wrap, and
    // the result is capped at 100 when PartsComplete exceeds TotalParts. For example, 1 of 3 gives
    // 33.
    return static_cast<int>(std::min<uint64_t>(100, uint64_t(FPartsComplete) * 100 / FTotalParts));
}

void TRzProgressBar::SetPercent(int V)
{
    if (FTotalParts == 0)
        return;
    V = std::clamp(V, 0, 100);
    // For example, TotalParts 200 and V 37 give PartsComplete 74.
    SetPartsComplete(static_cast<uint32_t>(uint64_t(FTotalParts) * static_cast<uint64_t>(V) / 100));
}

void TRzProgressBar::SetTotalParts(uint32_t V)
{
    if (V != FTotalParts) {
        FTotalParts = V;
        Sync();
    }
}

void TRzProgressBar::SetPartsComplete(uint32_t V)
{
    if (V != FPartsComplete) {
        FPartsComplete = V;
        Sync();
    }
}

void TRzProgressBar::Sync()
{
    auto* bar = static_cast<QProgressBar*>(Widget());
    int v = 0;
    if (FTotalParts > 0)
        v = static_cast<int>(std::min<uint64_t>(kScale, uint64_t(FPartsComplete) * kScale / FTotalParts));
    bar->setValue(v);
}
