// The vector kernel compiled for each instruction set, and the choice among them at run time.
// This file is compiled once per target: the vector library includes it again for each.
#include "model/VectorKernels.h"

// The kernel's instruction sets: AVX-512 and AVX2 on x86-64; NEON, SVE and SVE2 on Arm. Below
// AVX2 the x87 kernel is the faster (the design page has SSE4's two lanes against it); the
// others would only add copies of the same code (AVX-512's extensions for integers and bytes,
// fixed-width SVE). Every other target is left out but the library's fallbacks without a vector
// unit, which it builds in any case and the kernel leaves empty. The table of targets below
// names each of these once.
#define ORLENDA_KERNEL_TARGETS (HWY_AVX3 | HWY_AVX2 | HWY_NEON | HWY_SVE | HWY_SVE2)
#define HWY_DISABLED_TARGETS (~(ORLENDA_KERNEL_TARGETS | HWY_EMU128 | HWY_SCALAR))
// Nothing of the kernel needs them, and the processors it checks for need not have them.
#define HWY_DISABLE_PCLMUL_AES

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "model/VectorKernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "model/RowPass-inl.h"

HWY_BEFORE_NAMESPACE();
namespace orlenda {
namespace HWY_NAMESPACE {

// This target's kernel, its name left to the table of targets.
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
VectorKernel KernelOfTarget()
{
    return {nullptr, hn::Lanes(Doubles()), &StepRow, &RaisePeaks, &NextStates};
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace orlenda
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <algorithm>

#if HWY_ARCH_ARM_A64 && defined(__linux__)
#include <sys/auxv.h>
#endif
#if HWY_ARCH_X86
#include <cpuid.h>
#endif

namespace {

// Whether this processor (and its system) runs each target's instructions. Asked here rather
// than of the vector library's run-time part, whose loading alone measures its timer for
// milliseconds in every process.
#if HWY_ARCH_X86
// Asked of CPUID itself: clang's __builtin_cpu_supports does not know "f16c".
bool RunsF16c()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
}

bool RunsAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && RunsF16c() &&
           __builtin_cpu_supports("sse4.2");
}

bool RunsAvx512()
{
    return RunsAvx2() && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512bw");
}
#endif

#if HWY_ARCH_ARM_A64
bool RunsNeon()
{
    return true;
}

bool RunsSve()
{
#if defined(__linux__) && defined(HWCAP_SVE)
    return (getauxval(AT_HWCAP) & HWCAP_SVE) != 0;
#else
    return false;
#endif
}

bool RunsSve2()
{
#if defined(__linux__) && defined(HWCAP2_SVE2)
    return RunsSve() && (getauxval(AT_HWCAP2) & HWCAP2_SVE2) != 0;
#else
    return false;
#endif
}
#endif

}  // namespace

namespace orlenda {
namespace {

// Every instruction set of the kernel on this processor family, best first: the name
// ORLENDA_KERNEL gives it, the vector library's target, the kernel this build holds for it, and
// whether this processor runs it.
struct KernelTarget {
    const char* Name;
    std::int64_t Target;
    VectorKernel (*Kernel)();
    bool (*Runs)();
};

constexpr KernelTarget Targets[] = {
#if HWY_ARCH_X86
    {"avx512", HWY_AVX3, HWY_CHOOSE_AVX3(KernelOfTarget), &RunsAvx512},
    {"avx2", HWY_AVX2, HWY_CHOOSE_AVX2(KernelOfTarget), &RunsAvx2},
#elif HWY_ARCH_ARM_A64
    {"sve2", HWY_SVE2, HWY_CHOOSE_SVE2(KernelOfTarget), &RunsSve2},
    {"sve", HWY_SVE, HWY_CHOOSE_SVE(KernelOfTarget), &RunsSve},
    {"neon", HWY_NEON, HWY_CHOOSE_NEON(KernelOfTarget), &RunsNeon},
#endif
};

constexpr std::int64_t TargetsInTheTable()
{
    std::int64_t targets = 0;
    for (const KernelTarget& target : Targets)
        targets |= target.Target;
    return targets;
}
// Every vector target the library builds the kernel for is in the table.
static_assert((HWY_TARGETS & ~(HWY_EMU128 | HWY_SCALAR) & ~TargetsInTheTable()) == 0,
              "a kernel target is built but missing from the table of targets");

std::vector<VectorKernel> KernelsOfThisProcessor()
{
    std::vector<VectorKernel> kernels;
    for (const KernelTarget& target : Targets)
        if (target.Kernel != nullptr && target.Runs()) {
            VectorKernel kernel = target.Kernel();
            kernel.Name = target.Name;
            kernels.push_back(kernel);
        }
    return kernels;
}

}  // namespace
}  // namespace orlenda

const std::vector<const VectorKernel*>& VectorKernelsHere()
{
    static const std::vector<VectorKernel> kernels = orlenda::KernelsOfThisProcessor();
    static const std::vector<const VectorKernel*> pointers = [] {
        std::vector<const VectorKernel*> all;
        for (const VectorKernel& kernel : kernels)
            all.push_back(&kernel);
        return all;
    }();
    return pointers;
}

const VectorKernel* VectorKernelNamed(const std::string& name)
{
    const auto& here = VectorKernelsHere();
    const auto found = std::find_if(here.begin(), here.end(), [&](const VectorKernel* kernel) {
        return name == kernel->Name;
    });
    return found != here.end() ? *found : nullptr;
}

const std::vector<VectorTarget>& VectorTargets()
{
    static const std::vector<VectorTarget> targets = [] {
        std::vector<VectorTarget> all;
        for (const orlenda::KernelTarget& target : orlenda::Targets)
            all.push_back({target.Name, target.Kernel != nullptr, target.Runs()});
        return all;
    }();
    return targets;
}

#endif  // HWY_ONCE
