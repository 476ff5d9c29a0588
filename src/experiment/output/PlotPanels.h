#pragma once

#include <QPainter>
#include <QString>
#include <vector>

#include "experiment/output/ExperimentTables.h"
#include "experiment/stats/StudySummary.h"

// The panels of a picture, each drawn at the painter's origin in a panel of its own.

// What the picture draws at each step some run reached: the mean as a line, the band from the
// 5 % to the 95 % quantile, and the envelope of the smallest and largest.
struct PlotPoint {
    double Step, Mean, Low, High, Min, Max;
};
std::vector<PlotPoint> PlotPoints(const SizeSummary& summary);

// The largest magnitude against the step: mean, 5–95 % band, smallest-to-largest envelope.
void PaintMagnitudes(QPainter& painter, const SizeSummary& summary, const QString& title);

// The mean white fraction against the step, one line per threshold; where clusters are counted,
// the mean largest cluster (as a fraction of the cells) dashed beside each.
void PaintWhitening(QPainter& painter, const SizeSummary& summary,
                    const ExperimentHeader& header, const QString& title);

// The step at which half of the cells are white against the threshold, for every threshold:
// the median over the runs that got there, with the 5–95 % band where at least
// HalfWhiteBandRuns of them did; a hollow mark at the top edge where none did within the
// steps; and on a second axis the fraction of the runs that got there.
void PaintHalfWhite(QPainter& painter, const SizeSummary& summary,
                    const ExperimentHeader& header, const QString& title);

// "135 × 135", "4.5": as the pictures show them.
QString PictureSizeText(const LatticeSize& size);
QString PictureThresholdText(double threshold);
