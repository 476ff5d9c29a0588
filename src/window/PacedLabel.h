#pragma once

#include <QWidget>

#include "window/RepaintPacer.h"

// A text label that sizes itself to its caption. A right-justified label keeps its right
// edge where it is, a left-justified one its left edge. Its caption can change at every timer
// tick: the new text is there at once, and the screen shows it, sized anew, at the display's
// pace.
class PacedLabel : public QWidget {
    Q_OBJECT
public:
    PacedLabel(const QString& caption, QWidget* parent, Qt::Alignment alignment = Qt::AlignLeft);

    const QString& Caption() const { return Text; }
    void SetCaption(const QString& caption);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FitToCaption();

    QString Text;
    Qt::Alignment Alignment;
    // The caption is measured once a frame, not at every change.
    RepaintPacer Pacer{*this, [this] { FitToCaption(); }};
};
