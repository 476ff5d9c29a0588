#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "experiment/run/LatticeKernel.h"
#include "experiment/run/LatticeView.h"
#include "model/EnsembleLattice.h"
#include "model/RandomSource.h"
#include "model/VectorLattice.h"

// Everything that decides how a lattice stepped by hand goes on: what a copy keeps.
struct HandLatticeState {
    int Columns = 1, Rows = 1;
    std::uint64_t Seed = 0, Run = 0;
    std::vector<double> Thresholds;
    std::uint64_t Steps = 0;
    // The generator's state: where the next draw comes from.
    std::uint64_t Generator = 0;
    // Per cell, in scan order.
    std::vector<Extended> States, Peaks;
    // Whether a step with a largest magnitude other than 0 has been made since the setup.
    bool AnyStep = false;
};

// One lattice stepped a step at a time, as the window steps its own, on the kernel runs use
// here: from seed S and run k it makes run k of a study seeded with S (run 0: the window's run
// from S), to the last bit, and shows its states, peaks and white cells at any point. It can be
// saved and taken up again, and given states of one's own.
class HandLattice {
public:
    HandLattice(int columns, int rows, std::uint64_t seed, const std::vector<double>& thresholds,
                std::uint64_t run = 0);
    // Takes up a saved lattice, which may come from anywhere: throws std::invalid_argument,
    // naming what is wrong, where its size, run or thresholds are ones a new lattice is refused
    // (sides from 1 to MostSide, a run below MostRunsInASet, 1 to MostThresholds thresholds,
    // none twice), where a state is one no kernel holds exactly (see SetStates), or a peak no
    // magnitude a lattice holds.
    explicit HandLattice(const HandLatticeState& saved);

    // Fresh ±1 states from the run's first draws; nothing white, no step made.
    void Setup();
    // One step: the new state of largest magnitude, with its sign (0 when every state is 0).
    Extended Step();

    int Columns() const { return Shape.Columns; }
    int Rows() const { return Shape.Rows; }
    std::uint64_t Seed() const { return SeedUsed; }
    std::uint64_t Run() const { return RunNumber; }
    std::uint64_t StepCount() const { return Steps; }
    // How many more steps this lattice can make: the vector kernel's lattice stops short of
    // VectorLattice::MostSteps, the x87 kernel's goes on.
    std::uint64_t StepsLeft() const;
    const std::vector<double>& Thresholds() const { return ThresholdList; }
    LatticeKernel Kernel() const;
    LatticeView View() const { return LatticeView(Lattice, ThresholdList); }

    Extended State(int column, int row) const { return View().State(column, row); }
    Extended Peak(int column, int row) const { return View().Peak(column, row); }
    bool IsWhite(int column, int row, double threshold) const
    {
        return View().IsWhite(column, row, threshold);
    }
    const std::vector<std::uint64_t>& WhiteCounts() const { return View().WhiteCounts(); }

    HandLatticeState Saved() const;
    // New states (scan order), the lattice going on from them by the model's rule; peaks, white
    // cells, the step count and the generator stay. −0 is taken as 0. Where a state leaves what
    // the vector kernel holds (a multiple of 2^-64 of magnitude at most 2^29), the lattice goes
    // on on the x87 kernel; a state neither holds exactly (not finite, or beyond the x87
    // kernel's pairs of doubles) is refused with std::invalid_argument, the lattice unchanged.
    void SetStates(std::vector<Extended> states);

private:
    void TakeUp(const HandLatticeState& saved);

    struct Size {
        int Columns, Rows;
    } Shape;
    std::uint64_t SeedUsed;
    std::uint64_t RunNumber;
    std::vector<double> ThresholdList;
    KernelLattice Lattice;
    SplitMix64 Engine;
    std::uint64_t Steps = 0;
};
