#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/formats/TotalsFile.h"
#include "experiment/stats/StudySummary.h"
#include "experiment/study/StudyPlan.h"
#include "experiment/study/NumberText.h"
#include "experiment/study/RunTrace.h"
#include "experiment/study/LatticeSize.h"

// What a set of runs was asked to do, as its tables record it.
struct ExperimentHeader {
    std::string Version;
    std::uint64_t Seed = 0;
    std::uint64_t Runs = 0;
    // The runs the tables cover, such as "0-99" or "0-99,200-299".
    std::string RunRanges;
    std::uint64_t Steps = 0;
    std::vector<double> Thresholds;
    std::vector<LatticeSize> Sizes;
    PercolationTallies Percolation;
};

// What the tables of a planned study record, before its runs.
ExperimentHeader PlannedHeader(const std::string& version, const StudyPlan& plan);
// What the tables of totals record (of a finished study, or read from files): their runs are
// those of the first size, which every size must cover for the tables to speak of one set of
// runs.
ExperimentHeader HeaderOf(const StudyTotals& totals);

// The tables are in long form: every row carries its size and threshold in the columns `width`
// (the lattice's columns), `height` (its rows) and `threshold`, sizes and thresholds in the
// order given, so that a sweep's table can be filtered or pivoted by them. No column is named
// as a pandas DataFrame's attribute or method, so each reads as `table.NAME`. `summary` holds one summary per size.

// Per size, threshold and step (with cluster_mean and cluster_sd where clusters are counted):
// '#' lines with what was run, a header row, then the rows,
// handed to `write` in pieces of about a megabyte (a sweep's table is never whole in memory).
void WriteStatisticsTable(const ExperimentHeader& header, const StudySummary& summary,
                          const std::function<void(std::string_view)>& write);

// Per size, threshold and event (PassageEventsOf what was asked): first-passage times.
std::string PassageTable(const ExperimentHeader& header, const StudySummary& summary);

// Every run's steps: '#' lines, a header row, then RunRows for each size and run in order (with
// the largest white cluster's cells, largest_cluster, and whether white has wrapped the torus
// by the step, wrapped_rows and wrapped_columns as 1 or 0, where clusters are counted).
std::string RunsTableHeader(const ExperimentHeader& header);
std::string RunRows(const LatticeSize& size, const std::vector<double>& thresholds,
                    std::uint64_t run, const RunTrace& trace);
