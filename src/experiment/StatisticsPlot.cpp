#include "experiment/StatisticsPlot.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "text/ScaleTicks.h"

namespace {

constexpr int Width = 1000;
constexpr int Height = 600;
constexpr int LeftRim = 80;
constexpr int RightRim = 30;
constexpr int TopRim = 50;
constexpr int BottomRim = 60;

const QColor MeanColour(0x20, 0x40, 0xA0);
const QColor BandColour(0x50, 0x80, 0xE0, 110);
const QColor EnvelopeColour(0xB0, 0xB0, 0xB0, 90);
const QColor EnvelopeEdge(0x90, 0x90, 0x90);

QString Label(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

}  // namespace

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

namespace {

void Paint(QPainter& painter, const EnsembleStatistics& statistics, const ExperimentHeader& header)
{
    painter.fillRect(QRect(0, 0, Width, Height), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    painter.setFont(font);

    const std::vector<PlotPoint> points = PlotPoints(statistics);
    const double lastStep = std::max<double>(static_cast<double>(statistics.Steps()), 1.0);
    double top = 1.0;
    for (const PlotPoint& point : points)
        top = std::max(top, point.Max);
    const ScaleTicks xTicks = ComputeScaleTicks(0.0, lastStep, 8);
    const ScaleTicks yTicks = ComputeScaleTicks(0.0, top, 6);
    // Each axis ends on the first labelled tick at or past its data.
    const auto end = [](const ScaleTicks& ticks, double high) {
        if (ticks.Major.size() < 2)
            return high;
        const double step = ticks.Major[1] - ticks.Major[0];
        return std::ceil(high / step) * step;
    };
    const double xHigh = end(xTicks, lastStep);
    const double yHigh = end(yTicks, top);

    const QRectF area(LeftRim, TopRim, Width - LeftRim - RightRim, Height - TopRim - BottomRim);
    const auto at = [&](double step, double value) {
        return QPointF(area.left() + step / xHigh * area.width(),
                       area.bottom() - value / yHigh * area.height());
    };
    const auto band = [&](double PlotPoint::*low, double PlotPoint::*high) {
        QPolygonF polygon;
        for (const PlotPoint& point : points)
            polygon << at(point.Step, point.*high);
        for (auto point = points.rbegin(); point != points.rend(); ++point)
            polygon << at(point->Step, (*point).*low);
        return polygon;
    };
    const auto line = [&](double PlotPoint::*value) {
        QPolygonF polyline;
        for (const PlotPoint& point : points)
            polyline << at(point.Step, point.*value);
        return polyline;
    };

    // Grid and axes.
    painter.setPen(QPen(QColor(0xE4, 0xE4, 0xE4), 1));
    for (double x : ComputeScaleTicks(0.0, xHigh, 8).Major)
        painter.drawLine(at(x, 0.0), at(x, yHigh));
    for (double y : ComputeScaleTicks(0.0, yHigh, 6).Major)
        painter.drawLine(at(0.0, y), at(xHigh, y));
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(area);
    const QFontMetrics metrics(font);
    const ScaleTicks xLabels = ComputeScaleTicks(0.0, xHigh, 8);
    const ScaleTicks yLabels = ComputeScaleTicks(0.0, yHigh, 6);
    for (double x : xLabels.Major) {
        const QPointF foot = at(x, 0.0);
        painter.drawLine(foot, foot + QPointF(0, 5));
        const QString text = Label(x, xLabels.Decimals);
        painter.drawText(QRectF(foot.x() - 40, foot.y() + 7, 80, metrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop, text);
    }
    for (double y : yLabels.Major) {
        const QPointF foot = at(0.0, y);
        painter.drawLine(foot, foot - QPointF(5, 0));
        painter.drawText(QRectF(foot.x() - 70, foot.y() - metrics.height() / 2.0, 62,
                                metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, Label(y, yLabels.Decimals));
    }
    painter.drawText(QRectF(area.left(), Height - 28, area.width(), metrics.height()),
                     Qt::AlignHCenter, QStringLiteral("step"));
    painter.save();
    painter.translate(22, area.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-area.height() / 2, -metrics.height() / 2.0, area.height(),
                            metrics.height()),
                     Qt::AlignHCenter, QStringLiteral("largest magnitude"));
    painter.restore();
    QFont titleFont = font;
    titleFont.setPixelSize(15);
    titleFont.setBold(true);
    painter.setFont(titleFont);
    const RunSettings& run = header.Run;
    painter.drawText(QRectF(LeftRim, 12, area.width(), 24), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Largest magnitude per step: %1 runs of %2 × %3, threshold "
                                    "%4, seed %5")
                         .arg(header.Runs)
                         .arg(run.Columns)
                         .arg(run.Rows)
                         .arg(QString::fromStdString(FormatReal(run.Threshold)))
                         .arg(header.Seed));
    painter.setFont(font);

    // The data, clipped to the plotting area.
    painter.save();
    painter.setClipRect(area);
    painter.setPen(Qt::NoPen);
    painter.setBrush(EnvelopeColour);
    painter.drawPolygon(band(&PlotPoint::Min, &PlotPoint::Max));
    painter.setBrush(BandColour);
    painter.drawPolygon(band(&PlotPoint::Low, &PlotPoint::High));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(EnvelopeEdge, 1));
    painter.drawPolyline(line(&PlotPoint::Min));
    painter.drawPolyline(line(&PlotPoint::Max));
    painter.setPen(QPen(MeanColour, 2));
    painter.drawPolyline(line(&PlotPoint::Mean));
    painter.restore();

    // Legend, at the lower right where the curves settle high above.
    const QRectF legend(area.right() - 190, area.bottom() - 90, 180, 80);
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    painter.setBrush(QColor(255, 255, 255, 230));
    painter.drawRect(legend);
    const auto entry = [&](int row, const QString& text, const QBrush& swatch, const QPen& pen) {
        const double y = legend.top() + 12 + row * 22;
        painter.setPen(pen);
        painter.setBrush(swatch);
        painter.drawRect(QRectF(legend.left() + 10, y, 28, 12));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(legend.left() + 48, y - 3, 130, 18), Qt::AlignLeft | Qt::AlignVCenter,
                         text);
    };
    entry(0, QStringLiteral("mean"), Qt::NoBrush, QPen(Qt::NoPen));
    painter.setPen(QPen(MeanColour, 2));
    painter.drawLine(QPointF(legend.left() + 10, legend.top() + 18),
                     QPointF(legend.left() + 38, legend.top() + 18));
    entry(1, QStringLiteral("5 % to 95 %"), BandColour, QPen(Qt::NoPen));
    entry(2, QStringLiteral("smallest to largest"), EnvelopeColour, QPen(EnvelopeEdge, 1));
}

}  // namespace

std::optional<PlotFormat> PlotFormatOf(const QString& path)
{
    if (path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        return PlotFormat::Png;
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive))
        return PlotFormat::Svg;
    return std::nullopt;
}

QByteArray PlotStatistics(const EnsembleStatistics& statistics, const ExperimentHeader& header,
                          PlotFormat format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == PlotFormat::Png) {
        QImage image(Width, Height, QImage::Format_RGB32);
        QPainter painter(&image);
        Paint(painter, statistics, header);
        painter.end();
        if (!image.save(&buffer, "PNG"))
            throw std::runtime_error("the picture could not be made");
        return bytes;
    }
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(Width, Height));
    svg.setViewBox(QRect(0, 0, Width, Height));
    svg.setTitle(QStringLiteral("Largest magnitude per step"));
    QPainter painter(&svg);
    Paint(painter, statistics, header);
    painter.end();
    return bytes;
}
