/*
 * Maps between a kernel's name, its value and the lattice that steps on it. A null Vector pointer
 * stands for the x87 lattice, a set one for the vector lattice on that kernel. KernelForSteps
 * starts from ChosenKernel's answer, LatticeOn builds the variant alternative that fits the
 * pointer, and KernelOf reads the choice back out of a lattice.
 */
#include "experiment/run/LatticeKernel.h"

#include <cstdlib>
#include <utility>

#include "model/VectorKernels.h"
#include "model/VectorLattice.h"

std::string KernelName(LatticeKernel kernel)
{
    return kernel.Vector != nullptr ? kernel.Vector->Name : "x87";
}

std::optional<LatticeKernel> KernelNamed(const std::string& name)
{
    if (name == "x87")
        return LatticeKernel::X87;
    if (const VectorKernel* vector = VectorKernelNamed(name))
        return LatticeKernel{vector};
    return std::nullopt;
}

bool IsVectorKernel(LatticeKernel kernel)
{
    return kernel.Vector != nullptr;
}

std::vector<LatticeKernel> KernelsHere()
{
    std::vector<LatticeKernel> kernels{LatticeKernel::X87};
    for (const VectorKernel* vector : VectorKernelsHere())
        kernels.push_back({vector});
    return kernels;
}

LatticeKernel FastestKernel()
{
    const std::vector<LatticeKernel> here = KernelsHere();
    // KernelsHere puts x87 first, so index 1 is the first vector kernel; a list of one means there
    // is none.
    return here.size() > 1 ? here[1] : here[0];
}

LatticeKernel ChosenKernel()
{
    // A name KernelNamed does not accept is passed over without a message.
    if (const char* forced = std::getenv("ORLENDA_KERNEL"))
        if (const std::optional<LatticeKernel> kernel = KernelNamed(forced))
            return *kernel;
    return FastestKernel();
}

LatticeKernel KernelForSteps(std::uint64_t steps)
{
    const LatticeKernel chosen = ChosenKernel();
    // The bound is exclusive: a run of exactly MostSteps already goes to x87, even where the
    // environment named a vector kernel.
    return IsVectorKernel(chosen) && steps >= VectorLattice::MostSteps ? LatticeKernel::X87 : chosen;
}

KernelLattice LatticeOn(LatticeKernel kernel, int columns, int rows)
{
    if (kernel.Vector != nullptr)
        return KernelLattice(std::in_place_type<VectorLattice>, columns, rows, kernel.Vector);
    return KernelLattice(std::in_place_type<EnsembleLattice>, columns, rows);
}

LatticeKernel KernelOf(const KernelLattice& lattice)
{
    if (const auto* vector = std::get_if<VectorLattice>(&lattice))
        return LatticeKernel{&vector->Kernel()};
    return LatticeKernel::X87;
}
