// The process group of a program built without MPI: this process alone.
#include "experiment/group/ProcessGroup.h"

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

ProcessGroup::Round ProcessGroup::Exchange(const Report& own) const
{
    return {.RunsDone = own.RunsDone,
            .StepsDone = own.StepsDone,
            .Interrupted = own.Interrupted,
            .Failed = own.Failed,
            .AllDone = own.Done,
            .Checkpoint = own.Checkpoint};
}

void ProcessGroup::GatherOnLeader(EnsembleStatistics&) const {}

std::vector<std::vector<unsigned char>> ProcessGroup::GatherBytes(
    std::vector<unsigned char> bytes) const
{
    std::vector<std::vector<unsigned char>> all;
    all.push_back(std::move(bytes));
    return all;
}

std::vector<unsigned char> ProcessGroup::BroadcastBytes(std::vector<unsigned char> bytes) const
{
    return bytes;
}

void ProcessGroup::SendRows(std::string) {}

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
