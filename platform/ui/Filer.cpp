/*
 * Keeps a registry of class descriptions and reads and writes trees of components in a text form.
 * Classes are registered by name, compared without case, and by C++ type; each class info lists
 * properties, methods and fields and links to its parent, and every lookup walks that chain. The
 * platform's own classes are registered lazily, on the first name lookup, read or write. Reading
 * lexes the text, creates or reuses objects, sets their properties and holds component references
 * until the whole tree is read, then clears the reading state and calls Loaded. Writing walks the
 * root's owned components and each windowed control's children, leaving out values that are not
 * stored or that equal their defaults.
 */
#include "ui/Filer.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <strings.h>
#include <typeindex>

#include "rtl/Classes.h"
#include "rtl/CodePage.h"
#include "rtl/SysUtils.h"
#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/Forms.h"
#include "ui/ImgList.h"
#include "ui/RzControls.h"
#include "ui/StdCtrls.h"

// ---- registry

namespace {

// ByName owns each TClassInfo under its lower-cased name. ByType points into the same objects,
// keyed by the type given when that name was first registered.
struct TRegistry {
    std::map<std::string, std::unique_ptr<TClassInfo>, std::less<>> ByName;
    std::map<std::type_index, TClassInfo*> ByType;
};

TRegistry& Reg()
{
    // A function-local static, so registrations made from other files' static initializers find
    // the maps already built.
    static TRegistry r;
    return r;
}

bool SameText(const std::string& a, const std::string& b)
{
    // Names throughout the registry and the text format compare without regard to case.
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

TClassInfo* FindClassInfo(const std::string& Name)
{
    // Name lookups make sure the platform classes exist first. ClassInfoOf by type does not, so it
    // finds them only after some name lookup, read or write has run.
    FilerDetail::EnsurePlatformClasses();
    auto it = Reg().ByName.find(LowerCase(Name));
    return it == Reg().ByName.end() ? nullptr : it->second.get();
}

TClassInfo* ClassInfoOf(const std::type_info& Type)
{
    auto it = Reg().ByType.find(std::type_index(Type));
    return it == Reg().ByType.end() ? nullptr : it->second;
}

TClassInfo* ClassInfoOf(const TPersistent* Object)
{
    // typeid of the dereferenced object gives its dynamic type. A derived object therefore finds
    // its own class info, or null when that exact type was never registered, even if its parent
    // was.
    return Object ? ClassInfoOf(typeid(*Object)) : nullptr;
}

TClassInfo* RegisterClassInfo(const std::string& Name, const std::type_info& Type, const std::type_info* Parent)
{
    // Registering a name again returns the existing info and keeps its first Type. Parent is
    // filled only once, and only when the parent type is already registered; otherwise a later
    // registration of the same name can still link it.
    auto& slot = Reg().ByName[LowerCase(Name)];
    if (!slot) {
        slot = std::make_unique<TClassInfo>();
        slot->Name = Name;
        slot->Type = &Type;
        Reg().ByType[std::type_index(Type)] = slot.get();
    }
    // A class named as its own parent is not linked, which prevents a one-step cycle.
    if (Parent && *Parent != Type && !slot->Parent)
        slot->Parent = ClassInfoOf(*Parent);
    return slot.get();
}

const TPropInfo* TClassInfo::FindProp(const std::string& PropName) const
{
    // Searches the class before its parents and, within a class, the latest registration first, so
    // a redefinition overrides earlier entries.
    for (const TClassInfo* c = this; c; c = c->Parent)
        for (auto it = c->Props.rbegin(); it != c->Props.rend(); ++it)
            if (SameText(it->Name, PropName))
                return &*it;
    return nullptr;
}

const TMethodInfo* TClassInfo::FindMethod(const std::string& MethodName) const
{
    // The first match wins, starting from the most derived class.
    for (const TClassInfo* c = this; c; c = c->Parent)
        for (const auto& m : c->Methods)
            if (SameText(m.Name, MethodName))
                return &m;
    return nullptr;
}

const TMethodInfo* TClassInfo::FindMethod(TMethodRef Ref, TComponent* Root) const
{
    // Maps a bound event back to its published method: it needs the same code pointer and the same
    // object that the method binds to for this root.
    for (const TClassInfo* c = this; c; c = c->Parent)
        for (const auto& m : c->Methods)
            if (m.Code == Ref.Code && m.Self(Root) == Ref.Data)
                return &m;
    return nullptr;
}

const TFieldInfo* TClassInfo::FindField(const std::string& FieldName) const
{
    for (const TClassInfo* c = this; c; c = c->Parent)
        for (const auto& f : c->Fields)
            if (SameText(f.Name, FieldName))
                return &f;
    return nullptr;
}

std::vector<const TPropInfo*> TClassInfo::AllProps() const
{
    // The chain is built base class first, so inherited properties come out before a class's own,
    // in the order they are written.
    std::vector<const TClassInfo*> chain;
    for (const TClassInfo* c = this; c; c = c->Parent)
        chain.insert(chain.begin(), c);
    std::vector<const TPropInfo*> out;
    for (const TClassInfo* c : chain)
        for (const auto& p : c->Props) {
            // A later registration of the same name replaces the earlier one in place.
            bool replaced = false;
            // Example: TComponent registers Tag, Left and Top, and TControl registers Left and Top
            // again. For a TControl the result starts Tag, Left, Top, Width, where Left and Top
            // are TControl's entries.
            for (auto& q : out)
                if (SameText(q->Name, p.Name)) {
                    q = &p;
                    replaced = true;
                }
            if (!replaced)
                out.push_back(&p);
        }
    return out;
}

// ---- value conversions

namespace FilerDetail {

void ThrowReadError(const std::string& Msg)
{
    throw EReadError(Msg);
}

int64_t ExpectInteger(const TValue& v)
{
    // Floats are truncated toward zero, so 2.9 reads as 2.
    if (v.Kind == TValue::vaInt)
        return v.Int;
    if (v.Kind == TValue::vaFloat)
        return static_cast<int64_t>(v.Float);
    ThrowReadError("Invalid property value");
}

bool ExpectBool(const TValue& v)
{
    // Only True and False are accepted; 0 and 1 are rejected.
    if (v.Kind == TValue::vaBool)
        return v.Int != 0;
    ThrowReadError("Invalid property value");
}

std::string ExpectString(const TValue& v)
{
    // Identifiers pass as strings too, so an unquoted word reads as its own text.
    if (v.Kind == TValue::vaString || v.Kind == TValue::vaIdent)
        return v.Str;
    ThrowReadError("Invalid property value");
}

int32_t ExpectColor(const TValue& v)
{
    // Accepts either a plain number or a color name that IdentToColor knows.
    if (v.Kind == TValue::vaInt)
        return static_cast<int32_t>(v.Int);
    TColor c;
    if (v.Kind == TValue::vaIdent && IdentToColor(v.Str, c))
        return c;
    ThrowReadError("Invalid property value");
}

int ExpectCursor(const TValue& v)
{
    if (v.Kind == TValue::vaInt)
        return static_cast<int>(v.Int);
    int c;
    if (v.Kind == TValue::vaIdent && IdentToCursor(v.Str, c))
        return c;
    ThrowReadError("Invalid property value");
}

int ExpectEnum(const TValue& v, const std::vector<std::string>& Names)
{
    // The position of the case-insensitive match in Names is the enum value; numbers are rejected,
    // so enum values must be written by name.
    if (v.Kind == TValue::vaIdent)
        for (size_t i = 0; i < Names.size(); ++i)
            if (SameText(Names[i], v.Str))
                return static_cast<int>(i);
    ThrowReadError("Invalid property value");
}

uint64_t ExpectSet(const TValue& v, const std::vector<std::string>& Names)
{
    // Each item sets the bit at its name's index. Example: with the font style names, [fsBold,
    // fsUnderline] gives 5. An unknown item fails the whole value, and [] gives 0.
    if (v.Kind != TValue::vaSet)
        ThrowReadError("Invalid property value");
    uint64_t mask = 0;
    for (const auto& item : v.Items) {
        bool found = false;
        for (size_t i = 0; i < Names.size(); ++i)
            if (SameText(Names[i], item)) {
                mask |= uint64_t(1) << i;
                found = true;
            }
        if (!found)
            ThrowReadError("Invalid property value");
    }
    return mask;
}

TValue ColorValue(int32_t c)
{
    std::string name;
    // A color is written by name when it has one, else as a number. Int always holds the numeric
    // color, so the writer's default check compares numbers whatever the form.
    TValue v = ColorToIdent(c, name) ? TValue::OfIdent(name) : TValue::OfInt(c);
    v.Int = c;
    return v;
}

TValue CursorValue(int c)
{
    std::string name;
    // Same scheme as ColorValue: a cursor name where one exists, with the number kept in Int.
    TValue v = CursorToIdent(c, name) ? TValue::OfIdent(name) : TValue::OfInt(c);
    v.Int = c;
    return v;
}

TValue EnumValue(int v, const std::vector<std::string>& Names)
{
    // Values outside Names fall back to a plain number; Int keeps the value for the writer's
    // default check.
    TValue r = (v >= 0 && static_cast<size_t>(v) < Names.size()) ? TValue::OfIdent(Names[static_cast<size_t>(v)])
                                                                  : TValue::OfInt(v);
    r.Int = v;
    return r;
}

TValue SetValue(uint64_t v, const std::vector<std::string>& Names)
{
    std::vector<std::string> items;
    // Only the first 64 names can map to bits; Int holds the whole mask for the default check.
    for (size_t i = 0; i < Names.size() && i < 64; ++i)
        if (v & (uint64_t(1) << i))
            items.push_back(Names[i]);
    TValue r = TValue::OfSet(std::move(items));
    r.Int = static_cast<int64_t>(v);
    return r;
}

}  // namespace FilerDetail

// ---- the platform's own classes

namespace {

// Function-local tables: classes may be registered while other files are still starting up.
const std::vector<std::string>& kAlignNames()
{
    // Order matters in these tables: a name's position is its enum value or its set bit.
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
    static const std::vector<std::string> names{"taLeftJustify", "taRightJustify", "taCenter"};
    return names;
}

// Three charsets have names; any other is written as its number, which ExpectCharset accepts back.
TValue CharsetValue(TFontCharset c)
{
    if (c == ANSI_CHARSET) return TValue::OfIdent("ANSI_CHARSET");
    if (c == DEFAULT_CHARSET) return TValue::OfIdent("DEFAULT_CHARSET");
    if (c == GB2312_CHARSET) return TValue::OfIdent("GB2312_CHARSET");
    return TValue::OfInt(c);
}

TFontCharset ExpectCharset(const TValue& v)
{
    if (v.Kind == TValue::vaInt)
        return static_cast<TFontCharset>(v.Int);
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
    // The setter discards what is read, so forms that carry these names load without error.
    B.Value(Name, [](C&) { return TValue(); }, [](C&, const TValue&) {});
}

void RegisterPlatformClasses()
{
    // TPersistent has no parent and sits at the base of every chain.
    RegisterClassInfo("TPersistent", typeid(TPersistent), nullptr);
    // The builder is kept in a variable so Ignore can add to it after the chain.
    auto component = RegisterClass<TComponent, TPersistent>("TComponent");
    component.Int("Tag", &TComponent::Tag, [](TComponent& c, int64_t v) { c.SetTag(static_cast<intptr_t>(v)); })
        .Default(0);
    // Where a designer placed a non-visual component; nothing here.
    Ignore(component, "Left");
    Ignore(component, "Top");
    RegisterClass<TCollectionItem, TPersistent>("TCollectionItem");
    RegisterClass<TCollection, TPersistent>("TCollection");

    RegisterClass<TFont, TPersistent>("TFont")
        .Value("Charset", [](TFont& f) { return CharsetValue(f.Charset()); },
               [](TFont& f, const TValue& v) { f.SetCharset(ExpectCharset(v)); })
        .Color("Color", &TFont::Color, &TFont::SetColor)
        .Int("Height", &TFont::Height, &TFont::SetHeight)
        .String("Name", &TFont::Name, &TFont::SetName)
        .Set<TFontStyles>("Style", &TFont::Style, &TFont::SetStyle, kFontStyleNames());

    // The writer leaves out a value equal to its Default and any property whose stored test says
    // no. Caption and Hint are written only when non-empty, and Color, Font and ShowHint only when
    // not taken from the parent.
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

    // ParentBackground has neither a default nor a stored test, so it is written whenever its
    // value is not null.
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

    auto form = RegisterClass<TCustomForm, TWinControl>("TCustomForm");
    form.Int("ClientWidth", &TCustomForm::ClientWidth, &TCustomForm::SetClientWidth)
        .Int("ClientHeight", &TCustomForm::ClientHeight, &TCustomForm::SetClientHeight)
        .Enum<TFormBorderStyle>("BorderStyle", &TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle, kBorderNames())
        .Default(bsSizeable)
        .Enum<TPosition>("Position", &TCustomForm::Position, &TCustomForm::SetPosition, kPositionNames())
        .Default(poDesigned)
        .Bool("OldCreateOrder", &TCustomForm::OldCreateOrder, &TCustomForm::SetOldCreateOrder)
        .Event<TNotifyEvent>("OnCreate", &TCustomForm::OnCreate)
        .Event<TNotifyEvent>("OnDestroy", &TCustomForm::OnDestroy)
        .Event<TNotifyEvent>("OnShow", &TCustomForm::OnShow)
        .Event<TCloseEvent>("OnClose", &TCustomForm::OnClose);
    // PixelsPerInch and TextHeight are read and dropped.
    Ignore(form, "PixelsPerInch");
    Ignore(form, "TextHeight");
    RegisterClass<TForm, TCustomForm>("TForm");

    RegisterClass<TLabel, TGraphicControl>("TLabel")
        .Bool("Transparent", &TLabel::Transparent, &TLabel::SetTransparent).Default(1)
        .Bool("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize).Default(1)
        .Bool("WordWrap", &TLabel::WordWrap, &TLabel::SetWordWrap).Default(0)
        .Enum<TAlignment>("Alignment", &TLabel::Alignment, &TLabel::SetAlignment, kAlignmentNames()).Default(taLeftJustify);
    RegisterClass<TSpeedButton, TGraphicControl>("TSpeedButton")
        .Bool("Flat", &TSpeedButton::Flat, &TSpeedButton::SetFlat).Default(0);

    // Value has no default, so it is always written; Min, Max and Increment are left out at 0, 100
    // and 1.
    RegisterClass<TRzSpinner, TWinControl>("TRzSpinner")
        .Int("Min", &TRzSpinner::Min, &TRzSpinner::SetMin).Default(0)
        .Int("Max", &TRzSpinner::Max, &TRzSpinner::SetMax).Default(100)
        .Int("Increment", &TRzSpinner::Increment, &TRzSpinner::SetIncrement).Default(1)
        .Int("Value", &TRzSpinner::Value, &TRzSpinner::SetValue)
        .Event<TNotifyEvent>("OnChange", &TRzSpinner::OnChange);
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

    // Each dialog string is written only when non-empty.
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

}  // namespace

void FilerDetail::EnsurePlatformClasses()
{
    static bool done = false;
    if (done)
        return;
    // done is set before registering, so a name lookup made during registration does not start
    // registration again.
    done = true;
    RegisterPlatformClasses();
}

// ---- reading

namespace {

enum class TTok { End, Ident, Int, Float, String, Symbol, Binary };

// Line is the line where the token starts, used in error messages.
struct TToken {
    TTok Kind = TTok::End;
    std::string Text;  // identifier, string value, symbol, or hex digits
    int64_t Int = 0;
    double Float = 0;
    int Line = 1;
};

class TLexer {
public:
    // Reads the first token at once, so Tok() is valid straight after construction. S is a
    // reference, so the text must outlive the lexer.
    explicit TLexer(const std::string& Text) : S(Text) { Next(); }

    const TToken& Tok() const { return T; }

    [[noreturn]] void Fail(const std::string& What) const
    {
        // Every lexing and syntax error names the current token's line; ReadProperty passes such
        // messages on unchanged.
        throw EReadError("Line " + std::to_string(T.Line) + ": " + What);
    }

    void Next()
    {
        SkipBlanks();
        T = TToken();
        T.Line = Line;
        // At the end of input the token stays End, with its line set.
        if (P >= S.size())
            return;
        const char c = S[P];
        // Identifiers start with a letter or underscore and may contain digits. Words such as
        // object and end are plain identifiers here.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t b = P;
            while (P < S.size() && (std::isalnum(static_cast<unsigned char>(S[P])) || S[P] == '_'))
                ++P;
            T.Kind = TTok::Ident;
            T.Text = S.substr(b, P - b);
            return;
        }
        if (c == '\'' || c == '#') {
            ReadString();
            return;
        }
        // A sign belongs to a number only when a digit or '$' follows at once, so "-5" is one
        // integer while "- 5" is a '-' symbol and then 5.
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '$' ||
            ((c == '-' || c == '+') && P + 1 < S.size() &&
             (std::isdigit(static_cast<unsigned char>(S[P + 1])) || S[P + 1] == '$'))) {
            ReadNumber();
            return;
        }
        // Binary data in braces is hex digits with blanks and line breaks allowed between them,
        // kept as one digit string. Any other character, or an odd number of digits, fails.
        if (c == '{') {
            ++P;
            T.Kind = TTok::Binary;
            while (P < S.size() && S[P] != '}') {
                if (S[P] == '\n')
                    ++Line;
                if (std::isxdigit(static_cast<unsigned char>(S[P])))
                    T.Text += S[P];
                else if (!std::isspace(static_cast<unsigned char>(S[P])))
                    Fail("Invalid binary value");
                ++P;
            }
            if (P >= S.size())
                Fail("Unterminated binary value");
            ++P;
            if (T.Text.size() % 2)
                Fail("Invalid binary value");
            return;
        }
        // Anything else is a one-character symbol, such as '=', '.', '[', '(' or '<'.
        T.Kind = TTok::Symbol;
        T.Text = std::string(1, c);
        ++P;
    }

    bool IsIdent(const char* Word) const { return T.Kind == TTok::Ident && SameText(T.Text, Word); }
    bool IsSymbol(char C) const { return T.Kind == TTok::Symbol && T.Text[0] == C; }
    void ExpectSymbol(char C)
    {
        if (!IsSymbol(C))
            Fail(std::string("'") + C + "' expected");
        Next();
    }
    std::string ExpectIdent()
    {
        if (T.Kind != TTok::Ident)
            Fail("Identifier expected");
        std::string s = T.Text;
        Next();
        return s;
    }

private:
    // A // comment runs to the line end; the newline itself is counted on the next pass.
    void SkipBlanks()
    {
        while (P < S.size()) {
            if (S[P] == '\n') {
                ++Line;
                ++P;
            } else if (std::isspace(static_cast<unsigned char>(S[P]))) {
                ++P;
            } else if (S[P] == '/' && P + 1 < S.size() && S[P + 1] == '/') {
                while (P < S.size() && S[P] != '\n')
                    ++P;
            } else {
                break;
            }
        }
    }

    // A string is a run of quoted parts and #code characters with nothing between them, optionally
    // joined by '+'. Example: 'a''b' gives a'b, and 'x' + 'y' across two lines gives xy.
    void ReadString()
    {
        T.Kind = TTok::String;
        for (;;) {
            if (P < S.size() && S[P] == '\'') {
                ++P;
                for (;;) {
                    // A quoted part may not span lines.
                    if (P >= S.size() || S[P] == '\n')
                        Fail("Unterminated string");
                    if (S[P] == '\'') {
                        if (P + 1 < S.size() && S[P + 1] == '\'') {
                            T.Text += '\'';
                            P += 2;
                            continue;
                        }
                        ++P;
                        break;
                    }
                    T.Text += S[P++];
                }
            } else if (P < S.size() && S[P] == '#') {
                ++P;
                size_t b = P;
                while (P < S.size() && std::isdigit(static_cast<unsigned char>(S[P])))
                    ++P;
                if (b == P)
                    Fail("Invalid character code");
                // Codes are decimal and are appended as UTF-8; a code above 0x10FFFF fails.
                const unsigned long cp = std::stoul(S.substr(b, P - b));
                if (cp > 0x10FFFF)
                    Fail("Invalid character code");
                AppendUtf8(T.Text, static_cast<char32_t>(cp));
            } else {
                // Parts joined by '+', possibly across lines.
                size_t save = P;
                int saveLine = Line;
                SkipBlanks();
                if (P < S.size() && S[P] == '+') {
                    ++P;
                    SkipBlanks();
                    if (P < S.size() && (S[P] == '\'' || S[P] == '#'))
                        continue;
                }
                // When no string part follows the '+', position and line are restored, so the '+'
                // and the blanks are left for the parser.
                P = save;
                Line = saveLine;
                return;
            }
        }
    }

    void ReadNumber()
    {
        size_t b = P;
        bool neg = false;
        if (S[P] == '-' || S[P] == '+') {
            neg = S[P] == '-';
            ++P;
        }
        // A '$' number takes up to 16 hex digits; up to 8 digits are read as a signed 32-bit
        // value. Example: $FFFFFFFF gives -1 and $0FFFFFFFF gives 4294967295, and a leading '-'
        // negates the result.
        if (P < S.size() && S[P] == '$') {
            ++P;
            size_t hb = P;
            while (P < S.size() && std::isxdigit(static_cast<unsigned char>(S[P])))
                ++P;
            if (hb == P || P - hb > 16)
                Fail("Invalid number");
            T.Kind = TTok::Int;
            T.Int = static_cast<int64_t>(std::stoull(S.substr(hb, P - hb), nullptr, 16));
            if (P - hb <= 8)
                T.Int = static_cast<int32_t>(static_cast<uint32_t>(T.Int));
            if (neg)
                T.Int = -T.Int;
            return;
        }
        while (P < S.size() && std::isdigit(static_cast<unsigned char>(S[P])))
            ++P;
        bool isFloat = false;
        // A '.' counts only with a digit after it, so "1." lexes as 1 followed by a '.' symbol.
        if (P < S.size() && S[P] == '.' && P + 1 < S.size() && std::isdigit(static_cast<unsigned char>(S[P + 1]))) {
            isFloat = true;
            ++P;
            while (P < S.size() && std::isdigit(static_cast<unsigned char>(S[P])))
                ++P;
        }
        // An exponent makes the number a float even without a fraction; 1e3 reads as 1000.0.
        if (P < S.size() && (S[P] == 'e' || S[P] == 'E')) {
            isFloat = true;
            ++P;
            if (P < S.size() && (S[P] == '-' || S[P] == '+'))
                ++P;
            while (P < S.size() && std::isdigit(static_cast<unsigned char>(S[P])))
                ++P;
        }
        const std::string num = S.substr(b, P - b);
        // Integers beyond the int64 range, and any other conversion failure, become "Invalid
        // number" with the line.
        try {
            if (isFloat) {
                T.Kind = TTok::Float;
                T.Float = std::stod(num);
            } else {
                T.Kind = TTok::Int;
                T.Int = std::stoll(num);
            }
        } catch (const std::exception&) {
            Fail("Invalid number");
        }
    }

    const std::string& S;
    size_t P = 0;
    int Line = 1;
    TToken T;
};

class TFormReader;

// Passes one braced binary value to an object's DefineProperties. Only the first
// DefineBinaryProperty call that matches the name without case and has a reader gets the bytes, in
// a memory stream at position 0; Handled records whether one did.
class TReaderFiler : public TFiler {
public:
    TReaderFiler(TComponent* Root, const std::string& Name, const std::vector<uint8_t>& Bytes)
        : FName(Name), FBytes(Bytes)
    {
        FRoot = Root;
    }
    void DefineBinaryProperty(const std::string& Name, TStreamProc ReadData, TStreamProc, bool) override
    {
        if (Handled || !SameText(Name, FName) || !ReadData)
            return;
        Handled = true;
        TMemoryStream s;
        if (!FBytes.empty())
            s.WriteBuffer(FBytes.data(), static_cast<int64_t>(FBytes.size()));
        s.SetPosition(0);
        ReadData(&s);
    }
    bool Handled = false;

private:
    std::string FName;
    // A reference: the filer must not outlive the vector it was built from.
    const std::vector<uint8_t>& FBytes;
};

// Reads one object tree from text. FRoot is the object whose published fields and methods resolve
// names; it is given up front when reading into an existing root, or else becomes the first object
// created.
class TFormReader {
public:
    TFormReader(TComponent* Root, const std::string& Text) : FRoot(Root), FLex(Text) {}

    TComponent* ReadTop(TComponent* Owner)
    {
        // The top object is read with no parent control.
        TComponent* top = ReadObject(nullptr, Owner, true);
        if (FLex.Tok().Kind != TTok::End)
            FLex.Fail("End of text expected");
        // Finish runs only after the whole text has parsed, so references and Loaded see the
        // complete tree.
        Finish();
        return top;
    }

private:
    // A component reference waiting for Finish: the object and property to set, the name to find,
    // and the location to use in errors.
    struct TFixup {
        TPersistent* Target;
        const TPropInfo* Prop;
        std::string Name;
        std::string Where;
    };

    // Places an error as Component.Property, using the class name for an object that is unnamed or
    // not a component.
    std::string Where(TPersistent* Obj, const std::string& Prop) const
    {
        std::string n;
        if (auto* c = dynamic_cast<TComponent*>(Obj))
            n = c->Name();
        if (n.empty())
            n = Obj->ClassName();
        return n + "." + Prop;
    }

    TComponent* ReadObject(TWinControl* Parent, TComponent* Owner, bool Top)
    {
        // 'inherited' and 'inline' are read exactly like 'object'.
        if (!FLex.IsIdent("object") && !FLex.IsIdent("inherited") && !FLex.IsIdent("inline"))
            FLex.Fail("'object' expected");
        FLex.Next();
        std::string name = FLex.ExpectIdent();
        std::string cls;
        // The header is either "Name: Class" or just "Class" for an unnamed object.
        if (FLex.IsSymbol(':')) {
            FLex.Next();
            cls = FLex.ExpectIdent();
        } else {
            cls = name;
            name.clear();
        }
        TComponent* obj = nullptr;
        // When reading into an existing root, the top object is that root whatever class the text
        // names; the class name is not checked.
        if (Top && FRoot) {
            obj = FRoot;
        } else {
            TClassInfo* info = FindClassInfo(cls);
            if (!info || !info->Create)
                FLex.Fail("Class " + cls + " not found");
            // Every created object is owned by the root, not by its enclosing object. With no root
            // yet, Owner owns the first object, which then becomes the root.
            TComponent* owner = FRoot ? FRoot : Owner;
            obj = info->Create(owner);
            if (!FRoot) {
                FRoot = obj;
            }
        }
        // Finish clears only csReading, before calling Loaded.
        obj->SetState(csLoading | csReading, true);
        FLoaded.push_back(obj);
        // A named child is also stored in the root's published field of that name, if the root's
        // class declares one.
        if (!name.empty() && obj != FRoot) {
            obj->SetName(name);
            if (const TClassInfo* rootInfo = ClassInfoOf(FRoot))
                if (const TFieldInfo* f = rootInfo->FindField(name))
                    f->Set(FRoot, obj);
        } else if (!name.empty()) {
            obj->SetName(name);
        }
        // A nested control gets its enclosing object as parent only when that object is a windowed
        // control; otherwise the cast gives null and no parent is set.
        if (auto* ctl = dynamic_cast<TControl*>(obj); ctl && Parent && obj != FRoot)
            ctl->SetParent(Parent);

        // Properties must come before nested objects; a property after a child makes the 'end'
        // check below fail.
        while (!FLex.IsIdent("end") && !FLex.IsIdent("object") && !FLex.IsIdent("inherited") &&
               !FLex.IsIdent("inline")) {
            if (FLex.Tok().Kind == TTok::End)
                FLex.Fail("'end' expected");
            ReadProperty(obj);
        }
        while (FLex.IsIdent("object") || FLex.IsIdent("inherited") || FLex.IsIdent("inline"))
            ReadObject(dynamic_cast<TWinControl*>(obj), Owner, false);
        if (!FLex.IsIdent("end"))
            FLex.Fail("'end' expected");
        FLex.Next();
        return obj;
    }

    void ReadProperty(TPersistent* Obj)
    {
        // Dotted names such as Font.Color walk object properties to reach the target, and each
        // step must be an object property that returns a non-null object.
        std::string full = FLex.ExpectIdent();
        std::vector<std::string> path{full};
        while (FLex.IsSymbol('.')) {
            FLex.Next();
            path.push_back(FLex.ExpectIdent());
            full += "." + path.back();
        }
        FLex.ExpectSymbol('=');
        TPersistent* target = Obj;
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            const TClassInfo* info = ClassInfoOf(target);
            const TPropInfo* p = info ? info->FindProp(path[i]) : nullptr;
            if (!p || p->Kind != TPropInfo::pkObject || !(target = p->GetObject(target)))
                throw EReadError("Error reading " + Where(Obj, full) + ": Property " + path[i] + " does not exist");
        }
        const std::string& name = path.back();
        const TClassInfo* info = ClassInfoOf(target);
        const TPropInfo* prop = info ? info->FindProp(name) : nullptr;
        const std::string where = Where(Obj, full);
        try {
            // An unknown name is accepted only as braced binary data that the object's
            // DefineProperties claims under that name.
            if (!prop) {
                if (FLex.Tok().Kind != TTok::Binary)
                    throw EReadError("Property " + name + " does not exist");
                const std::vector<uint8_t> bytes = HexBytes(FLex.Tok().Text);
                FLex.Next();
                TReaderFiler filer(FRoot, name, bytes);
                target->DefineProperties(filer);
                if (!filer.Handled)
                    throw EReadError("Property " + name + " does not exist");
                return;
            }
            switch (prop->Kind) {
            case TPropInfo::pkValue:
                prop->Set(target, ReadValue());
                break;
            case TPropInfo::pkObject:
                // An object property takes only a collection in angle brackets; other sub-objects
                // must be set through the dotted form.
                ReadObjectValue(prop->GetObject(target));
                break;
            case TPropInfo::pkComponent: {
                std::string ref = FLex.ExpectIdent();
                while (FLex.IsSymbol('.')) {
                    FLex.Next();
                    ref += "." + FLex.ExpectIdent();
                }
                // nil clears the reference at once. Any other name, dotted or not, is kept and
                // resolved in Finish after every component exists.
                if (SameText(ref, "nil"))
                    prop->SetComponent(target, nullptr);
                else
                    FFixups.push_back({target, prop, ref, where});
                break;
            }
            case TPropInfo::pkEvent: {
                const std::string method = FLex.ExpectIdent();
                // Handlers are found by name among the root's published methods and must have the
                // event's exact type; the event binds to the method's Self for the root.
                const TClassInfo* rootInfo = ClassInfoOf(FRoot);
                const TMethodInfo* m = rootInfo ? rootInfo->FindMethod(method) : nullptr;
                if (!m)
                    throw EReadError("Method " + method + " not found");
                if (*m->Type != *prop->EventType)
                    throw EReadError("Method " + method + " does not fit the event");
                prop->SetEvent(target, TMethodRef{m->Code, m->Self(FRoot)});
                break;
            }
            }
        } catch (const EReadError& e) {
            // Messages that already carry a location or a line are passed on unchanged, so nested
            // reads are not prefixed twice.
            if (e.Message().rfind("Error reading ", 0) == 0 || e.Message().rfind("Line ", 0) == 0)
                throw;
            throw EReadError("Error reading " + where + ": " + e.Message());
        } catch (const Exception& e) {
            throw EReadError("Error reading " + where + ": " + e.Message());
        }
    }

    // Two hex digits per byte; relies on the lexer having checked that the digits are hex and even
    // in number.
    static std::vector<uint8_t> HexBytes(const std::string& Hex)
    {
        std::vector<uint8_t> b;
        b.reserve(Hex.size() / 2);
        for (size_t i = 0; i + 1 < Hex.size(); i += 2)
            b.push_back(static_cast<uint8_t>(std::stoi(Hex.substr(i, 2), nullptr, 16)));
        return b;
    }

    // Reads one value and moves past it. Sets and lists consume their own closing bracket and
    // return early.
    TValue ReadValue()
    {
        const TToken& t = FLex.Tok();
        TValue v;
        switch (t.Kind) {
        case TTok::Int:
            v = TValue::OfInt(t.Int);
            break;
        case TTok::Float:
            v.Kind = TValue::vaFloat;
            v.Float = t.Float;
            break;
        case TTok::String:
            v = TValue::OfString(t.Text);
            break;
        case TTok::Ident:
            // True and False become booleans in any letter case; every other identifier stays an
            // identifier for the setter to interpret.
            if (SameText(t.Text, "True") || SameText(t.Text, "False"))
                v = TValue::OfBool(SameText(t.Text, "True"));
            else
                v = TValue::OfIdent(t.Text);
            break;
        case TTok::Binary:
            v.Kind = TValue::vaBinary;
            v.Bytes = HexBytes(t.Text);
            break;
        case TTok::Symbol:
            if (t.Text == "[") {
                FLex.Next();
                v.Kind = TValue::vaSet;
                // Set items are identifiers separated by commas; [] gives an empty set, and a
                // comma before ']' is accepted.
                while (!FLex.IsSymbol(']')) {
                    v.Items.push_back(FLex.ExpectIdent());
                    if (FLex.IsSymbol(','))
                        FLex.Next();
                    else if (!FLex.IsSymbol(']'))
                        FLex.Fail("']' expected");
                }
                FLex.Next();
                return v;
            }
            if (t.Text == "(") {
                FLex.Next();
                v.Kind = TValue::vaList;
                // List items are values separated only by blanks, and lists may nest.
                while (!FLex.IsSymbol(')')) {
                    if (FLex.Tok().Kind == TTok::End)
                        FLex.Fail("')' expected");
                    v.List.push_back(ReadValue());
                }
                FLex.Next();
                return v;
            }
            FLex.Fail("Invalid property value");
        case TTok::End:
            FLex.Fail("Value expected");
        }
        FLex.Next();
        return v;
    }

    void ReadObjectValue(TPersistent* Obj)
    {
        // Only collections can be read as a value: the old items are cleared, then each item...end
        // block adds one item and reads its properties.
        auto* coll = dynamic_cast<TCollection*>(Obj);
        if (!coll || !FLex.IsSymbol('<'))
            throw EReadError("Invalid property value");
        FLex.Next();
        coll->Clear();
        while (!FLex.IsSymbol('>')) {
            if (!FLex.IsIdent("item"))
                FLex.Fail("'item' expected");
            FLex.Next();
            TCollectionItem* item = coll->Add();
            while (!FLex.IsIdent("end")) {
                if (FLex.Tok().Kind == TTok::End)
                    FLex.Fail("'end' expected");
                ReadProperty(item);
            }
            FLex.Next();
        }
        FLex.Next();
    }

    void Finish()
    {
        // A reference names either the root itself or a component the root owns; a dotted
        // reference is passed to FindComponent unchanged.
        for (const TFixup& f : FFixups) {
            TComponent* c = nullptr;
            if (SameText(f.Name, FRoot->Name()))
                c = FRoot;
            else
                c = FRoot->FindComponent(f.Name);
            // One unresolved reference aborts the read, and Loaded is not called for any object.
            if (!c)
                throw EReadError("Error reading " + f.Where + ": Component " + f.Name + " not found");
            try {
                f.Prop->SetComponent(f.Target, c);
            } catch (const Exception& e) {
                throw EReadError("Error reading " + f.Where + ": " + e.Message());
            }
        }
        // Every object leaves csReading before any Loaded runs. Loaded runs in the order objects
        // were met, each parent before its children.
        for (TComponent* c : FLoaded)
            c->SetState(csReading, false);
        for (TComponent* c : FLoaded)
            c->Loaded();
    }

    TComponent* FRoot;
    TLexer FLex;
    // Every object read, in reading order, the root included.
    std::vector<TComponent*> FLoaded;
    std::vector<TFixup> FFixups;
};

}  // namespace

// Reads text into an existing root. The root's Owner is passed on but not used, because FRoot is
// already set.
void ReadComponentText(TComponent* Root, const std::string& Text)
{
    FilerDetail::EnsurePlatformClasses();
    if (!Root)
        throw EReadError("No object to read into");
    TFormReader r(Root, Text);
    r.ReadTop(Root->Owner());
}

// Returns the top object, created with Owner as its owner; every nested object is owned by that
// top object.
TComponent* CreateComponentFromText(const std::string& Text, TComponent* Owner)
{
    FilerDetail::EnsurePlatformClasses();
    TFormReader r(nullptr, Text);
    return r.ReadTop(Owner);
}

// ---- writing

namespace {

// Collects the binary values an object defines for writing; a value is recorded only when HasData
// is set and a writer is given.
class TWriterFiler : public TFiler {
public:
    explicit TWriterFiler(TComponent* Root) { FRoot = Root; }
    void DefineBinaryProperty(const std::string& Name, TStreamProc, TStreamProc WriteData, bool HasData) override
    {
        if (!HasData || !WriteData)
            return;
        TMemoryStream s;
        WriteData(&s);
        std::vector<uint8_t> bytes(s.Memory(), s.Memory() + s.Size());
        Values.push_back({Name, std::move(bytes)});
    }
    std::vector<std::pair<std::string, std::vector<uint8_t>>> Values;
};

// Control characters below 32 leave the quoted run and are written as #code, and a quote is
// doubled. Bytes from 128 up are copied raw, so UTF-8 text reads back unchanged.
std::string Quote(const std::string& s)
{
    std::string out;
    bool open = false;
    for (unsigned char c : s) {
        if (c < 32) {
            if (open) {
                out += '\'';
                open = false;
            }
            out += "#" + std::to_string(c);
            continue;
        }
        if (!open) {
            out += '\'';
            open = true;
        }
        if (c == '\'')
            out += "''";
        else
            out += static_cast<char>(c);
    }
    if (open)
        out += '\'';
    // An empty string is written as ''.
    if (out.empty())
        out = "''";
    return out;
}

std::string FormatValue(const TValue& v)
{
    switch (v.Kind) {
    case TValue::vaInt: return std::to_string(v.Int);
    case TValue::vaFloat: {
        char buf[64];
        // %.17g keeps enough digits for a double to read back as the same value.
        std::snprintf(buf, sizeof buf, "%.17g", v.Float);
        return buf;
    }
    case TValue::vaString: return Quote(v.Str);
    case TValue::vaIdent: return v.Str;
    case TValue::vaBool: return v.Int ? "True" : "False";
    case TValue::vaSet: {
        std::string s = "[";
        for (size_t i = 0; i < v.Items.size(); ++i)
            s += (i ? ", " : "") + v.Items[i];
        return s + "]";
    }
    case TValue::vaList: {
        std::string s = "(";
        for (const auto& item : v.List)
            s += " " + FormatValue(item);
        return s + ")";
    }
    // Null and binary values format as empty text.
    default: return "";
    }
}

class TFormWriter {
public:
    explicit TFormWriter(TComponent* Root) : FRoot(Root) {}

    void WriteComponent(TComponent* C, int Indent)
    {
        const std::string pad(static_cast<size_t>(Indent) * 2, ' ');
        const std::string cls = C->ClassName();
        // An empty class name stops the write, since the reader could not create such an object by
        // name.
        if (cls.empty())
            throw EWriteError("Class of " + C->Name() + " is not registered");
        // Example: Button1 of class TButton at indent 1 gives "  object Button1: TButton".
        Out += pad + "object " + (C->Name().empty() ? cls : C->Name() + ": " + cls) + "\n";
        WriteProps(C, pad + "  ", "");
        for (TComponent* child : Children(C))
            WriteComponent(child, Indent + 1);
        Out += pad + "end\n";
    }

    std::string Out;

private:
    // For the root, takes every owned component that is not a control, or whose parent is missing
    // or is the root. For any other windowed control, takes its child controls that the root owns.
    // A control owned by anything else is not written.
    std::vector<TComponent*> Children(TComponent* C)
    {
        std::vector<TComponent*> v;
        if (C == FRoot) {
            for (int i = 0; i < FRoot->ComponentCount(); ++i) {
                TComponent* c = FRoot->Components(i);
                auto* ctl = dynamic_cast<TControl*>(c);
                if (!ctl || !ctl->Parent() || ctl->Parent() == FRoot)
                    v.push_back(c);
            }
        } else if (auto* w = dynamic_cast<TWinControl*>(C)) {
            for (int i = 0; i < w->ControlCount(); ++i)
                if (w->Controls(i)->Owner() == FRoot)
                    v.push_back(w->Controls(i));
        }
        return v;
    }

    void WriteProps(TPersistent* Obj, const std::string& Pad, const std::string& Prefix)
    {
        const TClassInfo* info = ClassInfoOf(Obj);
        if (!info)
            return;
        for (const TPropInfo* p : info->AllProps()) {
            // A property with a stored test is left out when the test says no.
            if (p->Stored && !p->Stored(Obj))
                continue;
            const std::string name = Prefix + p->Name;
            switch (p->Kind) {
            case TPropInfo::pkValue: {
                const TValue v = p->Get(Obj);
                if (v.Kind == TValue::vaNull)
                    break;
                // A value equal to its default is left out, compared on Int; string values are
                // always written. Example: Align alNone has Int 0, equal to its default, so it is
                // not written.
                if (p->HasDefault && v.Kind != TValue::vaString && v.Int == p->Default)
                    break;
                Out += Pad + name + " = " + FormatValue(v) + "\n";
                break;
            }
            case TPropInfo::pkObject: {
                TPersistent* sub = p->GetObject(Obj);
                if (!sub)
                    break;
                // A collection is written inline as < item ... end item ... end >, and an empty
                // one is left out entirely. Any other sub-object flattens to dotted names such as
                // Font.Color.
                if (auto* coll = dynamic_cast<TCollection*>(sub)) {
                    if (coll->Count() == 0)
                        break;
                    Out += Pad + name + " = <";
                    for (int i = 0; i < coll->Count(); ++i) {
                        Out += "\n" + Pad + "  item\n";
                        WriteProps(coll->Items(i), Pad + "    ", "");
                        Out += Pad + "  end";
                    }
                    Out += ">\n";
                } else {
                    WriteProps(sub, Pad, name + ".");
                }
                break;
            }
            case TPropInfo::pkComponent: {
                TComponent* c = p->GetComponent(Obj);
                if (!c)
                    break;
                std::string ref = c->Name();
                // A component owned by something other than the root is qualified with its owner's
                // name, as in Form2.Button1.
                if (c->Owner() && c->Owner() != FRoot && c != FRoot)
                    ref = c->Owner()->Name() + "." + ref;
                if (!ref.empty())
                    Out += Pad + name + " = " + ref + "\n";
                break;
            }
            case TPropInfo::pkEvent: {
                const TMethodRef m = p->GetEvent(Obj);
                // An unassigned event is left out, and so is any handler that is not a published
                // method of the root.
                if (!m.Code)
                    break;
                const TClassInfo* rootInfo = ClassInfoOf(FRoot);
                const TMethodInfo* mi = rootInfo ? rootInfo->FindMethod(m, FRoot) : nullptr;
                if (mi)
                    Out += Pad + name + " = " + mi->Name + "\n";
                break;
            }
            }
        }
        // Binary properties follow the others, each written as hex in braces with 32 bytes per
        // line; a sub-object's binary values carry the dotted prefix.
        TWriterFiler filer(FRoot);
        Obj->DefineProperties(filer);
        static const char* hex = "0123456789ABCDEF";
        for (const auto& [name, bytes] : filer.Values) {
            Out += Pad + Prefix + name + " = {";
            for (size_t i = 0; i < bytes.size(); ++i) {
                if (i % 32 == 0)
                    Out += "\n" + Pad + "  ";
                Out += hex[bytes[i] >> 4];
                Out += hex[bytes[i] & 15];
            }
            Out += "}\n";
        }
    }

    TComponent* FRoot;
};

}  // namespace

// Returns the root written as text, or empty text for a null root.
std::string WriteComponentText(TComponent* Root)
{
    FilerDetail::EnsurePlatformClasses();
    if (!Root)
        return {};
    TFormWriter w(Root);
    w.WriteComponent(Root, 0);
    return w.Out;
}
