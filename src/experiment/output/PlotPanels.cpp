/*
 * Paints the three kinds of panel of a study's picture, each from the summary of one lattice size.
 * Each painter fills its panel white and builds the legend first, because the plotting area is
 * what the legend leaves free; it then draws the axes, clips the data to the area and lifts the
 * clip before drawing the legend. Steps and thresholds that no run reached have no statistics to
 * read, so the run counts are checked before values are dereferenced. Coordinates are relative to
 * the panel's own origin, which the caller sets by translating the painter.
 */
#include "experiment/output/PlotPanels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "experiment/output/PlotFrame.h"
#include "experiment/output/StatisticsPlot.h"

using namespace PlotFrame;

namespace {

const QColor MeanColour(0x20, 0x40, 0xA0);
// The fourth number is the opacity out of 255: band and envelope let the grid drawn before them
// show through.
const QColor BandColour(0x50, 0x80, 0xE0, 110);
const QColor EnvelopeColour(0xB0, 0xB0, 0xB0, 90);
const QColor EnvelopeEdge(0x90, 0x90, 0x90);
const QColor ReachedColour(0x60, 0x60, 0x60);

// A colour ramp from blue (the lowest threshold) through green to red (the highest).
QColor RampColour(std::size_t index, std::size_t count)
{
    // Three thresholds get positions 0, 0.5 and 1, so hues 0.66, 0.33 and 0. A single one has no
    // span to divide by and stays blue.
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
    // NaN compares false with everything, so a plain x < y would not be a valid ordering for the
    // sort. This puts a number before a NaN and treats NaNs as equal; equal thresholds keep their
    // header order. Thresholds 5, NaN, 4 give the order 2, 0, 1.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double x = thresholds[a], y = thresholds[b];
        return std::isnan(y) ? !std::isnan(x) : x < y;
    });
    return order;
}

}  // namespace

QString PictureSizeText(const LatticeSize& size)
{
    return QStringLiteral("%1 × %2").arg(size.Columns).arg(size.Rows);
}

QString PictureThresholdText(double threshold)
{
    return QString::fromStdString(ThresholdText(threshold));
}

std::vector<PlotPoint> PlotPoints(const SizeSummary& summary)
{
    std::vector<PlotPoint> points;
    // Steps count from 1 up to and including the last. One that no run reached gets no point, so
    // the result can be shorter than Steps() or empty, and a point's index does not tell its step.
    for (std::uint64_t step = 1; step <= summary.Steps(); ++step) {
        const EnsembleStatistics::Summary& row = summary.Step(step);
        if (row.Runs == 0)
            continue;
        points.push_back({static_cast<double>(step), static_cast<double>(*row.Mean),
                          static_cast<double>(*row.Q05), static_cast<double>(*row.Q95),
                          static_cast<double>(*row.Min), static_cast<double>(*row.Max)});
    }
    return points;
}

void PaintMagnitudes(QPainter& painter, const SizeSummary& summary, const QString& title)
{
    painter.fillRect(QRect(0, 0, Width, Height), Qt::white);
    using Mark = LegendEntry::Mark;
    const Legend legend({{QStringLiteral("mean"), Mark::Line, MeanColour},
                         {QStringLiteral("5 % to 95 %"), Mark::Box, BandColour},
                         {QStringLiteral("smallest to largest"), Mark::Box, EnvelopeColour, false,
                          EnvelopeEdge}},
                        false);
    const std::vector<PlotPoint> points = PlotPoints(summary);
    // The scale reaches at least 1, even without points, and grows with the largest maximum so
    // that the envelope fits.
    double top = 1.0;
    for (const PlotPoint& point : points)
        top = std::max(top, point.Max);
    const Axes axes(legend.Area(), 0.0,
                    std::max<double>(static_cast<double>(summary.Steps()), 1.0), 0.0, top);
    axes.Draw(painter, QStringLiteral("step"), QStringLiteral("largest magnitude"), title);

    // Takes the member to plot, so that every statistic is mapped at the same steps and in the
    // same direction, which Band needs of its two edges.
    const auto line = [&](double PlotPoint::*value) {
        std::vector<QPointF> polyline;
        for (const PlotPoint& point : points)
            polyline.push_back(axes.At(point.Step, point.*value));
        return polyline;
    };
    // Later drawing covers earlier: envelope, band, envelope edges, then the mean on top. The clip
    // must be gone before the legend is drawn, as that lies outside the area.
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

void PaintWhitening(QPainter& painter, const SizeSummary& summary,
                    const ExperimentHeader& header, const QString& title)
{
    painter.fillRect(QRect(0, 0, Width, Height), Qt::white);
    // Positions in this order rank the thresholds, while its entries index the header and the
    // summary: colours go by position, data by entry.
    const std::vector<std::size_t> order = Ascending(header.Thresholds);
    const bool clusters = header.Percolation.Clusters;
    // The legend names every threshold, up to a dozen; beyond that the lowest, some between
    // and the highest. With clusters, the largest cluster's mean is dashed beside each.
    std::vector<LegendEntry> named;
    const std::size_t most = 12;
    // Beyond a dozen, the remainder test picks 12 evenly spread positions: with 23 thresholds, k *
    // 11 % 22 is below 11 for even k, so 0, 2, ... 22 are named. Testing the size first also keeps
    // a single threshold from a remainder by zero.
    for (std::size_t k = 0; k < order.size() && named.size() < most; ++k)
        if (order.size() <= most || k * (most - 1) % (order.size() - 1) < most - 1 ||
            k + 1 == order.size())
            named.push_back({QStringLiteral("threshold %1")
                                 .arg(PictureThresholdText(header.Thresholds[order[k]])),
                             LegendEntry::Mark::Line, RampColour(k, order.size())});
    if (clusters) {
        named.push_back({QStringLiteral("white cells"), LegendEntry::Mark::Line, Qt::black});
        named.push_back(
            {QStringLiteral("largest cluster"), LegendEntry::Mark::Line, Qt::black, true});
    }
    const Legend legend(std::move(named), false);
    const Axes axes(legend.Area(), 0.0,
                    std::max<double>(static_cast<double>(summary.Steps()), 1.0), 0.0, 1.0);
    axes.Draw(painter, QStringLiteral("step"),
              clusters ? QStringLiteral("fraction of the cells, mean")
                       : QStringLiteral("white fraction, mean"),
              title);
    // Lines are kept in header order, as the row's means are indexed. Without clusters the second
    // set is empty, so its loop never reads ClusterMean.
    std::vector<std::vector<QPointF>> lines(header.Thresholds.size());
    std::vector<std::vector<QPointF>> clusterLines(clusters ? header.Thresholds.size() : 0);
    for (std::uint64_t step = 1; step <= summary.Steps(); ++step) {
        const EnsembleStatistics::Summary& row = summary.Step(step);
        if (row.Runs == 0)
            continue;
        const auto x = static_cast<double>(step);
        for (std::size_t t = 0; t < lines.size(); ++t)
            lines[t].push_back(axes.At(x, static_cast<double>(*row.WhiteMean[t])));
        for (std::size_t t = 0; t < clusterLines.size(); ++t)
            clusterLines[t].push_back(axes.At(x, static_cast<double>(*row.ClusterMean[t])));
    }
    painter.save();
    painter.setClipRect(axes.Area);
    painter.setBrush(Qt::NoBrush);
    // Going by rank again gives each line the colour of its legend entry; where lines cross, the
    // higher threshold's lies on top.
    for (std::size_t k = 0; k < order.size(); ++k) {
        painter.setPen(QPen(RampColour(k, order.size()), 2));
        const std::vector<QPointF>& line = lines[order[k]];
        painter.drawPolyline(line.data(), static_cast<int>(line.size()));
        if (clusters) {
            painter.setPen(QPen(RampColour(k, order.size()), 2, Qt::DashLine));
            const std::vector<QPointF>& dashed = clusterLines[order[k]];
            painter.drawPolyline(dashed.data(), static_cast<int>(dashed.size()));
        }
    }
    painter.restore();
    legend.Draw(painter);
}

void PaintHalfWhite(QPainter& painter, const SizeSummary& summary,
                    const ExperimentHeader& header, const QString& title)
{
    painter.fillRect(QRect(0, 0, Width, Height), Qt::white);
    struct Point {
        double Threshold = 0.0;
        EnsembleStatistics::PassageSummary Half;
        // Decides both whether the band covers this threshold and whether its median is a dot or a
        // ring, so the two agree.
        bool Banded() const { return Half.Reached >= HalfWhiteBandRuns; }
    };
    std::vector<Point> points;
    // Infinite and NaN thresholds have no place on the axis. The others arrive in ascending order,
    // so the front and back points are the ends of the range.
    for (const std::size_t t : Ascending(header.Thresholds))
        if (std::isfinite(header.Thresholds[t]))
            points.push_back({header.Thresholds[t],
                              summary.Passage(t, EnsembleStatistics::Passage::HalfWhite)});
    double low = 0.0, high = 1.0, top = 1.0;
    if (!points.empty()) {
        low = points.front().Threshold;
        high = points.back().Threshold;
        for (const Point& point : points)
            if (point.Half.Reached > 0)
                top = std::max(top, static_cast<double>(*point.Half.Q95));
    }
    // A single threshold, or several equal ones, spans nothing: 4.5 becomes 4 to 5, which puts the
    // point amid the axis. Axes would widen it upwards only and leave the point near the left end.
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
    // Marks on the edge reach past the area: a triangle at the top extends 5 units above its
    // centre, plus half its pen. The margin keeps them whole.
    painter.setClipRect(axes.Area.adjusted(-6, -8, 6, 6));
    // The band over each stretch of thresholds that enough runs reached.
    painter.setPen(Qt::NoPen);
    painter.setBrush(BandColour);
    std::vector<QPointF> lower, upper;
    // Draws the stretch collected so far and empties it; an empty stretch draws nothing. One point
    // alone would make a polygon without area, so it becomes a bar 4 wide from the 95 % down to
    // the 5 % quantile.
    const auto drawBand = [&] {
        if (upper.size() == 1)
            painter.drawRect(QRectF(upper[0].x() - 2, upper[0].y(), 4, lower[0].y() - upper[0].y()));
        else if (!upper.empty())
            painter.drawPolygon(Band(upper, lower));
        lower.clear();
        upper.clear();
    };
    for (const Point& point : points) {
        // A threshold with too few runs ends the stretch, so the band does not bridge it. If only
        // the first, second and fourth thresholds have enough, this draws a polygon, and the call
        // after the loop draws the fourth as a bar.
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
        // The line breaks only where no run arrived, so it also passes through medians of too few
        // runs for a band. A median standing alone shows by its mark below.
        if (point.Half.Reached == 0) {
            drawMedian();
            continue;
        }
        median.push_back(axes.At(point.Threshold, static_cast<double>(*point.Half.Q50)));
    }
    drawMedian();
    // The fraction that got there, on the second axis.
    std::vector<QPointF> fraction;
    // The y scale counts steps, so the height comes straight from the area, as in
    // DrawFractionAxis: 3 of 4 runs lie at 0.75 of the height. Thresholds no run reached stay in
    // at 0, which keeps this line unbroken, and a count of no runs gives 0 instead of a division
    // by zero.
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
    // Marks come last so that they lie over the lines. Where no run arrived there is no median to
    // read, and the triangle takes its height from the area's top edge.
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
    // The axes still run from 0 in this case, so the text explains why the area is empty.
    if (points.empty()) {
        painter.setPen(Qt::black);
        painter.drawText(axes.Area, Qt::AlignCenter, QStringLiteral("no finite threshold"));
    }
    legend.Draw(painter);
}
