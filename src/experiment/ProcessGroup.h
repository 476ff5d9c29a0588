#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "experiment/EnsembleStatistics.h"

// The processes that share one set of runs: all of an MPI job when the program was started by
// an MPI launcher (mpirun, srun), else this process alone, and then nothing of MPI is touched.
// Only the leader (rank 0) talks to the user and writes files. Every call here is collective:
// every process of the group makes the same calls in the same order.
class ProcessGroup {
public:
    ProcessGroup(int& argc, char**& argv);
    ~ProcessGroup();
    ProcessGroup(const ProcessGroup&) = delete;
    ProcessGroup& operator=(const ProcessGroup&) = delete;

    int Rank() const { return OwnRank; }
    int Size() const { return Count; }
    bool Leader() const { return OwnRank == 0; }

    // The leader's value, everywhere.
    std::uint64_t Broadcast(std::uint64_t value) const;
    // The largest of every process's value, everywhere.
    int Largest(int value) const;

    // One round of the progress every process reports at the same pace: the sums of the runs
    // and steps done, whether any process has been interrupted, and whether all are done.
    struct Round {
        std::uint64_t RunsDone = 0;
        std::uint64_t StepsDone = 0;
        bool Stop = false;
        bool AllDone = false;
    };
    Round Exchange(std::uint64_t runsDone, std::uint64_t stepsDone, bool interrupted,
                   bool done) const;

    // Adds every other process's totals into the leader's, one process at a time.
    void GatherOnLeader(EnsembleStatistics& statistics) const;

    // Rows of the runs table, on their way from a process to the leader. A process sends the
    // rows of its runs in the order of the runs, and the leader takes them from each process in
    // that order; neither waits. The text is kept until it has gone.
    void SendRows(std::string rows);
    // How many of this process's sends have not gone yet.
    std::size_t RowsInFlight();
    // The next rows from that process, when they have arrived.
    std::optional<std::string> ReceiveRows(int rank);

    // Ends every process of the group at once with this exit code.
    [[noreturn]] void Abort(int code) const;

    // Whether this program was built to join MPI jobs.
    static bool WithMpi();

private:
    struct Sends;
    std::unique_ptr<Sends> Outgoing;
    int OwnRank = 0;
    int Count = 1;
    bool Joined = false;
};
