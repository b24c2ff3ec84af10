// Shows the pack's controls as the program's window arranges them, plus the two gradient
// backgrounds, and saves a picture of the window: controls-demo OUT.png [FILE-TO-SHOW].
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <string>

#include "pack/FileDragDrop.h"
#include "pack/GroupBox.h"
#include "ui/Forms.h"
#include "ui/ImgList.h"

namespace {

// 16 x 16 pictures drawn at twice the density, so they stay sharp on high-density screens.
QImage Picture(int Which)
{
    QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    switch (Which) {
    case 0: {  // an opened folder with an arrow
        p.setPen(QPen(QColor(176, 128, 16), 0.8));
        p.setBrush(QColor(244, 196, 64));
        p.drawRoundedRect(QRectF(1.5, 4.5, 12, 9), 1, 1);
        p.setBrush(QColor(252, 220, 110));
        QPainterPath lid;
        lid.moveTo(3.5, 7.5);
        lid.lineTo(15, 7.5);
        lid.lineTo(13, 13.5);
        lid.lineTo(1.5, 13.5);
        lid.closeSubpath();
        p.drawPath(lid);
        p.setPen(QPen(QColor(30, 100, 220), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 1.5), QPointF(12.5, 1.5));
        p.drawLine(QPointF(12.5, 1.5), QPointF(12.5, 5.5));
        break;
    }
    case 1:  // a grey ring
        p.setPen(QPen(QColor(128, 128, 128), 2));
        p.drawEllipse(QRectF(3, 3, 10, 10));
        break;
    default:  // head and shoulders
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 110, 190));
        p.drawEllipse(QRectF(5, 1.5, 6, 6));
        p.drawRoundedRect(QRectF(2.5, 8.5, 11, 7), 3.5, 3.5);
        break;
    }
    p.end();
    img.setDevicePixelRatio(2);
    return img;
}

TtsFileDragDrop* AddDropArea(TWinControl* Parent, int Top, TtsGradientColorStyle Style, TtsFileIconStyle IconStyle,
                             const std::string& File)
{
    auto* drop = new TtsFileDragDrop(Parent);
    drop->SetParent(Parent);
    drop->SetBounds(0, Top, 403, 41);
    drop->SetShowFileIcon(true);
    drop->SetIconStyle(IconStyle);
    drop->SetGradientColorStyle(Style);
    drop->SetBorderColor(clSilver);
    drop->SetFilename(File);
    drop->Loaded();
    return drop;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: controls-demo OUT.png [FILE-TO-SHOW]\n");
        return 2;
    }
    QApplication app(argc, argv);
    const std::string file = argc > 2 ? argv[2] : QDir::currentPath().toStdString() + "/CMakeCache.txt";

    auto* form = new TForm(nullptr);
    form->SetBorderStyle(bsDialog);
    form->SetCaption("Hexquill");
    form->SetColor(clWhite);
    form->Font()->SetName("Tahoma");
    form->Font()->SetHeight(-11);
    form->SetClientWidth(403);
    form->SetClientHeight(65 + 8 + 41 + 8 + 41 + 8);

    auto* images = new TImageList(form);
    images->SetColorDepth(cd32Bit);
    for (int i = 0; i < 3; ++i)
        images->Add(Picture(i));

    auto* box = new TtsGroupBox(form);
    box->SetParent(form);
    box->SetBounds(0, 0, 403, 65);
    box->SetAlign(alTop);
    box->SetCaption("拖放文件到此");
    box->SetGroupStyle(gsBanner);
    box->SetBorderColor(clSilver);
    box->SetBannerFrameColor(clSilver);
    box->SetParentBackground(false);
    box->BannerColors()->Add(TBannerColorArray{clBtnFace, 16773087});
    box->SetImages(images);
    struct {
        const char* Hint;
        int Image;
    } const items[] = {{"关于.", 2}, {"打开文件.", 0}};
    for (const auto& it : items) {
        TtsGroupButton* b = box->Buttons()->Add();
        b->SetHint(it.Hint);
        b->SetImageIndex(it.Image);
        b->SetVisible(true);
        b->SetFlat(true);
        b->SetEnabled(true);
    }
    box->Loaded();

    auto* main = AddDropArea(box, 22, gcsDefault, LargeIcon, file);
    main->SetAlign(alTop);
    AddDropArea(form, 65 + 8, gcsVertical, LargeIcon, file);
    AddDropArea(form, 65 + 8 + 41 + 8, gcsElliptic, SmallIcon, file);

    form->Show();
    // The second button as the pointer over it shows it.
    box->Buttons()->GetItem(1)->Button()->Perform(CM_MOUSEENTER);
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();

    const QPixmap shot = form->Widget()->grab();
    const bool saved = shot.save(QString::fromLocal8Bit(argv[1]));
    std::printf("%s: %dx%d device pixels\n", argv[1], shot.width(), shot.height());
    TComponent::Free(form);
    return saved ? 0 : 1;
}
