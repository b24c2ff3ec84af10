/*
 * Implements a group box whose top strip, BannerHeight pixels tall, shows a caption over a frame,
 * an underline or a multi-colour banner. A row of image buttons sits at the strip's right end.
 * Each TtsGroupButton item creates and owns one TtsToolButton parented on the box. The
 * TtsGroupButtons collection places these right to left through the shared FButtonLeft cursor. The
 * box re-arranges them on WM_SIZE, on Loaded and whenever an item is destroyed. The banner colours
 * live in TBannerColors and are stored in forms as a binary "BannerColors" value.
 */
#include "pack/GroupBox.h"

#include <mutex>

#include "pack/Gradients.h"
#include "rtl/Classes.h"
#include "ui/Filer.h"

// ---- TBannerColors

void TBannerColors::Add(TColor Value)
{
    // Duplicates are kept; the same colour may appear twice in a row.
    FBannerColors.push_back(Value);
}

void TBannerColors::Add(const TBannerColorArray& Values)
{
    // Values may be this list's own colours: copy them before clearing.
    TBannerColorArray copy = Values;
    // Clearing and then moving the copy in makes this a replacement, not an append.
    Clear();
    FBannerColors = std::move(copy);
}

void TBannerColors::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        return;
    FBannerColors.erase(FBannerColors.begin() + Index);
}

void TBannerColors::Clear()
{
    FBannerColors.clear();
}

void TBannerColors::Assign(TPersistent* Source)
{
    // Assigning the same list to itself is a no-op. Any other source type goes to the base class.
    if (auto* src = dynamic_cast<TBannerColors*>(Source)) {
        if (src != this)
            Add(src->Colors());
        return;
    }
    TPersistent::Assign(Source);
}

// ---- TtsGroupButton

TtsGroupButton::TtsGroupButton(TCollection* Collection) : TCollectionItem(Collection)
{
    auto* buttons = dynamic_cast<TtsGroupButtons*>(Collection);
    // An item made by a collection other than TtsGroupButtons gets no control, which is why every
    // accessor below tests Fbutton.
    if (!buttons)
        return;
    FButtons = buttons;
    TtsCustomGroupBox* box = buttons->FGroupBox;
    // Owned by the box, so the button also hears the box's component notifications.
    Fbutton = new TtsToolButton(box);
    Fbutton->SetParent(box);
    Fbutton->SetParentBiDiMode(false);
    Fbutton->OnClick = TNotifyEvent::Of<&TtsGroupButton::ItemButtonClick>(this);
    // The control goes at the collection's cursor, one pixel down and 20 by 20, and the cursor
    // then moves left by its width plus 2. In a box 200 wide the first button sits at 179 and the
    // cursor becomes 157.
    Fbutton->SetBounds(buttons->FButtonLeft, 1, 20, 20);
    Fbutton->SetShowHint(true);
    buttons->FButtonLeft -= Fbutton->Width() + 2;
    Fbutton->SetImages(box->Images());
}

TtsGroupButton::~TtsGroupButton()
{
    TtsToolButton* button = Fbutton;
    // The field is cleared before the control is freed, so anything reaching this item meanwhile
    // sees no control.
    Fbutton = nullptr;
    TComponent::Free(button);
    // Out of the collection first, so the others close the gap.
    SetCollection(nullptr);
    if (FButtons)
        FButtons->ArrangeButtons();
}

void TtsGroupButton::Assign(TPersistent* Source)
{
    auto* src = dynamic_cast<TtsGroupButton*>(Source);
    if (!src) {
        TCollectionItem::Assign(Source);
        return;
    }
    if (src == this)
        return;
    // Values pass through the setters to this item's control. An item without a control keeps only
    // the image index and the click handler.
    SetVisible(src->Visible());
    SetFlat(src->Flat());
    SetHint(src->Hint());
    SetEnabled(src->Enabled());
    SetImageIndex(src->ImageIndex());
    FEvnet = src->FEvnet;
}

bool TtsGroupButton::Visible() const
{
    return Fbutton && Fbutton->Visible();
}

void TtsGroupButton::SetVisible(bool V)
{
    if (!Fbutton)
        return;
    Fbutton->SetVisible(V);
    // A width of 0 makes SetButtonLeft advance the cursor by only 2, so hidden buttons leave no
    // visible hole.
    Fbutton->SetWidth(V ? 18 : 0);
}

bool TtsGroupButton::Flat() const
{
    return Fbutton && Fbutton->Flat();
}

void TtsGroupButton::SetFlat(bool V)
{
    if (Fbutton)
        Fbutton->SetFlat(V);
}

std::string TtsGroupButton::Hint() const
{
    return Fbutton ? Fbutton->Hint() : std::string();
}

void TtsGroupButton::SetHint(const std::string& V)
{
    if (Fbutton)
        Fbutton->SetHint(V);
}

bool TtsGroupButton::Enabled() const
{
    return Fbutton && Fbutton->Enabled();
}

void TtsGroupButton::SetEnabled(bool V)
{
    if (Fbutton)
        Fbutton->SetEnabled(V);
}

void TtsGroupButton::SetImageIndex(TImageIndex V)
{
    // The index is stored even without a control, so Assign and the form reader can set it before
    // a control exists.
    if (FImageIndex == V)
        return;
    FImageIndex = V;
    if (Fbutton)
        Fbutton->SetImageIndex(V);
}

int TtsGroupButton::SetButtonLeft(int Left)
{
    if (!Fbutton)
        return Left;
    Fbutton->SetLeft(Left);
    // For Left 179 and a 20-wide button this answers 157. With no control, Left comes back
    // unchanged and takes no space.
    return Left - (Fbutton->Width() + 2);
}

void TtsGroupButton::ItemButtonClick(TObject* Sender)
{
    if (FEvnet)
        FEvnet(Sender);
}

// ---- TtsGroupButtons

TtsGroupButtons::TtsGroupButtons(TtsCustomGroupBox* AGroupBox)
    : TCollection(TCollection::ItemClassOf<TtsGroupButton>()), FGroupBox(AGroupBox)
{
}

TtsGroupButtons::~TtsGroupButtons()
{
    // The items re-arrange the rest as they go, which needs this collection whole.
    Clear();
}

TPersistent* TtsGroupButtons::GetOwner() const
{
    return FGroupBox;
}

void TtsGroupButtons::ArrangeButtons()
{
    // The cursor restarts at the box's width minus 21, then each item places itself and returns
    // where the next goes. For width 200 and 20-wide buttons that gives 179, 157, 135.
    FButtonLeft = FGroupBox->Width() - 21;
    for (int i = 0; i < Count(); ++i)
        FButtonLeft = GetItem(i)->SetButtonLeft(FButtonLeft);
}

// ---- TtsCustomGroupBox

TtsCustomGroupBox::TtsCustomGroupBox(TComponent* AOwner) : TCustomControl(AOwner)
{
    // Done here so that a box made in code can be stored and read back without a separate
    // registration call.
    RegisterTsStdCtrls();
    SetControlStyle(csAcceptsControls | csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks |
                    csReplicatable);
    // The list starts with two colours, clBtnFace on top, which is what a new box's banner shows.
    FBannerColors = new TBannerColors;
    FBannerColors->Add(clBtnFace);
    FBannerColors->Add(13541681);
    FButtons = new TtsGroupButtons(this);
    // Uses the width at construction. The layout is redone from the real width on WM_SIZE and in
    // Loaded.
    FButtons->FButtonLeft = Width() - 21;
}

TtsCustomGroupBox::~TtsCustomGroupBox()
{
    delete FBannerColors;
    FBannerColors = nullptr;
    // FreeButtons nulls the field before deleting, so after BeforeDestruction has run, this second
    // call deletes nothing.
    FreeButtons();
}

void TtsCustomGroupBox::BeforeDestruction()
{
    TCustomControl::BeforeDestruction();
    FreeButtons();
}

void TtsCustomGroupBox::FreeButtons()
{
    TtsGroupButtons* buttons = FButtons;
    // While the collection is being destroyed the box's field is already null, so WM_SIZE and
    // Notification skip the buttons instead of walking a half-freed collection.
    FButtons = nullptr;
    delete buttons;
}

void TtsCustomGroupBox::SetBannerColors(TBannerColors* Value)
{
    // Copies the colours into the box's own list, so the caller keeps ownership of Value.
    if (!Value || Value == FBannerColors)
        return;
    FBannerColors->Add(Value->Colors());
    Invalidate();
}

void TtsCustomGroupBox::SetBorderStyle(TBorderStyle V)
{
    if (FBorderStyle == V)
        return;
    FBorderStyle = V;
    // The border style is applied by re-creating the window rather than only repainting it.
    RecreateWnd();
}

void TtsCustomGroupBox::SetBorderColor(TColor V)
{
    if (FBorderColor == V)
        return;
    FBorderColor = V;
    Invalidate();
}

void TtsCustomGroupBox::SetGroupStyle(TGroupStyle V)
{
    if (FGroupStyle == V)
        return;
    FGroupStyle = V;
    Invalidate();
}

void TtsCustomGroupBox::SetUnderLineStyle(TPenStyle V)
{
    if (FUnderLineStyle == V)
        return;
    FUnderLineStyle = V;
    // The line is drawn straight away on the canvas, and the invalidation then repaints the whole
    // box.
    DrawUnderLine();
    Invalidate();
}

void TtsCustomGroupBox::SetUnderLineColor(TColor V)
{
    if (FUnderLineColor == V)
        return;
    FUnderLineColor = V;
    DrawUnderLine();
    Invalidate();
}

void TtsCustomGroupBox::SetBannerFrameColor(TColor V)
{
    if (FBannerFrameColor == V)
        return;
    FBannerFrameColor = V;
    // Outside banner style the new colour is only stored and shows once the style becomes
    // gsBanner.
    if (FGroupStyle == gsBanner) {
        DrawBannerFrame();
        Invalidate();
    }
}

void TtsCustomGroupBox::SetButtons(TtsGroupButtons* Value)
{
    if (Value == FButtons)
        return;
    FButtons->Assign(Value);
}

void TtsCustomGroupBox::SetImages(TCustomImageList* V)
{
    if (FImages == V)
        return;
    // Swapping the free notifications means the box hears only when its current list is freed.
    if (FImages)
        FImages->RemoveFreeNotification(this);
    FImages = V;
    if (!FImages)
        return;
    FImages->FreeNotification(this);
    // Only buttons that still have a control are updated. New buttons pick up the list in their
    // constructor.
    if (FButtons)
        for (int i = 0; i < FButtons->Count(); ++i)
            if (TtsToolButton* b = FButtons->GetItem(i)->Button())
                b->SetImages(FImages);
}

void TtsCustomGroupBox::Notification(TComponent* AComponent, TOperation Operation)
{
    TCustomControl::Notification(AComponent, Operation);
    // Only removals matter, and a null component can match nothing.
    if (Operation != opRemove || !AComponent)
        return;
    if (AComponent == FImages)
        SetImages(nullptr);
    // A button control freed by someone else leaves its item without one.
    if (FButtons)
        for (int i = 0; i < FButtons->Count(); ++i)
            if (FButtons->GetItem(i)->Fbutton == AComponent)
                FButtons->GetItem(i)->Fbutton = nullptr;
}

void TtsCustomGroupBox::Loaded()
{
    TCustomControl::Loaded();
    FButtons->ArrangeButtons();
}

void TtsCustomGroupBox::Paint()
{
    TCanvas* canvas = Canvas();
    // FrameRect fills with the brush colour, which is why gsCustom switches the brush to
    // FBorderColor before framing.
    canvas->Brush()->SetColor(Color());
    switch (FGroupStyle) {
    case gsCustom:
        if (FBorderStyle == bsSingle) {
            canvas->Brush()->SetColor(FBorderColor);
            canvas->FrameRect(Rect(0, 0, Width(), Height()));
        }
        break;
    case gsUnderLine:
        DrawUnderLine();
        break;
    case gsBanner:
        // The banner runs top to bottom through the list over the strip only. The frame goes on
        // top of it.
        DrawMultiGradient(canvas, Rect(0, 0, Width(), BannerHeight), false, FBannerColors->Colors());
        DrawBannerFrame();
        break;
    }
    if (!Caption().empty()) {
        // Keeps the gradient or underline visible behind the glyphs.
        SetBkMode(canvas->Handle(), TRANSPARENT);
        canvas->SetFont(Font());
        // Centres the text in the strip. For a text height of 16, the top is 22 / 2 − 16 / 2 = 3.
        const int h = canvas->TextHeight("0");
        // Drawn as it stands: an ampersand is shown, not turned into an underline.
        canvas->TextOut(5, BannerHeight / 2 - h / 2, Caption());
    }
}

void TtsCustomGroupBox::DrawUnderLine()
{
    TCanvas* canvas = Canvas();
    canvas->Brush()->SetColor(Color());
    canvas->Pen()->SetStyle(FUnderLineStyle);
    canvas->Pen()->SetColor(FUnderLineColor);
    // The line lies on y = BannerHeight, the first row of the client area that AdjustClientRect
    // leaves below the strip.
    canvas->MoveTo(0, BannerHeight);
    canvas->LineTo(Width(), BannerHeight);
}

void TtsCustomGroupBox::DrawBannerFrame()
{
    TCanvas* canvas = Canvas();
    canvas->Brush()->SetColor(FBannerFrameColor);
    // FrameRect draws with the brush, so the frame takes FBannerFrameColor.
    canvas->FrameRect(Rect(0, 0, Width(), BannerHeight));
}

void TtsCustomGroupBox::AdjustClientRect(TRect& R)
{
    TCustomControl::AdjustClientRect(R);
    Canvas()->SetFont(Font());
    // Aligned children start below the strip whatever the base class put in Top.
    R.Top = BannerHeight;
}

void TtsCustomGroupBox::CreateParams(TCreateParams& Params)
{
    TCustomControl::CreateParams(Params);
    // Without these class styles Windows does not repaint the whole window on resize. The WM_SIZE
    // branch in Dispatch invalidates it instead.
    Params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TtsCustomGroupBox::Dispatch(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_SIZE:
        TCustomControl::Dispatch(Message);
        // After the base class has sized the window, the box is repainted and the buttons
        // re-anchored to the new right end.
        Invalidate();
        if (FButtons)
            FButtons->ArrangeButtons();
        return;
    case CM_DIALOGCHAR:
        // When the key is the caption's accelerator and the box can take focus, focus goes to its
        // first child. Result 1 tells the sender the key was used.
        if (IsAccel(static_cast<uint32_t>(Message.WParam), Caption()) && CanFocus()) {
            SelectFirst();
            Message.Result = 1;
            return;
        }
        TCustomControl::Dispatch(Message);
        return;
    case CM_TEXTCHANGED:
        TCustomControl::Dispatch(Message);
        Invalidate();
        // Re-aligns the children after a caption change.
        AlignControl(nullptr);
        return;
    default:
        TCustomControl::Dispatch(Message);
    }
}

// ---- the "BannerColors" value

namespace {

int32_t ReadInt32(TStream& S)
{
    uint8_t b[4];
    S.ReadBuffer(b, 4);
    // Bytes are assembled little-endian whatever the host's byte order, matching WriteInt32.
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

void WriteInt32(TStream& S, int32_t V)
{
    const auto u = static_cast<uint32_t>(V);
    const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                          static_cast<uint8_t>(u >> 24)};
    S.WriteBuffer(b, 4);
}

}  // namespace

void TtsCustomGroupBox::ReadBannerColors(TStream* Stream)
{
    // N counts the bytes that follow it. For two colours, N is 12: the count plus two colours of
    // four bytes each.
    const auto n = static_cast<uint32_t>(ReadInt32(*Stream));
    // A zero length leaves the current colours as they are.
    if (n == 0)
        return;
    // A damaged value cannot claim more bytes than it holds.
    if (static_cast<int64_t>(n) > Stream->Size() - Stream->Position())
        throw EReadError(SReadError);
    TMemoryStream data;
    data.SetSize(n);
    Stream->ReadBuffer(data.Memory(), n);
    data.SetPosition(0);
    const int32_t count = ReadInt32(data);
    // A zero or negative count also leaves the current colours unchanged.
    if (count <= 0)
        return;
    // Every colour is read before any replaces the list, so a damaged value changes nothing.
    TBannerColorArray colors;
    for (int32_t i = 0; i < count; ++i)
        colors.push_back(ReadInt32(data));
    FBannerColors->Add(colors);
    Invalidate();
}

void TtsCustomGroupBox::WriteBannerColors(TStream* Stream)
{
    // DefineProperties passes Count() > 0 as the has-data flag, so the writer is only asked for a
    // non-empty list.
    if (FBannerColors->Count() == 0)
        return;
    TMemoryStream data;
    WriteInt32(data, FBannerColors->Count());
    for (TColor c : FBannerColors->Colors())
        WriteInt32(data, c);
    data.SetPosition(0);
    // For two colours the stream receives 12 and then 12 bytes, 16 bytes in all.
    WriteInt32(*Stream, static_cast<int32_t>(data.Size()));
    Stream->WriteBuffer(data.Memory(), data.Size());
}

void TtsCustomGroupBox::DefineProperties(TFiler& Filer)
{
    TCustomControl::DefineProperties(Filer);
    Filer.DefineBinaryProperty("BannerColors", TStreamProc::Of<&TtsCustomGroupBox::ReadBannerColors>(this),
                               TStreamProc::Of<&TtsCustomGroupBox::WriteBannerColors>(this),
                               FBannerColors->Count() > 0);
}

// ---- stored forms

void RegisterTsStdCtrls()
{
    static std::once_flag once;
    // std::call_once runs the registration at most once, even when boxes are made on several
    // threads at once.
    std::call_once(once, [] {
        RegisterTsButtons();
        using I = TtsGroupButton;
        RegisterClass<I, TCollectionItem>("TtsGroupButton")
            .Bool("Visible", &I::Visible, &I::SetVisible)
            .Bool("Flat", &I::Flat, &I::SetFlat)
            .String("Hint", &I::Hint, &I::SetHint)
            .Bool("Enabled", &I::Enabled, &I::SetEnabled)
            .Event<TNotifyEvent>("OnClick", &I::OnClick, &I::SetOnClick)
            .Int("ImageIndex", &I::ImageIndex, [](I& o, int64_t v) { o.SetImageIndex(static_cast<int>(v)); });
        RegisterClass<TtsGroupButtons, TCollection>("TtsGroupButtons");
        using C = TtsCustomGroupBox;
        RegisterClass<C, TCustomControl>("TtsCustomGroupBox").String("About", &C::About, &C::SetAbout);
        using G = TtsGroupBox;
        RegisterClass<G, C>("TtsGroupBox")
            .Enum<TBorderStyle>("BorderStyle", &G::BorderStyle, &G::SetBorderStyle, {"bsNone", "bsSingle"})
            .Default(bsSingle)
            .Color("BorderColor", &G::BorderColor, &G::SetBorderColor)
            .Enum<TGroupStyle>("GroupStyle", &G::GroupStyle, &G::SetGroupStyle, {"gsCustom", "gsUnderLine", "gsBanner"})
            .Enum<TPenStyle>("UnderLineStyle", &G::UnderLineStyle, &G::SetUnderLineStyle,
                             {"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear", "psInsideFrame"})
            .Color("UnderLineColor", &G::UnderLineColor, &G::SetUnderLineColor)
            .Color("BannerFrameColor", &G::BannerFrameColor, &G::SetBannerFrameColor)
            .Object("Buttons", &G::Buttons)
            .Component<TCustomImageList>("Images", &G::Images, &G::SetImages);
    });
}
