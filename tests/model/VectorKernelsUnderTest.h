#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/VectorKernels.h"
#include "model/VectorLattice.h"

// Tests of the vector lattice run once on each kernel this processor runs (AVX-512 and AVX2
// on an AVX-512 machine): a suite derives from this and is instantiated with
// ORLENDA_EACH_VECTOR_KERNEL.
class OnEachVectorKernel : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override { Current = VectorKernelNamed(GetParam()); }
    void TearDown() override { Current = nullptr; }

    const VectorKernel* Kernel() const { return Current; }

public:
    // The kernel of the test running, for lattices made where no fixture is at hand.
    static inline const VectorKernel* Current = nullptr;
};

// A vector lattice on the kernel of the test running.
class VectorLatticeUnderTest : public VectorLattice {
public:
    VectorLatticeUnderTest(int columns, int rows)
        : VectorLattice(columns, rows, OnEachVectorKernel::Current)
    {
    }
};

inline std::vector<std::string> VectorKernelNamesHere()
{
    std::vector<std::string> names;
    for (const VectorKernel* kernel : VectorKernelsHere())
        names.emplace_back(kernel->Name);
    return names;
}

#define ORLENDA_EACH_VECTOR_KERNEL(Suite)                                                         \
    GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Suite);                                         \
    INSTANTIATE_TEST_SUITE_P(Kernels, Suite, testing::ValuesIn(VectorKernelNamesHere()),          \
                             [](const testing::TestParamInfo<std::string>& info) {                \
                                 return info.param;                                               \
                             })
