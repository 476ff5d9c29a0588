#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "experiment/Ensemble.h"

// Tells on standard error how far a set of runs has got: a bar redrawn in place on a terminal,
// a line at every tenth of the runs otherwise, nothing when quiet.
class ProgressReport {
public:
    enum class Style { Bar, Lines, Quiet };

    ProgressReport(Style style, std::uint64_t runs, std::FILE* to = stderr);

    // `done`: the part of the whole work done, from 0 to 1, for the time left where runs differ
    // in size; below 0, the part of the runs done stands for it.
    void Update(const Ensemble::Progress& progress, double done = -1.0);
    // Ends the bar's line.
    void Finish();

    // "12 of 200 runs, 52340 steps/s, 0:12 left" and the like.
    static std::string Describe(const Ensemble::Progress& progress, std::uint64_t runs,
                                double done = -1.0);

private:
    Style Kind;
    std::uint64_t Runs;
    std::FILE* To;
    std::uint64_t TenthsShown = 0;
    bool BarShown = false;
    std::chrono::steady_clock::duration LastDrawn{};
};
