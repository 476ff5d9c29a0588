#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "experiment/study/StudyPlan.h"
#include "experiment/options/ParameterLists.h"
#include "experiment/output/StatisticsPlot.h"

// What the command line asks of orlenda-experiment: the study, and the files it goes on from
// and ends with.
struct ExperimentOptions : StudyPlan {
    std::string Out = "-";
    std::string RunsOut;
    std::string PassageOut;
    std::string WrapOut;
    std::string ClusterSizesOut;
    // The fractions of the cells the wrap table has a row for.
    std::vector<double> WrapFractions;
    std::string TotalsOut;
    std::string Checkpoint;
    std::string Resume;
    std::string Plot;
    PlotFormat PlotAs = PlotFormat::Png;
    bool Quiet = false;
};

// The command line read: options to run with, or a text to print and how to end.
struct OptionsReading {
    enum class Outcome { Run, Help, Version, Refused };
    Outcome Result = Outcome::Run;
    ExperimentOptions Options;
    // The help or version text, or the one line that says what is wrong.
    std::string Text;
};

// A value refused: the option it was given to (by its long name) and why. The command line
// names the option ("--runs: '0' is not …"); the Python module names its own argument.
struct Refusal {
    QString Option;
    QString Reason;
    QString Text() const { return QStringLiteral("--%1: %2").arg(Option, Reason); }
};

// What the machine offers, for the defaults and for the checks.
struct MachineFacts {
    std::uint64_t ClockSeed = 0;
    unsigned Cores = 1;
    std::uint64_t MemoryBytes = 0;
};

// The machine's memory in bytes, or 0 where it cannot be told.
std::uint64_t PhysicalMemory();
// This machine's facts, with the seed to use when none is given.
MachineFacts ThisMachine(std::uint64_t clockSeed);

// Reads the arguments (the program's name first). Nothing is opened or allocated here.
OptionsReading ReadExperimentOptions(const QStringList& arguments, const MachineFacts& machine);

// A study's options given by their long names (a switch with an empty text), as the command line
// or another front end (the Python module) gives them; those not given take their defaults.
using GivenOptions = std::map<std::string, QString, std::less<>>;
// A study's options read from the values given, by each option's own reader in the table's
// order, then checked together: the options, or the refusal naming the option at fault.
struct StudyOptionsReading {
    ExperimentOptions Options;
    std::optional<Refusal> Refused;
};
StudyOptionsReading ReadStudyOptions(const GivenOptions& given, const MachineFacts& machine);

constexpr unsigned MaxThreads = 1024;
