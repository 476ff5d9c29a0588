/*
 * Worker threads put rows into Kept under the lock, and the calling thread empties it in Move. A
 * message carries the rows without a run number beside them, so the leader tells the run from the
 * sender and the order: each run needs one message, even an empty one, and a process must keep its
 * runs in rising order.
 */
#include "experiment/group/RunsRelay.h"

RunsRelay::RunsRelay(ProcessGroup& group, std::uint64_t runs, Writer write)
    : Group(group), Runs(runs), Write(std::move(write))
{
}

void RunsRelay::Keep(std::uint64_t run, std::string rows)
{
    const std::lock_guard guard(Lock);
    Kept.emplace(run, std::move(rows));
}

bool RunsRelay::MayStart() const
{
    const std::lock_guard guard(Lock);
    // Sent rows still occupy memory until they have gone, so they count too: 60 kept and 4 in
    // flight make 64, and no run may start.
    return Kept.size() + InFlight.load() < MostKept;
}

void RunsRelay::Move()
{
    std::unique_lock guard(Lock);
    if (!Group.Leader()) {
        while (!Kept.empty()) {
            std::string rows = std::move(Kept.begin()->second);
            Kept.erase(Kept.begin());
            // The lock is released while sending, so that workers calling Keep or MayStart need
            // not wait for it.
            guard.unlock();
            Group.SendToLeader(std::move(rows));
            guard.lock();
        }
        guard.unlock();
        InFlight = Group.SendsInFlight();
        return;
    }
    const auto size = static_cast<std::uint64_t>(Group.Size());
    while (NextToWrite < Runs) {
        // Runs are dealt out in turn: among 4 processes, run 6 belongs to rank 2. A gap ends the
        // pass, and the next Move resumes at the same run.
        const auto owner = static_cast<int>(NextToWrite % size);
        std::string rows;
        if (owner == 0) {
            const auto own = Kept.find(NextToWrite);
            if (own == Kept.end())
                return;
            rows = std::move(own->second);
            Kept.erase(own);
        } else {
            guard.unlock();
            std::optional<std::string> arrived = Group.Receive(owner);
            guard.lock();
            if (!arrived)
                return;
            rows = std::move(*arrived);
        }
        guard.unlock();
        Write(rows);
        guard.lock();
        ++NextToWrite;
    }
}

bool RunsRelay::Done()
{
    if (Group.Leader()) {
        const std::lock_guard guard(Lock);
        return NextToWrite == Runs;
    }
    {
        const std::lock_guard guard(Lock);
        if (!Kept.empty())
            return false;
    }
    InFlight = Group.SendsInFlight();
    return InFlight.load() == 0;
}
