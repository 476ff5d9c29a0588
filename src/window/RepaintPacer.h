#pragma once

#include <QElapsedTimer>
#include <QRegion>
#include <QTimer>
#include <functional>

class QWidget;

// Repaints a widget at the display's pace: requests that come faster than the screen refreshes
// are gathered and the widget is repainted once per frame, so that a 1 ms timer that changes
// the widget at every tick costs one repaint a frame, not one a tick. The first request after
// a quiet spell is passed on as soon as the event loop is free.
class RepaintPacer {
public:
    // beforeRepaint, when given, runs once a frame just before the widget is repainted.
    explicit RepaintPacer(QWidget& widget, std::function<void()> beforeRepaint = {});

    // Asks for the whole widget, or the given area of it, to be repainted.
    void Request();
    void Request(const QRect& area);

private:
    void Flush();
    int FrameMilliseconds() const;

    QWidget& Widget;
    std::function<void()> BeforeRepaint;
    QTimer Timer;
    QElapsedTimer SinceFlush;
    QRegion Pending;
    bool PendingAll = false;
};
