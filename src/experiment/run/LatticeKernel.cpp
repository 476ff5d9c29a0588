#include "experiment/run/LatticeKernel.h"

#include <array>
#include <cstdlib>
#include <utility>

#include "model/VectorKernels.h"
#include "model/VectorLattice.h"

namespace {

constexpr std::array<std::pair<LatticeKernel, const char*>, 6> Names = {{
    {LatticeKernel::X87, "x87"},
    {LatticeKernel::Avx512, "avx512"},
    {LatticeKernel::Avx2, "avx2"},
    {LatticeKernel::Neon, "neon"},
    {LatticeKernel::Sve, "sve"},
    {LatticeKernel::Sve2, "sve2"},
}};

const VectorKernel* VectorKernelOf(LatticeKernel kernel)
{
    return IsVectorKernel(kernel) ? VectorKernelNamed(KernelName(kernel)) : nullptr;
}

}  // namespace

std::string KernelName(LatticeKernel kernel)
{
    for (const auto& [each, name] : Names)
        if (each == kernel)
            return name;
    return "x87";
}

std::optional<LatticeKernel> KernelNamed(const std::string& name)
{
    for (const auto& [kernel, each] : Names)
        if (name == each)
            return kernel;
    return std::nullopt;
}

bool IsVectorKernel(LatticeKernel kernel)
{
    return kernel != LatticeKernel::X87;
}

bool KernelRuns(LatticeKernel kernel)
{
    return kernel == LatticeKernel::X87 || VectorKernelOf(kernel) != nullptr;
}

std::vector<LatticeKernel> KernelsHere()
{
    std::vector<LatticeKernel> kernels{LatticeKernel::X87};
    for (const VectorKernel* vector : VectorKernelsHere())
        if (const std::optional<LatticeKernel> kernel = KernelNamed(vector->Name))
            kernels.push_back(*kernel);
    return kernels;
}

LatticeKernel FastestKernel()
{
    const std::vector<LatticeKernel> here = KernelsHere();
    return here.size() > 1 ? here[1] : here[0];
}

LatticeKernel ChosenKernel()
{
    if (const char* forced = std::getenv("ORLENDA_KERNEL"))
        if (const std::optional<LatticeKernel> kernel = KernelNamed(forced);
            kernel && KernelRuns(*kernel))
            return *kernel;
    return FastestKernel();
}

LatticeKernel KernelForSteps(std::uint64_t steps)
{
    const LatticeKernel chosen = ChosenKernel();
    return IsVectorKernel(chosen) && steps >= VectorLattice::MostSteps ? LatticeKernel::X87 : chosen;
}

KernelLattice LatticeOn(LatticeKernel kernel, int columns, int rows)
{
    if (const VectorKernel* vector = VectorKernelOf(kernel))
        return KernelLattice(std::in_place_type<VectorLattice>, columns, rows, vector);
    return KernelLattice(std::in_place_type<EnsembleLattice>, columns, rows);
}

LatticeKernel KernelOf(const KernelLattice& lattice)
{
    if (const auto* vector = std::get_if<VectorLattice>(&lattice))
        return KernelNamed(vector->Kernel().Name).value_or(LatticeKernel::X87);
    return LatticeKernel::X87;
}
