#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "experiment/EnsembleStatistics.h"
#include "experiment/ExperimentTables.h"

enum class PlotFormat { Png, Svg };

// The format a picture's file name asks for by its extension (.png or .svg, in any case).
std::optional<PlotFormat> PlotFormatOf(const QString& path);

// What the picture draws at each step some run reached: the mean as a line, the band from the
// 5 % to the 95 % quantile, and the envelope of the smallest and largest.
struct PlotPoint {
    double Step, Mean, Low, High, Min, Max;
};
std::vector<PlotPoint> PlotPoints(const EnsembleStatistics& statistics);

// A picture of a set of runs as the bytes of a PNG or SVG file, with axes, labels, titles and
// legends: for one size and threshold, the largest magnitude against the step; for a sweep, a
// row of three panels for each size: the largest magnitude against the step, the mean white
// fraction against the step with a line per threshold, and the step at which half of the cells
// are white (median and 5–95 % band) against the threshold. `statistics` holds one set of
// totals per size of the header. Drawn off screen; needs a QGuiApplication for its fonts.
QByteArray PlotStatistics(const std::vector<EnsembleStatistics>& statistics,
                          const ExperimentHeader& header, PlotFormat format);
