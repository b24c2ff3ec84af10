#pragma once
// The banner group box: a container whose top strip carries a caption over a frame, an underline
// or a multi-colour banner, with a row of small flat image buttons at its right end.

#include <cstdint>
#include <string>
#include <vector>

#include "pack/ToolButton.h"
#include "rtl/Classes.h"
#include "ui/Controls.h"
#include "ui/ImgList.h"

// Height of the caption strip; children are placed below it.
inline constexpr int BannerHeight = 22;

enum TGroupStyle : uint8_t { gsCustom, gsUnderLine, gsBanner };

using TBannerColorArray = std::vector<TColor>;

// The banner's colours, the top one first.
class TBannerColors : public TPersistent {
public:
    void Add(TColor Value);
    // Replaces the list with a copy of Values.
    void Add(const TBannerColorArray& Values);
    // Out-of-range indexes are ignored.
    void Delete(int Index);
    void Clear();
    int Count() const noexcept { return static_cast<int>(FBannerColors.size()); }
    const TBannerColorArray& Colors() const noexcept { return FBannerColors; }
    void Assign(TPersistent* Source) override;

private:
    TBannerColorArray FBannerColors;
};

class TtsCustomGroupBox;
class TtsGroupButtons;

// One button of the strip; the button control belongs to the item.
class TtsGroupButton : public TCollectionItem {
public:
    explicit TtsGroupButton(TCollection* Collection);
    ~TtsGroupButton() override;
    // From another TtsGroupButton: its look, picture and click handler; anything else raises.
    void Assign(TPersistent* Source) override;

    bool Visible() const;
    // Hidden buttons take no width (18 wide when shown).
    void SetVisible(bool V);
    bool Flat() const;
    void SetFlat(bool V);
    std::string Hint() const;
    void SetHint(const std::string& V);
    bool Enabled() const;
    void SetEnabled(bool V);
    TImageIndex ImageIndex() const noexcept { return FImageIndex; }
    void SetImageIndex(TImageIndex V);
    // Receives the button control (a TtsToolButton) as Sender.
    TNotifyEvent OnClick() const noexcept { return FEvnet; }
    void SetOnClick(TNotifyEvent V) noexcept { FEvnet = V; }

    TtsToolButton* Button() const noexcept { return Fbutton; }
    // Puts the control at Left; answers where the next one to its left goes.
    int SetButtonLeft(int Left);

private:
    friend class TtsCustomGroupBox;
    void ItemButtonClick(TObject* Sender);

    TtsToolButton* Fbutton = nullptr;
    TNotifyEvent FEvnet;
    TImageIndex FImageIndex = 0;
    TtsGroupButtons* FButtons = nullptr;
};

class TtsGroupButtons : public TCollection {
public:
    explicit TtsGroupButtons(TtsCustomGroupBox* AGroupBox);
    ~TtsGroupButtons() override;

    TtsGroupButton* Add() { return static_cast<TtsGroupButton*>(TCollection::Add()); }
    TtsGroupButton* GetItem(int Index) const { return static_cast<TtsGroupButton*>(Items(Index)); }
    void SetItem(int Index, TtsGroupButton* Value) { Items(Index)->Assign(Value); }
    TPersistent* GetOwner() const override;
    TtsCustomGroupBox* GroupBox() const noexcept { return FGroupBox; }
    // Item 0 at the right end of the strip, each next one 2 pixels to the left of the one before.
    void ArrangeButtons();
    // Where a further button would go.
    int ButtonLeft() const noexcept { return FButtonLeft; }

private:
    friend class TtsGroupButton;
    friend class TtsCustomGroupBox;
    TtsCustomGroupBox* FGroupBox;
    int FButtonLeft = 0;
};

class TtsCustomGroupBox : public TCustomControl {
public:
    explicit TtsCustomGroupBox(TComponent* AOwner);
    ~TtsCustomGroupBox() override;
    // The buttons go while the box is still whole (its owned controls are freed before it).
    void BeforeDestruction() override;

    void DefineProperties(TFiler& Filer) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Lays the buttons out once a stored form is in, as the first sizing of a new window would.
    void Loaded() override;

    const std::string& About() const noexcept { return FAbout; }
    void SetAbout(const std::string& V) { FAbout = V; }
    TBannerColors* BannerColors() const noexcept { return FBannerColors; }
    // Copies the colours of Value; the box keeps its own list.
    void SetBannerColors(TBannerColors* Value);

    TBorderStyle BorderStyle() const noexcept { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle V);
    TColor BorderColor() const noexcept { return FBorderColor; }
    void SetBorderColor(TColor V);
    TGroupStyle GroupStyle() const noexcept { return FGroupStyle; }
    void SetGroupStyle(TGroupStyle V);
    TPenStyle UnderLineStyle() const noexcept { return FUnderLineStyle; }
    void SetUnderLineStyle(TPenStyle V);
    TColor UnderLineColor() const noexcept { return FUnderLineColor; }
    void SetUnderLineColor(TColor V);
    TColor BannerFrameColor() const noexcept { return FBannerFrameColor; }
    void SetBannerFrameColor(TColor V);
    TtsGroupButtons* Buttons() const noexcept { return FButtons; }
    // The box's own collection takes a copy of Value's items.
    void SetButtons(TtsGroupButtons* Value);
    TCustomImageList* Images() const noexcept { return FImages; }
    // Hands a list to every button; nil drops only the box's own reference.
    void SetImages(TCustomImageList* V);

    // The "BannerColors" value: N (bytes after it), Count, then the colours, 32-bit little-endian.
    void ReadBannerColors(TStream* Stream);
    void WriteBannerColors(TStream* Stream);

protected:
    void Paint() override;
    void AdjustClientRect(TRect& Rect) override;
    void CreateParams(TCreateParams& Params) override;
    void Dispatch(TMessage& Message) override;

private:
    void FreeButtons();
    void DrawUnderLine();
    void DrawBannerFrame();

    std::string FAbout = "关于.";
    TColor FUnderLineColor = 14383140;
    TColor FBorderColor = clSilver;
    TColor FBannerFrameColor = clSilver;
    TBorderStyle FBorderStyle = bsSingle;
    TGroupStyle FGroupStyle = gsUnderLine;
    TPenStyle FUnderLineStyle = psDot;
    TBannerColors* FBannerColors = nullptr;
    TtsGroupButtons* FButtons = nullptr;
    TCustomImageList* FImages = nullptr;
};

class TtsGroupBox : public TtsCustomGroupBox {
public:
    using TtsCustomGroupBox::TtsCustomGroupBox;
};

// Makes the classes of this unit known to the form reader. Call it before reading a stored form
// that names them (making any of them also does it); repeating it does nothing.
void RegisterTsStdCtrls();
