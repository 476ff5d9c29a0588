#pragma once

#include <QString>
#include <cstdint>

#include "experiment/options/ExperimentOptions.h"

// How the command lines of study and merge refuse what they are given, and the limits checked
// once every option is read.

// "--OPTION: 'VALUE' WHAT": how the command line refuses a value.
QString OptionRefusal(const QString& option, const QString& value, const QString& what);
// A picture's name that asks for no format we write, or an empty text.
QString PlotNameProblem(const QString& path);
// Bytes as whole mebibytes, rounded up.
QString MebibytesText(std::uint64_t bytes);

// What a study's options ask of this machine, checked once every option is read: the lattices
// and the totals of every step must fit in its memory, and no run may take more random draws
// than lie between the starts of two runs. The refusal (naming --size or --steps, the latter as
// `stepsText` was given), or an empty text.
QString LimitsProblem(const ExperimentOptions& options, const MachineFacts& machine,
                      const QString& stepsText);
