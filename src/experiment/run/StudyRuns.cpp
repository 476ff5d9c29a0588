/*
 * Runs a study one lattice size after another, each with its own Ensemble, and gathers the results
 * in one StudyTotals. It starts from empty or resumed totals, makes only the runs still lacking,
 * and merges a size once all its runs are finished. Stopping throws, so the caller then gets no
 * totals at all.
 */
#include "experiment/run/StudyRuns.h"

StudyTotals RunStudyAlone(const StudyPlan& plan, const std::string& version,
                          const StudyWatch& watch, const StudyTotals* resumed)
{
    StudyTotals study =
        resumed != nullptr
            ? *resumed
            : StudyTotals::For(version, plan.Seed, plan.Steps, plan.Thresholds, plan.Sizes,
                                     plan.Percolation);
    // Work is weighed in cells, so that a run of a large lattice counts for more than one of a
    // small lattice.
    long double total = 0.0L;
    for (const LatticeSize& size : plan.Sizes)
        total += static_cast<long double>(plan.Runs) * static_cast<long double>(plan.RunFor(size).Cells());
    long double before = 0.0L;
    for (std::size_t s = 0; s < plan.Sizes.size(); ++s) {
        const RunSettings settings = plan.RunFor(plan.Sizes[s]);
        const Ensemble::Share share{plan.Asked().Minus(study.Done[s]), 0, 1, plan.Threads};
        Ensemble ensemble(settings, share);
        if (watch.Look)
            ensemble.Observe({watch.Every, [&watch, s](std::uint64_t run, std::uint64_t step,
                                                       const LatticeView& lattice) {
                                  return watch.Look(s, run, step, lattice);
                              }});
        std::atomic<bool> stop{false};
        const long double perRun = static_cast<long double>(settings.Cells());
        // Taken before the size's new runs are added to Done, so resumed runs are not counted
        // twice.
        const std::uint64_t already = study.Done[s].Count();
        Ensemble::RunConsumer consumer;
        if (watch.Run)
            consumer = [&](std::uint64_t run, const RunTrace& trace) { watch.Run(s, run, trace); };
        const auto progress = [&](const Ensemble::Progress& now) {
            if (!watch.Progress)
                return;
            const long double done =
                before + perRun * static_cast<long double>(already + now.RunsDone);
            // Watchers see resumed runs as done: with 50 resumed and 10 made now, 60 are shown.
            Ensemble::Progress shown = now;
            shown.RunsDone += already;
            if (!watch.Progress(s, shown, static_cast<double>(done / total)))
                stop = true;
        };
        // `stop` is tested as well, because Progress may ask to stop in a call after which Run
        // still returns true.
        if (!ensemble.Run(stop, consumer, progress) || stop)
            throw StudyStopped();
        study.Statistics[s].Merge(ensemble.Statistics());
        study.Done[s].Add(share.Runs);
        // Counts all the runs of the size, resumed ones included, to match how `total` was summed.
        before += perRun * static_cast<long double>(plan.Runs);
    }
    return study;
}
