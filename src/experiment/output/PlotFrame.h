#pragma once

#include <QFont>
#include <QPainter>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "text/ScaleTicks.h"

// The frame of a picture's panels: their size and rims, axes with ticks, labels and titles, and
// legends beside the plotting area, measured in the font they are drawn in.

constexpr int PlotPanelWidth = 1000;

// Where a panel's plotting area and its legend go: the legend beside the area (it covers no
// point), within the panel, as wide as its longest text measured in the font it is drawn in;
// `rightAxis` leaves room for a second scale between them.
struct PanelLayout {
    QRectF Area;
    QRectF Box;
    // Per entry, the rectangle its text is drawn in.
    std::vector<QRectF> Texts;
    QFont Font;
};
PanelLayout LayOutPanel(const QStringList& legendTexts, bool rightAxis);

namespace PlotFrame {

// One panel; a sweep's picture has three a size, side by side, one size under another.
constexpr int Width = PlotPanelWidth;
constexpr int Height = 600;
constexpr int LeftRim = 80;
constexpr int RightRim = 20;
constexpr int TopRim = 50;
constexpr int BottomRim = 60;
// Room for a second axis's ticks, labels and name on the right of the area.
constexpr int RightAxisRoom = 70;
// A legend's rows, the gap before it and its swatches.
constexpr double LegendRow = 22;
constexpr double LegendGap = 14;
constexpr double SwatchWidth = 28;
constexpr double LegendPadding = 10;


// A number with so many decimals, as a tick's label.
QString Label(double value, int decimals);
QFont PlainFont(int pixels = 13);
// The polygon between two lines of points.
QPolygonF Band(const std::vector<QPointF>& upper, const std::vector<QPointF>& lower);

// A panel's plotting area and scales: each axis from its low end to the first labelled tick at
// or past its data.
class Axes {
public:
    Axes(const QRectF& area, double xLow, double xHigh, double yLow, double yHigh) : Area(area)
    {
        const auto end = [](double low, double high, int intervals) {
            if (!(high > low))
                high = low + 1.0;
            const ScaleTicks ticks = ComputeScaleTicks(low, high, intervals);
            if (ticks.Major.size() < 2)
                return std::pair{low, high};
            const double step = ticks.Major[1] - ticks.Major[0];
            return std::pair{std::floor(low / step) * step, std::ceil(high / step) * step};
        };
        std::tie(XLow, XHigh) = end(xLow, xHigh, XIntervals());
        std::tie(YLow, YHigh) = end(yLow, yHigh, 6);
    }

    QPointF At(double x, double y) const
    {
        return QPointF(Area.left() + (x - XLow) / (XHigh - XLow) * Area.width(),
                       Area.bottom() - (y - YLow) / (YHigh - YLow) * Area.height());
    }

    // Grid, frame, ticks and their labels, the axes' names and the panel's title.
    void Draw(QPainter& painter, const QString& xName, const QString& yName,
              const QString& title) const
    {
        const QFont font = PlainFont();
        painter.setFont(font);
        const ScaleTicks xTicks = ComputeScaleTicks(XLow, XHigh, XIntervals());
        const ScaleTicks yTicks = ComputeScaleTicks(YLow, YHigh, 6);
        painter.setPen(QPen(QColor(0xE4, 0xE4, 0xE4), 1));
        for (double x : xTicks.Major)
            painter.drawLine(At(x, YLow), At(x, YHigh));
        for (double y : yTicks.Major)
            painter.drawLine(At(XLow, y), At(XHigh, y));
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(Area);
        const QFontMetrics metrics(font);
        for (double x : xTicks.Major) {
            const QPointF foot = At(x, YLow);
            painter.drawLine(foot, foot + QPointF(0, 5));
            painter.drawText(QRectF(foot.x() - 40, foot.y() + 7, 80, metrics.height()),
                             Qt::AlignHCenter | Qt::AlignTop, Label(x, xTicks.Decimals));
        }
        for (double y : yTicks.Major) {
            const QPointF foot = At(XLow, y);
            painter.drawLine(foot, foot - QPointF(5, 0));
            painter.drawText(QRectF(foot.x() - 70, foot.y() - metrics.height() / 2.0, 62,
                                    metrics.height()),
                             Qt::AlignRight | Qt::AlignVCenter, Label(y, yTicks.Decimals));
        }
        painter.drawText(QRectF(Area.left(), Height - 28, Area.width(), metrics.height()),
                         Qt::AlignHCenter, xName);
        painter.setPen(QPen(Qt::black, 1));
        painter.save();
        painter.translate(22, Area.center().y());
        painter.rotate(-90);
        painter.drawText(QRectF(-Area.height() / 2, -metrics.height() / 2.0, Area.height(),
                                metrics.height()),
                         Qt::AlignHCenter, yName);
        painter.restore();
        QFont titleFont = font;
        titleFont.setPixelSize(15);
        titleFont.setBold(true);
        painter.setFont(titleFont);
        painter.drawText(QRectF(LeftRim, 12, Width - LeftRim - RightRim, 24),
                         Qt::AlignLeft | Qt::AlignVCenter, title);
        painter.setFont(font);
    }

    // A second scale from 0 to 1 on the right edge, with its ticks, labels and name.
    void DrawFractionAxis(QPainter& painter, const QString& name, const QColor& colour) const
    {
        const QFont font = PlainFont();
        painter.setFont(font);
        const QFontMetrics metrics(font);
        painter.setPen(QPen(colour, 1));
        for (int tenth = 0; tenth <= 10; tenth += 2) {
            const double y = Area.bottom() - tenth / 10.0 * Area.height();
            painter.drawLine(QPointF(Area.right(), y), QPointF(Area.right() + 5, y));
            painter.drawText(QRectF(Area.right() + 8, y - metrics.height() / 2.0, 40,
                                    metrics.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, Label(tenth / 10.0, 1));
        }
        painter.save();
        painter.translate(Area.right() + RightAxisRoom - 14, Area.center().y());
        painter.rotate(90);
        painter.drawText(QRectF(-Area.height() / 2, -metrics.height() / 2.0, Area.height(),
                                metrics.height()),
                         Qt::AlignHCenter, name);
        painter.restore();
    }

    QRectF Area;
    double XLow = 0.0, XHigh = 1.0, YLow = 0.0, YHigh = 1.0;

private:
    // As many labelled intervals as leave each label room for eight digits.
    int XIntervals() const { return std::clamp(static_cast<int>(Area.width() / 100), 3, 8); }
};

// How a legend entry shows what it names.
struct LegendEntry {
    enum class Mark { Box, Line, Dot, Ring, Triangle };
    QString Text;
    Mark Shape = Mark::Box;
    QColor Colour;
    // A dashed line (Line) or an edge drawn round a box (Box).
    bool Dashed = false;
    QColor Edge = Qt::transparent;
};

// A legend beside the plotting area, one entry a row: a swatch and its text.
class Legend {
public:
    Legend(std::vector<LegendEntry> entries, bool rightAxis)
        : Entries(std::move(entries)),
          Layout(LayOutPanel([&] {
                                 QStringList texts;
                                 for (const LegendEntry& entry : Entries)
                                     texts << entry.Text;
                                 return texts;
                             }(),
                             rightAxis))
    {
    }
    const QRectF& Area() const { return Layout.Area; }

    void Draw(QPainter& painter) const
    {
        painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
        painter.setBrush(Qt::white);
        painter.drawRect(Layout.Box);
        painter.setFont(Layout.Font);
        for (std::size_t row = 0; row < Entries.size(); ++row) {
            const LegendEntry& entry = Entries[row];
            const QRectF text = Layout.Texts[row];
            const QRectF swatch(Layout.Box.left() + LegendPadding, text.center().y() - 6,
                                SwatchWidth, 12);
            DrawMark(painter, entry, swatch);
            painter.setPen(Qt::black);
            painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, entry.Text);
        }
    }

    static void DrawMark(QPainter& painter, const LegendEntry& entry, const QRectF& swatch)
    {
        const QPointF middle = swatch.center();
        switch (entry.Shape) {
        case LegendEntry::Mark::Box:
            painter.setPen(entry.Edge.alpha() == 0 ? QPen(Qt::NoPen) : QPen(entry.Edge, 1));
            painter.setBrush(entry.Colour);
            painter.drawRect(swatch);
            break;
        case LegendEntry::Mark::Line: {
            QPen pen(entry.Colour, 2);
            if (entry.Dashed)
                pen.setStyle(Qt::DashLine);
            painter.setPen(pen);
            painter.drawLine(QPointF(swatch.left(), middle.y()),
                             QPointF(swatch.right(), middle.y()));
            break;
        }
        case LegendEntry::Mark::Dot:
        case LegendEntry::Mark::Ring:
        case LegendEntry::Mark::Triangle:
            Marker(painter, entry.Shape, middle, entry.Colour);
            break;
        }
    }

    // A point's mark: filled dot, hollow ring or hollow triangle.
    static void Marker(QPainter& painter, LegendEntry::Mark shape, const QPointF& at,
                       const QColor& colour)
    {
        painter.setPen(QPen(colour, 1.5));
        painter.setBrush(shape == LegendEntry::Mark::Dot ? QBrush(colour) : QBrush(Qt::white));
        if (shape == LegendEntry::Mark::Triangle) {
            const QPolygonF triangle{at + QPointF(0, -5), at + QPointF(5, 4), at + QPointF(-5, 4)};
            painter.drawPolygon(triangle);
        } else {
            painter.drawEllipse(at, 3.5, 3.5);
        }
    }

private:
    std::vector<LegendEntry> Entries;
    PanelLayout Layout;
};

}  // namespace PlotFrame
