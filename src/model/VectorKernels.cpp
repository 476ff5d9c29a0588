// The vector kernel compiled for each instruction set, and the choice among them at run time.
// This file is compiled once per target: the vector library includes it again for each.
#include "model/VectorKernels.h"

// The targets kept: AVX-512, AVX2 and SSE4 on x86-64; NEON, SVE and SVE2 on Arm. The others
// would only add copies of the same code (the AVX-512 extensions for integers and bytes, SSSE3
// below SSE4, fixed-width SVE).
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_AVX3_DL | HWY_SVE_256 | HWY_SVE2_128)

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
#elif HWY_TARGET == HWY_SSE4
    constexpr const char* name = "sse4";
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

namespace orlenda {
HWY_EXPORT(KernelOfTarget);
}  // namespace orlenda

namespace {

// The kernels of the targets this processor runs, best first. Each target's entry of the
// dispatch table is reached by its place in the table, as the library's own dispatch reaches it.
std::vector<VectorKernel> KernelsOfThisProcessor()
{
    std::vector<VectorKernel> kernels;
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        const std::int64_t chosen = HWY_CHOSEN_TARGET_SHIFT(target);
        if (chosen == 0)
            continue;  // a fallback without a vector unit
        const std::size_t place =
            hwy::Num0BitsBelowLS1Bit_Nonzero64(static_cast<std::uint64_t>(chosen));
        const VectorKernel kernel = HWY_DISPATCH_TABLE(orlenda::KernelOfTarget)[place]();
        if (kernel.Name != nullptr)
            kernels.push_back(kernel);
    }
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
        {"avx512", "avx2", "sse4"};
#endif
    return names;
}

#endif  // HWY_ONCE
