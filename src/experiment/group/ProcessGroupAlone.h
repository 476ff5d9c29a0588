/*
 * A group of one process, rank 0 and so the leader, which lets callers use the group's interface
 * without a separate case for running alone.
 */
#pragma once

#include "experiment/group/ProcessGroup.h"

// This process alone: every collective call gives back its own part, and no message goes
// anywhere.
class LoneProcess final : public ProcessGroup {
public:
    LoneProcess() : ProcessGroup(0, 1) {}

    std::uint64_t Broadcast(std::uint64_t value) const override { return value; }
    int Largest(int value) const override { return value; }
    Round Exchange(const Report& own) const override;
    std::vector<std::vector<unsigned char>> GatherBytes(
        std::vector<unsigned char> bytes) const override;
    std::vector<unsigned char> BroadcastBytes(std::vector<unsigned char> bytes) const override
    {
        return bytes;
    }
    // The text is dropped, not queued for Receive: a loop that waits here for a message sent to
    // itself would not end.
    void SendToLeader(std::string) override {}
    std::size_t SendsInFlight() override { return 0; }
    std::optional<std::string> Receive(int) override { return std::nullopt; }
    void SettleMessages() override {}
    [[noreturn]] void Abort(int code) const override;
};
