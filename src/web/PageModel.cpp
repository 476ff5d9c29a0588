/*
 * Runs the page's lattice, keeping each step's largest state and turned cells until the next step
 * or setup.
 */
#include "web/PageModel.h"

PageModel::PageModel(int columns, int rows) : Lattice(columns, rows)
{
    TurnedThisStep.reserve(Lattice.Count());
}

void PageModel::Setup(std::uint64_t seed)
{
    // Must come before RandomiseCells, which draws from this generator.
    Random.Engine = SplitMix64{seed};
    RandomiseCells(Lattice, Random);
    LargestState = Extended(0.0);
    TurnedThisStep.clear();
}

bool PageModel::Step(double threshold)
{
    TurnedThisStep.clear();
    LargestState = StepLattice(Lattice, Random, threshold, &TurnedThisStep);
    return LargestState != Extended(0.0);
}
