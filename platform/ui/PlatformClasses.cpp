/*
 * Registers each platform class with the filer: its streamed name, its parent class, and the
 * properties and events read and written for it. Each property gets a getter and setter,
 * optionally a default and a StoredIf test. FilerDetail::EnsurePlatformClasses is the one way in
 * and runs registration once, in the order base, control, form, then standard classes. Enum and
 * set properties take their identifier names from the function-local tables below.
 */
#include "ui/Filer.h"

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/FilerInternal.h"
#include "ui/Forms.h"
#include "ui/ImgList.h"
#include "ui/RzControls.h"
#include "ui/StdCtrls.h"

using FilerDetail::SameText;

// ---- the platform's own classes

namespace {

// Function-local tables: classes may be registered while other files are still starting up.
const std::vector<std::string>& kAlignNames()
{
    static const std::vector<std::string> names{"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"};
    return names;
}
const std::vector<std::string>& kBorderNames()
{
    static const std::vector<std::string> names{"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"};
    return names;
}
const std::vector<std::string>& kPositionNames()
{
    static const std::vector<std::string> names{"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly",
                                              "poScreenCenter", "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"};
    return names;
}
const std::vector<std::string>& kFontStyleNames()
{
    static const std::vector<std::string> names{"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
    return names;
}
const std::vector<std::string>& kColorDepthNames()
{
    static const std::vector<std::string> names{"cdDeviceDependent", "cd4Bit", "cd8Bit", "cd16Bit", "cd24Bit", "cd32Bit"};
    return names;
}
const std::vector<std::string>& kAlignmentNames()
{
    // The order follows TAlignment's declaration in StdCtrls.h: taLeftJustify 0, taRightJustify 1,
    // taCenter 2.
    static const std::vector<std::string> names{"taLeftJustify", "taRightJustify", "taCenter"};
    return names;
}

// Three charsets are written by name and any other by number, so a charset of 134 would be written
// as GB2312_CHARSET only if it equals that constant, and otherwise as the integer itself.
TValue CharsetValue(TFontCharset c)
{
    if (c == ANSI_CHARSET) return TValue::OfIdent("ANSI_CHARSET");
    if (c == DEFAULT_CHARSET) return TValue::OfIdent("DEFAULT_CHARSET");
    if (c == GB2312_CHARSET) return TValue::OfIdent("GB2312_CHARSET");
    return TValue::OfInt(c);
}

// This is the reverse of CharsetValue. An integer is range-checked into TFontCharset by InRange,
// and an identifier must match one of the three names by SameText. Any other kind of value, or an
// unknown name, raises a read error.
TFontCharset ExpectCharset(const TValue& v)
{
    if (v.Kind == TValue::vaInt)
        return FilerDetail::InRange<TFontCharset>(v.Int);
    if (v.Kind == TValue::vaIdent) {
        if (SameText(v.Str, "ANSI_CHARSET")) return ANSI_CHARSET;
        if (SameText(v.Str, "DEFAULT_CHARSET")) return DEFAULT_CHARSET;
        if (SameText(v.Str, "GB2312_CHARSET")) return GB2312_CHARSET;
    }
    FilerDetail::ThrowReadError("Invalid property value");
}

// Values the class library's forms carry that mean nothing here.
template <class C>
void Ignore(TClassBuilder<C>& B, const std::string& Name)
{
    // The getter yields an empty TValue and the setter throws the value away, so the name is
    // accepted on reading and has no effect on the object.
    B.Value(Name, [](C&) { return TValue(); }, [](C&, const TValue&) {});
}

void RegisterBaseClasses()
{
    // This is the root of the hierarchy and has no parent class.
    RegisterClassInfo("TPersistent", typeid(TPersistent), nullptr);
    auto component = RegisterClass<TComponent, TPersistent>("TComponent");
    // The streamed value arrives as int64_t and is narrowed to intptr_t before SetTag.
    component.Int("Tag", &TComponent::Tag, [](TComponent& c, int64_t v) { c.SetTag(static_cast<intptr_t>(v)); })
        .Default(0);
    // Where a designer placed a non-visual component; nothing here.
    Ignore(component, "Left");
    // TControl registers real Left and Top properties of its own further down.
    Ignore(component, "Top");
    RegisterClass<TCollectionItem, TPersistent>("TCollectionItem");
    RegisterClass<TCollection, TPersistent>("TCollection");

    // Charset goes through CharsetValue and ExpectCharset rather than a plain Int, so the three
    // known charsets appear as identifiers. Style is a set whose bits are named by
    // kFontStyleNames.
    RegisterClass<TFont, TPersistent>("TFont")
        .Value("Charset", [](TFont& f) { return CharsetValue(f.Charset()); },
               [](TFont& f, const TValue& v) { f.SetCharset(ExpectCharset(v)); })
        .Color("Color", &TFont::Color, &TFont::SetColor)
        .Int("Height", &TFont::Height, &TFont::SetHeight)
        .String("Name", &TFont::Name, &TFont::SetName)
        .Set<TFontStyles>("Style", &TFont::Style, &TFont::SetStyle, kFontStyleNames());

}

void RegisterControlClasses()
{
    // Each StoredIf applies to the property just before it. Caption and Hint are stored only when
    // non-empty. Color, Font and ShowHint are stored only while the matching Parent flag is false,
    // because a control that follows its parent has nothing of its own to keep.
    RegisterClass<TControl, TComponent>("TControl")
        .Int("Left", &TControl::Left, &TControl::SetLeft)
        .Int("Top", &TControl::Top, &TControl::SetTop)
        .Int("Width", &TControl::Width, &TControl::SetWidth)
        .Int("Height", &TControl::Height, &TControl::SetHeight)
        .Enum<TAlign>("Align", &TControl::Align, &TControl::SetAlign, kAlignNames()).Default(alNone)
        .String("Caption", &TControl::Caption, &TControl::SetCaption)
        .StoredIf([](TControl& c) { return !c.Caption().empty(); })
        .Color("Color", &TControl::Color, &TControl::SetColor)
        .StoredIf([](TControl& c) { return !c.ParentColor(); })
        .Bool("ParentColor", &TControl::ParentColor, &TControl::SetParentColor).Default(1)
        .Object("Font", [](TControl& c) { return c.Font(); })
        .StoredIf([](TControl& c) { return !c.ParentFont(); })
        .Bool("ParentFont", &TControl::ParentFont, &TControl::SetParentFont).Default(1)
        .Cursor("Cursor", &TControl::Cursor, &TControl::SetCursor).Default(crDefault)
        .String("Hint", &TControl::Hint, &TControl::SetHint)
        .StoredIf([](TControl& c) { return !c.Hint().empty(); })
        .Bool("ShowHint", &TControl::ShowHint, &TControl::SetShowHint)
        .StoredIf([](TControl& c) { return !c.ParentShowHint(); })
        .Bool("ParentShowHint", &TControl::ParentShowHint, &TControl::SetParentShowHint).Default(1)
        .Bool("ParentBiDiMode", &TControl::ParentBiDiMode, &TControl::SetParentBiDiMode).Default(1)
        .Bool("Visible", &TControl::Visible, &TControl::SetVisible).Default(1)
        .Bool("Enabled", &TControl::Enabled, &TControl::SetEnabled).Default(1)
        .Event<TNotifyEvent>("OnClick", &TControl::OnClick)
        .Event<TNotifyEvent>("OnDblClick", &TControl::OnDblClick)
        .Event<TMouseEvent>("OnMouseDown", &TControl::OnMouseDown)
        .Event<TMouseMoveEvent>("OnMouseMove", &TControl::OnMouseMove)
        .Event<TMouseEvent>("OnMouseUp", &TControl::OnMouseUp)
        .Event<TNotifyEvent>("OnMouseEnter", &TControl::OnMouseEnter)
        .Event<TNotifyEvent>("OnMouseLeave", &TControl::OnMouseLeave)
        .Event<TNotifyEvent>("OnResize", &TControl::OnResize);

    // A TabOrder of -1 is the default for a control that has no place in the tab order.
    RegisterClass<TWinControl, TControl>("TWinControl")
        .Int("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder).Default(-1)
        .Bool("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop).Default(0)
        .Bool("ParentBackground", &TWinControl::ParentBackground, &TWinControl::SetParentBackground)
        .Bool("Ctl3D", &TWinControl::Ctl3D, &TWinControl::SetCtl3D).Default(1)
        .Bool("DoubleBuffered", &TWinControl::DoubleBuffered, &TWinControl::SetDoubleBuffered).Default(0)
        .Event<TNotifyEvent>("OnEnter", &TWinControl::OnEnter)
        .Event<TNotifyEvent>("OnExit", &TWinControl::OnExit);
    RegisterClass<TGraphicControl, TControl>("TGraphicControl");
    RegisterClass<TCustomControl, TWinControl>("TCustomControl");

}

void RegisterFormClasses()
{
    auto form = RegisterClass<TCustomForm, TWinControl>("TCustomForm");
    form.Int("ClientWidth", &TCustomForm::ClientWidth, &TCustomForm::SetClientWidth)
        .Int("ClientHeight", &TCustomForm::ClientHeight, &TCustomForm::SetClientHeight)
        .Enum<TFormBorderStyle>("BorderStyle", &TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle, kBorderNames())
        .Default(bsSizeable)
        .Enum<TPosition>("Position", &TCustomForm::Position, &TCustomForm::SetPosition, kPositionNames())
        .Default(poDesigned)
        .Bool("OldCreateOrder", &TCustomForm::OldCreateOrder, &TCustomForm::SetOldCreateOrder)
        // A form starts hidden, so it is a shown form that must be written down.
        .Bool("Visible", &TControl::Visible, &TControl::SetVisible).Default(0)
        .Event<TNotifyEvent>("OnCreate", &TCustomForm::OnCreate)
        .Event<TNotifyEvent>("OnDestroy", &TCustomForm::OnDestroy)
        .Event<TNotifyEvent>("OnShow", &TCustomForm::OnShow)
        .Event<TCloseEvent>("OnClose", &TCustomForm::OnClose);
    // These two values come from designer-saved forms and are read and dropped.
    Ignore(form, "PixelsPerInch");
    Ignore(form, "TextHeight");
    RegisterClass<TForm, TCustomForm>("TForm");

}

// The standard and outside controls, the image list and the open dialog.
void RegisterStandardClasses()
{
    RegisterClass<TLabel, TGraphicControl>("TLabel")
        .Bool("Transparent", &TLabel::Transparent, &TLabel::SetTransparent).Default(1)
        .Bool("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize).Default(1)
        .Bool("WordWrap", &TLabel::WordWrap, &TLabel::SetWordWrap).Default(0)
        .Enum<TAlignment>("Alignment", &TLabel::Alignment, &TLabel::SetAlignment, kAlignmentNames()).Default(taLeftJustify);
    RegisterClass<TSpeedButton, TGraphicControl>("TSpeedButton")
        .Bool("Flat", &TSpeedButton::Flat, &TSpeedButton::SetFlat).Default(0);

    // SetValue clamps into the Min..Max already in force, so a streamed Value survives only as far
    // as the range set before it allows.
    RegisterClass<TRzSpinner, TWinControl>("TRzSpinner")
        .Int("Min", &TRzSpinner::Min, &TRzSpinner::SetMin).Default(0)
        .Int("Max", &TRzSpinner::Max, &TRzSpinner::SetMax).Default(100)
        .Int("Increment", &TRzSpinner::Increment, &TRzSpinner::SetIncrement).Default(1)
        .Int("Value", &TRzSpinner::Value, &TRzSpinner::SetValue)
        .Event<TNotifyEvent>("OnChange", &TRzSpinner::OnChange);
    // Percent is derived, not stored in a field. Setting it rewrites PartsComplete as that share
    // of TotalParts, and it is ignored while TotalParts is 0.
    RegisterClass<TRzProgressBar, TWinControl>("TRzProgressBar")
        .Int("BorderWidth", &TRzProgressBar::BorderWidth, &TRzProgressBar::SetBorderWidth)
        .Int("InteriorOffset", &TRzProgressBar::InteriorOffset, &TRzProgressBar::SetInteriorOffset)
        .Int("TotalParts", &TRzProgressBar::TotalParts, &TRzProgressBar::SetTotalParts)
        .Int("PartsComplete", &TRzProgressBar::PartsComplete, &TRzProgressBar::SetPartsComplete)
        .Int("Percent", &TRzProgressBar::Percent, &TRzProgressBar::SetPercent);

    RegisterClass<TCustomImageList, TComponent>("TCustomImageList")
        .Int("Width", &TCustomImageList::Width, &TCustomImageList::SetWidth).Default(16)
        .Int("Height", &TCustomImageList::Height, &TCustomImageList::SetHeight).Default(16)
        .Enum<TColorDepth>("ColorDepth", &TCustomImageList::ColorDepth, &TCustomImageList::SetColorDepth, kColorDepthNames())
        .Default(cdDeviceDependent);
    RegisterClass<TImageList, TCustomImageList>("TImageList");

    // Each string is written only when it is non-empty.
    RegisterClass<TOpenDialog, TComponent>("TOpenDialog")
        .String("FileName", &TOpenDialog::FileName, &TOpenDialog::SetFileName)
        .StoredIf([](TOpenDialog& d) { return !d.FileName().empty(); })
        .String("Filter", &TOpenDialog::Filter, &TOpenDialog::SetFilter)
        .StoredIf([](TOpenDialog& d) { return !d.Filter().empty(); })
        .String("Title", &TOpenDialog::Title, &TOpenDialog::SetTitle)
        .StoredIf([](TOpenDialog& d) { return !d.Title().empty(); })
        .String("InitialDir", &TOpenDialog::InitialDir, &TOpenDialog::SetInitialDir)
        .StoredIf([](TOpenDialog& d) { return !d.InitialDir().empty(); });
}

// Each class comes after its parent in this sequence. For example, TControl in the control group
// follows TComponent in the base group, and TCustomForm follows TWinControl.
void RegisterPlatformClasses()
{
    RegisterBaseClasses();
    RegisterControlClasses();
    RegisterFormClasses();
    RegisterStandardClasses();
}

}  // namespace

void FilerDetail::EnsurePlatformClasses()
{
    // The flag is set before registering, so a nested call made during registration returns at
    // once instead of registering twice.
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterPlatformClasses();
}
