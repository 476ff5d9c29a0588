#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The processes that share one set of runs, as a communicator of numbers and bytes: all of an
// MPI job when the program was built for MPI and started by an MPI launcher (mpirun, srun),
// else this process alone. Only the leader (rank 0) talks to the user and writes files. Every
// call here but the messages' is collective: every process of the group makes the same calls
// in the same order. What the numbers and bytes mean (statistics, rows of runs) is for the
// callers.
class ProcessGroup {
public:
    // The group this process belongs to: the MPI job's where the program was built for MPI and
    // a launcher started it, else this process alone (and then nothing of MPI is touched).
    static std::unique_ptr<ProcessGroup> Join(int& argc, char**& argv);
    // Whether this program was built to join MPI jobs.
    static bool WithMpi();

    virtual ~ProcessGroup() = default;
    ProcessGroup(const ProcessGroup&) = delete;
    ProcessGroup& operator=(const ProcessGroup&) = delete;

    int Rank() const { return OwnRank; }
    int Size() const { return Count; }
    bool Leader() const { return OwnRank == 0; }

    // The leader's value, everywhere.
    virtual std::uint64_t Broadcast(std::uint64_t value) const = 0;
    // The largest of every process's value, everywhere.
    virtual int Largest(int value) const = 0;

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
    virtual Round Exchange(const Report& own) const = 0;

    // Every process's bytes on the leader, in the order of the ranks (its own first); elsewhere
    // nothing.
    virtual std::vector<std::vector<unsigned char>> GatherBytes(
        std::vector<unsigned char> bytes) const = 0;
    // The leader's bytes, everywhere.
    virtual std::vector<unsigned char> BroadcastBytes(std::vector<unsigned char> bytes) const = 0;

    // Messages from a process to the leader, apart from the collective calls. A process sends
    // its messages in order, and the leader takes them from each process in that order;
    // neither waits. The text is kept until it has gone.
    virtual void SendToLeader(std::string message) = 0;
    // How many of this process's sends have not gone yet.
    virtual std::size_t SendsInFlight() = 0;
    // The next message from that process, when it has arrived.
    virtual std::optional<std::string> Receive(int rank) = 0;
    // After a stop: the leader takes (and drops) every message still on its way, and every
    // process's sends complete, so that none waits for the others at the end.
    virtual void SettleMessages() = 0;

    // Ends every process of the group at once with this exit code.
    [[noreturn]] virtual void Abort(int code) const = 0;

protected:
    ProcessGroup(int rank, int count) : OwnRank(rank), Count(count) {}

private:
    int OwnRank = 0;
    int Count = 1;
};
