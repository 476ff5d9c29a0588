#pragma once

#include <QImage>

#include "experiment/EnsembleStatistics.h"
#include "experiment/ExperimentTables.h"

// A picture of the largest magnitude against the step: the mean as a line, the band from the
// 5 % to the 95 % quantile, and the envelope of the smallest and largest, with axes, labels, a
// title and a legend. Drawn off screen; needs a QGuiApplication for its fonts.
QImage PlotStatistics(const EnsembleStatistics& statistics, const ExperimentHeader& header);
