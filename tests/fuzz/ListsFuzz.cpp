// The lists of --threshold, --size and --passage-fractions. What is taken, written as the tables' header writes it,
// is taken again with the same values.
#include <QString>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "experiment/options/ParameterLists.h"
#include "experiment/study/NumberText.h"

namespace {

// Ends the process by abort, which the fuzzer records as a finding; unlike assert, it still checks
// in builds that define NDEBUG.
void Require(bool holds)
{
    if (!holds)
        std::abort();
}

bool Same(double a, double b)
{
    // Comparing bits tells −0 from 0, which == would not, so a sign lost in writing is caught. NaN
    // is matched apart, as two NaNs may differ in their bits.
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

}  // namespace

// Each input is offered to all three readers in turn; a refusal by one only skips its own checks.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ListReading<double> thresholds = ReadThresholds(text);
    if (thresholds.Problem.isEmpty()) {
        Require(!thresholds.Values.empty() && thresholds.Values.size() <= MostThresholds);
        const ListReading<double> again =
            ReadThresholds(QString::fromStdString(ThresholdsText(thresholds.Values)));
        // The sizes must be found equal before the loop, which indexes both lists by the length of
        // the second.
        Require(again.Problem.isEmpty() && again.Values.size() == thresholds.Values.size());
        for (std::size_t i = 0; i < again.Values.size(); ++i)
            Require(Same(again.Values[i], thresholds.Values[i]));
    }
    const ListReading<double> fractions = ReadPassageFractions(text);
    if (fractions.Problem.isEmpty()) {
        Require(PassageFractionsProblem(fractions.Values).empty());
        // Fractions are written by ThresholdsText too, so its output has to suit both readers.
        const ListReading<double> again =
            ReadPassageFractions(QString::fromStdString(ThresholdsText(fractions.Values)));
        Require(again.Problem.isEmpty() && again.Values.size() == fractions.Values.size());
        for (std::size_t i = 0; i < again.Values.size(); ++i)
            Require(Same(again.Values[i], fractions.Values[i]));
    }
    const ListReading<LatticeSize> sizes = ReadSizes(text, MostSide);
    if (sizes.Problem.isEmpty()) {
        // Both readings get the same MostSide, so a refusal here comes from the written text, not
        // from another limit.
        const ListReading<LatticeSize> again =
            ReadSizes(QString::fromStdString(SizesText(sizes.Values)), MostSide);
        Require(again.Problem.isEmpty() && again.Values == sizes.Values);
    }
    return 0;
}
