/*
 * Words the refusals of bad option values and weighs a study's options against the machine's
 * memory and the random draws a run may take. LimitsProblem checks the largest lattice first and
 * then the step count, returning at the first limit broken, so one refusal is reported even where
 * several apply. Its refusals go through OptionRefusal, and its memory sizes through
 * MebibytesText.
 */
#include "experiment/options/StudyLimits.h"

#include <algorithm>
#include <limits>

#include "experiment/output/StatisticsPlot.h"
#include "experiment/run/Ensemble.h"
#include "experiment/run/ModelRun.h"
#include "experiment/run/WhiteClusterTally.h"
#include "experiment/stats/EnsembleStatistics.h"
#include "model/RandomSource.h"

Refusal OptionRefusal(const QString& option, const QString& value, const QString& what)
{
    // Both texts go in with one call, so a typed value that itself contains "%2" is shown as it is
    // and not filled in.
    return {option, QStringLiteral("'%1' %2").arg(value, what)};
}

QString PlotNameProblem(const QString& path)
{
    // An empty path asks for no picture and so is no problem; the format is looked up only for a
    // path that is given.
    return path.isEmpty() || PlotFormatOf(path.toStdString())
               ? QString()
               : QStringLiteral("'%1' does not end in .png or .svg").arg(path);
}

QString MebibytesText(std::uint64_t bytes)
{
    // Adding one less than a mebibyte before the shift rounds up: 0 bytes give 0, 1 byte gives 1,
    // 1048576 give 1 and 1048577 give 2.
    return QString::number((bytes + (1u << 20) - 1) >> 20);
}

// Needs at least one size, with no side of zero: the largest size is dereferenced and its cell
// count is a divisor below.
std::optional<Refusal> LimitsProblem(const ExperimentOptions& options,
                                     const MachineFacts& machine, const QString& stepsText)
{
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    const LatticeSize largest = *std::max_element(
        options.Sizes.begin(), options.Sizes.end(), [](const LatticeSize& a, const LatticeSize& b) {
            // Widened before multiplying, since 65536 x 65536 already overflows 32 bits. Of sizes
            // with equal cell counts, the first given is the one named.
            return static_cast<std::uint64_t>(a.Columns) * static_cast<std::uint64_t>(a.Rows) <
                   static_cast<std::uint64_t>(b.Columns) * static_cast<std::uint64_t>(b.Rows);
        });
    const QString largestText = QStringLiteral("%1x%2").arg(largest.Columns).arg(largest.Rows);

    // One lattice per thread that has a run to do, all of them before any is made.
    const std::uint64_t lattices = std::min<std::uint64_t>(options.Threads, options.Runs);
    const std::uint64_t largestCells =
        static_cast<std::uint64_t>(largest.Columns) * static_cast<std::uint64_t>(largest.Rows);
    const bool clusters = options.Percolation.Clusters;
    if (clusters && largestCells >= MostClusterCells)
        return OptionRefusal(QStringLiteral("size"), largestText,
                             QStringLiteral("has too many cells for clusters (fewer than "
                                            "2^31)"));
    // Worked out in long double so that the product cannot wrap round. With 64 threads and 10
    // runs, 10 lattices are counted.
    const long double bytes =
        static_cast<long double>(ModelRun::RunBytes(
            options.RunFor(largest), Ensemble::ThreadsPerRun(options.Threads, options.Runs))) *
        static_cast<long double>(lattices);
    // Memory of 0 bytes turns this check off, and a need exactly equal to the memory passes.
    if (machine.MemoryBytes > 0 && bytes > static_cast<long double>(machine.MemoryBytes))
        return OptionRefusal(
            QStringLiteral("size"), largestText,
            QStringLiteral("needs %1 MiB for %2 lattice(s)%3, more than the %4 MiB of memory here")
                .arg(MebibytesText(
                    static_cast<std::uint64_t>(std::min(bytes, static_cast<long double>(most)))))
                .arg(lattices)
                .arg(clusters ? QStringLiteral(" and their clusters (--clusters: 4 bytes a cell "
                                               "and threshold, and %1 a cell for each thread "
                                               "that follows them)")
                                    .arg(WhiteClusterTally::CellBytes(largestCells))
                              : QString())
                .arg(MebibytesText(machine.MemoryBytes)));

    // No run may take more draws than the space between the starts of two runs.
    const std::uint64_t cells = largestCells;
    if (cells >= MostDrawsInARun)
        return OptionRefusal(
            QStringLiteral("size"), largestText,
            QStringLiteral("has more cells than a run may take random draws (2^%1)")
                .arg(RunStreamBits));
    // The setup takes one draw per cell too, so steps + 1 rounds must fit. If the limit were 100
    // draws and the lattice 30 cells, the quotient 3 would allow 2 steps (90 draws) and refuse 3
    // (120). Dividing avoids a product that could overflow, and the check above keeps the quotient
    // at 1 or more, so the maximum shown never drops below 0.
    if (options.Steps >= MostDrawsInARun / cells)
        return OptionRefusal(QStringLiteral("steps"), stepsText,
                             QStringLiteral("is too many for a lattice of %1 cells: a run may "
                                            "take at most 2^%2 random draws, one per cell at "
                                            "the setup and at every step (at most %3 steps "
                                            "here)")
                                 .arg(cells)
                                 .arg(RunStreamBits)
                                 .arg(MostDrawsInARun / cells - 1));

    // The totals of every step are kept; refuse what cannot fit even before any magnitude is
    // counted.
    const long double totalsBytes =
        static_cast<long double>(options.Steps) * static_cast<long double>(options.Sizes.size()) *
        (static_cast<long double>(EnsembleStatistics::StepBytes) +
         static_cast<long double>(options.Thresholds.size()) *
             static_cast<long double>(EnsembleStatistics::ThresholdStepBytes +
                                      (clusters ? EnsembleStatistics::ClusterStepBytes : 0)));
    // Compared on its own, without the lattices' bytes. Unlike those, totals add up over all
    // sizes: 1000 steps of 2 sizes count 2000 times the bytes of one step.
    if (machine.MemoryBytes > 0 && totalsBytes > static_cast<long double>(machine.MemoryBytes))
        return OptionRefusal(QStringLiteral("steps"), stepsText,
                             QStringLiteral("needs at least %1 MiB for the totals of every "
                                            "step, more than the %2 MiB of memory here")
                                 .arg(MebibytesText(static_cast<std::uint64_t>(totalsBytes)))
                                 .arg(MebibytesText(machine.MemoryBytes)));
    return {};
}
