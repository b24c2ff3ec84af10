#include "app/Art.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <string_view>

namespace {

QImage NewCanvas(int Size, double Ratio)
{
    const int px = qRound(Size * Ratio);
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Everything below is drawn on a 16 x 16 grid and scaled to the picture's size.
void PaintOpenFolder(QPainter& p)
{
    // Back of the folder with its tab.
    QPainterPath back;
    back.moveTo(1.0, 3.5);
    back.lineTo(5.5, 3.5);
    back.lineTo(7.0, 5.0);
    back.lineTo(12.5, 5.0);
    back.lineTo(12.5, 13.5);
    back.lineTo(1.0, 13.5);
    back.closeSubpath();
    p.setPen(QPen(QColor(176, 128, 16), 1.0));
    p.setBrush(QColor(232, 178, 48));
    p.drawPath(back);

    // The opened front flap, leaning forward.
    QPainterPath front;
    front.moveTo(3.0, 8.0);
    front.lineTo(15.0, 8.0);
    front.lineTo(12.5, 13.5);
    front.lineTo(1.0, 13.5);
    front.closeSubpath();
    QLinearGradient g(0, 8, 0, 13.5);
    g.setColorAt(0, QColor(255, 224, 112));
    g.setColorAt(1, QColor(246, 196, 64));
    p.setBrush(g);
    p.drawPath(front);

    // A blue arrow rising out of the folder.
    QPainterPath arrow;
    arrow.moveTo(11.5, 0.5);
    arrow.lineTo(15.5, 4.0);
    arrow.lineTo(13.0, 4.0);
    arrow.lineTo(13.0, 7.5);
    arrow.lineTo(10.0, 7.5);
    arrow.lineTo(10.0, 4.0);
    arrow.lineTo(7.5, 4.0);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(22, 74, 170), 0.8));
    p.setBrush(QColor(52, 120, 230));
    p.drawPath(arrow);
}

void PaintRing(QPainter& p)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(128, 128, 128), 2.6));
    p.drawEllipse(QRectF(2.5, 2.5, 11.0, 11.0));
    p.setPen(QPen(QColor(176, 176, 176), 0.9));
    p.drawEllipse(QRectF(2.5, 2.5, 11.0, 11.0));
}

void PaintPerson(QPainter& p)
{
    const QColor edge(38, 84, 140);
    QLinearGradient g(0, 1, 0, 15);
    g.setColorAt(0, QColor(110, 170, 230));
    g.setColorAt(1, QColor(52, 110, 184));
    p.setPen(QPen(edge, 0.9));
    p.setBrush(g);
    // Shoulders: a rounded bust across the lower half.
    QPainterPath body;
    body.moveTo(1.5, 15.0);
    body.cubicTo(1.5, 10.5, 4.5, 9.0, 8.0, 9.0);
    body.cubicTo(11.5, 9.0, 14.5, 10.5, 14.5, 15.0);
    body.closeSubpath();
    p.drawPath(body);
    // Head.
    p.drawEllipse(QRectF(4.75, 1.5, 6.5, 6.5));
}

// The arrow part of the cursor: X black, o white, anything else see-through.
constexpr std::array<std::string_view, 19> CursorArrow = {
    "X",
    "XX",
    "XoX",
    "XooX",
    "XoooX",
    "XooooX",
    "XoooooX",
    "XooooooX",
    "XoooooooX",
    "XooooooooX",
    "XoooooooooX",
    "XooooooXXXXX",
    "XoooXooX",
    "XooXXooX",
    "XoX XooX",
    "XX   XooX",
    "X    XooX",
    "      XooX",
    "       XX",
};

}  // namespace

QImage DrawListImage(TArtImage Which, int Size, double Ratio)
{
    QImage img = NewCanvas(Size, Ratio);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(Size * Ratio / 16.0, Size * Ratio / 16.0);
    switch (Which) {
    case TArtImage::OpenFolder: PaintOpenFolder(p); break;
    case TArtImage::Ring: PaintRing(p); break;
    case TArtImage::Person: PaintPerson(p); break;
    }
    p.end();
    return img;
}

QImage DrawAppIcon(int Size)
{
    QImage img = NewCanvas(Size, 1.0);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(Size / 64.0, Size / 64.0);

    // A blue tile ...
    QLinearGradient tile(0, 2, 0, 62);
    tile.setColorAt(0, QColor(72, 150, 230));
    tile.setColorAt(1, QColor(30, 92, 176));
    p.setPen(QPen(QColor(22, 70, 140), 1.5));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(3, 3, 58, 58), 11, 11);

    // ... carrying a sheet of text ...
    QPainterPath sheet;
    sheet.moveTo(15, 10);
    sheet.lineTo(40, 10);
    sheet.lineTo(50, 20);
    sheet.lineTo(50, 55);
    sheet.lineTo(15, 55);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(160, 176, 196), 1.2));
    p.setBrush(QColor(252, 252, 252));
    p.drawPath(sheet);
    QPainterPath fold;
    fold.moveTo(40, 10);
    fold.lineTo(40, 20);
    fold.lineTo(50, 20);
    fold.closeSubpath();
    p.setBrush(QColor(214, 224, 236));
    p.drawPath(fold);

    // ... whose lines are pairs of digits, drawn as little blocks.
    p.setPen(Qt::NoPen);
    const QColor ink[] = {QColor(40, 60, 90), QColor(232, 150, 30)};
    for (int row = 0; row < 6; ++row) {
        const double y = 24 + row * 5;
        const int pairs = row == 5 ? 2 : 4;
        for (int k = 0; k < pairs; ++k) {
            const double x = 19 + k * 7.5;
            if (row == 0 && k == 3)
                break;  // the folded corner's room
            p.setBrush(ink[(row + k) % 5 == 0 ? 1 : 0]);
            p.drawRoundedRect(QRectF(x, y, 5.5, 2.8), 1, 1);
        }
    }
    p.end();
    return img;
}

TMonoCursorArt DragCopyCursorArt()
{
    constexpr int N = TMonoCursorArt::Size;
    char art[N][N];
    for (auto& row : art)
        for (char& c : row)
            c = ' ';
    for (size_t y = 0; y < CursorArrow.size(); ++y)
        for (size_t x = 0; x < CursorArrow[y].size(); ++x)
            art[y][x] = CursorArrow[y][x];
    // A copy badge below and right of the arrow: a white box with a black frame and a plus.
    constexpr int bx = 12, by = 18, bs = 11;
    for (int y = 0; y < bs; ++y)
        for (int x = 0; x < bs; ++x) {
            const bool frame = x == 0 || y == 0 || x == bs - 1 || y == bs - 1;
            const bool plus = (x == bs / 2 && y >= 2 && y <= bs - 3) || (y == bs / 2 && x >= 2 && x <= bs - 3);
            art[by + y][bx + x] = frame || plus ? 'X' : 'o';
        }

    TMonoCursorArt r;
    r.AndMask.assign(N * N / 8, 0xFF);
    r.XorMask.assign(N * N / 8, 0x00);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            const size_t byte = static_cast<size_t>(y * (N / 8) + x / 8);
            const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
            if (art[y][x] == 'X' || art[y][x] == 'o')
                r.AndMask[byte] &= static_cast<uint8_t>(~bit);
            if (art[y][x] == 'o')
                r.XorMask[byte] |= bit;
        }
    return r;
}
