#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "experiment/run/LatticeKernel.h"
#include "model/EnsembleLattice.h"
#include "model/RandomSource.h"
#include "model/VectorLattice.h"

// One lattice stepped a step at a time, as the window steps its own, on the kernel runs use
// here: from seed S it makes the window's run from S (run 0 of a study seeded with S), to the
// last bit, and shows its states, peaks and white cells at any point.
class HandLattice {
public:
    HandLattice(int columns, int rows, std::uint64_t seed, const std::vector<double>& thresholds);

    // Fresh ±1 states from the seed's first draws; nothing white, no step made.
    void Setup();
    // One step: the new state of largest magnitude, with its sign (0 when every state is 0).
    long double Step();

    int Columns() const { return Shape.Columns; }
    int Rows() const { return Shape.Rows; }
    std::uint64_t Seed() const { return SeedUsed; }
    std::uint64_t StepCount() const { return Steps; }
    // How many more steps this lattice can make: the vector kernel's lattice stops short of
    // VectorLattice::MostSteps, the x87 kernel's goes on.
    std::uint64_t StepsLeft() const;
    const std::vector<double>& Thresholds() const { return ThresholdList; }
    LatticeKernel Kernel() const;

    long double State(int column, int row) const;
    long double Peak(int column, int row) const;
    bool IsWhite(int column, int row, double threshold) const;
    const std::vector<std::uint64_t>& WhiteCounts() const;

private:
    struct Size {
        int Columns, Rows;
    } Shape;
    std::uint64_t SeedUsed;
    std::vector<double> ThresholdList;
    KernelLattice Lattice;
    SplitMix64 Engine;
    std::uint64_t Steps = 0;
};
