/*
 * Turns a study's totals, and its runs as they finish, into tables held as named columns. There is
 * no row object: a row exists only because each column of its table gets one value, so a push left
 * out or doubled shifts everything below it in that column. A column comes into being at its first
 * push, which also fixes its place, and a table without rows has no columns at all. The summary
 * and wrap tables go through Summarise, while the wrap counts and cluster sizes are read from the
 * totals' statistics directly. The arrays are made only at the end, in Arrays, which needs the
 * GIL.
 */
#include "StudyTables.h"

#include <limits>
#include <optional>

#include "NumpyReals.h"
#include "experiment/stats/StudySummary.h"

namespace py = pybind11;

namespace {

// An optional statistic as the tables leave it: empty (NaN here) where it is not defined.
template <typename Value>
NumpyReal Real(const std::optional<Value>& value)
{
    // NaN stands in for the missing value so that the column still grows by one and stays level
    // with the others.
    if (!value)
        return std::numeric_limits<NumpyReal>::quiet_NaN();
    // Extended has its own conversion to numpy's type; other value types are plain numbers and are
    // cast.
    if constexpr (std::is_same_v<Value, Extended>)
        return ToNumpy(*value);
    else
        return static_cast<NumpyReal>(*value);
}

// Begins a row. Called before the other pushes, it makes width, height and threshold the first
// three columns of every table here.
void AddParameters(Columns& table, const LatticeSize& size, double threshold)
{
    table.Of<std::int64_t>("width").push_back(size.Columns);
    table.Of<std::int64_t>("height").push_back(size.Rows);
    table.Of<double>("threshold").push_back(threshold);
}

}  // namespace

// The rows of the statistics and passage tables, column by column, from the summaries.
py::dict SummaryColumns(const StudyTotals& totals)
{
    // The summaries run parallel to totals.Sizes: index s means the same lattice size in both.
    const StudySummary summary = Summarise(totals.Statistics);
    Columns statistics, passage;
    for (std::size_t s = 0; s < summary.size(); ++s)
        for (std::size_t t = 0; t < totals.Thresholds.size(); ++t) {
            // Steps count from 1 here, so a study of 3 steps gives the rows 1, 2 and 3 for each
            // size and threshold.
            for (std::uint64_t step = 1; step <= summary[s].Steps(); ++step) {
                const EnsembleStatistics::Summary& row = summary[s].Step(step);
                AddParameters(statistics, totals.Sizes[s], totals.Thresholds[t]);
                statistics.Of<std::int64_t>("step").push_back(static_cast<std::int64_t>(step));
                statistics.Of<std::int64_t>("runs").push_back(static_cast<std::int64_t>(row.Runs));
                // The largest-magnitude statistics do not depend on the threshold, so the same
                // values are repeated for each one. Only the first entry spells out std::pair; it
                // sets the type for the braced ones after it, so all the pointers must be to the
                // same type.
                for (const auto& [name, value] :
                     {std::pair{"max_mean", &row.Mean}, {"max_sd", &row.Deviation},
                      {"max_min", &row.Min}, {"max_q05", &row.Q05}, {"max_q50", &row.Q50},
                      {"max_q95", &row.Q95}, {"max_max", &row.Max}})
                    statistics.Of<NumpyReal>(name).push_back(Real(*value));
                statistics.Of<NumpyReal>("white_mean").push_back(Real(row.WhiteMean[t]));
                statistics.Of<NumpyReal>("white_sd").push_back(Real(row.WhiteDeviation[t]));
                // An empty vector means the clusters were not measured, and then the columns are
                // never created. This has to hold alike for all rows, or the columns would end up
                // with different lengths.
                if (!row.ClusterMean.empty()) {
                    statistics.Of<NumpyReal>("cluster_mean").push_back(Real(row.ClusterMean[t]));
                    statistics.Of<NumpyReal>("cluster_sd")
                        .push_back(Real(row.ClusterDeviation[t]));
                }
                if (!row.Clusters.empty()) {
                    const auto& clusters = row.Clusters[t];
                    for (const auto& [name, value] :
                         {std::pair{"cluster_count_mean", &clusters.CountMean},
                          {"cluster_count_sd", &clusters.CountDeviation},
                          {"wrapping_cluster_mean", &clusters.WrappingMean},
                          {"wrapping_cluster_sd", &clusters.WrappingDeviation},
                          {"susceptibility_mean", &clusters.SusceptibilityMean},
                          {"susceptibility_sd", &clusters.SusceptibilityDeviation},
                          {"mean_cluster_size", &clusters.MeanSize}})
                        statistics.Of<NumpyReal>(name).push_back(Real(*value));
                }
                const std::vector<PassageEvent>& wraps = summary[s].WrapEvents();
                // The test on row.Wrapped leaves these columns out when nothing was kept. Each
                // wrap event has its own pair of columns, named after it with _p and _se, rather
                // than rows of its own.
                for (std::size_t w = 0; w < wraps.size() && !row.Wrapped.empty(); ++w) {
                    statistics.Of<NumpyReal>(wraps[w].Name + "_p")
                        .push_back(Real(row.Wrapped[t][w].Fraction));
                    statistics.Of<NumpyReal>(wraps[w].Name + "_se")
                        .push_back(Real(row.Wrapped[t][w].StandardError));
                }
            }
            // The passage table has no step column: it gets one row per event for this size and
            // threshold, so this loop stands outside the one over the steps.
            for (std::size_t event = 0; event < summary[s].Events().size(); ++event) {
                const EnsembleStatistics::PassageSummary& times = summary[s].Passage(t, event);
                AddParameters(passage, totals.Sizes[s], totals.Thresholds[t]);
                passage.Of<std::string>("event").push_back(summary[s].Events()[event].Name);
                for (const auto& [column, count] :
                     {std::pair{"runs", times.Runs}, {"reached", times.Reached}, {"never", times.Never}})
                    passage.Of<std::int64_t>(column).push_back(static_cast<std::int64_t>(count));
                passage.Of<NumpyReal>("step_mean").push_back(Real(times.Mean));
                passage.Of<NumpyReal>("step_sd").push_back(Real(times.Deviation));
                passage.Of<NumpyReal>("step_q05").push_back(Real(times.Q05));
                passage.Of<NumpyReal>("step_q50").push_back(Real(times.Q50));
                passage.Of<NumpyReal>("step_q95").push_back(Real(times.Q95));
            }
            // The white fraction at the wrap events, where kept: empty for the others.
            if (summary[s].HasWrapWhites()) {
                // A second walk over the same events completes the passage rows just added, so it
                // must visit them in the same order and push once for each. The counter wrap moves
                // on only at events that are not of the WhiteCells kind: for white, wrap, white,
                // wrap the brackets asked for are 0 and 1, and the white events get a default
                // bracket.
                std::size_t wrap = 0;
                for (const PassageEvent& event : summary[s].Events()) {
                    const WrapWhiteCounts::Bracket bracket =
                        event.Kind == PassageKind::WhiteCells ? WrapWhiteCounts::Bracket()
                                                              : summary[s].WrapBracket(t, wrap++);
                    // The pointers lead into the local bracket, which lives until the end of this
                    // pass of the loop.
                    for (const auto& [name, value] :
                         {std::pair{"fraction_before_mean", &bracket.BeforeMean},
                          {"fraction_before_sd", &bracket.BeforeDeviation},
                          {"fraction_at_mean", &bracket.AtMean},
                          {"fraction_at_sd", &bracket.AtDeviation},
                          {"fraction_at_q05", &bracket.AtQ05},
                          {"fraction_at_q50", &bracket.AtQ50},
                          {"fraction_at_q95", &bracket.AtQ95}})
                        passage.Of<NumpyReal>(name).push_back(Real(*value));
                }
            }
        }
    py::dict both;
    both["statistics"] = statistics.Arrays();
    both["passage"] = passage.Arrays();
    return both;
}

// One row for each combination of size, threshold, wrap event and fraction: 2 sizes, 1 threshold,
// 3 events and 4 fractions give 24 rows. The Python binding first checks that the study keeps
// every cluster measure.
py::dict WrapColumns(const StudyTotals& totals, const std::vector<double>& fractions)
{
    const StudySummary summary = Summarise(totals.Statistics);
    Columns table;
    for (std::size_t s = 0; s < summary.size(); ++s)
        for (std::size_t t = 0; t < totals.Thresholds.size(); ++t)
            for (std::size_t w = 0; w < summary[s].WrapEvents().size(); ++w)
                for (const double fraction : fractions) {
                    const WrapWhiteCounts::WrappedBy wrapped = summary[s].WrappedBy(t, w, fraction);
                    AddParameters(table, totals.Sizes[s], totals.Thresholds[t]);
                    table.Of<std::string>("event").push_back(summary[s].WrapEvents()[w].Name);
                    table.Of<double>("fraction").push_back(fraction);
                    // These are whole numbers of runs; the share wrapped and its standard error
                    // follow as reals, NaN where undefined.
                    for (const auto& [column, count] :
                         {std::pair{"runs", wrapped.Runs}, {"wrapped", wrapped.Wrapped},
                          {"undecided", wrapped.Undecided}})
                        table.Of<std::int64_t>(column).push_back(static_cast<std::int64_t>(count));
                    table.Of<NumpyReal>("wrapped_p").push_back(Real(wrapped.Fraction));
                    table.Of<NumpyReal>("wrapped_se").push_back(Real(wrapped.StandardError));
                }
    return table.Arrays();
}

py::dict WrapCountColumns(const StudyTotals& totals)
{
    Columns table;
    // Indexed by the same k that is cast to WrapWhiteCounts::Kept below, so the names must stay in
    // the order of that enumeration and number KeptCount.
    const char* const kept[] = {"at", "before", "unwrapped"};
    for (std::size_t s = 0; s < totals.Sizes.size(); ++s) {
        const WrapWhiteCounts& wraps = totals.Statistics[s].WrapWhites();
        for (std::size_t t = 0; t < wraps.Thresholds(); ++t)
            for (std::size_t w = 0; w < wraps.Events().size(); ++w)
                for (std::size_t k = 0; k < WrapWhiteCounts::KeptCount; ++k)
                    for (const auto& [white, runs] :
                         wraps.Counts(t, w, static_cast<WrapWhiteCounts::Kept>(k))) {
                        // A row is made for each white count found in the tally, so a combination
                        // with no entries leaves no trace in the table.
                        AddParameters(table, totals.Sizes[s], totals.Thresholds[t]);
                        table.Of<std::string>("event").push_back(wraps.Events()[w].Name);
                        table.Of<std::string>("kept").push_back(kept[k]);
                        table.Of<std::int64_t>("white_cells")
                            .push_back(static_cast<std::int64_t>(white));
                        table.Of<std::int64_t>("runs").push_back(static_cast<std::int64_t>(runs));
                    }
    }
    return table.Arrays();
}

py::dict ClusterSizeColumns(const StudyTotals& totals)
{
    Columns table;
    for (std::size_t s = 0; s < totals.Sizes.size(); ++s) {
        // The loops take their bounds from the counts themselves, but the threshold written comes
        // from totals.Thresholds, so both must list the thresholds in the same order.
        const ClusterSizeCounts& sizes = totals.Statistics[s].ClusterSizes();
        for (std::size_t t = 0; t < sizes.Thresholds(); ++t)
            for (std::size_t k = 0; k < sizes.Fractions().size(); ++k)
                for (std::size_t b = 0; b < sizes.Bins(); ++b) {
                    AddParameters(table, totals.Sizes[s], totals.Thresholds[t]);
                    table.Of<double>("fraction").push_back(sizes.Fractions()[k]);
                    // Bin b holds the sizes from 2^b to 2^(b+1) - 1: bin 0 is size 1 alone, bin 3
                    // is 8 to 15. The number of runs belongs to the threshold and fraction, and so
                    // repeats over the bins.
                    for (const auto& [column, count] :
                         {std::pair{"runs", sizes.Reached(t, k)},
                          {"size_from", std::uint64_t{1} << b},
                          {"size_to", (std::uint64_t{2} << b) - 1},
                          {"clusters", sizes.Clusters(t, k, b)}})
                        table.Of<std::int64_t>(column).push_back(static_cast<std::int64_t>(count));
                    table.Of<NumpyReal>("n_s").push_back(Real(sizes.Density(t, k, b)));
                }
    }
    return table.Arrays();
}

// Adds a whole run at once, all steps of the first threshold, then all of the next: 2 thresholds
// and 3 steps give 6 rows. It fills only C++ vectors, so RunStudy can have it called without the
// GIL, but it takes no lock, so two calls on the same table must not overlap.
void RunRowsKept::Add(std::size_t size, std::uint64_t run, const RunTrace& trace)
{
    const LatticeSize& shape = Plan.Sizes[size];
    // Held as an extended real so that the division below is not one of integers, which would cut
    // the fraction to 0 or 1.
    const Extended cells(Plan.RunFor(shape).Cells());
    for (std::size_t t = 0; t < Plan.Thresholds.size(); ++t)
        for (std::size_t i = 0; i < trace.Steps(); ++i) {
            AddParameters(Table, shape, Plan.Thresholds[t]);
            Table.Of<std::int64_t>("run").push_back(static_cast<std::int64_t>(run));
            // The trace counts its steps from 0, the table from 1.
            Table.Of<std::int64_t>("step").push_back(static_cast<std::int64_t>(i + 1));
            Table.Of<NumpyReal>("largest_magnitude").push_back(ToNumpy(trace.LargestAt(i)));
            const std::uint64_t white = trace.WhiteAt(i, t);
            Table.Of<std::int64_t>("white_cells").push_back(static_cast<std::int64_t>(white));
            Table.Of<NumpyReal>("white_fraction")
                .push_back(ToNumpy(Extended(white) / cells));
            // As in the statistics, the cluster columns exist only if measured, and the runs
            // gathered in one table must agree on that to keep its columns level.
            if (trace.HasClusters()) {
                Table.Of<std::int64_t>("largest_cluster")
                    .push_back(static_cast<std::int64_t>(trace.LargestClusterAt(i, t)));
                for (const auto& [name, way] : {std::pair{"wrapped_rows", WrapWay::Rows},
                                                {"wrapped_columns", WrapWay::Columns}}) {
                    // A wrap step of 0 means this run did not wrap that way. Otherwise the column
                    // is true from that step on: with a wrap at step 5, the row with i = 3 (step
                    // 4) says false, and i = 4 (step 5) and later ones say true.
                    const std::uint64_t at = trace.WrapStep(t, way);
                    Table.Of<bool>(name).push_back(at != 0 && at <= i + 1);
                }
                for (const auto& [name, measure] :
                     {std::pair{"cluster_count", ClusterMeasure::Count},
                      {"wrapping_cells", ClusterMeasure::Wrapping},
                      {"squares_beside_largest", ClusterMeasure::SquaresBesideLargest}})
                    Table.Of<std::int64_t>(name).push_back(
                        static_cast<std::int64_t>(trace.ClusterAt(i, t, measure)));
            }
        }
}
