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
    if (QPainter* p = DC ? DC->Painter() : nullptr) {
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        p->fillRect(QRect(R.Left, R.Top, R.Width(), R.Height()), ToQColor(Color));
    }
}

namespace {

struct TTextLine {
    QString Text;
    int Underline = -1;  // index in Text of the accelerator character, or -1
};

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
        if (j == i)
            ++j;
        w.push_back({i, j - i});
        i = j;
    }
    return w;
}

QString TrimRight(const QString& s)
{
    int n = static_cast<int>(s.size());
    while (n > 0 && s[n - 1] == ' ')
        --n;
    return s.left(n);
}

}  // namespace

int DrawText(HDC DC, const std::string& Text, TRect& Rect, uint32_t Flags)
{
    if (!DC)
        return 0;
    const QFont font = DC->Font()->ToQFont();
    const QFontMetrics fm(font);
    const int lineH = fm.height();

    // Accelerator prefixes.
    QString plain;
    int underline = -1;
    {
        const QString src = ToQ(Text);
        for (int i = 0; i < src.size(); ++i) {
            if (!(Flags & DT_NOPREFIX) && src[i] == '&') {
                if (i + 1 < src.size()) {
                    if (src[i + 1] != '&')
                        underline = static_cast<int>(plain.size());
                    plain += src[++i];
                }
                continue;
            }
            plain += src[i];
        }
    }

    // Lines.
    std::vector<TTextLine> lines;
    const int width = Rect.Width();
    QStringList paragraphs;
    if (Flags & DT_SINGLELINE) {
        QString one = plain;
        one.replace("\r\n", " ").replace('\n', ' ').replace('\r', ' ');
        paragraphs << one;
    } else {
        QString t = plain;
        t.replace("\r\n", "\n").replace('\r', '\n');
        paragraphs = t.split('\n');
    }
    int offset = 0;
    for (const QString& para : paragraphs) {
        auto add = [&](const QString& text, int start) {
            TTextLine l;
            l.Text = text;
            if (underline >= start && underline < start + text.size())
                l.Underline = underline - start;
            lines.push_back(l);
        };
        if ((Flags & DT_WORDBREAK) && !(Flags & DT_SINGLELINE)) {
            QString cur;
            int curStart = offset;
            for (auto [ws, wl] : Words(para)) {
                const QString word = para.mid(ws, wl);
                if (!cur.isEmpty() && fm.horizontalAdvance(TrimRight(cur + word)) > width) {
                    add(TrimRight(cur), curStart);
                    cur.clear();
                    curStart = offset + ws;
                }
                if (cur.isEmpty()) {
                    curStart = offset + ws;
                    if (fm.horizontalAdvance(TrimRight(word)) > width && (Flags & DT_WORD_ELLIPSIS)) {
                        add(fm.elidedText(TrimRight(word), Qt::ElideRight, width), curStart);
                        continue;
                    }
                }
                cur += word;
            }
            if (!cur.isEmpty() || para.isEmpty())
                add(TrimRight(cur), curStart);
        } else {
            QString line = para;
            if ((Flags & (DT_WORD_ELLIPSIS | DT_END_ELLIPSIS)) && fm.horizontalAdvance(line) > width)
                line = fm.elidedText(line, Qt::ElideRight, width);
            add(line, offset);
        }
        offset += static_cast<int>(para.size()) + 1;
    }
    if ((Flags & DT_END_ELLIPSIS) && !lines.empty() && !(Flags & DT_SINGLELINE)) {
        const int fit = std::max(1, Rect.Height() / std::max(1, lineH));
        if (static_cast<int>(lines.size()) > fit) {
            lines.resize(static_cast<size_t>(fit));
            lines.back().Text = fm.elidedText(lines.back().Text + QString(QChar(0x2026)), Qt::ElideRight, width);
        }
    }

    const int total = lineH * static_cast<int>(lines.size());
    if (Flags & DT_CALCRECT) {
        int w = 0;
        for (const auto& l : lines)
            w = std::max(w, fm.horizontalAdvance(l.Text));
        if (!(Flags & DT_WORDBREAK))
            Rect.Right = Rect.Left + w;
        Rect.Bottom = Rect.Top + total;
        return total;
    }

    QPainter* p = DC->Painter();
    if (!p)
        return total;
    p->save();
    if (!(Flags & DT_NOCLIP))
        p->setClipRect(QRect(Rect.Left, Rect.Top, Rect.Width(), Rect.Height()), Qt::IntersectClip);
    p->setFont(font);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QColor textColor = ToQColor(DC->Font()->Color());
    int y = Rect.Top;
    if (Flags & DT_SINGLELINE) {
        if (Flags & DT_VCENTER)
            y = Rect.Top + (Rect.Height() - lineH) / 2;
        else if (Flags & DT_BOTTOM)
            y = Rect.Bottom - lineH;
    }
    const bool opaque = DC->BkMode() == OPAQUE && DC->Brush()->Style() != bsClear;
    for (const auto& l : lines) {
        const int lw = fm.horizontalAdvance(l.Text);
        int x = Rect.Left;
        if (Flags & DT_CENTER)
            x = Rect.Left + (Rect.Width() - lw) / 2;
        else if (Flags & DT_RIGHT)
            x = Rect.Right - lw;
        if (opaque)
            p->fillRect(QRect(x, y, lw, lineH), ToQColor(DC->Brush()->Color()));
        p->setPen(textColor);
        p->drawText(QPoint(x, y + fm.ascent()), l.Text);
        if (l.Underline >= 0) {
            const int ux = x + fm.horizontalAdvance(l.Text.left(l.Underline));
            const int uw = fm.horizontalAdvance(l.Text.mid(l.Underline, 1));
            p->fillRect(QRect(ux, y + fm.ascent() + std::max(1, fm.underlinePos()) , uw, std::max(1, fm.lineWidth())), textColor);
        }
        y += lineH;
    }
    p->restore();
    return total;
}

namespace {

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
    if (Flags & BF_LEFT) ++R.Left;
    if (Flags & BF_TOP) ++R.Top;
    if (Flags & BF_RIGHT) --R.Right;
    if (Flags & BF_BOTTOM) --R.Bottom;
}

}  // namespace

bool DrawEdge(HDC DC, TRect& R, uint32_t EdgeKind, uint32_t Flags)
{
    QPainter* p = DC ? DC->Painter() : nullptr;
    TRect r = R;
    if (p) {
        p->save();
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    auto edge = [&](TColor a, TColor b) {
        if (p)
            Edge(p, r, a, b, Flags);
        else {
            if (Flags & BF_LEFT) ++r.Left;
            if (Flags & BF_TOP) ++r.Top;
            if (Flags & BF_RIGHT) --r.Right;
            if (Flags & BF_BOTTOM) --r.Bottom;
        }
    };
    if (EdgeKind & BDR_RAISEDOUTER) edge(cl3DLight, cl3DDkShadow);
    else if (EdgeKind & BDR_SUNKENOUTER) edge(clBtnShadow, clBtnHighlight);
    if (EdgeKind & BDR_RAISEDINNER) edge(clBtnHighlight, clBtnShadow);
    else if (EdgeKind & BDR_SUNKENINNER) edge(cl3DDkShadow, cl3DLight);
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
    if (Type != DFC_BUTTON || !(State & DFCS_BUTTONPUSH))
        return false;
    TRect r = R;
    if (QPainter* p = DC ? DC->Painter() : nullptr) {
        p->save();
        p->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(clBtnFace));
        p->restore();
    }
    TRect e = r;
    if (State & DFCS_PUSHED) {
        DrawEdge(DC, e, BDR_SUNKENOUTER | BDR_SUNKENINNER, BF_RECT | BF_ADJUST);
    } else {
        DrawEdge(DC, e, BDR_RAISEDOUTER | BDR_RAISEDINNER, BF_RECT | BF_ADJUST);
    }
    if (State & DFCS_ADJUSTRECT)
        R = e;
    return true;
}

bool StyleServicesEnabled()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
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
        opt.state = State == tbsDisabled ? QStyle::State_None : QStyle::State_Enabled;
        if (State == tbsHot)
            opt.state |= QStyle::State_MouseOver;
        opt.state |= State == tbsPressed ? QStyle::State_Sunken : QStyle::State_Raised;
        style->drawControl(QStyle::CE_PushButtonBevel, &opt, p, nullptr);
    }
    p->restore();
}
