#include "experiment/app/StudyStart.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>

#include "experiment/app/ExitCodes.h"
#include "experiment/output/StudyOutputs.h"

int Refuse(const ProcessGroup& group, bool refused, const std::string& why)
{
    const bool leaderRefused = group.Broadcast(refused ? 1 : 0) != 0;
    if (refused && (group.Leader() || !leaderRefused))
        Say(group.Leader() ? why : "process " + std::to_string(group.Rank()) + ": " + why);
    return Exit::Refused;
}

std::string Resumed(ProcessGroup& group, const ExperimentOptions& options, StudyTotals& totals)
{
    if (options.Resume.empty())
        return {};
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
    if (group.Largest(problem.empty() ? 0 : 1) != 0)
        return problem.empty() ? std::string("-") : problem;
    bytes = group.BroadcastBytes(std::move(bytes));
    try {
        const StudyTotals file = ReadTotalsFile(bytes);
        if (const std::string mismatch = totals.Mismatch(file); !mismatch.empty())
            return name + " is " + mismatch;
        const RunSet asked = options.Asked();
        for (std::size_t s = 0; s < file.Sizes.size(); ++s)
            if (!file.Done[s].Minus(asked).Empty())
                return name + " holds runs " + file.Done[s].Text() + ", not all among the runs " +
                       asked.Text() + " asked for";
        totals = file;
    } catch (const TotalsFileError& error) {
        return name + " is " + error.what();
    }
    return {};
}

bool SeveralCopiesWithoutMpi()
{
    const char* tasks = std::getenv("SLURM_STEP_NUM_TASKS");
    if (tasks == nullptr || std::strtoull(tasks, nullptr, 10) < 2 ||
        std::getenv("SLURM_PROCID") == nullptr)
        return false;
    for (const char* name : {"PMIX_RANK", "PMI_RANK", "OMPI_COMM_WORLD_SIZE"})
        if (std::getenv(name) != nullptr)
            return false;
    return true;
}
