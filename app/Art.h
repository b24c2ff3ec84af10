#pragma once
// The program's own pictures: the three images of the window's image list, the drag cursor and
// the application icon. Drawn with QPainter so they stay crisp at any pixel ratio; they need no
// application object (no text is drawn).

#include <cstdint>
#include <vector>

class QImage;

// Image list pictures, Size x Size logical pixels drawn at Ratio device pixels per pixel.
enum class TArtImage { OpenFolder, Ring, Person };
QImage DrawListImage(TArtImage Which, int Size = 16, double Ratio = 2.0);

// The application icon, Size x Size pixels.
QImage DrawAppIcon(int Size);

// The "CAT_DRAG_COPY" cursor: 32 x 32, monochrome, hot spot at the top-left corner. Rows of
// bits, most significant first, each row 4 bytes: AND 1 XOR 0 see-through, 0/0 black, 0/1 white.
struct TMonoCursorArt {
    static constexpr int Size = 32;
    std::vector<uint8_t> AndMask;
    std::vector<uint8_t> XorMask;
};
TMonoCursorArt DragCopyCursorArt();
