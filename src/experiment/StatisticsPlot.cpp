/*
 * Draws the statistics of a set of runs into a PNG or SVG picture held in memory. PlotStatistics
 * sizes the canvas and hands a painter to Paint, which moves the origin to each panel in turn, so
 * every panel paints as if it began at 0, 0. A panel first gathers its data, builds Axes from the
 * data's range, and then sends every point through Axes::At. Grid, curves and legend are painted
 * in that order, each over the one before.
 */
#include "experiment/StatisticsPlot.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "text/ScaleTicks.h"

namespace {

// One panel; a sweep's picture has three a size, side by side, one size under another.
constexpr int Width = 1000;
// Width and Height also set the panels' offsets and the size of the whole picture, so panels
// always meet edge to edge.
constexpr int Height = 600;
constexpr int LeftRim = 80;
constexpr int RightRim = 30;
constexpr int TopRim = 50;
constexpr int BottomRim = 60;

const QColor MeanColour(0x20, 0x40, 0xA0);
// The fourth number is the opacity out of 255: the grid and the envelope stay visible through the
// band.
const QColor BandColour(0x50, 0x80, 0xE0, 110);
const QColor EnvelopeColour(0xB0, 0xB0, 0xB0, 90);
const QColor EnvelopeEdge(0x90, 0x90, 0x90);

QString Label(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QFont PlainFont(int pixels = 13)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the text in proportion to the fixed rims, whatever resolution the
    // device reports.
    font.setPixelSize(pixels);
    return font;
}

// A panel's plotting area and scales: each axis from its low end to the first labelled tick at
// or past its data.
class Axes {
public:
    Axes(double xLow, double xHigh, double yLow, double yHigh)
        : Area(LeftRim, TopRim, Width - LeftRim - RightRim, Height - TopRim - BottomRim)
    {
        const auto end = [](double low, double high, int intervals) {
            // Equal ends would make At divide by zero, so the range is widened by 1.
            if (!(high > low))
                high = low + 1.0;
            const ScaleTicks ticks = ComputeScaleTicks(low, high, intervals);
            // The spacing is the distance between two labelled ticks. With fewer than two there is
            // none, and the range stays as it is.
            if (ticks.Major.size() < 2)
                return std::pair{low, high};
            const double step = ticks.Major[1] - ticks.Major[0];
            // Both ends move outwards to a multiple of the spacing: with a spacing of 0.5, data
            // from 0.2 to 4.6 gets an axis from 0 to 5.
            return std::pair{std::floor(low / step) * step, std::ceil(high / step) * step};
        };
        std::tie(XLow, XHigh) = end(xLow, xHigh, 8);
        std::tie(YLow, YHigh) = end(yLow, yHigh, 6);
    }

    QPointF At(double x, double y) const
    {
        // The area is 890 by 490, with its left edge at 80 and its bottom at 540. The painter's y
        // grows downwards, so values are taken off the bottom: the middle of both axes lands at
        // 525, 295.
        return QPointF(Area.left() + (x - XLow) / (XHigh - XLow) * Area.width(),
                       Area.bottom() - (y - YLow) / (YHigh - YLow) * Area.height());
    }

    // Grid, frame, ticks and their labels, the axes' names and the panel's title.
    void Draw(QPainter& painter, const QString& xName, const QString& yName,
              const QString& title) const
    {
        const QFont font = PlainFont();
        painter.setFont(font);
        // Ticks are worked out again from the widened ends, so they belong to the axis as drawn
        // and not to the bare data range.
        const ScaleTicks xTicks = ComputeScaleTicks(XLow, XHigh, 8);
        const ScaleTicks yTicks = ComputeScaleTicks(YLow, YHigh, 6);
        // The pale grid goes first, so that the frame and the ticks lie over it.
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
            // The box ends 8 left of the axis (70 - 62), which clears the tick of 5. Right
            // alignment lines up the last digits.
            painter.drawText(QRectF(foot.x() - 70, foot.y() - metrics.height() / 2.0, 62,
                                    metrics.height()),
                             Qt::AlignRight | Qt::AlignVCenter, Label(y, yTicks.Decimals));
        }
        painter.drawText(QRectF(Area.left(), Height - 28, Area.width(), metrics.height()),
                         Qt::AlignHCenter, xName);
        // The painter is turned a quarter to the left about a point at the middle of the left rim,
        // so the name reads upwards. The box is therefore as wide as the area is high, and
        // restore() undoes the turn for the title.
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
        painter.drawText(QRectF(LeftRim, 12, Area.width(), 24), Qt::AlignLeft | Qt::AlignVCenter,
                         title);
        // The caller's legend writes with whatever font is set here, so the plain one is put back
        // after the bold title.
        painter.setFont(font);
    }

    QRectF Area;
    double XLow = 0.0, XHigh = 1.0, YLow = 0.0, YHigh = 1.0;
};

// A legend box at the lower right of the area, one entry a row: a swatch and its text.
class Legend {
public:
    // Each row takes 22 and the rims 14 together, so three entries give a box 80 high. The number
    // of entries must be known beforehand, because the box is painted before its rows.
    Legend(QPainter& painter, const QRectF& area, int entries, double width = 180)
        : Painter(painter),
          Box(area.right() - width - 10, area.bottom() - 10 - 22 * entries - 14, width,
              22 * entries + 14)
    {
        Painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
        // Nearly opaque, so that curves running behind the box do not disturb its text.
        Painter.setBrush(QColor(255, 255, 255, 230));
        Painter.drawRect(Box);
    }
    void Entry(int row, const QString& text, const QBrush& swatch, const QPen& pen,
               const QPen& line = QPen(Qt::NoPen))
    {
        const double y = Box.top() + 12 + row * 22;
        Painter.setPen(pen);
        Painter.setBrush(swatch);
        Painter.drawRect(QRectF(Box.left() + 10, y, 28, 12));
        // A curve's entry passes no brush and a line, which is drawn through the middle of the
        // empty swatch. An area's entry leaves the line out and shows just the filled swatch.
        if (line.style() != Qt::NoPen) {
            Painter.setPen(line);
            Painter.drawLine(QPointF(Box.left() + 10, y + 6), QPointF(Box.left() + 38, y + 6));
        }
        Painter.setPen(Qt::black);
        Painter.drawText(QRectF(Box.left() + 48, y - 3, Box.width() - 52, 18),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
    }

private:
    QPainter& Painter;
    QRectF Box;
};

// Goes along the upper curve from left to right and back along the lower one, so the outline
// closes without crossing itself. Both curves must run in the same direction.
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
    // Written by FormatReal, so distinct thresholds never share a label, as a fixed number of
    // decimals could make them do.
    return QString::fromStdString(FormatReal(threshold));
}

// The largest magnitude against the step: mean, 5–95 % band, smallest-to-largest envelope.
void PaintMagnitudes(QPainter& painter, const EnsembleStatistics& statistics,
                     const ExperimentHeader& header, const LatticeSize& size, const QString& title)
{
    painter.fillRect(QRect(0, 0, Width, Height), Qt::white);
    const std::vector<PlotPoint> points = PlotPoints(statistics);
    // Starting at 1 gives the axis a height even when there are no points or all of them are
    // small.
    double top = 1.0;
    for (const PlotPoint& point : points)
        top = std::max(top, point.Max);
    const Axes axes(0.0, std::max<double>(static_cast<double>(statistics.Steps()), 1.0), 0.0, top);
    axes.Draw(painter, QStringLiteral("step"), QStringLiteral("largest magnitude"), title);
    (void)header;
    (void)size;

    // Takes the field to plot as a pointer to member, so that all the curves are built from the
    // same points and stay the same length, as Band's outline needs.
    const auto line = [&](double PlotPoint::*value) {
        std::vector<QPointF> polyline;
        for (const PlotPoint& point : points)
            polyline.push_back(axes.At(point.Step, point.*value));
        return polyline;
    };
    painter.save();
    // Keeps thick pens from spilling over the frame.
    painter.setClipRect(axes.Area);
    painter.setPen(Qt::NoPen);
    painter.setBrush(EnvelopeColour);
    painter.drawPolygon(Band(line(&PlotPoint::Max), line(&PlotPoint::Min)));
    // Painted over the envelope, which it lies within. The thin edges come next and the mean last,
    // so that nothing covers it.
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
    // Ends the clipping before the legend is painted.
    painter.restore();

    Legend legend(painter, axes.Area, 3);
    legend.Entry(0, QStringLiteral("mean"), Qt::NoBrush, QPen(Qt::NoPen), QPen(MeanColour, 2));
    legend.Entry(1, QStringLiteral("5 % to 95 %"), BandColour, QPen(Qt::NoPen));
    legend.Entry(2, QStringLiteral("smallest to largest"), EnvelopeColour, QPen(EnvelopeEdge, 1));
}

// A colour ramp from blue (the lowest threshold) through green to red (the highest).
QColor RampColour(std::size_t index, std::size_t count)
{
    // A single threshold would divide by zero, so it takes the blue end. Three get the positions
    // 0, 0.5 and 1, hence the hues 0.66, 0.33 and 0.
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
    // A plain `<` with NaN among the values is not an order that sorting may be given. Here NaN
    // comes after every number and two NaN count as equal. The stable sort leaves equal thresholds
    // in the order they were given.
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
    // A fraction needs no look at the data: the axis runs from 0 to 1, so panels of different
    // sizes can be compared directly.
    const Axes axes(0.0, std::max<double>(static_cast<double>(statistics.Steps()), 1.0), 0.0, 1.0);
    axes.Draw(painter, QStringLiteral("step"), QStringLiteral("white fraction, mean"), title);
    const std::vector<std::size_t> order = Ascending(header.Thresholds);
    // Indexed as the header's thresholds are, not by rank. The order comes in when the lines are
    // drawn.
    std::vector<std::vector<QPointF>> lines(header.Thresholds.size());
    for (std::uint64_t step = 1; step <= statistics.Steps(); ++step) {
        const EnsembleStatistics::Summary row = statistics.Summarise(step);
        // Tested before the means are dereferenced, since a step that no run reached has nothing
        // to average. Its neighbours are joined by a straight line.
        if (row.Runs == 0)
            continue;
        for (std::size_t t = 0; t < lines.size(); ++t)
            lines[t].push_back(
                axes.At(static_cast<double>(step), static_cast<double>(*row.WhiteMean[t])));
    }
    painter.save();
    painter.setClipRect(axes.Area);
    painter.setBrush(Qt::NoBrush);
    // k is the rank and sets the colour, while order[k] finds the line. Higher thresholds are
    // painted over lower ones.
    for (std::size_t k = 0; k < order.size(); ++k) {
        painter.setPen(QPen(RampColour(k, order.size()), 2));
        const std::vector<QPointF>& line = lines[order[k]];
        painter.drawPolyline(line.data(), static_cast<int>(line.size()));
    }
    painter.restore();
    // The legend names every threshold, up to a dozen; beyond that the lowest, some between
    // and the highest.
    std::vector<std::size_t> named;
    const std::size_t most = 12;
    // With 23 thresholds, k * 11 % 22 is 0 for even k and 11 for odd k, so the ranks 0, 2, ... 22
    // are named, twelve in all. The size is tested first, which also keeps a single threshold from
    // a division by zero.
    for (std::size_t k = 0; k < order.size(); ++k)
        if (order.size() <= most || k * (most - 1) % (order.size() - 1) < most - 1 ||
            k + 1 == order.size())
            named.push_back(k);
    if (named.size() > most)
        named.resize(most);
    Legend legend(painter, axes.Area, static_cast<int>(named.size()), 150);
    for (std::size_t row = 0; row < named.size(); ++row) {
        // The row is the place in the legend and k the rank among all thresholds. Taking the
        // colour from k makes it match the line in the panel even when some are left out.
        const std::size_t k = named[row];
        legend.Entry(static_cast<int>(row), QStringLiteral("threshold %1")
                                                 .arg(ThresholdText(header.Thresholds[order[k]])),
                     Qt::NoBrush, QPen(Qt::NoPen), QPen(RampColour(k, order.size()), 2));
    }
}

// The step at which half of the cells are white against the threshold: median and 5–95 %
// band over the runs that got there.
void PaintHalfWhite(QPainter& painter, const EnsembleStatistics& statistics,
                    const ExperimentHeader& header, const QString& title)
{
    painter.fillRect(QRect(0, 0, Width, Height), Qt::white);
    struct Point {
        double Threshold, Median, Low, High;
    };
    std::vector<Point> points;
    // Going upwards puts the lowest threshold at the front and the highest at the back, which the
    // axis range below relies on, and makes the curves run from left to right.
    for (const std::size_t t : Ascending(header.Thresholds)) {
        const double threshold = header.Thresholds[t];
        // An infinite or NaN threshold has no place on the axis.
        if (!std::isfinite(threshold))
            continue;
        const EnsembleStatistics::PassageSummary half =
            statistics.SummarisePassage(t, EnsembleStatistics::Passage::HalfWhite);
        // The quantiles are over the runs that got there, so with none there is nothing to
        // dereference. The threshold is left out, and the curve joins those on either side.
        if (half.Reached == 0)
            continue;
        points.push_back({threshold, static_cast<double>(*half.Q50),
                          static_cast<double>(*half.Q05), static_cast<double>(*half.Q95)});
    }
    double low = 0.0, high = 1.0, top = 1.0;
    if (!points.empty()) {
        low = points.front().Threshold;
        high = points.back().Threshold;
        for (const Point& point : points)
            top = std::max(top, point.High);
    }
    // A single threshold is placed in the middle of a range of 1: 4.5 gives 4 to 5. Left to Axes,
    // it would be the low end of the range instead.
    if (!(high > low)) {
        low -= 0.5;
        high += 0.5;
    }
    const Axes axes(low, high, 0.0, top);
    axes.Draw(painter, QStringLiteral("threshold"),
              QStringLiteral("step with half of the cells white"), title);
    std::vector<QPointF> median, lower, upper;
    for (const Point& point : points) {
        median.push_back(axes.At(point.Threshold, point.Median));
        lower.push_back(axes.At(point.Threshold, point.Low));
        upper.push_back(axes.At(point.Threshold, point.High));
    }
    painter.save();
    painter.setClipRect(axes.Area);
    painter.setPen(Qt::NoPen);
    painter.setBrush(BandColour);
    painter.drawPolygon(Band(upper, lower));
    painter.setPen(QPen(MeanColour, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(median.data(), static_cast<int>(median.size()));
    painter.setBrush(MeanColour);
    // Dots show which thresholds were measured, and make a single one visible, for which the
    // polyline has no line to draw.
    for (const QPointF& point : median)
        painter.drawEllipse(point, 3.0, 3.0);
    painter.restore();
    // The empty axes stay, with a note in their middle, so that the panel is not taken for a
    // failed picture.
    if (points.empty()) {
        painter.setPen(Qt::black);
        painter.drawText(axes.Area, Qt::AlignCenter,
                         QStringLiteral("no run had half of its cells white"));
    }
    Legend legend(painter, axes.Area, 2, 220);
    legend.Entry(0, QStringLiteral("median of the runs there"), Qt::NoBrush, QPen(Qt::NoPen), QPen(MeanColour, 2));
    legend.Entry(1, QStringLiteral("5 % to 95 %"), BandColour, QPen(Qt::NoPen));
}

void Paint(QPainter& painter, const std::vector<EnsembleStatistics>& statistics,
           const ExperimentHeader& header)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Must be the same test as in PlotStatistics, which makes the canvas three panels wide on it.
    const bool sweep = header.Sizes.size() > 1 || header.Thresholds.size() > 1;
    // statistics[s] belongs to Sizes[s], so the caller must pass one entry for each size, in the
    // same order.
    for (std::size_t s = 0; s < header.Sizes.size(); ++s) {
        const LatticeSize& size = header.Sizes[s];
        const QString runs = QStringLiteral("%1 runs of %2, seed %3")
                                 .arg(header.Runs)
                                 .arg(SizeText(size))
                                 .arg(header.Seed);
        painter.save();
        painter.translate(0, static_cast<double>(s) * Height);
        if (!sweep) {
            PaintMagnitudes(painter, statistics[s], header, size,
                            QStringLiteral("Largest magnitude per step: %1 runs of %2, threshold "
                                           "%3, seed %4")
                                .arg(header.Runs)
                                .arg(SizeText(size))
                                .arg(ThresholdText(header.Thresholds[0]))
                                .arg(header.Seed));
        } else {
            PaintMagnitudes(painter, statistics[s], header, size,
                            QStringLiteral("Largest magnitude per step: %1").arg(runs));
            // Shifts add up: this one moves the origin to 1000 and the next to 2000. The restore()
            // at the end of the loop takes both back, together with the shift down.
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

}  // namespace

std::vector<PlotPoint> PlotPoints(const EnsembleStatistics& statistics)
{
    std::vector<PlotPoint> points;
    for (std::uint64_t step = 1; step <= statistics.Steps(); ++step) {
        const EnsembleStatistics::Summary row = statistics.Summarise(step);
        // Steps that no run reached are left out, so the points may be fewer than the steps. Each
        // carries its own step number for that reason.
        if (row.Runs == 0)
            continue;
        points.push_back({static_cast<double>(step), static_cast<double>(*row.Mean),
                          static_cast<double>(*row.Q05), static_cast<double>(*row.Q95),
                          static_cast<double>(*row.Min), static_cast<double>(*row.Max)});
    }
    return points;
}

// Goes by the end of the name alone, in upper or lower case: "a.PNG" is Png. For other endings the
// caller gets nothing and has to decide.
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
    // A sweep over two lattice sizes gives 3000 by 1200, a single setting 1000 by 600.
    const QSize size((sweep ? 3 : 1) * Width, static_cast<int>(header.Sizes.size()) * Height);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == PlotFormat::Png) {
        QImage image(size, QImage::Format_RGB32);
        // A new QImage holds undefined pixels until it is filled.
        image.fill(Qt::white);
        QPainter painter(&image);
        Paint(painter, statistics, header);
        // Painting is ended before the image is encoded, so that all of it has reached the pixels.
        painter.end();
        if (!image.save(&buffer, "PNG"))
            throw std::runtime_error("the picture could not be made");
        return bytes;
    }
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    // With a view box equal to the size, one unit of the painter is one unit of the picture, and
    // the panels' numbers serve both formats.
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(QStringLiteral("Largest magnitude per step"));
    QPainter painter(&svg);
    Paint(painter, statistics, header);
    // The generator writes its document to the buffer when painting ends, so `bytes` must not be
    // returned before this.
    painter.end();
    return bytes;
}
