// The vector kernel compiled for each instruction set, and the choice among them at run time.
// This file is compiled once per target: the vector library includes it again for each.
#include "model/VectorKernels.h"

// The targets kept: AVX-512 and AVX2 on x86-64; NEON, SVE and SVE2 on Arm. Below AVX2 the x87
// kernel is the faster (the design page has SSE4's two lanes against it); the others would
// only add copies of the same code (AVX-512's extensions for integers and bytes, fixed-width
// SVE).
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4 | HWY_AVX3_DL | HWY_SVE_256 | HWY_SVE2_128)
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

// This target's kernel, or one without a name where the kernel does not serve it (the library's
// fallbacks without a vector unit).
VectorKernel KernelOfTarget()
{
#if HWY_TARGET == HWY_AVX3
    constexpr const char* name = "avx512";
#elif HWY_TARGET == HWY_AVX2
    constexpr const char* name = "avx2";
#elif HWY_TARGET == HWY_NEON
    constexpr const char* name = "neon";
#elif HWY_TARGET == HWY_SVE
    constexpr const char* name = "sve";
#elif HWY_TARGET == HWY_SVE2
    constexpr const char* name = "sve2";
#else
    constexpr const char* name = nullptr;
#endif
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
    return {name, hn::Lanes(Doubles()), &StepRow, &RaisePeaks, &NextStates};
#else
    return {name, 0, nullptr, nullptr, nullptr};
#endif
}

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

// The kernels of the targets this processor runs, best first.
std::vector<VectorKernel> KernelsOfThisProcessor()
{
    std::vector<VectorKernel> kernels;
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_AVX3)
    if (RunsAvx512())
        kernels.push_back(orlenda::N_AVX3::KernelOfTarget());
#endif
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_AVX2)
    if (RunsAvx2())
        kernels.push_back(orlenda::N_AVX2::KernelOfTarget());
#endif
#if HWY_ARCH_ARM_A64 && (HWY_TARGETS & HWY_SVE2)
    if (RunsSve2())
        kernels.push_back(orlenda::N_SVE2::KernelOfTarget());
#endif
#if HWY_ARCH_ARM_A64 && (HWY_TARGETS & HWY_SVE)
    if (RunsSve())
        kernels.push_back(orlenda::N_SVE::KernelOfTarget());
#endif
#if HWY_ARCH_ARM_A64 && (HWY_TARGETS & HWY_NEON)
    kernels.push_back(orlenda::N_NEON::KernelOfTarget());
#endif
    return kernels;
}

}  // namespace

const std::vector<const VectorKernel*>& VectorKernelsHere()
{
    static const std::vector<VectorKernel> kernels = KernelsOfThisProcessor();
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

const std::vector<std::string>& VectorKernelNames()
{
    static const std::vector<std::string> names =
#if HWY_ARCH_ARM
        {"sve2", "sve", "neon"};
#else
        {"avx512", "avx2"};
#endif
    return names;
}

#endif  // HWY_ONCE
