/*
 * Answers the collective calls for a group of one: the process's own report comes back as the
 * round, and its own bytes as the single entry of the gathered list.
 */
#include "experiment/group/ProcessGroupAlone.h"

#include <cstdlib>

ProcessGroup::Round LoneProcess::Exchange(const Report& own) const
{
    return {.RunsDone = own.RunsDone,
            .StepsDone = own.StepsDone,
            .Interrupted = own.Interrupted,
            .Failed = own.Failed,
            .AllDone = own.Done,
            .Checkpoint = own.Checkpoint};
}

std::vector<std::vector<unsigned char>> LoneProcess::GatherBytes(
    std::vector<unsigned char> bytes) const
{
    std::vector<std::vector<unsigned char>> all;
    all.push_back(std::move(bytes));
    return all;
}

void LoneProcess::Abort(int code) const
{
    // std::exit runs the exit handlers and static destructors but does not unwind the stack, so
    // the callers' local objects are not destroyed.
    std::exit(code);
}

#ifndef ORLENDA_WITH_MPI
// Built without MPI: always this process alone.
std::unique_ptr<ProcessGroup> ProcessGroup::Join(int&, char**&)
{
    return std::make_unique<LoneProcess>();
}

bool ProcessGroup::WithMpi()
{
    return false;
}
#endif
