// The vector lattice's states one at a time, as its fixed splits hold them: the states it can
// hold, a state set and read at its place, and the arithmetic of a step on given neighbourhoods
// (for the tests).
#include "model/VectorLattice.h"

#include <vector>

namespace {

// A state's fixed split: F = x rounded to a multiple of 2^-20, f = x − F (exact).
void SplitFixed(Extended x, double& high, double& low)
{
    const StatePair pair = SplitState(x);
    high = (pair.Hi + 0x1.8p32) - 0x1.8p32;
    low = (pair.Hi - high) + pair.Lo;
}

}  // namespace

bool VectorLattice::Holds(Extended state)
{
    const Extended units = state * Extended(0x1p64);  // exact: a power of two
    return AbsoluteValue(state) <= Extended(0x1p29) && units == NearestWhole(units) &&
           !(state == Extended(0.0) && SignBitOf(state));
}

void VectorLattice::SetState(int column, int row, Extended state)
{
    double high = 0.0, low = 0.0;
    SplitFixed(state, high, low);
    const std::size_t i = At(column, row);
    High[Current][i] = high;
    Low[Current][i] = low;
    // The row's copies of its first and last states, beside it.
    const std::size_t width = static_cast<std::size_t>(Columns);
    const std::size_t first = At(0, row);
    if (column == 0) {
        High[Current][first + width] = high;
        Low[Current][first + width] = low;
    }
    if (static_cast<std::size_t>(column) + 1 == width) {
        High[Current][first - 1] = high;
        Low[Current][first - 1] = low;
    }
}

Extended VectorLattice::State(int column, int row) const
{
    const std::size_t i = At(column, row);
    return static_cast<Extended>(High[Current][i]) + static_cast<Extended>(Low[Current][i]);
}

void VectorLattice::NextStates(const VectorKernel& kernel, std::size_t count,
                               const Extended* const neighbours[5], const double* signs,
                               Extended* out)
{
    // Whole vectors: the last filled with states 0 and signs +1.
    const std::size_t padded = (count + kernel.Lanes - 1) / kernel.Lanes * kernel.Lanes;
    std::vector<double> highs[5], lows[5], signsPadded(signs, signs + count);
    signsPadded.resize(padded, 1.0);
    for (int j = 0; j < 5; ++j) {
        highs[j].resize(padded);
        lows[j].resize(padded);
        for (std::size_t i = 0; i < count; ++i)
            SplitFixed(neighbours[j][i], highs[j][i], lows[j][i]);
    }
    const NeighbourPlaces places{highs[0].data(), lows[0].data(), highs[1].data(), lows[1].data(),
                                 highs[2].data(), lows[2].data(), highs[3].data(), lows[3].data(),
                                 highs[4].data(), lows[4].data()};
    std::vector<double> outH(padded), outL(padded);
    kernel.NextStates(padded, places, signsPadded.data(), outH.data(), outL.data());
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<Extended>(outH[i]) + static_cast<Extended>(outL[i]);
}
