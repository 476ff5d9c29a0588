// The process group of a program built with MPI: every process of the job when an MPI launcher
// started it, else this process alone, and then nothing of MPI is touched.
#include "experiment/group/ProcessGroup.h"
#include "experiment/group/ProcessGroupAlone.h"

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

constexpr int BytesTag = 1;
constexpr int MessageTag = 2;
// MPI counts are ints: large messages go in pieces.
constexpr std::uint64_t Piece = 1u << 30;

// Every process of an MPI job: only the main thread calls MPI; the worker threads never do.
class MpiProcesses final : public ProcessGroup {
public:
    MpiProcesses(int& argc, char**& argv) : MpiProcesses(Start(argc, argv)) {}
    ~MpiProcesses() override
    {
        for (auto& [message, request] : Pending)
            MPI_Wait(&request, MPI_STATUS_IGNORE);
        MPI_Finalize();
    }

    std::uint64_t Broadcast(std::uint64_t value) const override
    {
        Check(MPI_Bcast(&value, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD), "broadcast");
        return value;
    }
    int Largest(int value) const override
    {
        Check(MPI_Allreduce(MPI_IN_PLACE, &value, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD),
              "agreement");
        return value;
    }
    Round Exchange(const Report& own) const override;
    std::vector<std::vector<unsigned char>> GatherBytes(
        std::vector<unsigned char> bytes) const override;
    std::vector<unsigned char> BroadcastBytes(std::vector<unsigned char> bytes) const override;
    void SendToLeader(std::string message) override;
    std::size_t SendsInFlight() override;
    std::optional<std::string> Receive(int rank) override;
    void SettleMessages() override;
    [[noreturn]] void Abort(int code) const override
    {
        MPI_Abort(MPI_COMM_WORLD, code);
        std::exit(code);
    }

private:
    struct Place {
        int Rank = 0;
        int Count = 1;
    };
    explicit MpiProcesses(Place place) : ProcessGroup(place.Rank, place.Count)
    {
        Received.assign(static_cast<std::size_t>(place.Count), 0);
    }
    // Starts MPI: this process's place in the job.
    static Place Start(int& argc, char**& argv)
    {
        int provided = 0;
        MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
        Place place;
        MPI_Comm_rank(MPI_COMM_WORLD, &place.Rank);
        MPI_Comm_size(MPI_COMM_WORLD, &place.Count);
        return place;
    }

    std::deque<std::pair<std::string, MPI_Request>> Pending;
    // Sends made by this process; on the leader, messages received from each process.
    std::uint64_t Sent = 0;
    std::vector<std::uint64_t> Received;
};

ProcessGroup::Round MpiProcesses::Exchange(const Report& own) const
{
    std::uint64_t counts[6] = {own.RunsDone, own.StepsDone, own.Interrupted ? 1u : 0u,
                               own.Failed ? 1u : 0u, own.Done ? 1u : 0u,
                               own.Checkpoint && Leader() ? 1u : 0u};
    MPI_Request request = MPI_REQUEST_NULL;
    Check(MPI_Iallreduce(MPI_IN_PLACE, counts, 6, MPI_UINT64_T, MPI_SUM, MPI_COMM_WORLD,
                         &request),
          "progress");
    Await(request, "progress");
    return {.RunsDone = counts[0],
            .StepsDone = counts[1],
            .Interrupted = counts[2] > 0,
            .Failed = counts[3] > 0,
            .AllDone = counts[4] == static_cast<std::uint64_t>(Size()),
            .Checkpoint = counts[5] > 0};
}

std::vector<std::vector<unsigned char>> MpiProcesses::GatherBytes(
    std::vector<unsigned char> bytes) const
{
    std::vector<std::vector<unsigned char>> all;
    if (!Leader()) {
        const auto size = static_cast<std::uint64_t>(bytes.size());
        Check(MPI_Send(&size, 1, MPI_UINT64_T, 0, BytesTag, MPI_COMM_WORLD), "send");
        for (std::uint64_t at = 0; at < size; at += Piece)
            Check(MPI_Send(bytes.data() + at, static_cast<int>(std::min(Piece, size - at)),
                           MPI_UNSIGNED_CHAR, 0, BytesTag, MPI_COMM_WORLD),
                  "send");
        return all;
    }
    all.push_back(std::move(bytes));
    for (int rank = 1; rank < Size(); ++rank) {
        std::uint64_t size = 0;
        Check(MPI_Recv(&size, 1, MPI_UINT64_T, rank, BytesTag, MPI_COMM_WORLD,
                       MPI_STATUS_IGNORE),
              "receive");
        std::vector<unsigned char>& received = all.emplace_back(size);
        for (std::uint64_t at = 0; at < size; at += Piece)
            Check(MPI_Recv(received.data() + at, static_cast<int>(std::min(Piece, size - at)),
                           MPI_UNSIGNED_CHAR, rank, BytesTag, MPI_COMM_WORLD,
                           MPI_STATUS_IGNORE),
                  "receive");
    }
    return all;
}

std::vector<unsigned char> MpiProcesses::BroadcastBytes(std::vector<unsigned char> bytes) const
{
    std::uint64_t size = bytes.size();
    Check(MPI_Bcast(&size, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD), "broadcast");
    bytes.resize(size);
    for (std::uint64_t at = 0; at < size; at += Piece)
        Check(MPI_Bcast(bytes.data() + at, static_cast<int>(std::min(Piece, size - at)),
                        MPI_UNSIGNED_CHAR, 0, MPI_COMM_WORLD),
              "broadcast");
    return bytes;
}

void MpiProcesses::SendToLeader(std::string message)
{
    if (message.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::runtime_error("a message of over 2 GiB cannot be sent");
    auto& [text, request] = Pending.emplace_back(std::move(message), MPI_REQUEST_NULL);
    Check(MPI_Isend(text.data(), static_cast<int>(text.size()), MPI_CHAR, 0, MessageTag,
                    MPI_COMM_WORLD, &request),
          "send");
    ++Sent;
}

std::size_t MpiProcesses::SendsInFlight()
{
    while (!Pending.empty()) {
        int gone = 0;
        Check(MPI_Test(&Pending.front().second, &gone, MPI_STATUS_IGNORE), "send");
        if (!gone)
            break;
        Pending.pop_front();
    }
    return Pending.size();
}

std::optional<std::string> MpiProcesses::Receive(int rank)
{
    int arrived = 0;
    MPI_Status status;
    Check(MPI_Iprobe(rank, MessageTag, MPI_COMM_WORLD, &arrived, &status), "probe");
    if (!arrived)
        return std::nullopt;
    int size = 0;
    Check(MPI_Get_count(&status, MPI_CHAR, &size), "receive");
    std::string message(static_cast<std::size_t>(size), '\0');
    Check(MPI_Recv(message.data(), size, MPI_CHAR, rank, MessageTag, MPI_COMM_WORLD,
                   MPI_STATUS_IGNORE),
          "receive");
    ++Received[static_cast<std::size_t>(rank)];
    return message;
}

void MpiProcesses::SettleMessages()
{
    if (Size() == 1)
        return;
    // The leader learns how many messages each process sent, and takes those it has not taken.
    std::vector<std::uint64_t> sent(static_cast<std::size_t>(Size()), 0);
    MPI_Request request = MPI_REQUEST_NULL;
    Check(MPI_Igather(&Sent, 1, MPI_UINT64_T, sent.data(), 1, MPI_UINT64_T, 0, MPI_COMM_WORLD,
                      &request),
          "gather");
    Await(request, "gather");
    if (Leader()) {
        for (int rank = 1; rank < Size(); ++rank)
            while (Received[static_cast<std::size_t>(rank)] < sent[static_cast<std::size_t>(rank)])
                if (!Receive(rank))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    while (SendsInFlight() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

std::unique_ptr<ProcessGroup> ProcessGroup::Join(int& argc, char**& argv)
{
    if (!StartedByLauncher())
        return std::make_unique<LoneProcess>();
    return std::make_unique<MpiProcesses>(argc, argv);
}

bool ProcessGroup::WithMpi()
{
    return true;
}
