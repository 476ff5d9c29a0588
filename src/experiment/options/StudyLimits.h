#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "experiment/options/ExperimentOptions.h"

// How the command lines of study and merge refuse what they are given, and the limits checked
// once every option is read.

// "'VALUE' WHAT", refused for the option.
Refusal OptionRefusal(const QString& option, const QString& value, const QString& what);
// Why a picture's name asks for no format we write ("does not end in .png or .svg"), or an
// empty text.
QString PlotNameProblem(const QString& path);
// Bytes as whole mebibytes, rounded up.
QString MebibytesText(std::uint64_t bytes);

// What a study's options ask of this machine, checked once every option is read: the lattices
// and the totals of every step must fit in its memory, and no run may take more random draws
// than lie between the starts of two runs. The refusal (naming --size or --steps, the latter as
// `stepsText` was given), or nothing.
std::optional<Refusal> LimitsProblem(const ExperimentOptions& options, const MachineFacts& machine,
                      const QString& stepsText);
