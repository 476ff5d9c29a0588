#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "experiment/stats/EnsembleStatistics.h"
#include "experiment/run/ModelRun.h"
#include "experiment/study/RunSet.h"

// A set of runs shared among threads: each thread keeps one lattice and takes the next run not
// yet taken; what a run yields is added to the set's statistics, which do not depend on the
// order runs finish in. Runs can also be handed, in order of their number, to a consumer of
// whole runs; runs then go no further ahead of the oldest unfinished one than the threads need.
class Ensemble {
public:
    struct Share {
        // The runs of the set to make, in order; this process makes the First-th of them, the
        // First + Stride-th, the First + 2·Stride-th, and so on.
        RunSet Runs = RunSet::Span(0, 1);
        std::uint64_t First = 0;
        std::uint64_t Stride = 1;
        unsigned Threads = 1;
    };
    using RunConsumer = std::function<void(std::uint64_t run, const RunTrace&)>;
    struct Progress {
        std::uint64_t RunsDone = 0;
        std::uint64_t StepsDone = 0;
        std::chrono::steady_clock::duration Elapsed{};
    };
    using ProgressHandler = std::function<void(const Progress&)>;

    Ensemble(const RunSettings& settings, const Share& share);

    // Runs this process's share. consumer, when given, sees every run in order of its number;
    // progress is called every `interval` and once at the end, on the calling thread. mayStart,
    // when given, holds back the start of further runs while it says no; it is asked again
    // after every call of progress. Returns false when `stop` was raised before all runs were
    // done.
    bool Run(const std::atomic<bool>& stop, const RunConsumer& consumer,
             const ProgressHandler& progress,
             std::chrono::milliseconds interval = ProgressInterval,
             const std::function<bool()>& mayStart = {});

    // An observer of every run this process makes, on the runs' threads (several at once).
    void Observe(const RunObserver& observer) { Observer = observer; }

    const EnsembleStatistics& Statistics() const { return Totals; }
    EnsembleStatistics& Statistics() { return Totals; }

    // The totals of the runs finished so far and which runs they are, taken together while the
    // runs go on.
    void Snapshot(EnsembleStatistics& totals, RunSet& done) const;

    // How many runs of a set of `count` a process with this share runs.
    static std::uint64_t RunsIn(const Share& share);
    // How many threads each run gets, where a process with `threads` has `runs` to make: one
    // run a thread, and threads beyond the runs help step each run's lattice.
    static unsigned ThreadsPerRun(unsigned threads, std::uint64_t runs);

    static constexpr std::chrono::milliseconds ProgressInterval{100};

private:
    RunSettings Settings;
    Share Part;
    EnsembleStatistics Totals;
    RunSet Done;
    std::optional<RunObserver> Observer;
    mutable std::mutex Lock;
};
