#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "experiment/options/ExperimentOptions.h"
#include "experiment/formats/ByteFormat.h"
#include "experiment/formats/TotalsFile.h"
#include "experiment/group/ProcessGroup.h"
#include "experiment/output/StudyOutputs.h"
#include "experiment/run/Ensemble.h"

// The totals a study has once the sizes `finished` holds (from the first on) are done: theirs,
// which hold the resumed runs already, in place of those resumed; the other sizes' resumed.
inline StudyTotals WithFinishedSizes(StudyTotals resumed, const RunSet& asked,
                                     std::vector<EnsembleStatistics> finished)
{
    for (std::size_t s = 0; s < finished.size(); ++s) {
        resumed.Done[s] = asked;
        resumed.Statistics[s] = std::move(finished[s]);
    }
    return resumed;
}

// Keeps a totals file of every run finished so far while a study goes on: at most
// `Interval` behind, and at an interrupt. Every process sends the totals of its finished runs to
// the leader, which adds what the sizes already done and the checkpoint resumed from hold, and
// writes the file whole under its name.
class CheckpointKeeper {
public:
    static constexpr std::chrono::seconds Interval{30};

    CheckpointKeeper(ProcessGroup& group, const std::string& path, const StudyTotals& resumed,
                     const ExperimentOptions& options)
        : Group(group), Path(path), Resumed(resumed), Options(options),
          Last(std::chrono::steady_clock::now())
    {
    }

    bool Wanted() const { return !Path.empty(); }
    // On the leader: whether the next round should ask for the totals.
    bool Due() const
    {
        return Wanted() && Group.Leader() && std::chrono::steady_clock::now() - Last >= Interval;
    }

    // Collective: the totals of size `current`'s runs so far from every process, and the
    // finished sizes' totals, into the file.
    void Take(const Ensemble& ensemble, std::size_t current,
              const std::vector<EnsembleStatistics>& finished)
    {
        // Each copy of a sweep's totals can take hundreds of megabytes: every one is let go as
        // soon as it has been passed on.
        std::vector<unsigned char> bytes;
        {
            EnsembleStatistics totals = ensemble.Statistics().EmptyLike();
            RunSet done;
            ensemble.Snapshot(totals, done);
            ByteWriter out(bytes);
            WriteSizeTotals(out, done, totals);
        }
        auto all = Group.GatherBytes(std::move(bytes));
        Last = std::chrono::steady_clock::now();
        if (!Group.Leader())
            return;
        StudyTotals study = WithFinishedSizes(
            Resumed, Options.Asked(),
            std::vector<EnsembleStatistics>(finished.begin(),
                                            finished.begin() + static_cast<std::ptrdiff_t>(current)));
        for (std::vector<unsigned char>& part : all) {
            ByteReader in(part);
            ReadSizeTotals(in, study.Done[current], study.Statistics[current]);
            std::vector<unsigned char>().swap(part);
        }
        Keep(study);
    }

    // On the leader: the totals into the file, whole under its name.
    void Keep(const StudyTotals& study) const
    {
        WriteWholeFile("checkpoint", Path, TotalsFileBytes(study));
    }

    // What a message adds when the program ends with the checkpoint kept.
    std::string KeptNote() const
    {
        return "; the runs finished are kept in '" + Path + "'";
    }

private:
    ProcessGroup& Group;
    std::string Path;
    const StudyTotals& Resumed;
    const ExperimentOptions& Options;
    std::chrono::steady_clock::time_point Last;
};
