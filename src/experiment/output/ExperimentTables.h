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

// Per size, threshold and event (PassageEventsOf what was asked): first-passage times; where
// every cluster measure is kept, for the wrap events also the white fraction after the step
// before the wrap and after the wrap step.
std::string PassageTable(const ExperimentHeader& header, const StudySummary& summary);

// Per size, threshold, wrap event and fraction of the cells given: the runs wrapped by the time
// that fraction was white, of those that tell, with its binomial standard error (the empirical
// wrapping probability R(f)). Where every cluster measure is kept.
std::string WrapTable(const ExperimentHeader& header, const StudySummary& summary,
                      const std::vector<double>& fractions);

// Per size, threshold, cluster-size fraction and bin of sizes (2^b to 2^(b+1) - 1 cells, up to
// the lattice's): the runs that had that fraction of the cells white, their clusters of those
// sizes then, and n_s.
std::string ClusterSizeTable(const ExperimentHeader& header,
                             const std::vector<EnsembleStatistics>& statistics);

// Every run's steps: '#' lines, a header row, then RunRows for each size and run in order (with
// the largest white cluster's cells, largest_cluster, whether white has wrapped the torus by the
// step, wrapped_rows and wrapped_columns as 1 or 0, the number of clusters, the cells of those
// that wrap and the squared sizes of all but the largest, where clusters are counted).
std::string RunsTableHeader(const ExperimentHeader& header);
std::string RunRows(const LatticeSize& size, const std::vector<double>& thresholds,
                    std::uint64_t run, const RunTrace& trace);
