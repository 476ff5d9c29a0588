#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/EnsembleLattice.h"
#include "model/VectorLattice.h"

// The lattices a run can step on, all giving the same results to the last bit: the x87 unit's
// (EnsembleLattice, any x86-64 processor) and the vector unit's (VectorLattice) on each
// instruction set its kernel is compiled for.
enum class LatticeKernel { X87, Avx512, Avx2, Neon, Sve, Sve2 };

// Its name, as --version and ORLENDA_KERNEL write it: "x87", "avx512", "avx2", "neon", "sve",
// "sve2".
std::string KernelName(LatticeKernel kernel);
std::optional<LatticeKernel> KernelNamed(const std::string& name);

// Whether it is one of the vector lattice's.
bool IsVectorKernel(LatticeKernel kernel);

// Whether this processor runs it.
bool KernelRuns(LatticeKernel kernel);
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
