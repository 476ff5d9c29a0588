// The vector lattice's blocks of steps: several steps in one pass through the lattice, each band
// of rows going a step further for each row it steps (temporal blocking).
#include "model/VectorLattice.h"

#include <algorithm>
#include <thread>

void VectorLattice::StepBlockBand(Band& band, int from, std::uint64_t start, std::size_t levels)
{
    const int to = 1 - from;
    const std::size_t width = static_cast<std::size_t>(Columns);
    const std::uint64_t cells = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(Rows);
    const std::size_t ringRow = 2 * Stride;
    band.Rings.resize((levels - 1) * 3 * ringRow, 0.0);
    band.BlockCrossed.resize(levels);
    for (WhiteTally::Crossings& crossed : band.BlockCrossed)
        Tally.Prepare(crossed);
    band.BlockLargest.assign(levels, LargestPairState{});
    const long k = static_cast<long>(levels);
    const long rows = Rows;
    // Rows are numbered beyond the band's and the lattice's edges (the torus wraps them).
    const auto real = [rows](long row) { return static_cast<int>(((row % rows) + rows) % rows); };
    // Row `row` of step j of the block: step 0 the old generation, the last the new one, those
    // between in their step's ring.
    const auto rowOf = [&](long j, long row, double*& high, double*& low) {
        if (j == 0 || j == k) {
            const int generation = j == 0 ? from : to;
            high = High[generation] + At(0, real(row));
            low = Low[generation] + At(0, real(row));
            return;
        }
        double* slot = band.Rings.data() +
                       (static_cast<std::size_t>(j - 1) * 3 + static_cast<std::size_t>(((row % 3) + 3) % 3)) *
                           ringRow;
        high = slot + Offset;
        low = slot + Stride + Offset;
    };
    const long first = band.First, end = band.End;
    // A wavefront: row f of step 1, then row f − 1 of step 2, and so on; step j makes the rows
    // from k − j before the band to k − j after it, which step j + 1 reads.
    for (long f = first - k; f < end + 2 * k; ++f)
        for (long j = 1; j <= k; ++j) {
            const long row = f - (j - 1);
            if (row < first - (k - j) || row >= end + (k - j))
                continue;
            double *ownH, *ownL, *lowerH, *lowerL, *upperH, *upperL, *outH, *outL;
            rowOf(j - 1, row, ownH, ownL);
            rowOf(j - 1, row + 1, lowerH, lowerL);
            rowOf(j - 1, row - 1, upperH, upperL);
            rowOf(j, row, outH, outL);
            // The band's own rows raise their peaks as they are made.
            const bool own = row >= first && row < end;
            const RowPeaks peaks{Tally, static_cast<std::size_t>(real(row)) * width, width,
                                 band.BlockCrossed[static_cast<std::size_t>(j - 1)]};
            const double largestHi = KernelUsed->StepRow(
                {ownH, ownL, lowerH, lowerL, upperH, upperL, outH, outL,
                 SkipDraws(start, static_cast<std::uint64_t>(j - 1) * cells +
                                      static_cast<std::uint64_t>(real(row)) * width)},
                Vectors, own ? &peaks : nullptr);
            outH[-1] = outH[width - 1];
            outL[-1] = outL[width - 1];
            outH[width] = outH[0];
            outL[width] = outL[0];
            // The step's largest state, in scan order.
            LargestPairState& largest = band.BlockLargest[static_cast<std::size_t>(j - 1)];
            if (own && largestHi >= largest.Hi && largestHi > 0.0)
                ConsiderRow(band, largest, outH, outL, largestHi);
        }
}

std::size_t VectorLattice::StepBlock(SplitMix64& engine, std::size_t count, const StepSeen& each)
{
    const std::uint64_t cells =
        static_cast<std::uint64_t>(Columns) * static_cast<std::uint64_t>(Rows);
    if (count <= 1 || BlockLength <= 1 || cells < BlockFrom) {
        // One step: the caller looks between steps (for a stop, say) as before.
        const Extended largest = Step(engine);
        each(largest, Tally.Counts());
        return 1;
    }
    const std::size_t levels = std::min(count, BlockLength);
    const int from = Current;
    Current = 1 - Current;
    const std::uint64_t start = engine.State;
    MakeBands();
    {
        std::vector<std::jthread> helpers;
        for (std::size_t b = 1; b < Bands.size(); ++b)
            helpers.emplace_back(
                [this, b, from, start, levels] { StepBlockBand(Bands[b], from, start, levels); });
        StepBlockBand(Bands[0], from, start, levels);
    }
    for (std::size_t j = 0; j < levels; ++j) {
        // The first of the largest magnitudes in scan order: a later band's only where larger.
        LargestPairState largest;
        for (Band& band : Bands) {
            if (band.BlockLargest[j].Magnitude > largest.Magnitude)
                largest = band.BlockLargest[j];
            Tally.AddCrossings(band.BlockCrossed[j]);
        }
        if (largest.State == Extended(0.0)) {
            engine.State = SkipDraws(start, (j + 1) * cells);
            each(Extended(0.0), Tally.Counts());
            return j + 1;
        }
        Tally.FinishStep();
        each(largest.State, Tally.Counts());
    }
    engine.State = SkipDraws(start, levels * cells);
    return levels;
}
