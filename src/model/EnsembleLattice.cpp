#include "model/EnsembleLattice.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

EnsembleLattice::EnsembleLattice(int columns, int rows)
    : Columns(columns > 0 && rows > 0 ? columns : 0), Rows(columns > 0 && rows > 0 ? rows : 0)
{
    const std::size_t cells = static_cast<std::size_t>(Columns) * static_cast<std::size_t>(Rows);
    for (int g = 0; g < 2; ++g) {
        Hi[g].assign(cells, 0.0);
        Lo[g].assign(cells, 0.0);
    }
    PeakHi.assign(cells, 0.0);
    PeakLo.assign(cells, 0.0);
}

std::uint64_t EnsembleLattice::Bytes(int columns, int rows)
{
    const auto cells = static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows);
    return cells * 6 * sizeof(double);
}

void EnsembleLattice::Randomise(SplitMix64& engine)
{
    std::vector<double>& hi = Hi[Current];
    std::vector<double>& lo = Lo[Current];
    for (std::size_t i = 0; i < hi.size(); ++i) {
        hi[i] = engine.Sign();
        lo[i] = 0.0;
    }
    PeakHi.assign(PeakHi.size(), 0.0);
    PeakLo.assign(PeakLo.size(), 0.0);
    AnyStep = false;
    White = 0;
}

void EnsembleLattice::SetThreshold(double threshold)
{
    Threshold = threshold;
    White = 0;
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Columns; ++c)
            White += IsWhite(c, r);
}

long double EnsembleLattice::State(int column, int row) const
{
    const std::size_t i = Index(column, row);
    return JoinState(Hi[Current][i], Lo[Current][i]);
}

// Whether a peak's magnitude exceeds the threshold, from its pair: the rounding to double keeps
// the order of magnitudes, so a larger hi means a larger magnitude, and only an equal hi needs
// the lo. A NaN threshold is exceeded by nothing.
bool EnsembleLattice::Above(double peakHi, double peakLo) const
{
    return peakHi > Threshold || (peakHi == Threshold && peakLo > 0.0);
}

bool EnsembleLattice::IsWhite(int column, int row) const
{
    if (Threshold < 0.0)
        return AnyStep;
    const std::size_t i = Index(column, row);
    return Above(PeakHi[i], PeakLo[i]);
}

namespace {

// The sign a draw gives: its top bit after the generator's output mix. The mix's last step,
// z ^ (z >> 31), leaves the top bit as it is, so it is left out here.
inline long double SignOfDraw(std::uint64_t state)
{
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    // Doubles load faster than extended reals, and ±1 is exact in both.
    static constexpr double signs[2] = {-1.0, 1.0};
    return signs[z >> 63];
}

// The first look at a new row: its largest |hi|, and whether any cell's |hi| reached its peak's.
struct RowLook {
    double LargestHi = 0.0;
    bool Risen = false;
};

RowLook LookAtRow(const double* hi, const double* peakHi, std::size_t width)
{
    std::size_t c = 0;
    RowLook look;
#if defined(__SSE2__)
    // Two cells at a time, in the instructions every x86-64 machine has.
    const __m128d noSign = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    __m128d largest = _mm_setzero_pd();
    __m128d risen = _mm_setzero_pd();
    for (; c + 2 <= width; c += 2) {
        const __m128d magnitude = _mm_and_pd(_mm_loadu_pd(hi + c), noSign);
        largest = _mm_max_pd(largest, magnitude);
        risen = _mm_or_pd(risen, _mm_cmpge_pd(magnitude, _mm_loadu_pd(peakHi + c)));
    }
    const __m128d other = _mm_unpackhi_pd(largest, largest);
    look.LargestHi = _mm_cvtsd_f64(_mm_max_sd(largest, other));
    look.Risen = _mm_movemask_pd(risen) != 0;
#endif
    for (; c < width; ++c) {
        const double magnitude = std::fabs(hi[c]);
        look.LargestHi = magnitude > look.LargestHi ? magnitude : look.LargestHi;
        look.Risen = look.Risen || magnitude >= peakHi[c];
    }
    return look;
}

}  // namespace

void EnsembleLattice::StepRow(int row, SplitMix64& engine, const double* hiIn,
                              const double* loIn, double* hiOut, double* loOut)
{
    const std::size_t width = static_cast<std::size_t>(Columns);
    const std::size_t at = static_cast<std::size_t>(row) * width;
    const std::size_t lowerAt = static_cast<std::size_t>(row == Rows - 1 ? 0 : row + 1) * width;
    const std::size_t upperAt = static_cast<std::size_t>(row == 0 ? Rows - 1 : row - 1) * width;
    const double* ownHi = hiIn + at;
    const double* ownLo = loIn + at;
    const double* lowerHi = hiIn + lowerAt;
    const double* lowerLo = loIn + lowerAt;
    const double* upperHi = hiIn + upperAt;
    const double* upperLo = loIn + upperAt;
    double* outHi = hiOut + at;
    double* outLo = loOut + at;
    const std::size_t last = width - 1;
    std::uint64_t state = engine.State;
    // The row's states slide through left, own and right, each joined from its pair once.
    long double left = JoinState(ownHi[last], ownLo[last]);
    long double own = JoinState(ownHi[0], ownLo[0]);
    for (std::size_t c = 0; c < width; ++c) {
        const std::size_t next = c == last ? 0 : c + 1;
        const long double right = JoinState(ownHi[next], ownLo[next]);
        // own + left + right + lower + upper, each addition rounded to extended precision, in
        // the window's order: additions that round do not commute.
        long double sum = own;
        sum += left;
        sum += right;
        sum += JoinState(lowerHi[c], lowerLo[c]);
        sum += JoinState(upperHi[c], upperLo[c]);
        state += SplitMix64::Increment;
        // A division, not a multiplication by 0.2: the two round differently.
        const StatePair pair = SplitState(SignOfDraw(state) + sum / 5.0L);
        outHi[c] = pair.Hi;
        outLo[c] = pair.Lo;
        left = own;
        own = right;
    }
    engine.State = state;
}

void EnsembleLattice::SettleRow(int row, Largest& largest)
{
    const std::size_t width = static_cast<std::size_t>(Columns);
    const std::size_t at = static_cast<std::size_t>(row) * width;
    const double* hi = Hi[Current].data() + at;
    const double* lo = Lo[Current].data() + at;
    double* peakHi = PeakHi.data() + at;
    double* peakLo = PeakLo.data() + at;

    // Rounding to double keeps the order of magnitudes: a row whose largest |hi| is below the
    // best so far holds no larger state, and a cell whose |hi| is below its peak's did not
    // rise. These first looks are branch-free passes over doubles, which vector instructions
    // take several at a time; the exact look follows only where they find something.
    const RowLook look = LookAtRow(hi, peakHi, width);
    const double rowHi = look.LargestHi;
    const bool risen = look.Risen;
    if (rowHi >= largest.Hi && rowHi > 0.0) {
        for (std::size_t c = 0; c < width; ++c) {
            const long double state = JoinState(hi[c], lo[c]);
            const long double magnitude = std::fabs(state);
            if (magnitude > largest.Magnitude) {
                largest.Magnitude = magnitude;
                largest.State = state;
                largest.Hi = std::fabs(hi[c]);
            }
        }
    }
    if (!risen)
        return;
    for (std::size_t c = 0; c < width; ++c) {
        const double magnitude = std::fabs(hi[c]);
        // lo turned so that the magnitude is |hi| + lo.
        const double oriented = hi[c] < 0.0 ? -lo[c] : lo[c];
        if (magnitude > peakHi[c] || (magnitude == peakHi[c] && oriented > peakLo[c])) {
            const bool was = Above(peakHi[c], peakLo[c]);
            peakHi[c] = magnitude;
            peakLo[c] = oriented;
            White += !was && Above(magnitude, oriented) && !(Threshold < 0.0);
        }
    }
}

long double EnsembleLattice::Step(SplitMix64& engine)
{
    const int from = Current;
    const int to = 1 - Current;
    Current = to;
    Largest largest;
    for (int r = 0; r < Rows; ++r) {
        StepRow(r, engine, Hi[from].data(), Lo[from].data(), Hi[to].data(), Lo[to].data());
        // The new row is settled while it is in the nearest cache.
        SettleRow(r, largest);
    }
    if (largest.State == 0.0L)
        return largest.State;
    if (Threshold < 0.0 && !AnyStep)
        White = static_cast<std::uint64_t>(Columns) * static_cast<std::uint64_t>(Rows);
    AnyStep = true;
    return largest.State;
}
