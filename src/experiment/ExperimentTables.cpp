/*
 * Builds the comma-separated text of two tables, one row per step of the whole ensemble and one
 * per step of a single run. Both open with the same "# " lines of settings, and their real numbers
 * go through FormatReal. The functions only return strings, so the caller writes RunsTableHeader
 * once, ahead of the rows from RunRows.
 */
#include "experiment/ExperimentTables.h"

#include <charconv>
#include <optional>

namespace {

template <typename Real>
std::string Shortest(Real value)
{
    // to_chars adds no terminating zero, so the string is cut at the end pointer it returns.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// A missing value leaves its field empty, so later columns keep their place.
std::string Field(const std::optional<long double>& value)
{
    return value ? FormatReal(*value) : std::string();
}

std::string HeaderLines(const ExperimentHeader& header)
{
    const RunSettings& run = header.Run;
    return "# orlenda-experiment " + header.Version + "\n" +
           "# seed: " + std::to_string(header.Seed) + "\n" +
           "# runs: " + std::to_string(header.Runs) + "\n" +
           "# steps: " + std::to_string(run.Steps) + "\n" +
           "# threshold: " + FormatReal(run.Threshold) + "\n" +
           "# size: " + std::to_string(run.Columns) + "x" + std::to_string(run.Rows) + "\n";
}

}  // namespace

std::string FormatReal(long double value)
{
    return Shortest(value);
}

// Kept apart from the long double overload: widened first, a double 0.1 would print its extra
// binary digits instead of "0.1".
std::string FormatReal(double value)
{
    return Shortest(value);
}

std::string StatisticsTable(const ExperimentHeader& header, const EnsembleStatistics& statistics)
{
    std::string table = HeaderLines(header);
    table += "step,runs,max_mean,max_sd,max_min,max_q05,max_q50,max_q95,max_max,"
             "white_mean,white_sd\n";
    // Steps count from 1, as Summarise reads entry step - 1.
    for (std::uint64_t step = 1; step <= statistics.Steps(); ++step) {
        const EnsembleStatistics::Summary row = statistics.Summarise(step);
        table += std::to_string(row.Step) + ',' + std::to_string(row.Runs);
        // This order must match the column names above.
        for (const auto* value : {&row.Mean, &row.Deviation, &row.Min, &row.Q05, &row.Q50,
                                  &row.Q95, &row.Max, &row.WhiteMean, &row.WhiteDeviation})
            table += ',' + Field(*value);
        table += '\n';
    }
    return table;
}

std::string RunsTableHeader(const ExperimentHeader& header)
{
    return HeaderLines(header) + "run,step,largest_magnitude,white_cells,white_fraction\n";
}

std::string RunRows(std::uint64_t run, const std::vector<StepRecord>& trace, std::uint64_t cells)
{
    std::string rows;
    const std::string prefix = std::to_string(run) + ',';
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const StepRecord& record = trace[i];
        // With 3 white of 4 cells the fraction is 0.75.
        rows += prefix + std::to_string(i + 1) + ',' + FormatReal(record.Largest) + ',' +
                std::to_string(record.White) + ',' +
                FormatReal(static_cast<long double>(record.White) / static_cast<long double>(cells)) + '\n';
    }
    return rows;
}
