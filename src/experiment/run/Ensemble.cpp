#include "experiment/run/Ensemble.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

Ensemble::Ensemble(const RunSettings& settings, const Share& share)
    : Settings(settings), Part(share),
      Totals(settings.Steps, settings.Cells(), settings.Thresholds.size(), settings.Percolation)
{
}

std::uint64_t Ensemble::RunsIn(const Share& share)
{
    const std::uint64_t count = share.Runs.Count();
    if (share.First >= count || share.Stride == 0)
        return 0;
    return (count - share.First - 1) / share.Stride + 1;
}

void Ensemble::Snapshot(EnsembleStatistics& totals, RunSet& done) const
{
    const std::lock_guard guard(Lock);
    totals = Totals;
    done = Done;
}

namespace {

// No more threads than runs.
unsigned RunsSideBySide(unsigned threads, std::uint64_t runs)
{
    return static_cast<unsigned>(
        std::clamp<std::uint64_t>(threads, 1, std::max<std::uint64_t>(runs, 1)));
}

}  // namespace

unsigned Ensemble::ThreadsPerRun(unsigned threads, std::uint64_t runs)
{
    return std::max(threads / RunsSideBySide(threads, runs), 1u);
}

bool Ensemble::Run(const std::atomic<bool>& stop, const RunConsumer& consumer,
                   const ProgressHandler& progress, std::chrono::milliseconds interval,
                   const std::function<bool()>& mayStart)
{
    const std::uint64_t total = RunsIn(Part);
    const unsigned threads = RunsSideBySide(Part.Threads, total);
    // With a consumer, finished runs wait for the older ones; this many may run ahead.
    const std::uint64_t lead = 4 * static_cast<std::uint64_t>(threads);

    std::mutex& lock = Lock;
    std::condition_variable changed;
    std::uint64_t nextToTake = 0;     // in this share's numbering: run First + i·Stride
    std::uint64_t nextToHand = 0;
    std::uint64_t finished = 0;
    std::map<std::uint64_t, RunTrace> waiting;
    std::atomic<std::uint64_t> stepsDone{0};
    bool failed = false;

    // Threads beyond the runs help step each run's lattice, where it is large enough.
    const unsigned rowThreads = ThreadsPerRun(Part.Threads, total);
    const auto work = [&] {
        ModelRun lattice(Settings, rowThreads);
        RunTrace trace(Settings.Thresholds.size(), Settings.Percolation.Clusters,
                       Settings.Percolation.ClusterSizeFractions.size());
        std::unique_lock guard(lock);
        for (;;) {
            changed.wait(guard, [&] {
                return stop || failed || nextToTake >= total ||
                       ((!consumer || nextToTake < nextToHand + lead) && (!mayStart || mayStart()));
            });
            if (stop || failed || nextToTake >= total)
                return;
            const std::uint64_t i = nextToTake++;
            guard.unlock();
            const std::uint64_t run = Part.Runs.At(Part.First + i * Part.Stride);
            const bool complete = lattice.Run(run, stop, trace, Observer ? &*Observer : nullptr);
            guard.lock();
            if (!complete)
                return;
            stepsDone += trace.Steps();
            Totals.Add(trace);
            Done.Add(run);
            ++finished;
            if (consumer) {
                waiting.emplace(i, trace);
                // Whoever finds the oldest run finished hands it and the ones after it on.
                for (auto next = waiting.find(nextToHand); next != waiting.end();
                     next = waiting.find(nextToHand)) {
                    consumer(Part.Runs.At(Part.First + next->first * Part.Stride), next->second);
                    waiting.erase(next);
                    ++nextToHand;
                }
            }
            changed.notify_all();
        }
    };

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::exception_ptr> errors(threads + 1);
    std::vector<std::jthread> workers;
    // Whatever goes wrong, on a worker or here, every worker is woken, sees `failed` and ends
    // before this returns; the first error then goes to the caller.
    const auto fail = [&](std::exception_ptr& slot) {
        slot = std::current_exception();
        const std::lock_guard guard(lock);
        failed = true;
        changed.notify_all();
    };
    try {
        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                try {
                    work();
                } catch (...) {
                    fail(errors[t]);
                }
            });
        std::unique_lock guard(lock);
        for (;;) {
            const bool over = changed.wait_for(guard, interval, [&] {
                return finished == total || failed;
            });
            if (progress) {
                const Progress now{finished, stepsDone.load(),
                                   std::chrono::steady_clock::now() - started};
                guard.unlock();
                progress(now);
                guard.lock();
            }
            if (mayStart)
                changed.notify_all();
            if (over || stop)
                break;
        }
        // A stop raised outside the lock: wake the waiting workers so they see it.
        changed.notify_all();
    } catch (...) {
        fail(errors[threads]);
    }
    workers.clear();
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
    return finished == total;
}
