#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "experiment/run/ModelRun.h"
#include "experiment/app/ParameterLists.h"
#include "experiment/output/StatisticsPlot.h"

// What the command line asks of orlenda-experiment.
struct ExperimentOptions {
    std::vector<LatticeSize> Sizes{{135, 135}};
    std::vector<double> Thresholds{4.5};
    std::uint64_t Steps = 999;
    std::uint64_t Seed = 0;
    std::uint64_t Runs = 100;
    unsigned Threads = 1;
    QString Out = QStringLiteral("-");
    QString RunsOut;
    QString PassageOut;
    // Runs FirstRun … FirstRun + Runs − 1 of the study.
    std::uint64_t FirstRun = 0;
    QString TotalsOut;
    QString Checkpoint;
    QString Resume;
    QString Plot;
    PlotFormat PlotAs = PlotFormat::Png;
    bool Quiet = false;

    // What every run of one size shares.
    RunSettings RunFor(const LatticeSize& size) const
    {
        return {size.Columns, size.Rows, Steps, Thresholds, Seed};
    }
};

// The command line read: options to run with, or a text to print and how to end.
struct OptionsReading {
    enum class Outcome { Run, Help, Version, Refused };
    Outcome Result = Outcome::Run;
    ExperimentOptions Options;
    // The help or version text, or the one line that says what is wrong.
    QString Text;
};

// What the machine offers, for the defaults and for the checks.
struct MachineFacts {
    std::uint64_t ClockSeed = 0;
    unsigned Cores = 1;
    std::uint64_t MemoryBytes = 0;
};

// Reads the arguments (the program's name first). Nothing is opened or allocated here.
OptionsReading ReadExperimentOptions(const QStringList& arguments, const MachineFacts& machine);

constexpr unsigned MaxThreads = 1024;
