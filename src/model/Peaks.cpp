/*
 * Raises each cell's stored peak to its new magnitude and keeps, for a list of thresholds, how
 * many cells have a peak beyond each. RaisePeaks works on one run of cells and reports only the
 * crossings. WhiteTally owns the peaks and levels, gathers those crossings during a step, and
 * FinishStep turns them into totals that Gather copies out in the caller's threshold order. With
 * several thresholds, the totals therefore stay those of the previous step until FinishStep runs.
 * A change of thresholds recounts everything from the peaks, which do not depend on the
 * thresholds.
 */
#include "model/Peaks.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::uint64_t RaisePeaks(const double* hi, const double* lo, double* peakHi, double* peakLo,
                         std::uint16_t* exceeded, std::size_t width,
                         const std::vector<double>& thresholds, std::vector<std::int64_t>& passed,
                         std::vector<LevelCrossing>* crossings, std::size_t first)
{
    const auto record = [&](std::size_t c, std::size_t from, std::size_t to) {
        if (crossings != nullptr)
            crossings->push_back({static_cast<std::uint32_t>(first + c),
                                  static_cast<std::uint16_t>(from), static_cast<std::uint16_t>(to)});
    };
    std::uint64_t crossed = 0;
    const std::size_t count = thresholds.size();
    const double threshold = count == 1 ? thresholds[0] : 0.0;
    // Runs only for a peak that rose, so a level can go up but never down. Old and new peak come
    // as arguments because the vector loop has already stored the new one when it calls.
    const auto rise = [&](std::size_t c, double oldHi, double oldLo, double newHi, double newLo) {
        if (count == 1) {
            const bool across = !Exceeds(oldHi, oldLo, threshold) && Exceeds(newHi, newLo, threshold);
            crossed += across;
            exceeded[c] = static_cast<std::uint16_t>(exceeded[c] | across);
            if (across)
                record(c, 0, 1);
        } else if (count > 1) {
            // Most rises pass no threshold: one comparison with the next one up tells.
            const std::size_t before = exceeded[c];
            if (before == count || !Exceeds(newHi, newLo, thresholds[before]))
                return;
            // The search starts past the threshold just tested. With thresholds 1, 2, 3 and a peak
            // going from 0.5 to 2.5, before is 0 and after is 0 + 1 + 1 = 2, so passed[0] goes up
            // and passed[2] down.
            const std::size_t after =
                before + 1 +
                ExceededCount(newHi, newLo, thresholds.data() + before + 1, count - before - 1);
            exceeded[c] = static_cast<std::uint16_t>(after);
            ++passed[before];
            --passed[after];
            record(c, before, after);
        }
    };
    std::size_t c = 0;
#if defined(__SSE2__)
    const __m128d signBit = _mm_castsi128_pd(_mm_set1_epi64x(std::int64_t{1} << 63));
    const __m128d limit = _mm_set1_pd(threshold);
    const __m128d zero = _mm_setzero_pd();
    // Exceeds for two cells at once. The equal case matters where hi alone sits on the threshold:
    // with a threshold of 2, the pair (2, 1e-20) exceeds it and (2, 0) does not.
    const auto exceeds = [&](__m128d magnitude, __m128d oriented) {
        return _mm_or_pd(_mm_cmpgt_pd(magnitude, limit),
                         _mm_and_pd(_mm_cmpeq_pd(magnitude, limit), _mm_cmpgt_pd(oriented, zero)));
    };
    const auto choose = [](__m128d mask, __m128d yes, __m128d no) {
        return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
    };
    for (; c + 2 <= width; c += 2) {
        const __m128d h = _mm_loadu_pd(hi + c);
        const __m128d magnitude = _mm_andnot_pd(signBit, h);
        // lo with its sign flipped where hi is negative.
        const __m128d oriented = _mm_xor_pd(_mm_loadu_pd(lo + c), _mm_and_pd(h, signBit));
        const __m128d oldHi = _mm_loadu_pd(peakHi + c);
        const __m128d oldLo = _mm_loadu_pd(peakLo + c);
        // Ordered comparisons are false for NaN, so a NaN state leaves its peak as it was.
        const __m128d rises =
            _mm_or_pd(_mm_cmpgt_pd(magnitude, oldHi),
                      _mm_and_pd(_mm_cmpeq_pd(magnitude, oldHi), _mm_cmpgt_pd(oriented, oldLo)));
        const __m128d newHi = choose(rises, magnitude, oldHi);
        const __m128d newLo = choose(rises, oriented, oldLo);
        _mm_storeu_pd(peakHi + c, newHi);
        _mm_storeu_pd(peakLo + c, newLo);
        if (count == 1) {
            // A bit is set for each lane that exceeds the threshold now and did not before, bit 0
            // for cell c and bit 1 for c + 1. A value of 3 thus adds 1 + 1 to the count.
            const int across =
                _mm_movemask_pd(_mm_andnot_pd(exceeds(oldHi, oldLo), exceeds(newHi, newLo)));
            crossed += static_cast<std::uint64_t>((across & 1) + (across >> 1));
            if (across != 0) {
                exceeded[c] = static_cast<std::uint16_t>(exceeded[c] | (across & 1));
                exceeded[c + 1] = static_cast<std::uint16_t>(exceeded[c + 1] | (across >> 1));
                if (across & 1)
                    record(c, 0, 1);
                if (across >> 1)
                    record(c + 1, 0, 1);
            }
        } else if (count > 1) {
            const int risen = _mm_movemask_pd(rises);
            if (risen != 0) {
                alignas(16) double values[4][2];
                _mm_store_pd(values[0], oldHi);
                _mm_store_pd(values[1], oldLo);
                _mm_store_pd(values[2], newHi);
                _mm_store_pd(values[3], newLo);
                for (int lane = 0; lane < 2; ++lane)
                    if (risen & (1 << lane))
                        rise(c + static_cast<std::size_t>(lane), values[0][lane], values[1][lane],
                             values[2][lane], values[3][lane]);
            }
        }
    }
#endif
    // Takes the odd last cell after the vector loop, or the whole row where SSE2 is absent. Here
    // rise must come before the two stores, since it reads the old peak from the arrays.
    for (; c < width; ++c) {
        const double magnitude = std::fabs(hi[c]);
        const double oriented = hi[c] < 0.0 ? -lo[c] : lo[c];
        if (magnitude > peakHi[c] || (magnitude == peakHi[c] && oriented > peakLo[c])) {
            rise(c, peakHi[c], peakLo[c], magnitude, oriented);
            peakHi[c] = magnitude;
            peakLo[c] = oriented;
        }
    }
    return crossed;
}

WhiteTally::WhiteTally(std::size_t cells)
{
    // LargeVector's resize leaves the numbers unwritten, so nothing may read them before Reset has
    // filled them.
    PeakHi.resize(cells);
    PeakLo.resize(cells);
    Exceeded.resize(cells);
    Reset();
}

void WhiteTally::Reset()
{
    FillInBands(PeakHi.data(), PeakHi.size(), 0.0, Threads);
    FillInBands(PeakLo.data(), PeakLo.size(), 0.0, Threads);
    FillInBands(Exceeded.data(), Exceeded.size(), std::uint16_t{0}, Threads);
    Fresh = true;
    AnyStep = false;
    OrdinaryWhite.assign(OrdinaryWhite.size(), 0);
    Pending.clear();
    Finished.clear();
    // Must follow the clearing of AnyStep and OrdinaryWhite, from which it computes the counts.
    // The thresholds themselves survive a reset.
    Gather();
}

void WhiteTally::AddCrossings(Crossings& from)
{
    Fresh = false;
    // Single is nonzero only with exactly one ordinary threshold, and goes straight into the
    // total; Passed waits for FinishStep. Both are zeroed as they are taken, so the band's counter
    // can serve the next step without counting twice.
    OrdinaryWhite[0] += from.Single;
    from.Single = 0;
    for (std::size_t j = 0; j < Passed.size() && j < from.Passed.size(); ++j) {
        Passed[j] += from.Passed[j];
        from.Passed[j] = 0;
    }
    Pending.insert(Pending.end(), from.Cells.begin(), from.Cells.end());
    from.Cells.clear();
}

void WhiteTally::FinishStep()
{
    AnyStep = true;
    // Swapping hands the older list's storage to Pending, so its capacity is reused for the next
    // step.
    Finished.swap(Pending);
    Pending.clear();
    if (Ordinary.size() > 1) {
        std::int64_t running = 0;
        for (std::size_t j = 0; j < Ordinary.size(); ++j) {
            // The running sum of ups and downs is the number of peaks that newly exceed threshold
            // j. One peak going from level 0 to 2 among three thresholds gives 1, 1, 0. It never
            // falls below zero, since each peak's up stands before its down.
            running += Passed[j];
            Passed[j] = 0;
            OrdinaryWhite[j] += static_cast<std::uint64_t>(running);
        }
        // This last slot takes only the downs of peaks that passed the highest threshold; no total
        // needs it.
        Passed[Ordinary.size()] = 0;
    }
    Gather();
}

void WhiteTally::Restore(const std::vector<Extended>& peaks, bool anyStep)
{
    if (peaks.size() != PeakHi.size())
        throw std::invalid_argument("peaks of another number of cells");
    Fresh = true;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const Extended magnitude = AbsoluteValue(peaks[i]);
        // The nearest double, then what is left of the 64-bit significand, which a second double
        // holds. The remainder is negative where the first rounded up.
        PeakHi[i] = static_cast<double>(magnitude);
        PeakLo[i] = static_cast<double>(magnitude - static_cast<Extended>(PeakHi[i]));
        // SetThresholds skips its recount when every peak is 0, so the levels have to be zeroed
        // here.
        Exceeded[i] = 0;
        Fresh = Fresh && magnitude == Extended(0.0);
    }
    AnyStep = anyStep;
    Pending.clear();
    Finished.clear();
    // A copy, so that SetThresholds does not read its argument from the very member it assigns.
    const std::vector<double> thresholds = Thresholds;
    SetThresholds(thresholds);
}

bool WhiteTally::IsWhite(std::size_t cell, std::size_t threshold) const
{
    return IsWhiteFor(cell, Thresholds[threshold]);
}

bool WhiteTally::IsWhiteFor(std::size_t cell, double threshold) const
{
    if (threshold < 0.0)
        return AnyStep;
    return Exceeds(PeakHi[cell], PeakLo[cell], threshold);
}

// Given 2, -1, 0.5, 2 and NaN, Ordinary becomes 0.5, 2 and OrdinaryAt becomes 1, Negative, 0, 1,
// NotANumber. Crossings made ready before this call need Prepare again, because the length of
// Passed follows the number of ordinary thresholds.
void WhiteTally::SetThresholds(const std::vector<double>& thresholds)
{
    Thresholds = thresholds;
    // The thresholds a magnitude can exceed, ascending: not NaN, not negative (those any step
    // with a largest magnitude other than 0 exceeds everywhere, as the window marks them).
    Ordinary.clear();
    for (const double threshold : thresholds)
        if (threshold >= 0.0)
            Ordinary.push_back(threshold);
    std::sort(Ordinary.begin(), Ordinary.end());
    Ordinary.erase(std::unique(Ordinary.begin(), Ordinary.end()), Ordinary.end());
    // Levels are stored in 16 bits and can equal the number of thresholds, so that number has to
    // fit too.
    if (Ordinary.size() > std::numeric_limits<std::uint16_t>::max())
        throw std::length_error("more thresholds than a lattice counts");
    // At least one entry, because RaiseRow and AddCrossings add to the first even when no ordinary
    // threshold exists.
    OrdinaryWhite.assign(std::max<std::size_t>(Ordinary.size(), 1), 0);
    Passed.assign(Ordinary.size() + 1, 0);
    NextUp = Ordinary;
    // A cell at the top level looks up one place past the last threshold; infinity there is a
    // bound no magnitude exceeds.
    NextUp.push_back(HUGE_VAL);
    // Peaks of 0 exceed no threshold: every count is already 0.
    for (std::size_t i = 0; i < PeakHi.size() && !Fresh; ++i) {
        const std::size_t count =
            ExceededCount(PeakHi[i], PeakLo[i], Ordinary.data(), Ordinary.size());
        Exceeded[i] = static_cast<std::uint16_t>(count);
        for (std::size_t j = 0; j < count; ++j)
            ++OrdinaryWhite[j];
    }
    // Where each threshold's count is kept.
    OrdinaryAt.clear();
    for (const double threshold : Thresholds)
        OrdinaryAt.push_back(
            threshold < 0.0    ? Negative
            : threshold >= 0.0 ? static_cast<std::size_t>(
                                     std::lower_bound(Ordinary.begin(), Ordinary.end(), threshold) -
                                     Ordinary.begin())
                               : NotANumber);
    White.assign(Thresholds.size(), 0);
    Gather();
}

// Repeated thresholds share one total through OrdinaryAt, and a negative one gives all the cells
// or none.
void WhiteTally::Gather()
{
    const std::uint64_t cells = PeakHi.size();
    for (std::size_t t = 0; t < Thresholds.size(); ++t) {
        const std::size_t at = OrdinaryAt[t];
        White[t] = at == Negative ? (AnyStep ? cells : 0) : at == NotANumber ? 0 : OrdinaryWhite[at];
    }
}
