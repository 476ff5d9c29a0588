#include "experiment/run/LatticeKernel.h"

#include <cstdlib>

#include "model/VectorLattice.h"

std::string KernelName(LatticeKernel kernel)
{
    return kernel == LatticeKernel::Avx512 ? "avx512" : "x87";
}

std::optional<LatticeKernel> KernelNamed(const std::string& name)
{
    for (const LatticeKernel kernel : {LatticeKernel::X87, LatticeKernel::Avx512})
        if (KernelName(kernel) == name)
            return kernel;
    return std::nullopt;
}

bool KernelRuns(LatticeKernel kernel)
{
    return kernel == LatticeKernel::X87 || VectorLattice::Supported();
}

LatticeKernel ChosenKernel()
{
    if (const char* forced = std::getenv("ORLENDA_KERNEL"))
        if (const std::optional<LatticeKernel> kernel = KernelNamed(forced);
            kernel && KernelRuns(*kernel))
            return *kernel;
    return KernelRuns(LatticeKernel::Avx512) ? LatticeKernel::Avx512 : LatticeKernel::X87;
}

LatticeKernel KernelForSteps(std::uint64_t steps)
{
    const LatticeKernel chosen = ChosenKernel();
    return chosen == LatticeKernel::Avx512 && steps >= VectorLattice::MostSteps ? LatticeKernel::X87
                                                                               : chosen;
}

KernelLattice LatticeOn(LatticeKernel kernel, int columns, int rows)
{
    if (kernel == LatticeKernel::Avx512)
        return KernelLattice(std::in_place_type<VectorLattice>, columns, rows);
    return KernelLattice(std::in_place_type<EnsembleLattice>, columns, rows);
}

LatticeKernel KernelOf(const KernelLattice& lattice)
{
    return std::holds_alternative<VectorLattice>(lattice) ? LatticeKernel::Avx512
                                                          : LatticeKernel::X87;
}
