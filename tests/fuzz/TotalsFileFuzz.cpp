// Totals files as merge and --resume read them. Each input's checksum is made anew, so that
// mutations reach the parser instead of stopping at the checksum. What is taken must make
// sense: every statistic within its extremes, and the totals written again read back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "experiment/formats/TotalsFile.h"

namespace {

void Require(bool holds)
{
    if (!holds)
        std::abort();
}

void CheckTaken(const StudyTotals& totals)
{
    for (const EnsembleStatistics& statistics : totals.Statistics) {
        for (std::uint64_t step = 1; step <= statistics.Steps(); ++step) {
            const EnsembleStatistics::Summary summary = statistics.Summarise(step);
            if (summary.Mean) {
                Require(*summary.Min > 0 && IsFinite(*summary.Max));
                Require(*summary.Min <= *summary.Mean && *summary.Mean <= *summary.Max);
            }
            if (summary.Deviation)
                Require(*summary.Deviation >= 0 && IsFinite(*summary.Deviation));
            for (const auto& white : summary.WhiteMean)
                if (white)
                    Require(*white >= 0 && *white <= 1);
        }
        for (std::size_t t = 0; t < statistics.Thresholds(); ++t)
            for (const auto event : {EnsembleStatistics::Passage::FirstWhite,
                                     EnsembleStatistics::Passage::HalfWhite}) {
                const auto passage = statistics.SummarisePassage(t, event);
                Require(passage.Reached + passage.Never == passage.Runs);
            }
    }
    ReadTotalsFile(TotalsFileBytes(totals));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<unsigned char> bytes(data, data + size);
    SealTotalsBytes(bytes);
    StudyTotals totals;
    try {
        totals = ReadTotalsFile(bytes);
    } catch (const TotalsFileError&) {
        return 0;
    }
    CheckTaken(totals);
    return 0;
}
