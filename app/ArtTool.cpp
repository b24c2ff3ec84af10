// hexquill-art: writes the program's pictures out of their drawing code.
//   hexquill-art icon SIZE FILE.png   the application icon
//   hexquill-art images               the image list's "Images" value for the stored form

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Art.h"

namespace {

void PutLE32(std::vector<uint8_t>& Out, uint32_t V)
{
    for (int i = 0; i < 4; ++i)
        Out.push_back(static_cast<uint8_t>(V >> (8 * i)));
}

int PrintImages()
{
    std::vector<uint8_t> value;
    const TArtImage images[] = {TArtImage::OpenFolder, TArtImage::Ring, TArtImage::Person};
    PutLE32(value, 3);
    for (TArtImage which : images) {
        QImage img = DrawListImage(which);
        img.setDevicePixelRatio(1);
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        PutLE32(value, static_cast<uint32_t>(png.size()));
        value.insert(value.end(), png.begin(), png.end());
    }
    std::printf("    Images = {");
    for (size_t i = 0; i < value.size(); ++i) {
        if (i % 32 == 0)
            std::printf("\n      ");
        std::printf("%02X", value[i]);
    }
    std::printf("}\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "images" && argc == 2)
        return PrintImages();
    if (mode == "icon" && argc == 4) {
        const int size = std::atoi(argv[2]);
        if (size > 0 && DrawAppIcon(size).save(QString::fromLocal8Bit(argv[3]), "PNG"))
            return 0;
        std::fprintf(stderr, "hexquill-art: cannot write %s\n", argv[3]);
        return 1;
    }
    std::fprintf(stderr, "usage: hexquill-art icon SIZE FILE.png | hexquill-art images\n");
    return 2;
}
