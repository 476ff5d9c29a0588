#pragma once

#include <QString>

#include "experiment/options/ExperimentOptions.h"

// How each option of a study updates the options it is read into: the text given (or the
// option's default; an empty text for a switch), read and checked. Each gives why the text is
// refused ("'0' is not a whole number from 1 to …"), or an empty text; the option itself is named
// by the caller. An option's check may rest on the options read before it, in the table's order.
using OptionReader = QString (*)(const QString& text, ExperimentOptions& options);

QString ReadRuns(const QString& text, ExperimentOptions& options);
QString ReadFirstRun(const QString& text, ExperimentOptions& options);
QString ReadSteps(const QString& text, ExperimentOptions& options);
QString ReadThresholdList(const QString& text, ExperimentOptions& options);
QString ReadPassageFractionList(const QString& text, ExperimentOptions& options);
QString ReadClusters(const QString& text, ExperimentOptions& options);
QString ReadWrapFractionList(const QString& text, ExperimentOptions& options);
QString ReadClusterSizeFractionList(const QString& text, ExperimentOptions& options);
QString ReadSizeList(const QString& text, ExperimentOptions& options);
QString ReadSeed(const QString& text, ExperimentOptions& options);
QString ReadThreads(const QString& text, ExperimentOptions& options);
QString ReadPlotName(const QString& text, ExperimentOptions& options);
QString ReadQuiet(const QString& text, ExperimentOptions& options);

// Why a file's name is refused (it is empty), or an empty text: for every option that names a
// file, of a study or a merge.
QString FileNameProblem(const QString& name);
