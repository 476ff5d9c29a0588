#include "Picture.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TCanvas& TImage::Canvas()
{
    // Made once, at the size the control has then; what is drawn on it stays.
    if (Picture.isNull()) {
        const qreal ratio = devicePixelRatioF();
        const QSize deviceSize(static_cast<int>(std::lround(width() * ratio)),
                               static_cast<int>(std::lround(height() * ratio)));
        Picture = QImage(deviceSize, QImage::Format_RGB32);
        Picture.setDevicePixelRatio(ratio);
        Picture.fill(Qt::white);
    }
    // bits() keeps the bitmap unshared, so the canvas writes only into ours.
    Surface.Attach(reinterpret_cast<std::uint32_t*>(Picture.bits()), Picture.width(),
                   Picture.height(), static_cast<int>(Picture.bytesPerLine() / 4));
    Pacer.Request();
    return Surface;
}

void TImage::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (Picture.isNull())
        painter.fillRect(event->rect(), Qt::white);
    else
        painter.drawImage(QPoint(0, 0), Picture);
}
