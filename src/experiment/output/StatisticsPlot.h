#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <optional>
#include <vector>

#include "experiment/output/ExperimentTables.h"
#include "experiment/output/PlotFrame.h"
#include "experiment/stats/StudySummary.h"

enum class PlotFormat { Png, Svg };

// The fewest runs whose half-white steps the picture draws a 5–95 % band from.
constexpr std::uint64_t HalfWhiteBandRuns = 20;

// The format a picture's file name asks for by its extension (.png or .svg, in any case).
std::optional<PlotFormat> PlotFormatOf(const std::string& path);


// A picture of a set of runs as the bytes of a PNG or SVG file, with axes, labels, titles and
// legends: for one size and threshold, the largest magnitude against the step; for a sweep, a
// row of three panels for each size: the largest magnitude against the step, the mean white
// fraction against the step with a line per threshold, and the step at which half of the cells
// are white against the threshold (median, 5–95 % band from HalfWhiteBandRuns runs or more,
// thresholds no run got to marked at the top, and the fraction of the runs that got there).
// `summary` holds one summary per size of the header. Drawn off screen; needs a QGuiApplication for its fonts.
QByteArray PlotStatistics(const StudySummary& summary, const ExperimentHeader& header,
                          PlotFormat format);
