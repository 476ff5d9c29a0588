#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "experiment/stats/EnsembleStatistics.h"

// The processes that share one set of runs: all of an MPI job when the program was built for
// MPI and started by an MPI launcher (mpirun, srun), else this process alone. Only the leader
// (rank 0) talks to the user and writes files. Every call here but the rows' is collective:
// every process of the group makes the same calls in the same order.
//
// Two implementations, chosen when the program is built: one process alone
// (ProcessGroupAlone.cpp), and MPI (ProcessGroupMpi.cpp), which is this process alone too when
// no launcher started it.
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
    // and steps done, whether any process has been interrupted or has failed, and whether all
    // are done. The first round that says Stop says it to every process.
    struct Report {
        bool Checkpoint = false;
        std::uint64_t RunsDone = 0;
        std::uint64_t StepsDone = 0;
        bool Interrupted = false;
        bool Failed = false;
        bool Done = false;
    };
    struct Round {
        std::uint64_t RunsDone = 0;
        std::uint64_t StepsDone = 0;
        bool Interrupted = false;
        bool Failed = false;
        bool AllDone = false;
        // The leader asks for the totals so far, for a checkpoint.
        bool Checkpoint = false;
        bool Stop() const { return Interrupted || Failed; }
    };
    Round Exchange(const Report& own) const;

    // Adds every other process's totals into the leader's, one process at a time.
    void GatherOnLeader(EnsembleStatistics& statistics) const;
    // Every process's bytes on the leader, in the order of the ranks (its own first); elsewhere
    // nothing.
    std::vector<std::vector<unsigned char>> GatherBytes(std::vector<unsigned char> bytes) const;
    // The leader's bytes, everywhere.
    std::vector<unsigned char> BroadcastBytes(std::vector<unsigned char> bytes) const;

    // Rows of the runs table, on their way from a process to the leader. A process sends the
    // rows of its runs in the order of the runs, and the leader takes them from each process in
    // that order; neither waits. The text is kept until it has gone.
    void SendRows(std::string rows);
    // How many of this process's sends have not gone yet.
    std::size_t RowsInFlight();
    // The next rows from that process, when they have arrived.
    std::optional<std::string> ReceiveRows(int rank);
    // After a stop: the leader takes (and drops) every row still on its way, and every process's
    // sends complete, so that none waits for the others at the end.
    void SettleRows();

    // Ends every process of the group at once with this exit code.
    [[noreturn]] void Abort(int code) const;

    // Whether this program was built to join MPI jobs.
    static bool WithMpi();

private:
    struct Traffic;
    std::unique_ptr<Traffic> Rows;
    int OwnRank = 0;
    int Count = 1;
};
