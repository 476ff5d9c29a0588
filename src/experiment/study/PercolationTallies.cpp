/*
 * Checks a list of passage fractions in order and returns a text for the first problem found, or
 * an empty one; the length is tested first, which bounds the pairwise search for repeats.
 */
#include "experiment/study/PercolationTallies.h"

#include <cmath>

#include "experiment/study/NumberText.h"

std::string PassageFractionsProblem(const std::vector<double>& fractions)
{
    if (fractions.size() > MostPassageFractions)
        return "more than " + std::to_string(MostPassageFractions) + " fractions";
    for (std::size_t i = 0; i < fractions.size(); ++i) {
        const double fraction = fractions[i];
        // NaN fails the first test.
        if (!(fraction > 0.0 && fraction <= 1.0))
            return ThresholdText(fraction) + " is not a fraction above 0 and at most 1";
        for (std::size_t j = 0; j < i; ++j)
            if (fractions[j] == fraction)
                return ThresholdText(fraction) + " given twice";
    }
    return {};
}
