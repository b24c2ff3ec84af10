#pragma once
// Image lists: same-sized pictures with alpha, drawn by index.

#include <memory>
#include <vector>

#include "ui/Components.h"
#include "ui/Graphics.h"

class QImage;
class TStream;

enum TColorDepth : uint8_t { cdDeviceDependent, cd4Bit, cd8Bit, cd16Bit, cd24Bit, cd32Bit };
using TImageIndex = int;

// Streams its pictures as the binary property "Images": a 32-bit count, then per picture a
// 32-bit length and the PNG bytes (little-endian).
class TCustomImageList : public TComponent {
public:
    explicit TCustomImageList(TComponent* AOwner);
    ~TCustomImageList() override;

    int Width() const noexcept { return FWidth; }
    void SetWidth(int V);
    int Height() const noexcept { return FHeight; }
    void SetHeight(int V);
    TColorDepth ColorDepth() const noexcept { return FColorDepth; }
    void SetColorDepth(TColorDepth V) noexcept { FColorDepth = V; }
    int Count() const noexcept { return static_cast<int>(FImages.size()); }

    // Adds a picture (scaled to Width x Height logical pixels, keeping its resolution when it
    // holds more pixels for high-density screens); answers its index.
    int Add(const QImage& Image);
    // Adds PNG (or any Qt-readable) data; answers the index or -1 when it is no picture.
    int AddData(const uint8_t* Data, size_t Size);
    void Delete(int Index);
    void Clear();
    const QImage& Image(int Index) const;

    // Draws picture Index at (X, Y); a disabled look is greyed. A bad index draws nothing.
    void Draw(TCanvas* Canvas, int X, int Y, int Index, bool Enabled = true);
    void GetIcon(int Index, TIcon* Icon) const;

    void DefineProperties(TFiler& Filer) override;

private:
    void ReadImages(TStream* Stream);
    void WriteImages(TStream* Stream);

    int FWidth = 16;
    int FHeight = 16;
    TColorDepth FColorDepth = cdDeviceDependent;
    std::vector<std::unique_ptr<QImage>> FImages;
};

class TImageList : public TCustomImageList {
public:
    using TCustomImageList::TCustomImageList;
};
