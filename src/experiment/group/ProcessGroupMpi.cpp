// The process group of a program built with MPI: every process of the job when an MPI launcher
// started it, else this process alone, and then nothing of MPI is touched.
#include "experiment/group/ProcessGroup.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "experiment/run/Interruption.h"
#include "experiment/formats/StatisticsBytes.h"

namespace {

// Started by an MPI launcher: Open MPI's mpirun, or a PMI/PMIx launcher such as srun.
bool StartedByLauncher()
{
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
        if (std::getenv(name) != nullptr)
            return true;
    return false;
}

void Check(int result, const char* what)
{
    if (result != MPI_SUCCESS)
        throw std::runtime_error(std::string("MPI: ") + what + " failed");
}

// Waits for a request, napping between looks: a blocking wait would spin while the slower
// processes come, taking a core from the runs. Once this process has been interrupted, the
// others answer within a round or two if they are alive; when they do not (the launcher is
// ending the job after a process died), this process ends at once.
void Await(MPI_Request& request, const char* what)
{
    constexpr auto patience = std::chrono::milliseconds(500);
    std::optional<std::chrono::steady_clock::time_point> interrupted;
    for (int finished = 0;;) {
        Check(MPI_Test(&request, &finished, MPI_STATUS_IGNORE), what);
        if (finished)
            return;
        if (Interruption::Signal() != 0) {
            const auto now = std::chrono::steady_clock::now();
            if (!interrupted)
                interrupted = now;
            else if (now - *interrupted > patience)
                Interruption::EndNow();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

constexpr int StatisticsTag = 1;
constexpr int RowsTag = 2;
// MPI counts are ints: large messages go in pieces.
constexpr std::uint64_t Piece = 1u << 30;

}  // namespace

struct ProcessGroup::Traffic {
    bool Joined = false;
    std::deque<std::pair<std::string, MPI_Request>> Pending;
    // Sends made by this process; on the leader, rows received from each process.
    std::uint64_t Sent = 0;
    std::vector<std::uint64_t> Received;
};

bool ProcessGroup::WithMpi()
{
    return true;
}

ProcessGroup::ProcessGroup(int& argc, char**& argv) : Rows(std::make_unique<Traffic>())
{
    if (!StartedByLauncher())
        return;
    // Only the main thread calls MPI; the worker threads never do.
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    Rows->Joined = true;
    MPI_Comm_rank(MPI_COMM_WORLD, &OwnRank);
    MPI_Comm_size(MPI_COMM_WORLD, &Count);
    Rows->Received.assign(static_cast<std::size_t>(Count), 0);
}

ProcessGroup::~ProcessGroup()
{
    if (Rows->Joined) {
        for (auto& [rows, request] : Rows->Pending)
            MPI_Wait(&request, MPI_STATUS_IGNORE);
        MPI_Finalize();
    }
}

std::uint64_t ProcessGroup::Broadcast(std::uint64_t value) const
{
    if (Rows->Joined)
        Check(MPI_Bcast(&value, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD), "broadcast");
    return value;
}

int ProcessGroup::Largest(int value) const
{
    if (Rows->Joined)
        Check(MPI_Allreduce(MPI_IN_PLACE, &value, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD),
              "agreement");
    return value;
}

ProcessGroup::Round ProcessGroup::Exchange(const Report& own) const
{
    std::uint64_t counts[6] = {own.RunsDone, own.StepsDone, own.Interrupted ? 1u : 0u,
                               own.Failed ? 1u : 0u, own.Done ? 1u : 0u,
                               own.Checkpoint && Leader() ? 1u : 0u};
    if (Rows->Joined) {
        MPI_Request request = MPI_REQUEST_NULL;
        Check(MPI_Iallreduce(MPI_IN_PLACE, counts, 6, MPI_UINT64_T, MPI_SUM, MPI_COMM_WORLD,
                             &request),
              "progress");
        Await(request, "progress");
    }
    return {.RunsDone = counts[0],
            .StepsDone = counts[1],
            .Interrupted = counts[2] > 0,
            .Failed = counts[3] > 0,
            .AllDone = counts[4] == static_cast<std::uint64_t>(Count),
            .Checkpoint = counts[5] > 0};
}

std::vector<std::vector<unsigned char>> ProcessGroup::GatherBytes(
    std::vector<unsigned char> bytes) const
{
    std::vector<std::vector<unsigned char>> all;
    if (!Rows->Joined || Count == 1) {
        all.push_back(std::move(bytes));
        return all;
    }
    if (!Leader()) {
        const auto size = static_cast<std::uint64_t>(bytes.size());
        Check(MPI_Send(&size, 1, MPI_UINT64_T, 0, StatisticsTag, MPI_COMM_WORLD), "send");
        for (std::uint64_t at = 0; at < size; at += Piece)
            Check(MPI_Send(bytes.data() + at, static_cast<int>(std::min(Piece, size - at)),
                           MPI_UNSIGNED_CHAR, 0, StatisticsTag, MPI_COMM_WORLD),
                  "send");
        return all;
    }
    all.push_back(std::move(bytes));
    for (int rank = 1; rank < Count; ++rank) {
        std::uint64_t size = 0;
        Check(MPI_Recv(&size, 1, MPI_UINT64_T, rank, StatisticsTag, MPI_COMM_WORLD,
                       MPI_STATUS_IGNORE),
              "receive");
        std::vector<unsigned char>& received = all.emplace_back(size);
        for (std::uint64_t at = 0; at < size; at += Piece)
            Check(MPI_Recv(received.data() + at, static_cast<int>(std::min(Piece, size - at)),
                           MPI_UNSIGNED_CHAR, rank, StatisticsTag, MPI_COMM_WORLD,
                           MPI_STATUS_IGNORE),
                  "receive");
    }
    return all;
}

std::vector<unsigned char> ProcessGroup::BroadcastBytes(std::vector<unsigned char> bytes) const
{
    if (!Rows->Joined || Count == 1)
        return bytes;
    std::uint64_t size = bytes.size();
    Check(MPI_Bcast(&size, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD), "broadcast");
    bytes.resize(size);
    for (std::uint64_t at = 0; at < size; at += Piece)
        Check(MPI_Bcast(bytes.data() + at, static_cast<int>(std::min(Piece, size - at)),
                        MPI_UNSIGNED_CHAR, 0, MPI_COMM_WORLD),
              "broadcast");
    return bytes;
}

void ProcessGroup::GatherOnLeader(EnsembleStatistics& statistics) const
{
    if (!Rows->Joined || Count == 1)
        return;
    const auto all = GatherBytes(Leader() ? std::vector<unsigned char>() : StatisticsBytes(statistics));
    for (std::size_t i = 1; i < all.size(); ++i)
        MergeStatisticsBytes(statistics, all[i]);
}

void ProcessGroup::SendRows(std::string rows)
{
    if (rows.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::runtime_error("the rows of one run are too long to send");
    auto& [text, request] = Rows->Pending.emplace_back(std::move(rows), MPI_REQUEST_NULL);
    Check(MPI_Isend(text.data(), static_cast<int>(text.size()), MPI_CHAR, 0, RowsTag,
                    MPI_COMM_WORLD, &request),
          "send");
    ++Rows->Sent;
}

std::size_t ProcessGroup::RowsInFlight()
{
    while (!Rows->Pending.empty()) {
        int gone = 0;
        Check(MPI_Test(&Rows->Pending.front().second, &gone, MPI_STATUS_IGNORE), "send");
        if (!gone)
            break;
        Rows->Pending.pop_front();
    }
    return Rows->Pending.size();
}

std::optional<std::string> ProcessGroup::ReceiveRows(int rank)
{
    int arrived = 0;
    MPI_Status status;
    Check(MPI_Iprobe(rank, RowsTag, MPI_COMM_WORLD, &arrived, &status), "probe");
    if (!arrived)
        return std::nullopt;
    int size = 0;
    Check(MPI_Get_count(&status, MPI_CHAR, &size), "receive");
    std::string rows(static_cast<std::size_t>(size), '\0');
    Check(MPI_Recv(rows.data(), size, MPI_CHAR, rank, RowsTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE),
          "receive");
    ++Rows->Received[static_cast<std::size_t>(rank)];
    return rows;
}

void ProcessGroup::SettleRows()
{
    if (!Rows->Joined || Count == 1)
        return;
    // The leader learns how many rows each process sent, and takes those it has not taken.
    std::vector<std::uint64_t> sent(static_cast<std::size_t>(Count), 0);
    MPI_Request request = MPI_REQUEST_NULL;
    Check(MPI_Igather(&Rows->Sent, 1, MPI_UINT64_T, sent.data(), 1, MPI_UINT64_T, 0,
                      MPI_COMM_WORLD, &request),
          "gather");
    Await(request, "gather");
    if (Leader()) {
        for (int rank = 1; rank < Count; ++rank)
            while (Rows->Received[static_cast<std::size_t>(rank)] <
                   sent[static_cast<std::size_t>(rank)])
                if (!ReceiveRows(rank))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    while (RowsInFlight() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ProcessGroup::Abort(int code) const
{
    if (Rows->Joined)
        MPI_Abort(MPI_COMM_WORLD, code);
    std::exit(code);
}
