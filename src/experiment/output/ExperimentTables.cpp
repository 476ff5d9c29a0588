/*
 * Turns a study's summaries, cluster-size counts and run traces into comma-separated tables.
 * PlannedHeader or HeaderOf first gathers what was run into an ExperimentHeader; each table then
 * starts with the same '#' lines made from it, followed by a row of column names and the data
 * rows. The header's size and threshold lists are walked by index alongside the summaries, so both
 * must be in the same order. Column names and row fields are put together in separate places and
 * must be changed together. Only the statistics table is streamed through a callback; the other
 * functions return their text whole.
 */
#include "experiment/output/ExperimentTables.h"

#include <optional>

namespace {

// A comma and an extended real, or only the comma where there is none.
void AppendField(std::string& text, const std::optional<Extended>& value)
{
    // The comma is written even when the value is missing, so the fields after it stay under their
    // own columns: a missing mean followed by a deviation of 2 reads ",,2".
    text += ',';
    if (value)
        AppendReal(text, *value);
}

// The value alone, without a comma, for rows built by joining strings; a missing value becomes an
// empty field. The branch is chosen at compile time, so whole numbers keep all their digits
// through std::to_string and only other types reach FormatReal.
template <typename Value>
std::string Field(const std::optional<Value>& value)
{
    if (!value)
        return std::string();
    if constexpr (std::is_integral_v<Value>)
        return std::to_string(*value);
    else
        return FormatReal(*value);
}

// The statistics table's columns of the percolation tallies: the largest cluster's mean and sd,
// the other cluster measures where kept, then each wrap event's fraction of the runs and its
// standard error.
std::string PercolationColumns(const PercolationTallies& tallies)
{
    // Without clusters nothing is added, and the caller's column row ends at white_sd.
    if (!tallies.Clusters)
        return {};
    std::string columns = ",cluster_mean,cluster_sd";
    // Seven names, in the order in which WriteStatisticsTable appends the seven values of
    // row.Clusters.
    if (tallies.AllClusterMeasures())
        columns += ",cluster_count_mean,cluster_count_sd,wrapping_cluster_mean,"
                   "wrapping_cluster_sd,susceptibility_mean,susceptibility_sd,mean_cluster_size";
    // White-cell events get no columns here. The others must come in the same order as the entries
    // of row.Wrapped, because the rows carry no names to match them by. An event named "x" adds
    // ",x_p,x_se".
    for (const PassageEvent& event : PassageEventsOf(tallies))
        if (event.Kind != PassageKind::WhiteCells)
            columns += "," + event.Name + "_p," + event.Name + "_se";
    return columns;
}

std::string HeaderLines(const ExperimentHeader& header)
{
    // A line for an optional tally is left out entirely when that tally was not asked for. The
    // parentheses around each choice are needed: + binds tighter than ?:, so without them the text
    // before it would become part of the condition.
    return "# orlenda-experiment " + header.Version + "\n" +
           "# seed: " + std::to_string(header.Seed) + "\n" +
           "# runs: " + std::to_string(header.Runs) + "\n" +
           "# run ranges: " + header.RunRanges + "\n" +
           "# steps: " + std::to_string(header.Steps) + "\n" +
           "# thresholds: " + ThresholdsText(header.Thresholds) + "\n" +
           "# sizes: " + SizesText(header.Sizes) + "\n" +
           (header.Percolation.PassageFractions.empty()
                ? std::string()
                : "# passage fractions: " + ThresholdsText(header.Percolation.PassageFractions) +
                      "\n") +
           (header.Percolation.Clusters ? "# clusters: yes\n" : "") +
           (header.Percolation.ClusterSizeFractions.empty()
                ? std::string()
                : "# cluster-size fractions: " +
                      ThresholdsText(header.Percolation.ClusterSizeFractions) + "\n");
}

// The parameter columns of a row.
std::string Parameters(const LatticeSize& size, double threshold)
{
    // Ends in a comma so that the next field can follow directly: 64 columns and 32 rows start the
    // row with "64,32,", then come the threshold and its comma.
    return std::to_string(size.Columns) + ',' + std::to_string(size.Rows) + ',' +
           ThresholdText(threshold) + ',';
}

}  // namespace

ExperimentHeader PlannedHeader(const std::string& version, const StudyPlan& plan)
{
    // The percolation tallies are taken over whole because they later decide which optional '#'
    // lines and columns appear.
    return {.Version = version,
            .Seed = plan.Seed,
            .Runs = plan.Runs,
            .RunRanges = plan.Asked().Text(),
            .Steps = plan.Steps,
            .Thresholds = plan.Thresholds,
            .Sizes = plan.Sizes,
            .Percolation = plan.Percolation};
}

ExperimentHeader HeaderOf(const StudyTotals& totals)
{
    // The count and the ranges both come from Done[0], so they agree with each other. There must
    // be at least one size: the element is read without a check.
    return {.Version = totals.Version,
            .Seed = totals.Seed,
            .Runs = totals.Done[0].Count(),
            .RunRanges = totals.Done[0].Text(),
            .Steps = totals.Steps,
            .Thresholds = totals.Thresholds,
            .Sizes = totals.Sizes,
            .Percolation = totals.Percolation};
}

void WriteStatisticsTable(const ExperimentHeader& header, const StudySummary& summary,
                          const std::function<void(std::string_view)>& write)
{
    // 1 MiB, the length at which the text gathered so far is handed over.
    constexpr std::size_t piece = std::size_t{1} << 20;
    std::string table = HeaderLines(header);
    table += "width,height,threshold,step,runs,max_mean,max_sd,max_min,max_q05,max_q50,max_q95,"
             "max_max,white_mean,white_sd";
    table += PercolationColumns(header.Percolation) + "\n";
    // Rows of about 250 characters at most: one allocation for all the pieces.
    table.reserve(piece + 1024);
    for (std::size_t s = 0; s < header.Sizes.size(); ++s) {
        // Found by position: summary[s] must belong to header.Sizes[s].
        const SizeSummary& size = summary[s];
        // The magnitudes' statistics do not depend on the threshold: written out once a step,
        // then repeated in the row of every threshold.
        std::vector<std::string> magnitudes;
        // Steps count from 1 while the vector counts from 0, so step 1 is kept in magnitudes[0]
        // and read back below as magnitudes[step - 1].
        for (std::uint64_t step = 1; step <= size.Steps(); ++step) {
            const EnsembleStatistics::Summary& row = size.Step(step);
            std::string fields = std::to_string(row.Step) + ',' + std::to_string(row.Runs);
            // The order here is that of the columns max_mean to max_max; swapping two pointers
            // would mislabel the values without any error.
            for (const auto* value :
                 {&row.Mean, &row.Deviation, &row.Min, &row.Q05, &row.Q50, &row.Q95, &row.Max})
                AppendField(fields, *value);
            magnitudes.push_back(std::move(fields));
        }
        for (std::size_t t = 0; t < header.Thresholds.size(); ++t) {
            const std::string parameters = Parameters(header.Sizes[s], header.Thresholds[t]);
            for (std::uint64_t step = 1; step <= size.Steps(); ++step) {
                const EnsembleStatistics::Summary& row = size.Step(step);
                table += parameters;
                table += magnitudes[step - 1];
                AppendField(table, row.WhiteMean[t]);
                AppendField(table, row.WhiteDeviation[t]);
                // The rows go by which vectors are filled, whereas the column names went by the
                // header's tallies. The two must agree, or the fields shift against their names.
                if (!row.ClusterMean.empty()) {
                    AppendField(table, row.ClusterMean[t]);
                    AppendField(table, row.ClusterDeviation[t]);
                }
                if (!row.Clusters.empty()) {
                    const auto& clusters = row.Clusters[t];
                    for (const auto* value :
                         {&clusters.CountMean, &clusters.CountDeviation, &clusters.WrappingMean,
                          &clusters.WrappingDeviation, &clusters.SusceptibilityMean,
                          &clusters.SusceptibilityDeviation, &clusters.MeanSize})
                        AppendField(table, *value);
                }
                // Two fields per wrap event, matching the _p and _se columns that
                // PercolationColumns names.
                if (!row.Wrapped.empty())
                    for (const auto& wrapped : row.Wrapped[t]) {
                        AppendField(table, wrapped.Fraction);
                        AppendField(table, wrapped.StandardError);
                    }
                table += '\n';
                // Checked only after a complete row, so each piece ends at a line end and may run
                // past 1 MiB by part of a row. `write` receives a view of `table`, which is
                // cleared right afterwards, so it must use or copy the text before it returns.
                if (table.size() >= piece) {
                    write(table);
                    table.clear();
                }
            }
        }
    }
    // Hands over the remainder, which includes the header lines when the whole table stayed under
    // one piece. It may be empty if the last row just completed a piece.
    write(table);
}

std::string PassageTable(const ExperimentHeader& header, const StudySummary& summary)
{
    // One flag governs both the extra column names and the extra fields, which keeps them in step.
    const bool brackets = header.Percolation.AllClusterMeasures();
    std::string table = HeaderLines(header);
    table += "width,height,threshold,event,runs,reached,never,step_mean,step_sd,step_q05,step_q50,step_q95";
    table += brackets ? ",fraction_before_mean,fraction_before_sd,fraction_at_mean,"
                        "fraction_at_sd,fraction_at_q05,fraction_at_q50,fraction_at_q95\n"
                      : "\n";
    for (std::size_t s = 0; s < header.Sizes.size(); ++s)
        for (std::size_t t = 0; t < header.Thresholds.size(); ++t) {
            // Counts wrap events only, since WrapBracket is indexed without the white-cell events.
            // If event 0 is of white cells and events 1 and 2 are wraps, those two read brackets 0
            // and 1. It restarts at each threshold.
            std::size_t wrap = 0;
            for (std::size_t event = 0; event < summary[s].Events().size(); ++event) {
                const EnsembleStatistics::PassageSummary& passage = summary[s].Passage(t, event);
                table += Parameters(header.Sizes[s], header.Thresholds[t]) +
                         summary[s].Events()[event].Name + ',' +
                         std::to_string(passage.Runs) + ',' + std::to_string(passage.Reached) +
                         ',' + std::to_string(passage.Never) + ',' + Field(passage.Mean) + ',' +
                         Field(passage.Deviation) + ',' + Field(passage.Q05) + ',' +
                         Field(passage.Q50) + ',' + Field(passage.Q95);
                if (brackets && summary[s].Events()[event].Kind == PassageKind::WhiteCells) {
                    // Seven commas make seven empty fields, one for each bracket column, so these
                    // rows are as wide as those of the wrap events.
                    table += ",,,,,,,";
                } else if (brackets) {
                    // The increment belongs in this branch alone: advancing for a white-cell event
                    // would pair later wraps with the wrong bracket.
                    const WrapWhiteCounts::Bracket& bracket = summary[s].WrapBracket(t, wrap++);
                    for (const auto* value :
                         {&bracket.BeforeMean, &bracket.BeforeDeviation, &bracket.AtMean,
                          &bracket.AtDeviation, &bracket.AtQ05, &bracket.AtQ50, &bracket.AtQ95})
                        AppendField(table, *value);
                }
                table += '\n';
            }
        }
    return table;
}

std::string WrapTable(const ExperimentHeader& header, const StudySummary& summary,
                      const std::vector<double>& fractions)
{
    std::string table = HeaderLines(header);
    table += "width,height,threshold,event,fraction,runs,wrapped,undecided,wrapped_p,wrapped_se\n";
    for (std::size_t s = 0; s < header.Sizes.size(); ++s)
        for (std::size_t t = 0; t < header.Thresholds.size(); ++t)
            for (std::size_t w = 0; w < summary[s].WrapEvents().size(); ++w)
                for (const double fraction : fractions) {
                    // Worked out anew for each fraction passed in; the fractions come from the
                    // caller and not from the header. Here w indexes WrapEvents(), a different
                    // numbering from the Events() of PassageTable.
                    const WrapWhiteCounts::WrappedBy wrapped =
                        summary[s].WrappedBy(t, w, fraction);
                    table += Parameters(header.Sizes[s], header.Thresholds[t]) +
                             summary[s].WrapEvents()[w].Name + ',' + ThresholdText(fraction) +
                             ',' + std::to_string(wrapped.Runs) + ',' +
                             std::to_string(wrapped.Wrapped) + ',' +
                             std::to_string(wrapped.Undecided);
                    // The counts before this are always written, while the fraction and its error
                    // may be missing and then leave empty fields.
                    AppendField(table, wrapped.Fraction);
                    AppendField(table, wrapped.StandardError);
                    table += '\n';
                }
    return table;
}

std::string ClusterSizeTable(const ExperimentHeader& header,
                             const std::vector<EnsembleStatistics>& statistics)
{
    std::string table = HeaderLines(header);
    table += "width,height,threshold,fraction,runs,size_from,size_to,clusters,n_s\n";
    for (std::size_t s = 0; s < header.Sizes.size(); ++s) {
        const ClusterSizeCounts& sizes = statistics[s].ClusterSizes();
        // The loop's bound comes from the counts but the printed threshold from the header, so the
        // counts must have been taken with the header's thresholds, in the same order.
        for (std::size_t t = 0; t < sizes.Thresholds(); ++t)
            for (std::size_t k = 0; k < sizes.Fractions().size(); ++k)
                for (std::size_t b = 0; b < sizes.Bins(); ++b) {
                    // Bin 3 prints sizes 8 to 15: 1 << 3 is 8 and (2 << 3) - 1 is 15. The upper
                    // end depends on b alone, so it can exceed the number of cells: on 100 cells,
                    // bin 6 reads 64 to 127. Bins without clusters still get a row.
                    table += Parameters(header.Sizes[s], header.Thresholds[t]) +
                             ThresholdText(sizes.Fractions()[k]) + ',' +
                             std::to_string(sizes.Reached(t, k)) + ',' +
                             std::to_string(std::uint64_t{1} << b) + ',' +
                             std::to_string((std::uint64_t{2} << b) - 1) + ',' +
                             std::to_string(sizes.Clusters(t, k, b));
                    AppendField(table, sizes.Density(t, k, b));
                    table += '\n';
                }
    }
    return table;
}

std::string RunsTableHeader(const ExperimentHeader& header)
{
    // The six cluster columns follow the header's flag, while RunRows follows trace.HasClusters();
    // both must say the same for a table to line up.
    return HeaderLines(header) +
           "width,height,threshold,run,step,largest_magnitude,white_cells,white_fraction" +
           (header.Percolation.Clusters ? ",largest_cluster,wrapped_rows,wrapped_columns,"
                                           "cluster_count,wrapping_cells,squares_beside_largest\n"
                                         : "\n");
}

std::string RunRows(const LatticeSize& size, const std::vector<double>& thresholds,
                    std::uint64_t run, const RunTrace& trace)
{
    // Each factor is widened before multiplying, so the product is formed in 64 bits.
    const auto cells = static_cast<std::uint64_t>(size.Columns) *
                       static_cast<std::uint64_t>(size.Rows);
    std::string rows;
    for (std::size_t t = 0; t < thresholds.size(); ++t) {
        // Size, threshold and run number are the same for every step, so this text is built once
        // per threshold.
        const std::string prefix = Parameters(size, thresholds[t]) + std::to_string(run) + ',';
        // The trace counts steps from 0 and the table from 1, hence i + 1 in the row and in the
        // wrap test.
        for (std::size_t i = 0; i < trace.Steps(); ++i) {
            const std::uint64_t white = trace.WhiteAt(i, t);
            // Both whole numbers below 2^64, exact as extended reals: one rounding.
            rows += prefix + std::to_string(i + 1) + ',' + FormatReal(trace.LargestAt(i)) + ',' +
                    std::to_string(white) + ',' +
                    FormatReal(Extended(white) / Extended(cells));
            if (trace.HasClusters()) {
                // Whether white has wrapped that way by this step: 1 or 0.
                const auto wrapped = [&](WrapWay way) {
                    // A wrap step of 0 means that white never wrapped that way. With a wrap at
                    // step 5, i = 3 (step 4) gives 0 and i = 4 gives 1, as does every later step.
                    const std::uint64_t at = trace.WrapStep(t, way);
                    return at != 0 && at <= i + 1 ? ",1" : ",0";
                };
                rows += ',' + std::to_string(trace.LargestClusterAt(i, t)) +
                        wrapped(WrapWay::Rows) + wrapped(WrapWay::Columns);
                // In the order of the last three column names in RunsTableHeader.
                for (const ClusterMeasure measure :
                     {ClusterMeasure::Count, ClusterMeasure::Wrapping,
                      ClusterMeasure::SquaresBesideLargest})
                    rows += ',' + std::to_string(trace.ClusterAt(i, t, measure));
            }
            rows += '\n';
        }
    }
    return rows;
}
