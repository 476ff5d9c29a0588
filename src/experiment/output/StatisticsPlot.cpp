#include "experiment/output/StatisticsPlot.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QStringList>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "text/ScaleTicks.h"

namespace {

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

const QColor MeanColour(0x20, 0x40, 0xA0);
const QColor BandColour(0x50, 0x80, 0xE0, 110);
const QColor EnvelopeColour(0xB0, 0xB0, 0xB0, 90);
const QColor EnvelopeEdge(0x90, 0x90, 0x90);
const QColor ReachedColour(0x60, 0x60, 0x60);

QString Label(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QFont PlainFont(int pixels = 13)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    return font;
}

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

QPolygonF Band(const std::vector<QPointF>& upper, const std::vector<QPointF>& lower)
{
    QPolygonF polygon;
    for (const QPointF& point : upper)
        polygon << point;
    for (auto point = lower.rbegin(); point != lower.rend(); ++point)
        polygon << *point;
    return polygon;
}

QString SizeText(const LatticeSize& size)
{
    return QStringLiteral("%1 × %2").arg(size.Columns).arg(size.Rows);
}

QString ThresholdText(double threshold)
{
    return QString::fromStdString(FormatReal(threshold));
}

// The largest magnitude against the step: mean, 5–95 % band, smallest-to-largest envelope.
void PaintMagnitudes(QPainter& painter, const EnsembleStatistics& statistics, const QString& title)
{
    painter.fillRect(QRect(0, 0, Width, Height), Qt::white);
    using Mark = LegendEntry::Mark;
    const Legend legend({{QStringLiteral("mean"), Mark::Line, MeanColour},
                         {QStringLiteral("5 % to 95 %"), Mark::Box, BandColour},
                         {QStringLiteral("smallest to largest"), Mark::Box, EnvelopeColour, false,
                          EnvelopeEdge}},
                        false);
    const std::vector<PlotPoint> points = PlotPoints(statistics);
    double top = 1.0;
    for (const PlotPoint& point : points)
        top = std::max(top, point.Max);
    const Axes axes(legend.Area(), 0.0,
                    std::max<double>(static_cast<double>(statistics.Steps()), 1.0), 0.0, top);
    axes.Draw(painter, QStringLiteral("step"), QStringLiteral("largest magnitude"), title);

    const auto line = [&](double PlotPoint::*value) {
        std::vector<QPointF> polyline;
        for (const PlotPoint& point : points)
            polyline.push_back(axes.At(point.Step, point.*value));
        return polyline;
    };
    painter.save();
    painter.setClipRect(axes.Area);
    painter.setPen(Qt::NoPen);
    painter.setBrush(EnvelopeColour);
    painter.drawPolygon(Band(line(&PlotPoint::Max), line(&PlotPoint::Min)));
    painter.setBrush(BandColour);
    painter.drawPolygon(Band(line(&PlotPoint::High), line(&PlotPoint::Low)));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(EnvelopeEdge, 1));
    for (auto value : {&PlotPoint::Min, &PlotPoint::Max}) {
        const std::vector<QPointF> polyline = line(value);
        painter.drawPolyline(polyline.data(), static_cast<int>(polyline.size()));
    }
    painter.setPen(QPen(MeanColour, 2));
    const std::vector<QPointF> mean = line(&PlotPoint::Mean);
    painter.drawPolyline(mean.data(), static_cast<int>(mean.size()));
    painter.restore();
    legend.Draw(painter);
}

// A colour ramp from blue (the lowest threshold) through green to red (the highest).
QColor RampColour(std::size_t index, std::size_t count)
{
    const double position = count > 1 ? static_cast<double>(index) / static_cast<double>(count - 1)
                                      : 0.0;
    return QColor::fromHsvF(0.66 * (1.0 - position), 0.85, 0.8);
}

// The order of the thresholds from the lowest up, NaN last.
std::vector<std::size_t> Ascending(const std::vector<double>& thresholds)
{
    std::vector<std::size_t> order(thresholds.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double x = thresholds[a], y = thresholds[b];
        return std::isnan(y) ? !std::isnan(x) : x < y;
    });
    return order;
}

// The mean white fraction against the step, one line per threshold.
void PaintWhitening(QPainter& painter, const EnsembleStatistics& statistics,
                    const ExperimentHeader& header, const QString& title)
{
    painter.fillRect(QRect(0, 0, Width, Height), Qt::white);
    const std::vector<std::size_t> order = Ascending(header.Thresholds);
    // The legend names every threshold, up to a dozen; beyond that the lowest, some between
    // and the highest.
    std::vector<LegendEntry> named;
    const std::size_t most = 12;
    for (std::size_t k = 0; k < order.size() && named.size() < most; ++k)
        if (order.size() <= most || k * (most - 1) % (order.size() - 1) < most - 1 ||
            k + 1 == order.size())
            named.push_back({QStringLiteral("threshold %1")
                                 .arg(ThresholdText(header.Thresholds[order[k]])),
                             LegendEntry::Mark::Line, RampColour(k, order.size())});
    const Legend legend(std::move(named), false);
    const Axes axes(legend.Area(), 0.0,
                    std::max<double>(static_cast<double>(statistics.Steps()), 1.0), 0.0, 1.0);
    axes.Draw(painter, QStringLiteral("step"), QStringLiteral("white fraction, mean"), title);
    std::vector<std::vector<QPointF>> lines(header.Thresholds.size());
    for (std::uint64_t step = 1; step <= statistics.Steps(); ++step) {
        const EnsembleStatistics::Summary row = statistics.Summarise(step);
        if (row.Runs == 0)
            continue;
        for (std::size_t t = 0; t < lines.size(); ++t)
            lines[t].push_back(
                axes.At(static_cast<double>(step), static_cast<double>(*row.WhiteMean[t])));
    }
    painter.save();
    painter.setClipRect(axes.Area);
    painter.setBrush(Qt::NoBrush);
    for (std::size_t k = 0; k < order.size(); ++k) {
        painter.setPen(QPen(RampColour(k, order.size()), 2));
        const std::vector<QPointF>& line = lines[order[k]];
        painter.drawPolyline(line.data(), static_cast<int>(line.size()));
    }
    painter.restore();
    legend.Draw(painter);
}

// The step at which half of the cells are white against the threshold, for every threshold:
// the median over the runs that got there, with the 5–95 % band where at least
// HalfWhiteBandRuns of them did; a hollow mark at the top edge where none did within the
// steps; and on a second axis the fraction of the runs that got there.
void PaintHalfWhite(QPainter& painter, const EnsembleStatistics& statistics,
                    const ExperimentHeader& header, const QString& title)
{
    painter.fillRect(QRect(0, 0, Width, Height), Qt::white);
    struct Point {
        double Threshold = 0.0;
        EnsembleStatistics::PassageSummary Half;
        bool Banded() const { return Half.Reached >= HalfWhiteBandRuns; }
    };
    std::vector<Point> points;
    for (const std::size_t t : Ascending(header.Thresholds))
        if (std::isfinite(header.Thresholds[t]))
            points.push_back({header.Thresholds[t],
                              statistics.SummarisePassage(
                                  t, EnsembleStatistics::Passage::HalfWhite)});
    double low = 0.0, high = 1.0, top = 1.0;
    if (!points.empty()) {
        low = points.front().Threshold;
        high = points.back().Threshold;
        for (const Point& point : points)
            if (point.Half.Reached > 0)
                top = std::max(top, static_cast<double>(*point.Half.Q95));
    }
    if (!(high > low)) {
        low -= 0.5;
        high += 0.5;
    }
    using Mark = LegendEntry::Mark;
    const QString band = QStringLiteral("5 % to 95 % (of %1 runs or more)").arg(HalfWhiteBandRuns);
    const QString few = QStringLiteral("median of fewer than %1 runs").arg(HalfWhiteBandRuns);
    const QString none =
        QStringLiteral("no run got there within %1 steps").arg(header.Steps);
    const Legend legend({{QStringLiteral("median of the runs that got there"), Mark::Dot,
                          MeanColour},
                         {band, Mark::Box, BandColour},
                         {few, Mark::Ring, MeanColour},
                         {none, Mark::Triangle, MeanColour},
                         {QStringLiteral("fraction of runs that got there"), Mark::Line,
                          ReachedColour, true}},
                        true);
    const Axes axes(legend.Area(), low, high, 0.0, top);
    axes.Draw(painter, QStringLiteral("threshold"),
              QStringLiteral("step with half of the cells white"), title);
    axes.DrawFractionAxis(painter, QStringLiteral("fraction of runs that got there"),
                          ReachedColour);

    painter.save();
    painter.setClipRect(axes.Area.adjusted(-6, -8, 6, 6));
    // The band over each stretch of thresholds that enough runs reached.
    painter.setPen(Qt::NoPen);
    painter.setBrush(BandColour);
    std::vector<QPointF> lower, upper;
    const auto drawBand = [&] {
        if (upper.size() == 1)
            painter.drawRect(QRectF(upper[0].x() - 2, upper[0].y(), 4, lower[0].y() - upper[0].y()));
        else if (!upper.empty())
            painter.drawPolygon(Band(upper, lower));
        lower.clear();
        upper.clear();
    };
    for (const Point& point : points) {
        if (!point.Banded()) {
            drawBand();
            continue;
        }
        lower.push_back(axes.At(point.Threshold, static_cast<double>(*point.Half.Q05)));
        upper.push_back(axes.At(point.Threshold, static_cast<double>(*point.Half.Q95)));
    }
    drawBand();
    // The median joined over each stretch of thresholds some run reached.
    painter.setPen(QPen(MeanColour, 2));
    painter.setBrush(Qt::NoBrush);
    std::vector<QPointF> median;
    const auto drawMedian = [&] {
        painter.drawPolyline(median.data(), static_cast<int>(median.size()));
        median.clear();
    };
    for (const Point& point : points) {
        if (point.Half.Reached == 0) {
            drawMedian();
            continue;
        }
        median.push_back(axes.At(point.Threshold, static_cast<double>(*point.Half.Q50)));
    }
    drawMedian();
    // The fraction that got there, on the second axis.
    std::vector<QPointF> fraction;
    for (const Point& point : points)
        fraction.push_back(QPointF(axes.At(point.Threshold, 0.0).x(),
                                   axes.Area.bottom() -
                                       (point.Half.Runs == 0
                                            ? 0.0
                                            : static_cast<double>(point.Half.Reached) /
                                                  static_cast<double>(point.Half.Runs)) *
                                           axes.Area.height()));
    QPen dashed(ReachedColour, 1.5);
    dashed.setStyle(Qt::DashLine);
    painter.setPen(dashed);
    painter.drawPolyline(fraction.data(), static_cast<int>(fraction.size()));
    for (const Point& point : points) {
        if (point.Half.Reached == 0)
            Legend::Marker(painter, Mark::Triangle,
                           QPointF(axes.At(point.Threshold, 0.0).x(), axes.Area.top()), MeanColour);
        else
            Legend::Marker(painter, point.Banded() ? Mark::Dot : Mark::Ring,
                           axes.At(point.Threshold, static_cast<double>(*point.Half.Q50)),
                           MeanColour);
    }
    painter.restore();
    if (points.empty()) {
        painter.setPen(Qt::black);
        painter.drawText(axes.Area, Qt::AlignCenter, QStringLiteral("no finite threshold"));
    }
    legend.Draw(painter);
}

void Paint(QPainter& painter, const std::vector<EnsembleStatistics>& statistics,
           const ExperimentHeader& header)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const bool sweep = header.Sizes.size() > 1 || header.Thresholds.size() > 1;
    for (std::size_t s = 0; s < header.Sizes.size(); ++s) {
        const LatticeSize& size = header.Sizes[s];
        const QString runs = QStringLiteral("%1 runs of %2, seed %3")
                                 .arg(header.Runs)
                                 .arg(SizeText(size))
                                 .arg(header.Seed);
        painter.save();
        painter.translate(0, static_cast<double>(s) * Height);
        if (!sweep) {
            PaintMagnitudes(painter, statistics[s],
                            QStringLiteral("Largest magnitude per step: %1 runs of %2, threshold "
                                           "%3, seed %4")
                                .arg(header.Runs)
                                .arg(SizeText(size))
                                .arg(ThresholdText(header.Thresholds[0]))
                                .arg(header.Seed));
        } else {
            PaintMagnitudes(painter, statistics[s],
                            QStringLiteral("Largest magnitude per step: %1").arg(runs));
            painter.translate(Width, 0);
            PaintWhitening(painter, statistics[s], header,
                           QStringLiteral("White fraction per step: %1").arg(runs));
            painter.translate(Width, 0);
            PaintHalfWhite(painter, statistics[s], header,
                           QStringLiteral("Half white against the threshold: %1").arg(runs));
        }
        painter.restore();
    }
}

// What the whole picture shows, in a line.
QString PictureTitle(const ExperimentHeader& header)
{
    const bool sweep = header.Sizes.size() > 1 || header.Thresholds.size() > 1;
    QStringList sizes;
    for (const LatticeSize& size : header.Sizes)
        sizes << SizeText(size);
    const QString thresholds = QString::fromStdString(ThresholdsText(header.Thresholds));
    return sweep ? QStringLiteral("Sweep of %1 runs, %2 steps, seed %3: sizes %4; thresholds %5")
                       .arg(header.Runs)
                       .arg(header.Steps)
                       .arg(header.Seed)
                       .arg(sizes.join(QStringLiteral(", ")), thresholds)
                 : QStringLiteral("Largest magnitude per step: %1 runs of %2, %3 steps, "
                                  "threshold %4, seed %5")
                       .arg(header.Runs)
                       .arg(sizes.constFirst())
                       .arg(header.Steps)
                       .arg(thresholds)
                       .arg(header.Seed);
}

}  // namespace

PanelLayout LayOutPanel(const QStringList& legendTexts, bool rightAxis)
{
    PanelLayout layout;
    layout.Font = PlainFont();
    const QFontMetricsF metrics(layout.Font);
    double widest = 0.0;
    for (const QString& text : legendTexts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    // A pixel to spare against rounding where the text is drawn.
    widest = std::ceil(widest) + 2.0;
    const double boxWidth = 3 * LegendPadding + SwatchWidth + widest + LegendPadding;
    const double boxLeft = Width - RightRim - boxWidth;
    const double areaRight = boxLeft - LegendGap - (rightAxis ? RightAxisRoom : 0);
    layout.Area = QRectF(LeftRim, TopRim, areaRight - LeftRim, Height - TopRim - BottomRim);
    layout.Box = QRectF(boxLeft, TopRim, boxWidth,
                        LegendRow * static_cast<double>(legendTexts.size()) + LegendPadding);
    for (qsizetype row = 0; row < legendTexts.size(); ++row)
        layout.Texts.emplace_back(boxLeft + 2 * LegendPadding + SwatchWidth,
                                  TopRim + LegendPadding / 2 + static_cast<double>(row) * LegendRow,
                                  widest, LegendRow);
    return layout;
}

std::vector<PlotPoint> PlotPoints(const EnsembleStatistics& statistics)
{
    std::vector<PlotPoint> points;
    for (std::uint64_t step = 1; step <= statistics.Steps(); ++step) {
        const EnsembleStatistics::Summary row = statistics.Summarise(step);
        if (row.Runs == 0)
            continue;
        points.push_back({static_cast<double>(step), static_cast<double>(*row.Mean),
                          static_cast<double>(*row.Q05), static_cast<double>(*row.Q95),
                          static_cast<double>(*row.Min), static_cast<double>(*row.Max)});
    }
    return points;
}

std::optional<PlotFormat> PlotFormatOf(const QString& path)
{
    if (path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        return PlotFormat::Png;
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive))
        return PlotFormat::Svg;
    return std::nullopt;
}

QByteArray PlotStatistics(const std::vector<EnsembleStatistics>& statistics,
                          const ExperimentHeader& header, PlotFormat format)
{
    const bool sweep = header.Sizes.size() > 1 || header.Thresholds.size() > 1;
    const QSize size((sweep ? 3 : 1) * Width, static_cast<int>(header.Sizes.size()) * Height);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == PlotFormat::Png) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        Paint(painter, statistics, header);
        painter.end();
        if (!image.save(&buffer, "PNG"))
            throw std::runtime_error("the picture could not be made");
        return bytes;
    }
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    // A page's width: 16 cm for one panel, 27 cm for a sweep's row of three.
    const double millimetres = sweep ? 270.0 : 160.0;
    svg.setResolution(static_cast<int>(std::lround(size.width() * 25.4 / millimetres)));
    svg.setTitle(PictureTitle(header));
    QPainter painter(&svg);
    Paint(painter, statistics, header);
    painter.end();
    return bytes;
}
