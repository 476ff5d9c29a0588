#pragma once

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "experiment/stats/RunHistogram.h"
#include "model/Extended.h"
#include "experiment/study/PercolationTallies.h"
#include "experiment/study/RunTrace.h"

// The events whose first step every run records, per threshold: the first white cell, half of
// the cells white (or more), each passage fraction asked for, and, where clusters are counted,
// white first wrapping the torus (either way, along the rows, along the columns, and both ways,
// not necessarily by one cluster).
enum class PassageKind { WhiteCells, Wrap, WrapRows, WrapColumns, WrapBoth };
struct PassageEvent {
    PassageKind Kind = PassageKind::WhiteCells;
    // For white cells: the fraction of the cells (0 for the first white cell).
    double Fraction = 0.0;
    // Its name in the tables: first_white, half_white, white_P (P as a threshold is written),
    // wrap, wrap_rows, wrap_columns, wrap_both.
    std::string Name;
};
// A study's events, in the order the tables list them: first_white and half_white first.
std::vector<PassageEvent> PassageEventsOf(const PercolationTallies& asked);

// The step at which a run's white cells first wrapped the torus as a wrap event asks, or 0
// where they did not within its first `steps` steps, from the steps at which they first
// wrapped along the rows and along the columns (0 where never).
std::uint64_t WrapStepOf(PassageKind kind, std::uint64_t rows, std::uint64_t columns,
                         std::uint64_t steps);
// A fraction of `cells`, exactly: the fraction as the decimal it was written as (the shortest
// that reads back as its double) or as the double itself.
mpq_class CellsOfFraction(double fraction, std::uint64_t cells, bool decimal);
// The fewest of `cells` that make at least that fraction of them: ceil(fraction · cells).
std::uint64_t FewestCells(double fraction, std::uint64_t cells, bool decimal);

// First-passage times over the runs: runs that never got there within their steps are counted
// apart; the statistics are over those that did.
struct PassageSummary {
    std::uint64_t Runs = 0;
    std::uint64_t Reached = 0;
    std::uint64_t Never = 0;
    std::optional<Extended> Mean, Deviation;
    std::optional<std::uint64_t> Q05, Q50, Q95;
};
// How many runs reached the event at each step.
using PassageHistogram = RunHistogram;

// Every threshold's and event's histogram of first-passage steps.
class PassageTimes {
public:
    PassageTimes(std::uint64_t cells, std::size_t thresholds, const PercolationTallies& asked);

    const std::vector<PassageEvent>& Events() const { return EventList; }
    // The first `steps` steps of a run.
    void Add(const RunTrace& trace, std::size_t steps);
    void Merge(const PassageTimes& other);

    PassageHistogram& Counts(std::size_t threshold, std::size_t event)
    {
        return Histograms[threshold * EventList.size() + event];
    }
    const PassageHistogram& Counts(std::size_t threshold, std::size_t event) const
    {
        return Histograms[threshold * EventList.size() + event];
    }
    // Over `runs` runs, exactly: mean and spread rounded once, nearest-rank quantiles.
    PassageSummary Summarise(std::size_t threshold, std::size_t event, std::uint64_t runs) const;

private:
    std::vector<PassageEvent> EventList;
    // Per event of white cells, the fewest white cells that reach it.
    std::vector<std::uint64_t> Needed;
    std::vector<PassageHistogram> Histograms;
};
