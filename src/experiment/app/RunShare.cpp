/*
 * Makes one process's share of the runs in step with the rest of the group. The ensemble hands
 * over finished runs, whose rows go to the file or to the relay, and calls for reports, each of
 * which is one exchange with the group. The answer to an exchange decides whether this process
 * stops, takes a checkpoint or goes on. The outcome carries the last answer and this process's
 * first failure to the caller.
 */
#include "experiment/app/RunShare.h"

#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

#include "experiment/group/RunsRelay.h"
#include "experiment/output/ExperimentTables.h"
#include "experiment/run/Interruption.h"

RunsOutcome RunShare(ProcessGroup& group, const ExperimentOptions& options,
                     const LatticeSize& size, Ensemble& ensemble, const Ensemble::Share& share,
                     OutputFile* runsOut, SweepProgress& progress,
                     std::chrono::steady_clock::time_point started, CheckpointKeeper& checkpoint,
                     std::size_t sizeIndex, const std::vector<EnsembleStatistics>& finished)
{
    RunsOutcome outcome;
    // The file is dereferenced only when rows are written, so a process that writes none may pass
    // null.
    const auto writeRows = [&](const std::string& rows) { runsOut->Write(rows); };
    // One process writes each run's rows as it is handed on; several bring them to the
    // leader, which writes them in the same order.
    const bool rowsWanted = !options.RunsOut.empty();
    const bool relaying = rowsWanted && group.Size() > 1;
    RunsRelay relay(group, options.Runs, writeRows);
    Ensemble::RunConsumer consumer;
    if (relaying)
        consumer = [&](std::uint64_t run, const RunTrace& trace) {
            // The relay counts from 0 within this command, while the rows keep the run's own
            // number: with FirstRun 101, run 103 is kept at 2.
            relay.Keep(run - options.FirstRun, RunRows(size, options.Thresholds, run, trace));
        };
    else if (rowsWanted)
        consumer = [&](std::uint64_t run, const RunTrace& trace) {
            writeRows(RunRows(size, options.Thresholds, run, trace));
        };

    // Every process reports at the same pace, and all stop together: when one has been
    // interrupted or has failed, or when all are done. A failure here keeps this process in
    // the rounds until the others know of it.
    std::atomic<bool> stop{false};
    const std::uint64_t mine = Ensemble::RunsIn(share);
    // The exchange is made on each call, after a failure too, since the other processes take part
    // in the same round.
    const auto report = [&](const Ensemble::Progress& now) {
        bool done = now.RunsDone == mine;
        if (relaying && !outcome.Failure) {
            try {
                relay.Move();
            } catch (...) {
                outcome.Failure = std::current_exception();
            }
            // When relaying, finished runs are not enough: with all 10 of 10 runs made but rows
            // still to be moved, this process is not done and the rounds go on.
            done = done && relay.Done();
        }
        outcome.Last = group.Exchange({.Checkpoint = checkpoint.Due(),
                                       .RunsDone = now.RunsDone,
                                       .StepsDone = now.StepsDone,
                                       .Interrupted = Interruption::Signal() != 0,
                                       .Failed = outcome.Failure != nullptr,
                                       .Done = done});
        // Stopping comes first, so no checkpoint is taken in a round that stops. A checkpoint that
        // fails here is told to the group in the next round, as this one's exchange is over.
        if (outcome.Last.Stop())
            stop = true;
        else if (outcome.Last.Checkpoint && !outcome.Failure) {
            try {
                checkpoint.Take(ensemble, sizeIndex, finished);
            } catch (...) {
                outcome.Failure = std::current_exception();
            }
        }
        progress.Update(outcome.Last, std::chrono::steady_clock::now() - started);
    };
    // Rows on their way keep the processes' talks brisk.
    const std::chrono::milliseconds pace =
        relaying ? std::chrono::milliseconds(5) : Ensemble::ProgressInterval;
    try {
        ensemble.Run(stop, consumer, report, pace,
                     relaying ? std::function<bool()>([&] { return relay.MayStart(); })
                              : std::function<bool()>());
    } catch (...) {
        // A failure already noted is kept, so the caller sees the first one.
        if (!outcome.Failure)
            outcome.Failure = std::current_exception();
    }
    // This process may be through before the others, or have rows left to move, so it keeps
    // reporting until the group is done or stops.
    while (!outcome.Last.AllDone && !outcome.Last.Stop()) {
        // Alone, there is nobody to tell, so the loop ends without another round. The last round
        // may then show no failure, and the caller must look at Failure as well.
        if (group.Size() == 1 && outcome.Failure)
            break;
        std::this_thread::sleep_for(pace);
        report({mine, ensemble.Statistics().TotalSteps(),
                std::chrono::steady_clock::now() - started});
    }
    // The relay is local to this function, so messages are settled before the return destroys it.
    if (outcome.Failure || outcome.Last.Stop())
        group.SettleMessages();
    return outcome;
}

// Needs a failure that is not null, as std::rethrow_exception requires. The bad_alloc handler
// stands first because std::exception, its base, would otherwise catch it.
std::string Reason(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an unknown failure";
    }
}
