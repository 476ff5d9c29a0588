/*
 * Steps a single lattice by hand and lets its whole state be saved, edited and taken up again. A
 * new lattice gets its states from Setup, which seeds Engine from the seed and run; Step then
 * draws from that same Engine, so the generator's state is part of what Saved keeps. TakeUp is the
 * one way back in, used by the constructor from a saved lattice and by SetStates, and it chooses
 * the kernel anew each time. The kernel's lattice sits in a variant, reached through std::visit.
 */
#include "experiment/run/HandLattice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "experiment/study/LatticeSize.h"
#include "experiment/study/NumberText.h"

namespace {

[[noreturn]] void Refuse(const std::string& why)
{
    throw std::invalid_argument(why);
}

// What a lattice is made from, checked as the arguments of a new lattice are, with the same
// words: a saved lattice may come from anywhere.
void CheckMadeFrom(const HandLatticeState& saved)
{
    for (const auto& [name, side] : {std::pair{"columns", saved.Columns}, {"rows", saved.Rows}})
        if (side < 1 || side > MostSide)
            Refuse(std::string(name) + ": '" + std::to_string(side) +
                   "' is not a whole number from 1 to " + std::to_string(MostSide));
    if (saved.Run >= MostRunsInASet)
        Refuse("run: '" + std::to_string(saved.Run) + "' is not a whole number from 0 to " +
               std::to_string(MostRunsInASet - 1));
    const std::vector<double>& thresholds = saved.Thresholds;
    if (thresholds.empty())
        Refuse("thresholds: the list is empty");
    if (thresholds.size() > MostThresholds)
        Refuse("thresholds: " + std::to_string(thresholds.size()) + " are more than " +
               std::to_string(MostThresholds) + " thresholds");
    // NaN is unequal to itself, so a plain == would let it be listed twice; 0 and −0 do count as
    // the same.
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (std::size_t a = 0; a < thresholds.size(); ++a)
        for (std::size_t b = 0; b < a; ++b)
            if (same(thresholds[a], thresholds[b]))
                Refuse("thresholds: " + FormatReal(thresholds[a]) + " is given more than once");
}

}  // namespace

HandLattice::HandLattice(int columns, int rows, std::uint64_t seed,
                         const std::vector<double>& thresholds, std::uint64_t run)
    : Shape{columns, rows}, SeedUsed(seed), RunNumber(run), ThresholdList(thresholds),
      Lattice(LatticeOn(ChosenKernel(), columns, rows))
{
    std::visit([&](auto& lattice) { lattice.SetThresholds(ThresholdList); }, Lattice);
    Setup();
}

// The x87 lattice of one cell only fills the member until TakeUp replaces it. The other members
// are copied before they are checked, which does no harm: if TakeUp throws, no object comes into
// being.
HandLattice::HandLattice(const HandLatticeState& saved)
    : Shape{saved.Columns, saved.Rows}, SeedUsed(saved.Seed), RunNumber(saved.Run),
      ThresholdList(saved.Thresholds), Lattice(LatticeOn(LatticeKernel::X87, 1, 1))
{
    TakeUp(saved);
}

void HandLattice::Setup()
{
    // Seeding afresh before Randomise makes every Setup give the same states and leaves the
    // generator at the same point for the first step.
    Engine = SplitMix64{RunSeed(SeedUsed, RunNumber)};
    Steps = 0;
    std::visit([&](auto& lattice) { lattice.Randomise(Engine); }, Lattice);
}

Extended HandLattice::Step()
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
    // With 3 steps made, MostSteps − 4 are left. The subtraction is unsigned and must not pass
    // below 0: Step refuses at 0, and TakeUp picks this kernel only for counts below MostSteps −
    // 1.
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
    // The values follow the order in which HandLatticeState declares its fields; the two empty
    // lists are States and Peaks, filled below.
    HandLatticeState saved{Shape.Columns, Shape.Rows, SeedUsed, RunNumber, ThresholdList, Steps,
                           Engine.State, {}, {}, View().AnyStepMade()};
    const std::size_t cells =
        static_cast<std::size_t>(Shape.Columns) * static_cast<std::size_t>(Shape.Rows);
    saved.States.reserve(cells);
    saved.Peaks.reserve(cells);
    // Row by row, the order TakeUp reads: with 4 columns, the cell at column 1, row 2 is number 2
    // · 4 + 1 = 9.
    for (int row = 0; row < Shape.Rows; ++row)
        for (int column = 0; column < Shape.Columns; ++column) {
            saved.States.push_back(State(column, row));
            saved.Peaks.push_back(Peak(column, row));
        }
    return saved;
}

// Goes through a full save and take-up, so a list of the wrong length is refused too. A lattice on
// the x87 kernel can return to the vector one here if the new states and the step count allow it.
void HandLattice::SetStates(std::vector<Extended> states)
{
    HandLatticeState saved = Saved();
    saved.States = std::move(states);
    TakeUp(saved);
}

// Checks everything and builds the new lattice apart before touching a member, so a refusal leaves
// the present lattice as it was.
void HandLattice::TakeUp(const HandLatticeState& saved)
{
    CheckMadeFrom(saved);
    // The sides are known to be positive by now; a negative one would turn into a huge count in
    // this conversion.
    const std::size_t cells =
        static_cast<std::size_t>(saved.Columns) * static_cast<std::size_t>(saved.Rows);
    if (saved.States.size() != cells || saved.Peaks.size() != cells)
        Refuse("states: states of " + std::to_string(saved.States.size()) + " cells and peaks of " +
               std::to_string(saved.Peaks.size()) + " for a lattice of " +
               std::to_string(cells));
    std::vector<Extended> states = saved.States;
    for (Extended& state : states)
        if (state == 0)
            state = 0;  // −0 as 0
    for (const Extended state : states)
        if (!EnsembleLattice::Holds(state))
            Refuse("states: a state of " + FormatReal(state) +
                   " is beyond what a lattice holds exactly (finite, 0 or about 2^-1011 to 2^1024 "
                   "in magnitude)");
    // Written as !(peak >= 0) so that NaN is refused as well, which peak < 0 would let through.
    for (const Extended peak : saved.Peaks)
        if (!(peak >= 0) || !EnsembleLattice::Holds(peak))
            Refuse("peaks: a peak of " + FormatReal(peak) + " is no magnitude a lattice holds");
    // The vector kernel where it is the one chosen and holds every state for the steps left.
    const LatticeKernel chosen = ChosenKernel();
    // A count of MostSteps − 2 can stay on the vector kernel with one step left; at MostSteps − 1
    // none would be left, so the lattice goes on on the x87 kernel.
    const bool vector =
        IsVectorKernel(chosen) && saved.Steps < VectorLattice::MostSteps - 1 &&
        std::all_of(states.begin(), states.end(), [](Extended x) { return VectorLattice::Holds(x); });
    KernelLattice lattice = LatticeOn(vector ? chosen : LatticeKernel::X87, saved.Columns, saved.Rows);
    std::visit(
        [&](auto& made) {
            made.SetThresholds(saved.Thresholds);
            // These draws are all overwritten below, so the seed does not matter; a separate
            // generator keeps them from moving Engine.
            SplitMix64 unused{0};
            made.Randomise(unused);  // the lattice's memory made ready
            for (int row = 0; row < saved.Rows; ++row)
                for (int column = 0; column < saved.Columns; ++column)
                    made.SetState(column, row,
                                  states[static_cast<std::size_t>(row) *
                                             static_cast<std::size_t>(saved.Columns) +
                                         static_cast<std::size_t>(column)]);
            // Done last, so that neither the setup nor the placing of the states can disturb the
            // restored peaks.
            made.RestorePeaks(saved.Peaks, saved.AnyStep);
        },
        lattice);
    Shape = {saved.Columns, saved.Rows};
    SeedUsed = saved.Seed;
    RunNumber = saved.Run;
    ThresholdList = saved.Thresholds;
    Lattice = std::move(lattice);
    // The saved state is put back as it is, not derived from seed and run again, so the next draw
    // is the one the saved lattice would have made.
    Engine = SplitMix64{saved.Generator};
    Steps = saved.Steps;
}
