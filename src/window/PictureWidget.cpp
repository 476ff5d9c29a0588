#include "window/PictureWidget.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

PictureWidget::PictureWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

PixelCanvas& PictureWidget::Canvas()
{
    // Made once, at the size the control has then; what is drawn on it stays.
    if (Picture.isNull()) {
        const qreal ratio = devicePixelRatioF();
        const QSize deviceSize(static_cast<int>(std::lround(width() * ratio)),
                               static_cast<int>(std::lround(height() * ratio)));
        Picture = QImage(deviceSize, QImage::Format_RGB32);
        Picture.setDevicePixelRatio(ratio);
        Picture.fill(Qt::white);
        Changes.Resize(Picture.width(), Picture.height());
        Changes.AddAll();
        Surface.Track(&Changes);
    }
    // bits() keeps the bitmap unshared, so the canvas writes only into ours.
    Surface.Attach(reinterpret_cast<std::uint32_t*>(Picture.bits()), Picture.width(),
                   Picture.height(), static_cast<int>(Picture.bytesPerLine() / 4));
    // What is drawn is known only once the drawing is done: the changed parts are collected
    // when the repaint is due.
    Pacer.Request(QRect());
    return Surface;
}

void PictureWidget::UpdateChanges()
{
    const qreal ratio = Picture.devicePixelRatio();
    QRegion changed;
    Changes.Take([&](int left, int top, int width, int height) {
        // Device pixels to the control's own, rounded outwards.
        changed += QRectF(left / ratio, top / ratio, width / ratio, height / ratio)
                       .toAlignedRect();
    });
    update(changed);
}

void PictureWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (Picture.isNull())
        painter.fillRect(event->rect(), Qt::white);
    else {
        // Only what is to be repainted is copied from the bitmap.
        const qreal ratio = Picture.devicePixelRatio();
        for (const QRect& area : event->region())
            painter.drawImage(QPointF(area.topLeft()), Picture,
                              QRectF(area.x() * ratio, area.y() * ratio, area.width() * ratio,
                                     area.height() * ratio));
    }
}
