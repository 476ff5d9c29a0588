/*
 * Joins the processes of an MPI job, or stands for this process alone when no launcher is detected
 * or MPI is not built in. The constructor settles this in Joined, with rank 0 and a count of 1 as
 * the values for a lone process. Totals travel by blocking sends to rank 0, while table rows
 * travel by non-blocking sends whose text waits in Outgoing. RowsInFlight clears out what has
 * gone, and the destructor waits for the rest before it finalises MPI.
 */
#include "experiment/ProcessGroup.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

#ifdef ORLENDA_WITH_MPI
#include <mpi.h>
#endif

namespace {

#ifdef ORLENDA_WITH_MPI
// Started by an MPI launcher: Open MPI's mpirun, or a PMI/PMIx launcher such as srun.
bool StartedByLauncher()
{
    // The environment is looked at because MPI itself cannot be asked before it is initialised.
    // One variable present is enough, whatever its value.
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
#endif

// Separate tags keep the probe in ReceiveRows from matching a message of statistics.
constexpr int StatisticsTag = 1;
constexpr int RowsTag = 2;

}  // namespace

#ifdef ORLENDA_WITH_MPI
struct ProcessGroup::Sends {
    // A deque, because adding at the back and removing at the front leave the other elements where
    // they are. MPI holds pointers to the text and to nothing that may move, and a short string
    // keeps its characters inside the object itself.
    std::deque<std::pair<std::string, MPI_Request>> Pending;
};
#else
struct ProcessGroup::Sends {};
#endif

bool ProcessGroup::WithMpi()
{
#ifdef ORLENDA_WITH_MPI
    return true;
#else
    return false;
#endif
}

ProcessGroup::ProcessGroup([[maybe_unused]] int& argc, [[maybe_unused]] char**& argv)
    : Outgoing(std::make_unique<Sends>())
{
#ifdef ORLENDA_WITH_MPI
    if (!StartedByLauncher())
        return;
    // Only the main thread calls MPI; the worker threads never do.
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    Joined = true;
    MPI_Comm_rank(MPI_COMM_WORLD, &OwnRank);
    MPI_Comm_size(MPI_COMM_WORLD, &Count);
#endif
}

ProcessGroup::~ProcessGroup()
{
#ifdef ORLENDA_WITH_MPI
    if (Joined) {
        // MPI may still be reading the texts, so they must outlive their requests, and every
        // request must be complete before MPI is finalised.
        for (auto& [rows, request] : Outgoing->Pending)
            MPI_Wait(&request, MPI_STATUS_IGNORE);
        MPI_Finalize();
    }
#endif
}

std::uint64_t ProcessGroup::Broadcast(std::uint64_t value) const
{
#ifdef ORLENDA_WITH_MPI
    if (Joined)
        Check(MPI_Bcast(&value, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD), "broadcast");
#endif
    return value;
}

int ProcessGroup::Largest(int value) const
{
#ifdef ORLENDA_WITH_MPI
    if (Joined)
        Check(MPI_Allreduce(MPI_IN_PLACE, &value, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD),
              "agreement");
#endif
    return value;
}

ProcessGroup::Round ProcessGroup::Exchange(std::uint64_t runsDone, std::uint64_t stepsDone,
                                           bool interrupted, bool done) const
{
    // Flags travel as 0 or 1, so that one sum serves all four numbers. Of 4 processes with one
    // interrupted and three done, the sums are 1 and 3: Stop is true and AllDone is not.
    std::uint64_t counts[4] = {runsDone, stepsDone, interrupted ? 1u : 0u, done ? 1u : 0u};
#ifdef ORLENDA_WITH_MPI
    if (Joined) {
        // A blocking reduction would spin while the slower processes come, taking a core from
        // the runs; this one naps between looks.
        MPI_Request request = MPI_REQUEST_NULL;
        Check(MPI_Iallreduce(MPI_IN_PLACE, counts, 4, MPI_UINT64_T, MPI_SUM, MPI_COMM_WORLD,
                             &request),
              "progress");
        for (int finished = 0;;) {
            Check(MPI_Test(&request, &finished, MPI_STATUS_IGNORE), "progress");
            if (finished)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
#endif
    // A lone process has Count 1, so its own flags pass through the same tests.
    return {counts[0], counts[1], counts[2] > 0, counts[3] == static_cast<std::uint64_t>(Count)};
}

void ProcessGroup::GatherOnLeader([[maybe_unused]] EnsembleStatistics& statistics) const
{
#ifdef ORLENDA_WITH_MPI
    if (!Joined || Count == 1)
        return;
    constexpr int tag = StatisticsTag;
    if (!Leader()) {
        const std::vector<unsigned char> bytes = statistics.Serialise();
        const auto size = static_cast<std::uint64_t>(bytes.size());
        // The size goes first so that the leader can make room. Messages between the same two
        // processes with the same tag keep their order, so the pieces need no numbers.
        Check(MPI_Send(&size, 1, MPI_UINT64_T, 0, tag, MPI_COMM_WORLD), "send");
        // In pieces MPI's int counts can take.
        constexpr std::uint64_t piece = 1u << 30;
        // For 2.5 GiB the pieces are 1, 1 and 0.5 GiB. The leader's loop must cut at the same
        // places.
        for (std::uint64_t at = 0; at < size; at += piece)
            Check(MPI_Send(bytes.data() + at, static_cast<int>(std::min(piece, size - at)),
                           MPI_UNSIGNED_CHAR, 0, tag, MPI_COMM_WORLD),
                  "send");
        return;
    }
    // Taken rank by rank, so the leader holds the bytes of one other process at a time.
    for (int rank = 1; rank < Count; ++rank) {
        std::uint64_t size = 0;
        Check(MPI_Recv(&size, 1, MPI_UINT64_T, rank, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE),
              "receive");
        std::vector<unsigned char> bytes(size);
        constexpr std::uint64_t piece = 1u << 30;
        for (std::uint64_t at = 0; at < size; at += piece)
            Check(MPI_Recv(bytes.data() + at, static_cast<int>(std::min(piece, size - at)),
                           MPI_UNSIGNED_CHAR, rank, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE),
                  "receive");
        statistics.Merge(bytes);
    }
#endif
}

void ProcessGroup::SendRows([[maybe_unused]] std::string rows)
{
#ifdef ORLENDA_WITH_MPI
    if (rows.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::runtime_error("the rows of one run are too long to send");
    // The text is moved into the queue before the send starts, since MPI reads from that stored
    // copy until the request completes.
    auto& [text, request] = Outgoing->Pending.emplace_back(std::move(rows), MPI_REQUEST_NULL);
    Check(MPI_Isend(text.data(), static_cast<int>(text.size()), MPI_CHAR, 0, RowsTag,
                    MPI_COMM_WORLD, &request),
          "send");
#endif
}

std::size_t ProcessGroup::RowsInFlight()
{
#ifdef ORLENDA_WITH_MPI
    // Looks from the oldest send and stops at the first that has not gone. Later ones that have
    // gone still count until those ahead of them have left.
    while (!Outgoing->Pending.empty()) {
        int gone = 0;
        Check(MPI_Test(&Outgoing->Pending.front().second, &gone, MPI_STATUS_IGNORE), "send");
        if (!gone)
            break;
        Outgoing->Pending.pop_front();
    }
    return Outgoing->Pending.size();
#else
    return 0;
#endif
}

std::optional<std::string> ProcessGroup::ReceiveRows([[maybe_unused]] int rank)
{
#ifdef ORLENDA_WITH_MPI
    int arrived = 0;
    MPI_Status status;
    // Looks without waiting, and gives the length of the message before it is taken.
    Check(MPI_Iprobe(rank, RowsTag, MPI_COMM_WORLD, &arrived, &status), "probe");
    if (!arrived)
        return std::nullopt;
    int size = 0;
    Check(MPI_Get_count(&status, MPI_CHAR, &size), "receive");
    std::string rows(static_cast<std::size_t>(size), '\0');
    // The probed message has arrived and has the same source and tag, so this receive gets that
    // one and the buffer fits it exactly.
    Check(MPI_Recv(rows.data(), size, MPI_CHAR, rank, RowsTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE),
          "receive");
    return rows;
#else
    return std::nullopt;
#endif
}

void ProcessGroup::Abort(int code) const
{
#ifdef ORLENDA_WITH_MPI
    if (Joined)
        MPI_Abort(MPI_COMM_WORLD, code);
#endif
    // Reached when no MPI job was joined.
    std::exit(code);
}
