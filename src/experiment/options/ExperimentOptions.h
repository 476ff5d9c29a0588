#pragma once

#include <QStringList>
#include <cstdint>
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

constexpr unsigned MaxThreads = 1024;
