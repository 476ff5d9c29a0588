#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "experiment/group/ProcessGroup.h"

// Brings the rows of every run's steps to the leader of a process group, which writes them in
// the order of the runs, as one process would. A process keeps the rows of its runs as they
// are handed on; the calling thread moves them: the others send theirs to the leader, the
// leader writes its own and those that have arrived, as far as the order allows. While many
// rows are kept, no further run should start.
class RunsRelay {
public:
    using Writer = std::function<void(const std::string& rows)>;

    RunsRelay(ProcessGroup& group, std::uint64_t runs, Writer write);

    // From any thread: the rows of a run of this process, in the order of its runs.
    void Keep(std::uint64_t run, std::string rows);
    // From any thread: whether a further run may start.
    bool MayStart() const;

    // From the calling thread only: sends or writes what can go now.
    void Move();
    // Whether everything of this process has gone: written, or sent and delivered.
    bool Done();

    static constexpr std::size_t MostKept = 64;

private:
    ProcessGroup& Group;
    std::uint64_t Runs;
    Writer Write;
    mutable std::mutex Lock;
    std::map<std::uint64_t, std::string> Kept;
    std::uint64_t NextToWrite = 0;
    // Rows sent but not yet gone, as the calling thread last saw them.
    std::atomic<std::size_t> InFlight{0};
};
