#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/EnsembleLattice.h"
#include "model/VectorKernels.h"
#include "model/VectorLattice.h"

// A kernel a run can step on; all give the same results to the last bit: the x87 unit's
// (EnsembleLattice, any x86-64 processor) or the vector unit's (VectorLattice) on one of the
// instruction sets its kernel is built for that this processor runs.
struct LatticeKernel {
    // The vector lattice's kernel; none for the x87 lattice's.
    const VectorKernel* Vector = nullptr;

    static const LatticeKernel X87;
    bool operator==(const LatticeKernel&) const = default;
};
inline constexpr LatticeKernel LatticeKernel::X87{};

// Its name, as --version and ORLENDA_KERNEL write it: "x87", or the vector kernel's ("avx512",
// "avx2", "neon", "sve", "sve2").
std::string KernelName(LatticeKernel kernel);
// The kernel of that name, where this processor runs it.
std::optional<LatticeKernel> KernelNamed(const std::string& name);

// Whether it is one of the vector lattice's.
bool IsVectorKernel(LatticeKernel kernel);

// Every kernel this processor runs: the x87 lattice (the reference the others are held to),
// then the vector lattice's, the fastest first.
std::vector<LatticeKernel> KernelsHere();
LatticeKernel FastestKernel();

// The kernel runs use here: the environment's ORLENDA_KERNEL where it names one this processor
// runs (for tests and comparisons), else the fastest this processor runs.
LatticeKernel ChosenKernel();

// A lattice on any kernel, and which kernel it is.
using KernelLattice = std::variant<EnsembleLattice, VectorLattice>;
KernelLattice LatticeOn(LatticeKernel kernel, int columns, int rows);
LatticeKernel KernelOf(const KernelLattice& lattice);

// The kernel a run of that many steps uses: the chosen one, unless its magnitudes could leave
// what the vector lattice holds (then the x87 lattice).
LatticeKernel KernelForSteps(std::uint64_t steps);
