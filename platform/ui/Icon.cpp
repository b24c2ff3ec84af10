/*
 * Icons that hold only an image handle: size and pixels come from that handle, and Draw stretches
 * the whole image into the given rectangle.
 */
#include "ui/Graphics.h"

#include <QImage>
#include <QPainter>

#include "ui/UiQt.h"

int TIcon::Width() const { return IconWidth(FHandle); }
int TIcon::Height() const { return IconHeight(FHandle); }

void TIcon::Draw(TCanvas* Canvas, const TRect& R)
{
    QPainter* p = Canvas ? Canvas->Painter() : nullptr;
    if (!p || !FHandle)
        return;
    const QImage& img = IconImage(FHandle);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    p->drawImage(QRectF(R.Left, R.Top, R.Width(), R.Height()), img, QRectF(img.rect()));
}

void TIcon::Assign(TPersistent* Source)
{
    if (auto* i = dynamic_cast<TIcon*>(Source)) {
        // Only the handle is copied, so both icons then refer to the same image.
        FHandle = i->FHandle;
        return;
    }
    TPersistent::Assign(Source);
}
