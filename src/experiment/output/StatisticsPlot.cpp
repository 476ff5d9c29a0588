/*
 * Renders a study's statistics to the bytes of a PNG or SVG picture. PlotStatistics sizes the
 * canvas and prepares the device, then one shared routine paints it, so both formats show the same
 * panels. Each lattice size has a row: one panel when the study has a single size and threshold,
 * three in a sweep. Canvas, painting and title each work out whether it is a sweep, and their
 * tests must agree or panels fall outside the picture.
 */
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
#include <cctype>
#include <string_view>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "experiment/output/PlotPanels.h"
#include "text/ScaleTicks.h"

namespace {

using namespace PlotFrame;

void Paint(QPainter& painter, const StudySummary& summary,
           const ExperimentHeader& header)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const bool sweep = header.Sizes.size() > 1 || header.Thresholds.size() > 1;
    for (std::size_t s = 0; s < header.Sizes.size(); ++s) {
        const LatticeSize& size = header.Sizes[s];
        const QString runs = QStringLiteral("%1 runs of %2, seed %3")
                                 .arg(header.Runs)
                                 .arg(PictureSizeText(size))
                                 .arg(header.Seed);
        // Restoring undoes the shift down and a sweep's two shifts sideways, so each row is placed
        // from the picture's corner: the second size has its panels at y = 600 and x = 0, 1000 and
        // 2000.
        painter.save();
        painter.translate(0, static_cast<double>(s) * Height);
        // The single panel names its threshold in the title, so the header must hold at least one.
        if (!sweep) {
            PaintMagnitudes(painter, summary[s],
                            QStringLiteral("Largest magnitude per step: %1 runs of %2, threshold "
                                           "%3, seed %4")
                                .arg(header.Runs)
                                .arg(PictureSizeText(size))
                                .arg(PictureThresholdText(header.Thresholds[0]))
                                .arg(header.Seed));
        } else {
            PaintMagnitudes(painter, summary[s],
                            QStringLiteral("Largest magnitude per step: %1").arg(runs));
            painter.translate(Width, 0);
            PaintWhitening(painter, summary[s], header,
                           QStringLiteral("White fraction per step: %1").arg(runs));
            painter.translate(Width, 0);
            PaintHalfWhite(painter, summary[s], header,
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
        sizes << PictureSizeText(size);
    const QString thresholds = QString::fromStdString(ThresholdsText(header.Thresholds));
    // Outside a sweep the first size is read directly, so the header must not be without sizes.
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


std::optional<PlotFormat> PlotFormatOf(const std::string& path)
{
    // The length is tested first, since stepping back from the end of a shorter path would leave
    // the string. Only the path's letters are lowered, so the extension must be passed in lower
    // case: "Plot.PNG" matches ".png".
    const auto endsWith = [&](std::string_view extension) {
        return path.size() >= extension.size() &&
               std::equal(extension.begin(), extension.end(), path.end() - extension.size(),
                          [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    };
    if (endsWith(".png"))
        return PlotFormat::Png;
    if (endsWith(".svg"))
        return PlotFormat::Svg;
    return std::nullopt;
}

QByteArray PlotStatistics(const StudySummary& summary, const ExperimentHeader& header,
                          PlotFormat format)
{
    const bool sweep = header.Sizes.size() > 1 || header.Thresholds.size() > 1;
    // A sweep of two sizes takes 3000 by 1200, a single panel 1000 by 600.
    const QSize size((sweep ? 3 : 1) * Width, static_cast<int>(header.Sizes.size()) * Height);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == PlotFormat::Png) {
        QImage image(size, QImage::Format_RGB32);
        // A new QImage starts with undefined pixels.
        image.fill(Qt::white);
        QPainter painter(&image);
        Paint(painter, summary, header);
        // The painter has to be finished with the image before it is saved.
        painter.end();
        if (!image.save(&buffer, "PNG"))
            throw std::runtime_error("the picture could not be made");
        return bytes;
    }
    QSvgGenerator svg;
    // The generator takes its device, size and resolution before painting begins, so all of this
    // precedes the painter.
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    // A page's width: 16 cm for one panel, 27 cm for a sweep's row of three.
    const double millimetres = sweep ? 270.0 : 160.0;
    // Dots per inch that give the picture its width on paper: 1000 * 25.4 / 160 rounds to 159, and
    // 3000 * 25.4 / 270 to 282.
    svg.setResolution(static_cast<int>(std::lround(size.width() * 25.4 / millimetres)));
    svg.setTitle(PictureTitle(header));
    QPainter painter(&svg);
    Paint(painter, summary, header);
    // Ending the painter completes the document in the buffer, so the bytes are whole only after
    // this.
    painter.end();
    return bytes;
}
