#include "model/EnsembleLattice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

EnsembleLattice::EnsembleLattice(int columns, int rows)
    : EnsembleLattice(columns, rows,
                      VectorKernelsHere().empty() ? nullptr : VectorKernelsHere().front())
{
}

EnsembleLattice::EnsembleLattice(int columns, int rows, const VectorKernel* peakKernel)
    : Columns(columns > 0 && rows > 0 ? columns : 0), Rows(columns > 0 && rows > 0 ? rows : 0),
      Tally(static_cast<std::size_t>(Columns) * static_cast<std::size_t>(Rows)),
      PeakKernel(peakKernel)
{
    Tally.Prepare(Crossed);
    const std::size_t cells = static_cast<std::size_t>(Columns) * static_cast<std::size_t>(Rows);
    for (int g = 0; g < 2; ++g) {
        Hi[g].assign(cells, 0.0);
        Lo[g].assign(cells, 0.0);
    }
}

std::uint64_t EnsembleLattice::Bytes(int columns, int rows)
{
    const auto cells = static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows);
    return cells * 6 * sizeof(double);
}

void EnsembleLattice::Randomise(SplitMix64& engine)
{
    LargeVector<double>& hi = Hi[Current];
    LargeVector<double>& lo = Lo[Current];
    for (std::size_t i = 0; i < hi.size(); ++i) {
        hi[i] = engine.Sign();
        lo[i] = 0.0;
    }
    Tally.Reset();
}

bool EnsembleLattice::Holds(Extended state)
{
    if (!IsFinite(state))
        return false;
    const StatePair pair = SplitState(state);
    return std::isfinite(pair.Hi) && JoinState(pair.Hi, pair.Lo) == state &&
           !(state == Extended(0.0) && SignBitOf(state));
}

void EnsembleLattice::SetState(int column, int row, Extended state)
{
    const StatePair pair = SplitState(state);
    Hi[Current][Index(column, row)] = pair.Hi;
    Lo[Current][Index(column, row)] = pair.Lo;
}

Extended EnsembleLattice::State(int column, int row) const
{
    const std::size_t i = Index(column, row);
    return JoinState(Hi[Current][i], Lo[Current][i]);
}


namespace {

// The sign a draw gives: its top bit after the generator's output mix. The mix's last step,
// z ^ (z >> 31), leaves the top bit as it is, so it is left out here.
inline Extended SignOfDraw(std::uint64_t state)
{
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    // Doubles load faster than extended reals, and ±1 is exact in both.
    static constexpr double signs[2] = {-1.0, 1.0};
    return signs[z >> 63];
}

}  // namespace

void EnsembleLattice::StepRows(int row, int count, SplitMix64& engine, const double* hiIn,
                               const double* loIn, double* hiOut, double* loOut)
{
    const std::size_t width = static_cast<std::size_t>(Columns);
    const auto rowAt = [&](int r) { return static_cast<std::size_t>((r + Rows) % Rows) * width; };
    const std::size_t last = width - 1;
    if (count == 1) {
        // One row: its states slide through left, own and right, each joined from its pair
        // once; the rows below and above are joined where they are read.
        const double* ownHi = hiIn + rowAt(row);
        const double* ownLo = loIn + rowAt(row);
        const double* lowerHi = hiIn + rowAt(row + 1);
        const double* lowerLo = loIn + rowAt(row + 1);
        const double* upperHi = hiIn + rowAt(row - 1);
        const double* upperLo = loIn + rowAt(row - 1);
        double* outHi = hiOut + rowAt(row);
        double* outLo = loOut + rowAt(row);
        std::uint64_t state = engine.State;
        Extended left = JoinState(ownHi[last], ownLo[last]);
        Extended own = JoinState(ownHi[0], ownLo[0]);
        for (std::size_t c = 0; c < width; ++c) {
            const std::size_t next = c == last ? 0 : c + 1;
            const Extended right = JoinState(ownHi[next], ownLo[next]);
            // own + left + right + lower + upper, each addition rounded to extended precision,
            // in the window's order: additions that round do not commute.
            Extended sum = own;
            sum += left;
            sum += right;
            sum += JoinState(lowerHi[c], lowerLo[c]);
            sum += JoinState(upperHi[c], upperLo[c]);
            state += SplitMix64::Increment;
            // A division, not a multiplication by 0.2: the two round differently.
            const StatePair pair = SplitState(SignOfDraw(state) + sum / Extended(5.0));
            outHi[c] = pair.Hi;
            outLo[c] = pair.Lo;
            left = own;
            own = right;
        }
        engine.State = state;
        return;
    }
    // Two rows a (upper) and b (lower) together: a's lower neighbour is b's own state and b's
    // upper is a's, so each state is joined twice a step instead of three times. The draws of
    // row b come a row's width of draws after row a's.
    const double* aHi = hiIn + rowAt(row);
    const double* aLo = loIn + rowAt(row);
    const double* bHi = hiIn + rowAt(row + 1);
    const double* bLo = loIn + rowAt(row + 1);
    const double* upperHi = hiIn + rowAt(row - 1);
    const double* upperLo = loIn + rowAt(row - 1);
    const double* lowerHi = hiIn + rowAt(row + 2);
    const double* lowerLo = loIn + rowAt(row + 2);
    double* outAHi = hiOut + rowAt(row);
    double* outALo = loOut + rowAt(row);
    double* outBHi = hiOut + rowAt(row + 1);
    double* outBLo = loOut + rowAt(row + 1);
    std::uint64_t stateA = engine.State;
    std::uint64_t stateB = SkipDraws(stateA, width);
    Extended leftA = JoinState(aHi[last], aLo[last]);
    Extended ownA = JoinState(aHi[0], aLo[0]);
    Extended leftB = JoinState(bHi[last], bLo[last]);
    Extended ownB = JoinState(bHi[0], bLo[0]);
    for (std::size_t c = 0; c < width; ++c) {
        const std::size_t next = c == last ? 0 : c + 1;
        stateA += SplitMix64::Increment;
        stateB += SplitMix64::Increment;
        const Extended rightA = JoinState(aHi[next], aLo[next]);
        Extended sum = ownA;
        sum += leftA;
        sum += rightA;
        sum += ownB;
        sum += JoinState(upperHi[c], upperLo[c]);
        const StatePair pairA = SplitState(SignOfDraw(stateA) + sum / Extended(5.0));
        outAHi[c] = pairA.Hi;
        outALo[c] = pairA.Lo;
        const Extended rightB = JoinState(bHi[next], bLo[next]);
        sum = ownB;
        sum += leftB;
        sum += rightB;
        sum += JoinState(lowerHi[c], lowerLo[c]);
        sum += ownA;
        const StatePair pairB = SplitState(SignOfDraw(stateB) + sum / Extended(5.0));
        outBHi[c] = pairB.Hi;
        outBLo[c] = pairB.Lo;
        leftA = ownA;
        ownA = rightA;
        leftB = ownB;
        ownB = rightB;
    }
    engine.State = stateB;
}

void EnsembleLattice::SettleRow(int row, LargestPairState& largest)
{
    const std::size_t width = static_cast<std::size_t>(Columns);
    const std::size_t at = static_cast<std::size_t>(row) * width;
    const double* hi = Hi[Current].data() + at;
    const double* lo = Lo[Current].data() + at;
    const double rowHi = PeakKernel != nullptr
                             ? PeakKernel->RaisePeaks(hi, lo, width, Tally, at, Crossed)
                             : Tally.RaiseCells(hi, lo, at, width, Crossed);
    largest.Consider(hi, lo, width, rowHi);
}

Extended EnsembleLattice::Step(SplitMix64& engine)
{
    const int from = Current;
    const int to = 1 - Current;
    Current = to;
    LargestPairState largest;
    // Rows two at a time, the last alone when their count is odd; each new row is settled
    // while it is in the nearest cache.
    for (int r = 0; r < Rows; r += 2) {
        const int count = r + 1 < Rows ? 2 : 1;
        StepRows(r, count, engine, Hi[from].data(), Lo[from].data(), Hi[to].data(),
                 Lo[to].data());
        SettleRow(r, largest);
        if (count == 2)
            SettleRow(r + 1, largest);
    }
    Tally.AddCrossings(Crossed);
    if (largest.State == Extended(0.0))
        return largest.State;
    Tally.FinishStep();
    return largest.State;
}

bool EnsembleLattice::IsWhite(int column, int row, std::size_t threshold) const
{
    return Tally.IsWhite(Index(column, row), threshold);
}
