#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "experiment/EnsembleStatistics.h"
#include "experiment/ModelRun.h"

// What a set of runs was asked to do, as its tables record it.
struct ExperimentHeader {
    std::string Version;
    std::uint64_t Seed = 0;
    std::uint64_t Runs = 0;
    RunSettings Run;
};

// A number in C notation with the fewest digits that read back to the same value.
std::string FormatReal(long double value);
std::string FormatReal(double value);

// The statistics table: '#' lines with what was run, a header row, one row per step.
std::string StatisticsTable(const ExperimentHeader& header, const EnsembleStatistics& statistics);

// The table of every run's steps: '#' lines, a header row, then RunRows for each run in order.
std::string RunsTableHeader(const ExperimentHeader& header);
std::string RunRows(std::uint64_t run, const std::vector<StepRecord>& trace, std::uint64_t cells);
