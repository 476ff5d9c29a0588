// The process group of a program built without MPI: this process alone.
#include "experiment/ProcessGroup.h"

#include <cstdlib>

struct ProcessGroup::Traffic {};

bool ProcessGroup::WithMpi()
{
    return false;
}

ProcessGroup::ProcessGroup(int&, char**&) {}

ProcessGroup::~ProcessGroup() = default;

std::uint64_t ProcessGroup::Broadcast(std::uint64_t value) const
{
    return value;
}

int ProcessGroup::Largest(int value) const
{
    return value;
}

// Sums over a single process are its own numbers, and "any" and "all" both come down to its own
// flags.
ProcessGroup::Round ProcessGroup::Exchange(const Report& own) const
{
    return {own.RunsDone, own.StepsDone, own.Interrupted, own.Failed, own.Done};
}

// The statistics of this process are already the totals of the whole group.
void ProcessGroup::GatherOnLeader(EnsembleStatistics&) const {}

void ProcessGroup::SendRows(std::string) {}

// SendRows keeps nothing, so a caller that waits for this to fall to 0 goes on at once.
std::size_t ProcessGroup::RowsInFlight()
{
    return 0;
}

std::optional<std::string> ProcessGroup::ReceiveRows(int)
{
    return std::nullopt;
}

void ProcessGroup::SettleRows() {}

void ProcessGroup::Abort(int code) const
{
    std::exit(code);
}
