#pragma once
// Stand-ins for the spinner and the progress bar of the outside component pack, shown as a Qt
// spin box and progress bar.

#include <cstdint>

#include "ui/Controls.h"

class QSpinBox;
class QProgressBar;

// A number between Min and Max, changed by Increment with the arrows; default size 85 x 21.
class TRzSpinner : public TWinControl {
public:
    explicit TRzSpinner(TComponent* AOwner);
    int Value() const noexcept { return FValue; }
    // Kept within Min..Max.
    void SetValue(int V);
    int Min() const noexcept { return FMin; }
    void SetMin(int V);
    int Max() const noexcept { return FMax; }
    void SetMax(int V);
    int Increment() const noexcept { return FIncrement; }
    void SetIncrement(int V);

    TNotifyEvent OnChange;

private:
    QSpinBox* Box() const;
    void Sync();
    int FValue = 0;
    int FMin = 0;
    int FMax = 100;
    int FIncrement = 1;
    bool FSyncing = false;
};

// Progress as PartsComplete of TotalParts; Percent is computed from them.
class TRzProgressBar : public TWinControl {
public:
    explicit TRzProgressBar(TComponent* AOwner);
    uint32_t TotalParts() const noexcept { return FTotalParts; }
    void SetTotalParts(uint32_t V);
    uint32_t PartsComplete() const noexcept { return FPartsComplete; }
    void SetPartsComplete(uint32_t V);
    // 0..100; 0 while TotalParts is 0. Setting it sets PartsComplete to that share.
    int Percent() const noexcept;
    void SetPercent(int V);
    int BorderWidth() const noexcept { return FBorderWidth; }
    void SetBorderWidth(int V) noexcept { FBorderWidth = V; }
    int InteriorOffset() const noexcept { return FInteriorOffset; }
    void SetInteriorOffset(int V) noexcept { FInteriorOffset = V; }

private:
    void Sync();
    uint32_t FTotalParts = 0;
    uint32_t FPartsComplete = 0;
    int FBorderWidth = 0;
    int FInteriorOffset = 0;
};
