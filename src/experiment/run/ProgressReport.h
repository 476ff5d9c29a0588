#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "experiment/run/Ensemble.h"

// Tells on standard error how far a set of runs has got: a bar redrawn in place on a terminal,
// a line at every tenth of the runs otherwise, nothing when quiet.
class ProgressReport {
public:
    enum class Style { Bar, Lines, Quiet };

    // `runs` of each of `sizes` lattice sizes, one size after another.
    ProgressReport(Style style, std::uint64_t runs, std::size_t sizes = 1,
                   std::FILE* to = stderr);

    // From here on the progress is that of the size of this index (from 0).
    void StartSize(std::size_t index);

    // `progress` counts the runs of the current size; `done`: the part of the whole work done,
    // from 0 to 1, for the time left of the whole sweep; below 0, the part of the runs done
    // stands for it.
    void Update(const Ensemble::Progress& progress, double done = -1.0);
    // Ends the bar's line.
    void Finish();

    // "12 of 200 runs, 52340 steps/s, 0:12 left" and the like; in a sweep, "size 2 of 3: "
    // before it.
    static std::string Describe(const Ensemble::Progress& progress, std::uint64_t runs,
                                double done = -1.0);

private:
    Style Kind;
    std::uint64_t Runs;
    std::size_t Sizes;
    std::size_t Size = 0;
    std::FILE* To;
    std::string SizeShown() const;
    std::uint64_t TenthsShown = 0;
    bool BarShown = false;
    std::chrono::steady_clock::duration LastDrawn{};
};
