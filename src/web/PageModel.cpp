#include "web/PageModel.h"

PageModel::PageModel(int columns, int rows)
    : Lattice(columns, rows), Random([this] { return Seed; })
{
    // A setup takes its random source's next seed; this one's is always the seed last given.
    TurnedThisStep.reserve(Lattice.Count());
}

void PageModel::Setup(std::uint64_t seed)
{
    Seed = seed;
    Random.Reseed();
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
