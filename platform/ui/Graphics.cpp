/*
 * Resolves colours to RGB, maps colour constants to and from their names, and provides the
 * rounding MulDiv used for size conversions. System colours (top byte 0xFF) are looked up in the
 * Qt application palette through RoleOf, or in a fixed classic table when no GUI application
 * exists, so colour conversion also works before Qt is started. ToQColor and FromQColor convert
 * between this byte layout and QColor.
 */
#include "ui/Graphics.h"

#include <QGuiApplication>
#include <QPalette>
#include <strings.h>
#include <cstdlib>
#include <utility>

#include "ui/UiQt.h"

// ---- colours

namespace {

// False both when no application exists and when it is only a QCoreApplication, since only a
// QGuiApplication has a palette and screens.
bool HaveGuiApp()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Colours of the classic desktop, used when there is no Qt application to ask.
TColor ClassicSysColor(int Index)
{
    switch (Index) {
    case 5: case 20: case 24: return 0xFFFFFF;         // window, highlight edge, info back
    case 8: case 7: case 9: case 18: case 23: return 0;  // texts
    case 13: return 0x6A240A;                          // highlight
    case 14: return 0xFFFFFF;
    case 16: return 0x808080;
    case 17: return 0x808080;
    case 21: return 0x404040;
    case 22: return 0xE3E3E3;
    default: return 0xF0F0F0;                          // faces and the rest
    }
}

// Maps a system colour index to a palette role; Group is set to Active for every index except 17,
// which reads the disabled text colour, and unlisted indices fall back to the window colour.
QPalette::ColorRole RoleOf(int Index, QPalette::ColorGroup& Group)
{
    Group = QPalette::Active;
    switch (Index) {
    case 5: return QPalette::Base;
    case 7: case 8: return QPalette::Text;
    case 9: return QPalette::HighlightedText;
    case 13: case 29: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 4: case 15: case 30: return QPalette::Button;
    case 16: return QPalette::Dark;
    case 17: Group = QPalette::Disabled; return QPalette::Text;
    case 18: return QPalette::ButtonText;
    case 20: return QPalette::Light;
    case 21: return QPalette::Shadow;
    case 22: return QPalette::Midlight;
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    case 26: return QPalette::Link;
    case 2: case 27: return QPalette::Highlight;
    case 6: case 10: case 11: return QPalette::Mid;
    default: return QPalette::Window;
    }
}

}  // namespace

TColor ColorToRGB(TColor Color)
{
    const uint32_t c = static_cast<uint32_t>(Color);
    // Example: clWindow is 0xFF000005, so index 5 is looked up (the Base role when a GUI
    // application exists); only the low byte serves as the index.
    if ((c & 0xFF000000u) == 0xFF000000u) {
        const int index = static_cast<int>(c & 0xFF);
        if (!HaveGuiApp())
            return ClassicSysColor(index);
        QPalette::ColorGroup group;
        const QPalette::ColorRole role = RoleOf(index, group);
        return FromQColor(QGuiApplication::palette().color(group, role));
    }
    // Plain colours keep their low 24 bits, so clNone (0x1FFFFFFF) comes out as 0xFFFFFF and
    // clDefault as 0.
    return static_cast<TColor>(c & 0x00FFFFFFu);
}

QColor ToQColor(TColor Color)
{
    // Resolving first means system colours reach Qt as their current RGB.
    const TColor c = ColorToRGB(Color);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

TColor FromQColor(const QColor& Color)
{
    return RGB(Color.red(), Color.green(), Color.blue());
}

double ScreenPixelRatio()
{
    return HaveGuiApp() ? qApp->devicePixelRatio() : 1.0;
}

namespace {
const std::pair<const char*, TColor> GColorNames[] = {
    {"clBlack", clBlack}, {"clMaroon", clMaroon}, {"clGreen", clGreen}, {"clOlive", clOlive},
    {"clNavy", clNavy}, {"clPurple", clPurple}, {"clTeal", clTeal}, {"clGray", clGray},
    {"clSilver", clSilver}, {"clRed", clRed}, {"clLime", clLime}, {"clYellow", clYellow},
    {"clBlue", clBlue}, {"clFuchsia", clFuchsia}, {"clAqua", clAqua}, {"clWhite", clWhite},
    {"clMoneyGreen", clMoneyGreen}, {"clSkyBlue", clSkyBlue}, {"clCream", clCream},
    {"clMedGray", clMedGray}, {"clNone", clNone}, {"clDefault", clDefault},
    {"clScrollBar", clScrollBar}, {"clBackground", clBackground},
    {"clActiveCaption", clActiveCaption}, {"clInactiveCaption", clInactiveCaption},
    {"clMenu", clMenu}, {"clWindow", clWindow}, {"clWindowFrame", clWindowFrame},
    {"clMenuText", clMenuText}, {"clWindowText", clWindowText}, {"clCaptionText", clCaptionText},
    {"clActiveBorder", clActiveBorder}, {"clInactiveBorder", clInactiveBorder},
    {"clAppWorkSpace", clAppWorkSpace}, {"clHighlight", clHighlight},
    {"clHighlightText", clHighlightText}, {"clBtnFace", clBtnFace}, {"clBtnShadow", clBtnShadow},
    {"clGrayText", clGrayText}, {"clBtnText", clBtnText},
    {"clInactiveCaptionText", clInactiveCaptionText}, {"clBtnHighlight", clBtnHighlight},
    {"cl3DDkShadow", cl3DDkShadow}, {"cl3DLight", cl3DLight}, {"clInfoText", clInfoText},
    {"clInfoBk", clInfoBk}, {"clHotLight", clHotLight},
    {"clGradientActiveCaption", clGradientActiveCaption},
    {"clGradientInactiveCaption", clGradientInactiveCaption},
    {"clMenuHighlight", clMenuHighlight}, {"clMenuBar", clMenuBar},
};
}  // namespace

bool IdentToColor(const std::string& Ident, TColor& Color)
{
    // Linear, case-insensitive scan, so "clwhite" also matches; Color is left untouched when
    // nothing matches.
    for (const auto& [name, value] : GColorNames)
        if (strcasecmp(name, Ident.c_str()) == 0) {
            Color = value;
            return true;
        }
    return false;
}

bool ColorToIdent(TColor Color, std::string& Ident)
{
    // Exact value match; the first entry with that value wins, and Ident is unchanged when none
    // does.
    for (const auto& [name, value] : GColorNames)
        if (value == Color) {
            Ident = name;
            return true;
        }
    return false;
}

int MulDiv(int A, int B, int C) noexcept
{
    if (C == 0)
        return -1;
    // The product is formed in 64 bits so that, for example, 100000 * 100000 does not overflow
    // before the division.
    const int64_t p = static_cast<int64_t>(A) * B;
    int64_t q = p / C;
    // Division truncates toward zero and the remainder decides the rounding. Example MulDiv(8, 96,
    // 72): p = 768, q = 10, r = 48, and 96 >= 72, so q becomes 11; MulDiv(-3, 1, 2): q = -1, r =
    // -1, the signs differ, so q becomes -2.
    const int64_t r = p % C;
    // Halves round away from zero.
    if (2 * std::llabs(r) >= std::llabs(static_cast<int64_t>(C)))
        q += ((p < 0) != (C < 0)) ? -1 : 1;
    // A quotient outside the 32-bit range also gives -1.
    if (q > INT32_MAX || q < INT32_MIN)
        return -1;
    return static_cast<int>(q);
}
