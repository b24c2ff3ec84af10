/*
 * Draws text, beveled edges, push-button frames, focus rectangles and styled buttons onto a device
 * context that wraps a QPainter. DrawText works as a pipeline: strip accelerator prefixes, split
 * into paragraphs, break into lines by width, drop lines below the rectangle, then either measure
 * the rectangle or paint. Most functions skip drawing when the context or its painter is missing.
 * DrawEdge and DrawFrameControl shrink a working copy of the rectangle as each border ring is
 * drawn, and copy it back only when asked.
 */
#include "ui/Graphics.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <utility>
#include <vector>

#include "ui/UiQt.h"

// Returns the previous mode so a caller can restore it, or 0 when there is no device context.
int SetBkMode(HDC DC, int Mode)
{
    if (!DC)
        return 0;
    const int old = DC->BkMode();
    DC->SetBkMode(Mode);
    return old;
}

void FillRectColor(HDC DC, const TRect& R, TColor Color)
{
    // Source-over composition is set first, so the fill draws normally whatever mode the painter
    // was left in; nothing happens without a painter.
    if (QPainter* p = DC ? DC->Painter() : nullptr) {
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        p->fillRect(QRect(R.Left, R.Top, R.Width(), R.Height()), ToQColor(Color));
    }
}

namespace {

// One laid-out line, ready to paint, with the accelerator position already mapped into it.
struct TTextLine {
    QString Text;
    int Underline = -1;  // index in Text of the accelerator character, or -1
};

// Each character in this range counts as a word of its own when wrapping, so such text can break
// between any two characters.
bool IsCjk(QChar c)
{
    const ushort u = c.unicode();
    return u >= 0x2E80 && u <= 0xFFEF;
}

// Splits a paragraph into words (a word keeps its trailing blanks; CJK characters stand alone).
std::vector<std::pair<int, int>> Words(const QString& s)
{
    std::vector<std::pair<int, int>> w;
    int i = 0;
    const int n = static_cast<int>(s.size());
    // Example: "ab  cd" gives (0,4) and (4,2), because "ab" keeps its two trailing blanks. A
    // leading blank becomes a word of its own.
    while (i < n) {
        int j = i;
        if (IsCjk(s[j])) {
            ++j;
        } else {
            while (j < n && s[j] != ' ' && !IsCjk(s[j]))
                ++j;
        }
        while (j < n && s[j] == ' ')
            ++j;
        // Makes sure each pass moves forward, so the loop always ends.
        if (j == i)
            ++j;
        w.push_back({i, j - i});
        i = j;
    }
    return w;
}

QString TrimRight(const QString& s)
{
    // Trailing blanks are dropped before a line is measured or emitted, so they never count toward
    // its width.
    int n = static_cast<int>(s.size());
    while (n > 0 && s[n - 1] == ' ')
        --n;
    return s.left(n);
}

// The text without its accelerator prefixes ("&&" stands for one "&"); Underline gets the index of
// the character the last single "&" marks, and stays as it was where there is none.
QString StripPrefixes(const QString& Src, uint32_t Flags, int& Underline)
{
    QString plain;
    for (int i = 0; i < Src.size(); ++i) {
        // Under DT_NOPREFIX every '&' is copied literally and Underline is left untouched.
        if (!(Flags & DT_NOPREFIX) && Src[i] == '&') {
            // Example: "&&Save &As" gives "&Save As" with Underline 6, at the 'A'. A lone '&' at
            // the very end is dropped and marks nothing.
            if (i + 1 < Src.size()) {
                if (Src[i + 1] != '&')
                    Underline = static_cast<int>(plain.size());
                plain += Src[++i];
            }
            continue;
        }
        plain += Src[i];
    }
    return plain;
}

// One paragraph on a single line (its line ends become blanks), else one a line.
QStringList Paragraphs(const QString& Plain, uint32_t Flags)
{
    QStringList paragraphs;
    if (Flags & DT_SINGLELINE) {
        QString one = Plain;
        // "\r\n" is replaced first, so a CRLF pair becomes one blank rather than two.
        one.replace("\r\n", " ").replace('\n', ' ').replace('\r', ' ');
        paragraphs << one;
    } else {
        QString t = Plain;
        // CRLF and lone CR both become LF before splitting, so each line end gives one paragraph
        // break; a trailing line end gives an empty last paragraph.
        t.replace("\r\n", "\n").replace('\r', '\n');
        paragraphs = t.split('\n');
    }
    return paragraphs;
}

// Lays paragraphs out as lines of at most Width pixels, carrying the accelerator into its line.
struct TLineLayout {
    // Borrowed metrics: the layout must not outlive the caller's QFontMetrics.
    const QFontMetrics& Fm;
    int Width;
    uint32_t Flags;
    int Underline;  // index in the whole text, or -1
    std::vector<TTextLine> Lines;

    // Text begins at Start in the whole text.
    void Add(const QString& Text, int Start)
    {
        TTextLine l;
        l.Text = Text;
        // Underline is an index into the whole stripped text, so it is mapped onto this line only
        // when it falls inside this line's text.
        if (Underline >= Start && Underline < Start + Text.size())
            l.Underline = Underline - Start;
        Lines.push_back(l);
    }

    // Breaks after whole words; a word too wide for a line of its own is cut with an ellipsis
    // under DT_WORD_ELLIPSIS.
    void Wrap(const QString& Para, int Offset)
    {
        // Example: at a width that fits "ab cd" but not "ab cd ef", the paragraph "ab cd ef"
        // becomes "ab cd" (start Offset) and "ef" (start Offset+6).
        QString cur;
        int curStart = Offset;
        for (auto [ws, wl] : Words(Para)) {
            const QString word = Para.mid(ws, wl);
            // The candidate is measured without its trailing blanks, so a word's trailing space
            // never forces a break.
            if (!cur.isEmpty() && Fm.horizontalAdvance(TrimRight(cur + word)) > Width) {
                Add(TrimRight(cur), curStart);
                cur.clear();
                curStart = Offset + ws;
            }
            // A word that starts a line is placed even when too wide, unless DT_WORD_ELLIPSIS asks
            // for it to be cut. In that case it fills a line of its own and the next word starts a
            // fresh line.
            if (cur.isEmpty()) {
                curStart = Offset + ws;
                if (Fm.horizontalAdvance(TrimRight(word)) > Width && (Flags & DT_WORD_ELLIPSIS)) {
                    Add(Fm.elidedText(TrimRight(word), Qt::ElideRight, Width), curStart);
                    continue;
                }
            }
            cur += word;
        }
        // An empty paragraph still yields one empty line, so blank lines keep their height.
        if (!cur.isEmpty() || Para.isEmpty())
            Add(TrimRight(cur), curStart);
    }

    // The paragraph on one line, cut with an ellipsis where it is too wide and one is asked for.
    void Single(const QString& Para, int Offset)
    {
        QString line = Para;
        // Without either ellipsis flag, an over-wide line is kept whole, and painting may clip it.
        if ((Flags & (DT_WORD_ELLIPSIS | DT_END_ELLIPSIS)) && Fm.horizontalAdvance(line) > Width)
            line = Fm.elidedText(line, Qt::ElideRight, Width);
        Add(line, Offset);
    }
};

std::vector<TTextLine> BreakLines(const QString& Plain, int Underline, const QFontMetrics& Fm, int Width,
                                  uint32_t Flags)
{
    TLineLayout layout{Fm, Width, Flags, Underline, {}};
    int offset = 0;
    for (const QString& para : Paragraphs(Plain, Flags)) {
        if ((Flags & DT_WORDBREAK) && !(Flags & DT_SINGLELINE))
            layout.Wrap(para, offset);
        else
            layout.Single(para, offset);
        // The +1 stands for the single line end that the split removed.
        offset += static_cast<int>(para.size()) + 1;
    }
    return std::move(layout.Lines);
}

// Under DT_END_ELLIPSIS the lines below the rectangle go, and the last one kept ends in an ellipsis.
void ElideToHeight(std::vector<TTextLine>& Lines, const QFontMetrics& Fm, const TRect& Rect, uint32_t Flags)
{
    if (!(Flags & DT_END_ELLIPSIS) || Lines.empty() || (Flags & DT_SINGLELINE))
        return;
    // Example: a 50-pixel-high rectangle with 16-pixel lines keeps 3 lines. At least one line is
    // always kept, and a zero line height counts as 1.
    const int fit = std::max(1, Rect.Height() / std::max(1, Fm.height()));
    if (static_cast<int>(Lines.size()) > fit) {
        Lines.resize(static_cast<size_t>(fit));
        // The ellipsis is appended before eliding, so the kept line ends in one even when it
        // already fits the width; elidedText then cuts it to the width.
        Lines.back().Text = Fm.elidedText(Lines.back().Text + QString(QChar(0x2026)), Qt::ElideRight, Rect.Width());
    }
}

// Widens Rect to the longest line (unless the lines were broken to its width) and makes it as high
// as the lines.
void CalcRect(const std::vector<TTextLine>& Lines, const QFontMetrics& Fm, TRect& Rect, uint32_t Flags)
{
    int w = 0;
    for (const auto& l : Lines)
        w = std::max(w, Fm.horizontalAdvance(l.Text));
    if (!(Flags & DT_WORDBREAK))
        Rect.Right = Rect.Left + w;
    // The height is lines times line height, the same figure DrawText returns.
    Rect.Bottom = Rect.Top + Fm.height() * static_cast<int>(Lines.size());
}

// Each line at its place in Rect, with its background where the device context is opaque and its
// accelerator underlined.
void PaintLines(QPainter* p, HDC DC, const std::vector<TTextLine>& Lines, const QFont& Font, const QFontMetrics& fm,
                const TRect& Rect, uint32_t Flags)
{
    const int lineH = fm.height();
    p->save();
    // The clip is intersected with any existing clip, and restore() at the end undoes it along
    // with the font, pen and composition mode.
    if (!(Flags & DT_NOCLIP))
        p->setClipRect(QRect(Rect.Left, Rect.Top, Rect.Width(), Rect.Height()), Qt::IntersectClip);
    p->setFont(Font);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QColor textColor = ToQColor(DC->Font()->Color());
    int y = Rect.Top;
    // Vertical alignment applies only to single-line text; multi-line text always starts at the
    // top.
    if (Flags & DT_SINGLELINE) {
        if (Flags & DT_VCENTER)
            y = Rect.Top + (Rect.Height() - lineH) / 2;
        else if (Flags & DT_BOTTOM)
            y = Rect.Bottom - lineH;
    }
    // A background is filled only in OPAQUE mode with a brush that is not clear, and only as wide
    // as each line's text, not across the whole rectangle.
    const bool opaque = DC->BkMode() == OPAQUE && DC->Brush()->Style() != bsClear;
    for (const auto& l : Lines) {
        const int lw = fm.horizontalAdvance(l.Text);
        int x = Rect.Left;
        if (Flags & DT_CENTER)
            x = Rect.Left + (Rect.Width() - lw) / 2;
        else if (Flags & DT_RIGHT)
            x = Rect.Right - lw;
        if (opaque)
            p->fillRect(QRect(x, y, lw, lineH), ToQColor(DC->Brush()->Color()));
        p->setPen(textColor);
        // Text is drawn on its baseline, which sits one ascent below the line's top.
        p->drawText(QPoint(x, y + fm.ascent()), l.Text);
        if (l.Underline >= 0) {
            // The underline spans only the accelerator character. It is placed by measuring the
            // text before that character, sits at least one pixel below the baseline, and is at
            // least one pixel thick.
            const int ux = x + fm.horizontalAdvance(l.Text.left(l.Underline));
            const int uw = fm.horizontalAdvance(l.Text.mid(l.Underline, 1));
            p->fillRect(QRect(ux, y + fm.ascent() + std::max(1, fm.underlinePos()) , uw, std::max(1, fm.lineWidth())), textColor);
        }
        y += lineH;
    }
    p->restore();
}

}  // namespace

// Returns the text height in pixels (lines times line height), or 0 without a device context.
// Under DT_CALCRECT, Rect is resized and nothing is drawn; otherwise drawing needs a painter, but
// the height is returned either way.
int DrawText(HDC DC, const std::string& Text, TRect& Rect, uint32_t Flags)
{
    if (!DC)
        return 0;
    const QFont font = DC->Font()->ToQFont();
    const QFontMetrics fm(font);
    int underline = -1;
    const QString plain = StripPrefixes(ToQ(Text), Flags, underline);
    std::vector<TTextLine> lines = BreakLines(plain, underline, fm, Rect.Width(), Flags);
    // Height eliding runs before measuring, so DT_CALCRECT combined with DT_END_ELLIPSIS reports
    // the cut height.
    ElideToHeight(lines, fm, Rect, Flags);
    const int total = fm.height() * static_cast<int>(lines.size());
    if (Flags & DT_CALCRECT) {
        CalcRect(lines, fm, Rect, Flags);
        return total;
    }
    if (QPainter* p = DC->Painter())
        PaintLines(p, DC, lines, font, fm, Rect, Flags);
    return total;
}

namespace {

// Moves in by one pixel each side that Flags name.
void InsetEdges(TRect& R, uint32_t Flags)
{
    if (Flags & BF_LEFT) ++R.Left;
    if (Flags & BF_TOP) ++R.Top;
    if (Flags & BF_RIGHT) --R.Right;
    if (Flags & BF_BOTTOM) --R.Bottom;
}

// Draws one ring one pixel wide, with top and left in the first color and bottom and right in the
// second, then moves R inside it. An empty rectangle draws nothing and is not inset.
void Edge(QPainter* p, TRect& R, TColor TopLeft, TColor BottomRight, uint32_t Flags)
{
    const QColor tl = ToQColor(TopLeft), br = ToQColor(BottomRight);
    const int w = R.Width(), h = R.Height();
    if (w <= 0 || h <= 0)
        return;
    if (Flags & BF_TOP) p->fillRect(QRect(R.Left, R.Top, w, 1), tl);
    if (Flags & BF_LEFT) p->fillRect(QRect(R.Left, R.Top, 1, h), tl);
    if (Flags & BF_BOTTOM) p->fillRect(QRect(R.Left, R.Bottom - 1, w, 1), br);
    if (Flags & BF_RIGHT) p->fillRect(QRect(R.Right - 1, R.Top, 1, h), br);
    InsetEdges(R, Flags);
}

}  // namespace

// Draws up to two rings, outer then inner; within a ring, raised wins when both raised and sunken
// bits are set. Example: raised outer and inner with BF_RECT on a 20x20 rectangle leaves 16x16
// inside. Returns true in every case.
bool DrawEdge(HDC DC, TRect& R, uint32_t EdgeKind, uint32_t Flags)
{
    QPainter* p = DC ? DC->Painter() : nullptr;
    // Works on a copy, so R changes only under BF_ADJUST.
    TRect r = R;
    if (p) {
        p->save();
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // Without a painter the rings are only measured, so BF_ADJUST still yields the right inner
    // rectangle.
    auto edge = [&](TColor a, TColor b) {
        if (p)
            Edge(p, r, a, b, Flags);
        else
            InsetEdges(r, Flags);
    };
    if (EdgeKind & BDR_RAISEDOUTER) edge(cl3DLight, cl3DDkShadow);
    else if (EdgeKind & BDR_SUNKENOUTER) edge(clBtnShadow, clBtnHighlight);
    if (EdgeKind & BDR_RAISEDINNER) edge(clBtnHighlight, clBtnShadow);
    else if (EdgeKind & BDR_SUNKENINNER) edge(cl3DDkShadow, cl3DLight);
    // BF_MIDDLE fills what remains inside the rings with the button face color.
    if (p && (Flags & BF_MIDDLE) && !r.IsEmpty())
        p->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(clBtnFace));
    if (p)
        p->restore();
    if (Flags & BF_ADJUST)
        R = r;
    return true;
}

bool DrawFrameControl(HDC DC, TRect& R, uint32_t Type, uint32_t State)
{
    // Only push buttons are handled; any other kind returns false and leaves R alone.
    if (Type != DFC_BUTTON || !(State & DFCS_BUTTONPUSH))
        return false;
    TRect r = R;
    if (QPainter* p = DC ? DC->Painter() : nullptr) {
        p->save();
        p->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(clBtnFace));
        p->restore();
    }
    TRect e = r;
    // The face fill above is drawn first so the rings sit on top of it. Pushed buttons get two
    // sunken rings, others two raised rings.
    if (State & DFCS_PUSHED) {
        DrawEdge(DC, e, BDR_SUNKENOUTER | BDR_SUNKENINNER, BF_RECT | BF_ADJUST);
    } else {
        DrawEdge(DC, e, BDR_RAISEDOUTER | BDR_RAISEDINNER, BF_RECT | BF_ADJUST);
    }
    // R receives the area inside the rings only under DFCS_ADJUSTRECT.
    if (State & DFCS_ADJUSTRECT)
        R = e;
    return true;
}

// True only while a widget application exists, which QApplication::style() needs.
bool StyleServicesEnabled()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void DrawFocusRect(HDC DC, const TRect& R)
{
    QPainter* p = DC ? DC->Painter() : nullptr;
    // Rectangles smaller than 3 pixels in either direction have no room for the inset dotted
    // frame.
    if (!p || R.Width() < 3 || R.Height() < 3)
        return;
    p->save();
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->setBrush(Qt::NoBrush);
    QPen pen(QApplication::palette().color(QPalette::Highlight).darker(150), 1, Qt::DotLine);
    p->setPen(pen);
    // With a one-pixel pen, this rectangle puts the dotted frame one pixel inside every edge of R.
    p->drawRect(QRect(R.Left + 1, R.Top + 1, R.Width() - 3, R.Height() - 3));
    p->restore();
}

void DrawThemedButton(HDC DC, const TRect& R, bool Flat, TThemedButtonState State)
{
    QPainter* p = DC ? DC->Painter() : nullptr;
    if (!p || !StyleServicesEnabled())
        return;
    QStyle* style = QApplication::style();
    const QRect rect(R.Left, R.Top, R.Width(), R.Height());
    p->save();
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Flat buttons draw nothing at rest or when disabled; a panel appears only when hot or
    // pressed.
    if (Flat) {
        QStyleOptionToolButton opt;
        opt.rect = rect;
        opt.state = QStyle::State_AutoRaise;
        if (State != tbsDisabled)
            opt.state |= QStyle::State_Enabled;
        if (State == tbsHot)
            opt.state |= QStyle::State_MouseOver | QStyle::State_Raised;
        if (State == tbsPressed)
            opt.state |= QStyle::State_Sunken | QStyle::State_On;
        if (State == tbsHot || State == tbsPressed)
            style->drawPrimitive(QStyle::PE_PanelButtonTool, &opt, p, nullptr);
    } else {
        QStyleOptionButton opt;
        opt.rect = rect;
        // A disabled button has no State_Enabled, and every state except pressed is drawn raised.
        opt.state = State == tbsDisabled ? QStyle::State_None : QStyle::State_Enabled;
        if (State == tbsHot)
            opt.state |= QStyle::State_MouseOver;
        opt.state |= State == tbsPressed ? QStyle::State_Sunken : QStyle::State_Raised;
        style->drawControl(QStyle::CE_PushButtonBevel, &opt, p, nullptr);
    }
    p->restore();
}
