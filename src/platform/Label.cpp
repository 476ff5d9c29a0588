/*
 * Draws a caption in a widget whose width follows the text: a changed caption or font goes through
 * FitToCaption, and a new caption also asks Pacer for a repaint.
 */
#include "Label.h"

#include <QEvent>
#include <QPainter>

TLabel::TLabel(const QString& caption, QWidget* parent, Qt::Alignment alignment)
    : QWidget(parent), Text(caption), Alignment(alignment)
{
}

void TLabel::SetCaption(const QString& caption)
{
    if (caption == Text)
        return;
    Text = caption;
    FitToCaption();
    Pacer.Request();
}

QSize TLabel::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(Text), height());
}

void TLabel::FitToCaption()
{
    const int width = fontMetrics().horizontalAdvance(Text);
    if (width == this->width())
        return;
    // The right edge stays put: at x 462 and width 39, a caption 20 pixels wide moves to x 481.
    if (Alignment & Qt::AlignRight)
        setGeometry(geometry().right() + 1 - width, y(), width, height());
    else
        resize(width, height());
}

void TLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        FitToCaption();
    QWidget::changeEvent(event);
}

void TLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), static_cast<int>(Alignment | Qt::AlignTop), Text);
}
