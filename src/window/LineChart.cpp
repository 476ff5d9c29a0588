/*
 * Draws a line chart from a list of moves and lines kept in data coordinates. Adding an element,
 * changing a scale or resizing only marks the off-screen plot stale; the next paint replays the
 * whole list through the current scales into that image and copies it to the window. Title and
 * scales are drawn straight onto the widget, and only when the area to repaint reaches beyond the
 * plot.
 */
#include "window/LineChart.h"

#include <QFontDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

#include "window/LineRaster.h"
#include "text/ScaleTicks.h"

namespace {

constexpr int MajorTickLength = 5;
constexpr int MinorTickLength = 3;
constexpr int LabelGap = 2;
constexpr int MinIntervals = 3;

// Coordinates beyond this many pixels are cut off before they are rounded: far outside any
// chart, and small enough for an int.
constexpr double PixelLimit = 1.0e6;

QColor ToQColor(BgrColor color)
{
    return QColor::fromRgb(PixelCanvas::PixelOf(color));
}

Qt::PenStyle ToQtPenStyle(LineStyle style)
{
    switch (style) {
    case LineStyle::Solid: return Qt::SolidLine;
    case LineStyle::Dash: return Qt::DashLine;
    case LineStyle::Dot: return Qt::DotLine;
    case LineStyle::DashDot: return Qt::DashDotLine;
    case LineStyle::DashDotDot: return Qt::DashDotDotLine;
    case LineStyle::Clear: return Qt::NoPen;
    }
    // Reached only by a value outside the enumerators; such a line is drawn solid.
    return Qt::SolidLine;
}

// Cuts the segment a–b to the square ±PixelLimit (Liang–Barsky). False when nothing of it
// lies inside or a coordinate is not a number.
bool ClipToLimit(QPointF& a, QPointF& b)
{
    // An empty scale range divides by zero in MapToPixel, and the infinities or NaNs that result
    // end here, before any rounding to int.
    if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) ||
        !std::isfinite(b.y()))
        return false;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    double t0 = 0.0;
    double t1 = 1.0;
    // One entry for each side, in the order left, right, top, bottom: the point at parameter t is
    // on the inner side where p · t <= q.
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {a.x() + PixelLimit, PixelLimit - a.x(), a.y() + PixelLimit,
                        PixelLimit - a.y()};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this side, so it lies wholly inside or wholly outside it.
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        // A negative p means the segment enters across this side, a positive one that it leaves.
        // From x = -3,000,000 to 1,000,000 the left side gives t = -2,000,000 / -4,000,000 = 0.5,
        // so t0 rises to 0.5 and the start moves to x = -1,000,000.
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    // Both ends are computed from the original start, which the first assignment overwrites.
    const QPointF start = a;
    a = QPointF(start.x() + t0 * dx, start.y() + t0 * dy);
    b = QPointF(start.x() + t1 * dx, start.y() + t1 * dy);
    return true;
}

QPoint RoundToPixel(QPointF p)
{
    return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
}

}  // namespace

QFont InterfaceFont(int pixelHeight)
{
    QFont font = QFontDatabase::hasFamily(QStringLiteral("Tahoma"))
                     ? QFont(QStringLiteral("Tahoma"))
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelHeight);
    return font;
}

void ChartScale::SetRangeLow(double value)
{
    // The repaint is only scheduled, so setting both ends of a range in one event handler does not
    // draw the half-changed scale in between.
    Low = value;
    Owner.ScaleChanged();
}

void ChartScale::SetRangeHigh(double value)
{
    High = value;
    Owner.ScaleChanged();
}

LineChart::LineChart(QWidget* parent) : QWidget(parent), ScaleFont(InterfaceFont(11))
{
    // Qt does not erase the background for this widget, so paintEvent has to cover the whole
    // exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    WindColor = palette().color(QPalette::Button);
}

void LineChart::SetCaption(const QString& caption)
{
    Title = caption;
    update();
}

QRect LineChart::PlotRect() const
{
    // The extra pixel holds the far end of the scale: a chart 400 pixels wide has plot columns 50
    // to 380, and RangeHigh maps to 380. It also keeps the plot at least one pixel in size when
    // the rims use up the window.
    return QRect(LRim, TRim, std::max(width() - LRim - RRim, 0) + 1,
                 std::max(height() - TRim - BRim, 0) + 1);
}

QPointF LineChart::MapToPixel(double x, double y) const
{
    const double a = width() - LRim - RRim;
    const double b = height() - TRim - BRim;
    const double column =
        LRim + (x - XScale.RangeLow()) * a / (XScale.RangeHigh() - XScale.RangeLow());
    // Pixel rows grow downwards, so the value is subtracted from the bottom edge: at a height of
    // 240, RangeLow lands on row 200 and RangeHigh on row 20.
    const double row = (height() - BRim) -
                       (y - YScale.RangeLow()) * b / (YScale.RangeHigh() - YScale.RangeLow());
    return QPointF(column, row);
}

void LineChart::ScaleChanged()
{
    PlotStale = true;
    // Before the widget has been created there is nothing to repaint; the stale flag makes the
    // first paint render with the new range.
    if (testAttribute(Qt::WA_WState_Created))
        update();
}

void LineChart::Append(ChartElementKind kind, double x, double y)
{
    // No repaint is requested here, so a caller can add many elements and then call ShowDrawing
    // once.
    Elements.push_back({kind, x, y, CurrentColor, CurrentPenStyle, CurrentLineWidth});
    PlotStale = true;
}

void LineChart::ClearDrawing()
{
    Elements.clear();
    BlankPlot();
    DrawFrame();
    // The blank plot already matches the empty list, so nothing is left to render.
    PlotStale = false;
}

void LineChart::MovePenTo(double x, double y)
{
    Append(ChartElementKind::Move, x, y);
}

void LineChart::DrawLineTo(double x, double y)
{
    Append(ChartElementKind::Line, x, y);
}

void LineChart::ShowDrawing()
{
    // Elements added while hidden have already marked the plot stale, so the paint that follows
    // showing the widget picks them up.
    if (!isVisible())
        return;
    // The plot is rendered when it is painted, at the display's pace, so that a call every
    // millisecond costs one rendering a frame; what reaches the screen is always the whole list.
    PlotStale = true;
    Pacer.Request(PlotRect());
}

void LineChart::BlankPlot()
{
    const QRect area = PlotRect();
    // The image is allocated anew only when the plot's size has changed.
    if (Plot.size() != area.size())
        Plot = QImage(area.size(), QImage::Format_RGB32);
    Plot.fill(ChartColor);
}

void LineChart::DrawFrame()
{
    QPainter painter(&Plot);
    painter.setPen(ChartFrameColor);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the given width and height, hence the - 1 to stay
    // inside the image.
    painter.drawRect(0, 0, Plot.width() - 1, Plot.height() - 1);
}

void LineChart::RenderDrawing()
{
    BlankPlot();
    const QPoint origin = PlotRect().topLeft();
    // A line with no move before it starts at the plot's lower left corner.
    QPointF pen(LRim, height() - BRim);
    for (const ChartElement& element : Elements) {
        const QPointF target = MapToPixel(element.X, element.Y);
        // Clipping alters its arguments, so it works on copies, and the pen keeps the unclipped
        // target. Otherwise the next line would start at the cut and run at a wrong slope.
        QPointF from = pen;
        QPointF to = target;
        pen = target;
        if (element.Kind == ChartElementKind::Line && ClipToLimit(from, to))
            DrawLine(element, RoundToPixel(from) - origin, RoundToPixel(to) - origin);
    }
    // The frame comes last so that lines along the edge do not cover it.
    DrawFrame();
    PlotStale = false;
}

void LineChart::DrawLine(const ChartElement& element, QPoint start, QPoint end)
{
    // Start and end are relative to the image's corner here. The row stride is passed apart from
    // the width, in pixels of four bytes, because image rows may be padded.
    if (element.PenStyle == LineStyle::Solid && element.LineWidth <= 1) {
        // The usual line, written straight into the pixels: far cheaper than a painter's.
        DrawClippedLine(reinterpret_cast<std::uint32_t*>(Plot.bits()), Plot.width(),
                        Plot.height(), static_cast<int>(Plot.bytesPerLine() / 4), start.x(),
                        start.y(), end.x(), end.y(), PixelCanvas::PixelOf(element.Color));
        return;
    }
    QPainter painter(&Plot);
    painter.setPen(
        QPen(ToQColor(element.Color), element.LineWidth, ToQtPenStyle(element.PenStyle)));
    painter.drawLine(start, end);
}

void LineChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlotStale = true;
}

void LineChart::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect area = PlotRect();
    // ShowDrawing asks for the plot area alone, so such repaints skip the background, title and
    // scales.
    if (!area.contains(event->rect())) {
        painter.fillRect(rect(), WindColor);
        DrawTitle(painter);
        DrawScales(painter);
    }
    if (PlotStale)
        RenderDrawing();
    painter.drawImage(area.topLeft(), Plot);
}

void LineChart::DrawTitle(QPainter& painter) const
{
    if (Title.isEmpty())
        return;
    painter.setFont(ScaleFont);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(ScaleFont);
    // QRect::right() is the last column inside, so one is added to get the edge the title's box
    // ends at.
    const int right = PlotRect().right() + 1;
    const int top = TRim - TitleOffset;
    const QRect box(right - metrics.horizontalAdvance(Title), top,
                    metrics.horizontalAdvance(Title), metrics.height());
    painter.drawText(box, Qt::AlignRight | Qt::AlignTop, Title);
}

void LineChart::DrawScales(QPainter& painter) const
{
    const QRect area = PlotRect();
    const QFontMetrics metrics(ScaleFont);
    painter.setFont(ScaleFont);
    painter.setPen(Qt::black);

    // Each scale maps independently, so the 0 passed for the other coordinate does not affect the
    // result.
    auto columnOf = [&](double x) { return static_cast<int>(std::lround(MapToPixel(x, 0).x())); };
    auto rowOf = [&](double y) { return static_cast<int>(std::lround(MapToPixel(0, y).y())); };

    const int bottom = area.bottom();
    const ScaleTicks xTicks =
        ComputeScaleTicks(XScale.RangeLow(), XScale.RangeHigh(), MinIntervals);
    for (double x : xTicks.Minor)
        painter.drawLine(columnOf(x), bottom + 1, columnOf(x), bottom + MinorTickLength);
    for (double x : xTicks.Major) {
        const int column = columnOf(x);
        painter.drawLine(column, bottom + 1, column, bottom + MajorTickLength);
        const QString label = QString::number(x, 'f', xTicks.Decimals);
        const int w = metrics.horizontalAdvance(label);
        // The box is a pixel wider than the label on each side: a 21-pixel label at column 100
        // gets columns 89 to 111, centred on its tick.
        painter.drawText(QRect(column - w / 2 - 1, bottom + MajorTickLength + LabelGap, w + 2,
                               metrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop, label);
    }

    const int left = area.left();
    const ScaleTicks yTicks =
        ComputeScaleTicks(YScale.RangeLow(), YScale.RangeHigh(), MinIntervals);
    for (double y : yTicks.Minor)
        painter.drawLine(left - MinorTickLength, rowOf(y), left - 1, rowOf(y));
    for (double y : yTicks.Major) {
        const int row = rowOf(y);
        painter.drawLine(left - MajorTickLength, row, left - 1, row);
        const QString label = QString::number(y, 'f', yTicks.Decimals);
        // Labels end 7 pixels left of the plot, at 43, and have the space from the window's left
        // edge up to there.
        const int right = left - MajorTickLength - LabelGap;
        painter.drawText(QRect(0, row - metrics.height() / 2, right, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }
}
