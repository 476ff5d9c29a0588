/*
 * Lets the processes of a group settle together whether a study may start. AgreeOrRefuse turns
 * what each process found into one verdict for all, and Resumed calls it after the leader has read
 * the checkpoint and again after each process has fitted it to the options. These calls are
 * collective, so every process must make them in the same order. The check for copies started
 * without MPI only reads the environment and needs no group.
 */
#include "experiment/app/StudyStart.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>

#include "experiment/app/ExitCodes.h"
#include "experiment/output/StudyOutputs.h"

Ending AgreeOrRefuse(const ProcessGroup& group, const std::string& problem)
{
    const bool refused = !problem.empty();
    // The largest of the 0 and 1 flags is 1 as soon as one process has a problem, so all take the
    // same branch.
    if (group.Largest(refused ? 1 : 0) == 0)
        return std::nullopt;
    const bool leaderRefused = group.Broadcast(refused ? 1 : 0) != 0;
    // If the leader found nothing and process 2 did, process 2 speaks, with its rank in front.
    if (refused && (group.Leader() || !leaderRefused))
        Say(group.Leader() ? problem : "process " + std::to_string(group.Rank()) + ": " + problem);
    return Exit::Refused;
}

namespace {

// Why the checkpoint's bytes do not fit the options, or "".
std::string ResumeProblem(const std::string& name, const ExperimentOptions& options,
                          const std::vector<unsigned char>& bytes, StudyTotals& totals)
{
    try {
        const StudyTotals file = ReadTotalsFile(bytes);
        if (const std::string mismatch = totals.Mismatch(file); !mismatch.empty())
            return name + " is " + mismatch;
        // Runs in the file beyond those asked for are refused: a file with runs 1 to 50 does not
        // fit a request for 11 to 60, as 1 to 10 remain.
        const RunSet asked = options.Asked();
        for (std::size_t s = 0; s < file.Sizes.size(); ++s)
            if (!file.Done[s].Minus(asked).Empty())
                return name + " holds runs " + file.Done[s].Text() + ", not all among the runs " +
                       asked.Text() + " asked for";
        // The file may come from another version whose totals add up with these, so the version
        // held before is put back after the copy.
        const std::string version = totals.Version;
        totals = file;
        totals.Version = version;
    } catch (const TotalsFileError& error) {
        return name + " is " + error.what();
    }
    return {};
}

}  // namespace

Ending Resumed(ProcessGroup& group, const ExperimentOptions& options, StudyTotals& totals)
{
    if (options.Resume.empty())
        return std::nullopt;
    const std::string name = "--resume: '" + options.Resume + "'";
    std::vector<unsigned char> bytes;
    std::string problem;
    if (group.Leader()) {
        try {
            bytes = ReadWholeFile(options.Resume);
        } catch (const std::exception& error) {
            problem = name + ": " + error.what();
        }
    }
    // A failed read ends every process here, before the broadcast.
    if (const Ending end = AgreeOrRefuse(group, problem))
        return end;
    bytes = group.BroadcastBytes(std::move(bytes));
    // Every process finds the same problem in the same bytes.
    return AgreeOrRefuse(group, ResumeProblem(name, options, bytes, totals));
}

bool SeveralCopiesWithoutMpi()
{
    const char* tasks = std::getenv("SLURM_STEP_NUM_TASKS");
    // Text that is no number reads as 0 and so counts as fewer than two tasks.
    if (tasks == nullptr || std::strtoull(tasks, nullptr, 10) < 2 ||
        std::getenv("SLURM_PROCID") == nullptr)
        return false;
    for (const char* name : {"PMIX_RANK", "PMI_RANK", "OMPI_COMM_WORLD_SIZE"})
        if (std::getenv(name) != nullptr)
            return false;
    return true;
}
