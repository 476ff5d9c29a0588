#pragma once

#include <QImage>
#include <QWidget>

#include "window/PixelCanvas.h"
#include "window/DirtyTiles.h"
#include "window/RepaintPacer.h"

// A picture control: it owns an off-screen bitmap and shows it. The bitmap has the control's
// size in device pixels, so that on a scaled screen it is drawn pixel for pixel, and is
// created white when its canvas is first used. Drawing only marks the control for its next
// repaint, which comes at the display's pace, shows the bitmap as it then is, and covers only
// the parts of it that have been drawn on since the last one.
class PictureWidget : public QWidget {
    Q_OBJECT
public:
    explicit PictureWidget(QWidget* parent = nullptr);

    // The canvas over the bitmap; taking it marks the picture for repainting.
    PixelCanvas& Canvas();

    const QImage& Bitmap() const { return Picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateChanges();

    QImage Picture;
    PixelCanvas Surface;
    DirtyTiles Changes;
    RepaintPacer Pacer{*this, [this] { UpdateChanges(); }};
};
