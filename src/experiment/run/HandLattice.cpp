#include "experiment/run/HandLattice.h"

#include <limits>
#include <stdexcept>

HandLattice::HandLattice(int columns, int rows, std::uint64_t seed,
                         const std::vector<double>& thresholds)
    : Shape{columns, rows}, SeedUsed(seed), ThresholdList(thresholds),
      Lattice(LatticeOn(ChosenKernel(), columns, rows))
{
    std::visit([&](auto& lattice) { lattice.SetThresholds(ThresholdList); }, Lattice);
    Setup();
}

void HandLattice::Setup()
{
    Engine = SplitMix64{RunSeed(SeedUsed, 0)};
    Steps = 0;
    std::visit([&](auto& lattice) { lattice.Randomise(Engine); }, Lattice);
}

long double HandLattice::Step()
{
    // The vector lattice holds magnitudes below 2^30, which a run can reach after 2^29 steps
    // (studies of that many steps run on the x87 lattice from the start).
    if (StepsLeft() == 0)
        throw std::length_error("a lattice stepped by hand takes at most 2^29 - 1 steps");
    ++Steps;
    return std::visit([&](auto& lattice) { return lattice.Step(Engine); }, Lattice);
}

std::uint64_t HandLattice::StepsLeft() const
{
    if (std::holds_alternative<VectorLattice>(Lattice))
        return VectorLattice::MostSteps - 1 - Steps;
    return std::numeric_limits<std::uint64_t>::max() - Steps;
}

LatticeKernel HandLattice::Kernel() const
{
    return KernelOf(Lattice);
}

long double HandLattice::State(int column, int row) const
{
    return std::visit([&](const auto& lattice) { return lattice.State(column, row); }, Lattice);
}

long double HandLattice::Peak(int column, int row) const
{
    return std::visit([&](const auto& lattice) { return lattice.Peak(column, row); }, Lattice);
}

bool HandLattice::IsWhite(int column, int row, double threshold) const
{
    return std::visit([&](const auto& lattice) { return lattice.IsWhiteFor(column, row, threshold); },
                      Lattice);
}

const std::vector<std::uint64_t>& HandLattice::WhiteCounts() const
{
    return std::visit(
        [](const auto& lattice) -> const std::vector<std::uint64_t>& {
            return lattice.WhiteCounts();
        },
        Lattice);
}
