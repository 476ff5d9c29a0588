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

// A picture of the largest magnitude against the step, with axes, labels, a title and a legend,
// as the bytes of a PNG or SVG file. Drawn off screen; needs a QGuiApplication for its fonts.
QByteArray PlotStatistics(const EnsembleStatistics& statistics, const ExperimentHeader& header,
                          PlotFormat format);
