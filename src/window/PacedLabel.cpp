/*
 * Draws a caption in a widget kept as wide as its text. SetCaption stores the text and asks the
 * pacer for a repaint; once a frame the pacer calls FitToCaption, then updates the widget, and
 * paintEvent draws the text held by then. Screen readers get the stored caption without waiting
 * for a frame.
 */
#include "window/PacedLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>

namespace {

// What a screen reader says of a label: its caption, unless it has a name of its own.
class PacedLabelAccessible : public QAccessibleWidget {
public:
    explicit PacedLabelAccessible(PacedLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const PacedLabel*>(widget())->Caption();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* LabelAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(PacedLabel::staticMetaObject.className()) && object != nullptr &&
        object->isWidgetType())
        return new PacedLabelAccessible(static_cast<PacedLabel*>(object));
    // Null tells Qt that this factory does not serve the object, so it looks further.
    return nullptr;
}

}  // namespace

PacedLabel::PacedLabel(const QString& caption, QWidget* parent, Qt::Alignment alignment)
    : QWidget(parent), Text(caption), Alignment(alignment)
{
    // A function-local static is initialised once, so the first label installs the factory and
    // later ones do not.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(LabelAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
}

void PacedLabel::SetCaption(const QString& caption)
{
    if (caption == Text)
        return;
    Text = caption;
    Pacer.Request();
    // Captions can change at every tick, so the event is built only while an assistive tool is
    // listening.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

QSize PacedLabel::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(Text), height());
}

void PacedLabel::FitToCaption()
{
    const int width = fontMetrics().horizontalAdvance(Text);
    if (width == this->width())
        return;
    // QRect::right() is x + width - 1, hence the + 1. A label at x 462, 39 wide, has its right at
    // 500; a 20-pixel caption moves it to x 481, still ending at 500.
    if (Alignment & Qt::AlignRight)
        setGeometry(geometry().right() + 1 - width, y(), width, height());
    else
        resize(width, height());
}

void PacedLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        FitToCaption();
    QWidget::changeEvent(event);
}

void PacedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), static_cast<int>(Alignment | Qt::AlignTop), Text);
}
