/*
 * Gathers one widget's repaint requests and passes them on together through a single-shot timer.
 * Request adds to what is pending and starts the timer if it is idle; Flush runs the callback,
 * updates the widget and empties the record.
 */
#include "window/RepaintPacer.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

RepaintPacer::RepaintPacer(QWidget& widget, std::function<void()> beforeRepaint)
    : Widget(widget), BeforeRepaint(std::move(beforeRepaint))
{
    Timer.setSingleShot(true);
    Timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Timer, &QTimer::timeout, &widget, [this] { Flush(); });
}

void RepaintPacer::Request()
{
    PendingAll = true;
    Request(QRect());
}

void RepaintPacer::Request(const QRect& area)
{
    Pending += area;
    if (Timer.isActive())
        return;
    // Never at once: a request may come before the drawing it announces.
    const qint64 wait =
        SinceFlush.isValid() ? FrameMilliseconds() - SinceFlush.elapsed() : qint64{0};
    // At 60 Hz a frame rounds to 17 ms: 5 ms after the last flush the wait is 12 ms, after 40 ms
    // it is 0.
    Timer.start(static_cast<int>(std::max(wait, qint64{0})));
}

void RepaintPacer::Flush()
{
    if (BeforeRepaint)
        BeforeRepaint();
    if (PendingAll)
        Widget.update();
    else
        Widget.update(Pending);
    Pending = QRegion();
    PendingAll = false;
    SinceFlush.start();
}

int RepaintPacer::FrameMilliseconds() const
{
    const QScreen* screen = Widget.screen();
    const qreal rate = screen != nullptr ? screen->refreshRate() : 0.0;
    // Without a screen, or with a rate outside 24 to 500, 60 Hz is assumed.
    const qreal hertz = rate >= 24.0 && rate <= 500.0 ? rate : 60.0;
    return std::max(1, static_cast<int>(std::lround(1000.0 / hertz)));
}
