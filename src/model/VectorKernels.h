#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/WhiteTally.h"

// The vector lattice's work on one instruction set: a row of a step, the peaks of a row, and the
// arithmetic of a step on its own (for the tests). One source, compiled for every instruction set
// the vector library targets (CellArithmetic-inl.h, RowPass-inl.h), chosen at run time.

// A row's old states and where the new ones go, each pointing at the first cell of a padded row
// (its last state before its first, its first after its last, and at least a vector of padding
// past that), with the generator's state before the row's first draw.
struct RowOfCells {
    const double *OwnH, *OwnL, *LowerH, *LowerL, *UpperH, *UpperL;
    double *OutH, *OutL;
    std::uint64_t Draws;
};

// Where a vector of cells finds its neighbours' splits: lane i of each at [i] (the row's left
// and right neighbours one place either side of its own, in a lattice).
struct NeighbourPlaces {
    const double *OwnH, *OwnL, *LeftH, *LeftL, *RightH, *RightL, *LowerH, *LowerL, *UpperH,
        *UpperL;
};

// The peaks of a row's cells in a tally (`Width` of them from cell `At` on), and where their
// crossings are counted.
struct RowPeaks {
    WhiteTally& Tally;
    std::size_t At;
    std::size_t Width;
    WhiteTally::Crossings& Crossed;
};

struct VectorKernel {
    // As ORLENDA_KERNEL names it: "avx512", "avx2", "neon", "sve", "sve2".
    const char* Name;
    // Doubles a vector holds (with SVE, this processor's).
    std::size_t Lanes;
    // One row of a step, a vector at a time (`vectors` of them). Given the row's peaks, it
    // raises them and returns the row's largest |hi| (0 without them).
    double (*StepRow)(const RowOfCells& row, std::size_t vectors, const RowPeaks* peaks);
    // Raises the peaks of `width` cells from `at` on to their new states (as pairs hi, lo), as
    // WhiteTally::RaiseCells does, and returns their largest |hi|.
    double (*RaisePeaks)(const double* hi, const double* lo, std::size_t width, WhiteTally& tally,
                         std::size_t at, WhiteTally::Crossings& crossed);
    // The new states (splits) of `count` cells (a multiple of Lanes) from their neighbourhoods
    // and signs: the fast way checked, and where it may be wrong, the exact way.
    void (*NextStates)(std::size_t count, const NeighbourPlaces& places, const double* signs,
                       double* outH, double* outL);
};

// Every instruction set the kernel is written for on this processor family, best first: its
// name, whether this build holds its kernel, and whether this processor runs it.
struct VectorTarget {
    const char* Name;
    bool Built;
    bool RunsHere;
};
const std::vector<VectorTarget>& VectorTargets();

// The kernels this processor runs, the fastest first (none where it has no vector unit the
// kernel serves).
const std::vector<const VectorKernel*>& VectorKernelsHere();
// The one of that name, if this processor runs it; else nullptr.
const VectorKernel* VectorKernelNamed(const std::string& name);
