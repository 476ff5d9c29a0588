#include "model/VectorLattice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "model/EnsembleLattice.h"

namespace {

// A split as the pair the rest of the program keeps: hi = x rounded to double, lo = x − hi.
inline void PairOfSplit(double high, double low, double& hi, double& lo)
{
    hi = high + low;
    lo = (high - hi) + low;
}

// The kernel a lattice uses unless told: the fastest this processor runs.
const VectorKernel& Fastest()
{
    if (VectorKernelsHere().empty())
        throw std::logic_error("VectorLattice: this processor has no vector unit it serves");
    return *VectorKernelsHere().front();
}

// Padding a row carries for a kernel of that many lanes: the row's last state before it (a
// vector, so that rows start on a vector's boundary), and past it the first state, the rest of
// the last vector and one vector more (read by the vector after the last).
std::size_t OffsetFor(std::size_t lanes) { return lanes; }
// The planes start on a cache line: at most this many doubles past the storage's start.
constexpr std::size_t CacheLineDoubles = 64 / sizeof(double);
std::size_t StrideFor(std::size_t columns, std::size_t lanes)
{
    const std::size_t vectors = (columns + lanes - 1) / lanes;
    return (OffsetFor(lanes) + vectors * lanes + 2 * lanes + 7) & ~std::size_t{7};
}

}  // namespace

VectorLattice::VectorLattice(int columns, int rows, const VectorKernel* kernel)
    : Columns(columns > 0 && rows > 0 ? columns : 0), Rows(columns > 0 && rows > 0 ? rows : 0),
      KernelUsed(kernel != nullptr ? kernel : &Fastest()), Lanes(KernelUsed->Lanes),
      Offset(OffsetFor(Lanes)),
      Tally(static_cast<std::size_t>(Columns) * static_cast<std::size_t>(Rows))
{
    Vectors = (static_cast<std::size_t>(Columns) + Lanes - 1) / Lanes;
    // The row, its halo and a vector of padding past it (read by the vector after the last).
    Stride = StrideFor(static_cast<std::size_t>(Columns), Lanes);
    const std::size_t plane = Stride * static_cast<std::size_t>(Rows);
    // Rows that start on a cache line: a vector load never straddles two.
    // Written first by Randomise (on the step's threads), not here.
    Storage.resize(4 * plane + CacheLineDoubles);
    PlacePlanes();
    RowLargest.assign(static_cast<std::size_t>(Rows), 0.0);
}

double* VectorLattice::PlacePlanes()
{
    const std::size_t plane = Stride * static_cast<std::size_t>(Rows);
    double* base = Storage.data();
    while (reinterpret_cast<std::uintptr_t>(base) % (CacheLineDoubles * sizeof(double)) != 0)
        ++base;
    for (int g = 0; g < 2; ++g) {
        High[g] = base + (2 * g) * plane;
        Low[g] = base + (2 * g + 1) * plane;
    }
    return base;
}

VectorLattice::VectorLattice(const VectorLattice& other)
    : Columns(other.Columns), Rows(other.Rows), KernelUsed(other.KernelUsed), Lanes(other.Lanes),
      Offset(other.Offset), Vectors(other.Vectors), Stride(other.Stride),
      Storage(other.Storage), Current(other.Current), Threads(other.Threads),
      BlockLength(other.BlockLength), BlockFrom(other.BlockFrom), Bands(other.Bands),
      RowLargest(other.RowLargest), Tally(other.Tally)
{
    if (Storage.empty())
        return;
    // The planes lie as far past the storage's start as the original's did; the copy's first
    // cache line may lie elsewhere, so they move there.
    const auto from = static_cast<std::size_t>(other.High[0] - other.Storage.data());
    const double* base = PlacePlanes();
    const auto to = static_cast<std::size_t>(base - Storage.data());
    const std::size_t planes = 4 * Stride * static_cast<std::size_t>(Rows);
    if (from != to)
        std::memmove(Storage.data() + to, Storage.data() + from, planes * sizeof(double));
}

VectorLattice& VectorLattice::operator=(const VectorLattice& other)
{
    if (this != &other)
        *this = VectorLattice(other);
    return *this;
}

bool VectorLattice::Supported()
{
    return !VectorKernelsHere().empty();
}

std::uint64_t VectorLattice::Bytes(int columns, int rows)
{
    const std::uint64_t lanes = Supported() ? Fastest().Lanes : 8;
    const std::uint64_t vectors = (static_cast<std::uint64_t>(columns) + lanes - 1) / lanes;
    const std::uint64_t stride = OffsetFor(lanes) + vectors * lanes + 2 * lanes + 8;
    const auto cells = static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows);
    return 4 * stride * static_cast<std::uint64_t>(rows) * sizeof(double) +
           cells * (2 * sizeof(double) + sizeof(std::uint16_t));
}

void VectorLattice::Randomise(SplitMix64& engine)
{
    Current = 0;
    MakeBands();
    const std::uint64_t start = engine.State;
    {
        std::vector<std::jthread> helpers;
        for (std::size_t b = 1; b < Bands.size(); ++b)
            helpers.emplace_back([this, b, start] { RandomiseBand(Bands[b], start); });
        RandomiseBand(Bands[0], start);
    }
    engine.State = SkipDraws(start, static_cast<std::uint64_t>(Columns) *
                                        static_cast<std::uint64_t>(Rows));
    Tally.Reset();
}

void VectorLattice::RandomiseBand(const Band& band, std::uint64_t start)
{
    const std::size_t width = static_cast<std::size_t>(Columns);
    for (int r = band.First; r < band.End; ++r) {
        // Each row's draws from their place on the generator, in scan order.
        SplitMix64 engine{SkipDraws(start, static_cast<std::uint64_t>(r) * width)};
        double* high = High[0] + At(0, r);
        double* low = Low[0] + At(0, r);
        for (std::size_t c = 0; c < width; ++c) {
            high[c] = engine.Sign();
            low[c] = 0.0;
        }
        high[-1] = high[width - 1];
        high[width] = high[0];
        low[-1] = low[width] = 0.0;
        // Everything else of the row's place, padding included, which steps read past a row's
        // end and fill with what they make there: it starts every run at 0 again.
        for (double* generation : {High[0], Low[0], High[1], Low[1]}) {
            double* row = generation + At(0, r);
            std::fill(row - Offset, row - 1, 0.0);
            std::fill(row + width + 1, row - Offset + Stride, 0.0);
        }
        for (double* generation : {High[1], Low[1]}) {
            double* row = generation + At(0, r);
            std::fill(row - 1, row + width + 1, 0.0);
        }
    }
}

void VectorLattice::MakeBands()
{
    const std::uint64_t cells =
        static_cast<std::uint64_t>(Columns) * static_cast<std::uint64_t>(Rows);
    const auto count = static_cast<int>(std::clamp<std::uint64_t>(
        std::min<std::uint64_t>(Threads, cells / BandCells), 1, static_cast<std::uint64_t>(Rows)));
    if (Bands.size() == static_cast<std::size_t>(count))
        return;
    Bands.assign(static_cast<std::size_t>(count), Band{});
    for (int b = 0; b < count; ++b) {
        Band& band = Bands[static_cast<std::size_t>(b)];
        band.First = Rows * b / count;
        band.End = Rows * (b + 1) / count;
        band.RowHi.assign(Vectors * Lanes, 0.0);
        band.RowLo.assign(Vectors * Lanes, 0.0);
        Tally.Prepare(band.Crossed);
    }
    Tally.SetThreads(static_cast<unsigned>(count));
}

void VectorLattice::SetThresholds(const std::vector<double>& thresholds)
{
    Tally.SetThresholds(thresholds);
    for (Band& band : Bands)
        Tally.Prepare(band.Crossed);
}

void VectorLattice::StepBand(Band& band, int from, std::uint64_t start)
{
    const int to = 1 - from;
    const std::size_t width = static_cast<std::size_t>(Columns);
    for (int r = band.First; r < band.End; ++r) {
        const int lower = r + 1 == Rows ? 0 : r + 1;
        const int upper = r == 0 ? Rows - 1 : r - 1;
        double* outH = High[to] + At(0, r);
        double* outL = Low[to] + At(0, r);
        // The peaks raised as the row is made.
        const RowPeaks peaks{Tally, static_cast<std::size_t>(r) * width, width, band.Crossed};
        RowLargest[static_cast<std::size_t>(r)] = KernelUsed->StepRow(
            {High[from] + At(0, r), Low[from] + At(0, r), High[from] + At(0, lower),
             Low[from] + At(0, lower), High[from] + At(0, upper), Low[from] + At(0, upper), outH,
             outL, SkipDraws(start, static_cast<std::uint64_t>(r) * width)},
            Vectors, &peaks);
        outH[-1] = outH[width - 1];
        outL[-1] = outL[width - 1];
        outH[width] = outH[0];
        outL[width] = outL[0];
    }
}

void VectorLattice::ConsiderRow(Band& band, LargestPairState& largest, const double* high,
                                const double* low, double rowHi)
{
    const std::size_t width = static_cast<std::size_t>(Columns);
    for (std::size_t c = 0; c < width; ++c)
        PairOfSplit(high[c], low[c], band.RowHi[c], band.RowLo[c]);
    largest.Consider(band.RowHi.data(), band.RowLo.data(), width, rowHi);
}

Extended VectorLattice::Step(SplitMix64& engine)
{
    const int from = Current;
    const int to = 1 - Current;
    Current = to;
    const std::size_t width = static_cast<std::size_t>(Columns);
    const std::uint64_t start = engine.State;
    MakeBands();
    {
        // The other bands on threads of their own, joined before the step goes on.
        std::vector<std::jthread> helpers;
        for (std::size_t b = 1; b < Bands.size(); ++b)
            helpers.emplace_back([this, b, from, start] { StepBand(Bands[b], from, start); });
        StepBand(Bands[0], from, start);
    }
    for (Band& band : Bands)
        Tally.AddCrossings(band.Crossed);
    engine.State = SkipDraws(start, static_cast<std::uint64_t>(Rows) * width);
    // The largest state, the first in scan order of equal magnitudes: only the rows whose
    // largest |hi| is the step's can hold it (rounding to double keeps the order of magnitudes).
    const double top = *std::max_element(RowLargest.begin(), RowLargest.end());
    if (!(top > 0.0))
        return Extended(0.0);
    LargestPairState largest;
    for (int r = 0; r < Rows; ++r)
        if (RowLargest[static_cast<std::size_t>(r)] == top)
            ConsiderRow(Bands[0], largest, High[to] + At(0, r), Low[to] + At(0, r), top);
    Tally.FinishStep();
    return largest.State;
}
