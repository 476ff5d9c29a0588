#include "experiment/run/HandLattice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "experiment/study/NumberText.h"

HandLattice::HandLattice(int columns, int rows, std::uint64_t seed,
                         const std::vector<double>& thresholds, std::uint64_t run)
    : Shape{columns, rows}, SeedUsed(seed), RunNumber(run), ThresholdList(thresholds),
      Lattice(LatticeOn(ChosenKernel(), columns, rows))
{
    std::visit([&](auto& lattice) { lattice.SetThresholds(ThresholdList); }, Lattice);
    Setup();
}

HandLattice::HandLattice(const HandLatticeState& saved)
    : Shape{saved.Columns, saved.Rows}, SeedUsed(saved.Seed), RunNumber(saved.Run),
      ThresholdList(saved.Thresholds), Lattice(LatticeOn(LatticeKernel::X87, 1, 1))
{
    TakeUp(saved);
}

void HandLattice::Setup()
{
    Engine = SplitMix64{RunSeed(SeedUsed, RunNumber)};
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

HandLatticeState HandLattice::Saved() const
{
    HandLatticeState saved{Shape.Columns, Shape.Rows, SeedUsed, RunNumber, ThresholdList, Steps,
                           Engine.State, {}, {}, View().AnyStepMade()};
    const std::size_t cells =
        static_cast<std::size_t>(Shape.Columns) * static_cast<std::size_t>(Shape.Rows);
    saved.States.reserve(cells);
    saved.Peaks.reserve(cells);
    for (int row = 0; row < Shape.Rows; ++row)
        for (int column = 0; column < Shape.Columns; ++column) {
            saved.States.push_back(State(column, row));
            saved.Peaks.push_back(Peak(column, row));
        }
    return saved;
}

void HandLattice::SetStates(std::vector<long double> states)
{
    HandLatticeState saved = Saved();
    saved.States = std::move(states);
    TakeUp(saved);
}

void HandLattice::TakeUp(const HandLatticeState& saved)
{
    const std::size_t cells =
        static_cast<std::size_t>(saved.Columns) * static_cast<std::size_t>(saved.Rows);
    if (saved.Columns < 1 || saved.Rows < 1 || saved.States.size() != cells ||
        saved.Peaks.size() != cells)
        throw std::invalid_argument("states of " + std::to_string(saved.States.size()) +
                                    " cells for a lattice of " + std::to_string(cells));
    std::vector<long double> states = saved.States;
    for (long double& state : states)
        if (state == 0.0L)
            state = 0.0L;  // −0 as 0
    for (const long double state : states)
        if (!EnsembleLattice::Holds(state))
            throw std::invalid_argument(
                "a state of " + FormatReal(state) +
                " is beyond what a lattice holds exactly (finite, 0 or about 2^-1011 to 2^1024 "
                "in magnitude)");
    for (const long double peak : saved.Peaks)
        if (!(peak >= 0.0L) || !EnsembleLattice::Holds(peak))
            throw std::invalid_argument("a peak of " + FormatReal(peak) +
                                        " is no magnitude a lattice holds");
    // The vector kernel where it is the one chosen and holds every state for the steps left.
    const bool vector =
        ChosenKernel() == LatticeKernel::Avx512 && saved.Steps < VectorLattice::MostSteps - 1 &&
        std::all_of(states.begin(), states.end(), [](long double x) { return VectorLattice::Holds(x); });
    KernelLattice lattice = LatticeOn(vector ? LatticeKernel::Avx512 : LatticeKernel::X87,
                                      saved.Columns, saved.Rows);
    std::visit(
        [&](auto& made) {
            made.SetThresholds(saved.Thresholds);
            SplitMix64 unused{0};
            made.Randomise(unused);  // the lattice's memory made ready
            for (int row = 0; row < saved.Rows; ++row)
                for (int column = 0; column < saved.Columns; ++column)
                    made.SetState(column, row,
                                  states[static_cast<std::size_t>(row) *
                                             static_cast<std::size_t>(saved.Columns) +
                                         static_cast<std::size_t>(column)]);
            made.RestorePeaks(saved.Peaks, saved.AnyStep);
        },
        lattice);
    Shape = {saved.Columns, saved.Rows};
    SeedUsed = saved.Seed;
    RunNumber = saved.Run;
    ThresholdList = saved.Thresholds;
    Lattice = std::move(lattice);
    Engine = SplitMix64{saved.Generator};
    Steps = saved.Steps;
}
