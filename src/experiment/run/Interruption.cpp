#include "experiment/run/Interruption.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace Interruption {
namespace {

std::atomic<int> Caught{0};
std::atomic<bool> LastPhase{false};
std::atomic<int> Holding{0};
std::atomic<bool> Silent{false};
// What the message at an immediate end adds after "no file written", such as where the runs
// are kept; written before the last phase, read only by the handler.
char EndingNote[PATH_MAX + 64] = "";
std::atomic<bool> HasEndingNote{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Fixed storage the handler can read without allocating.
constexpr int Slots = 16;
char Paths[Slots][PATH_MAX];
std::atomic<bool> InUse[Slots];

void RemoveTemporaries()
{
    for (int slot = 0; slot < Slots; ++slot)
        if (InUse[slot].load())
            unlink(Paths[slot]);
}

void Say(const char* text)
{
    // Only what a signal handler may call.
    const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

[[noreturn]] void EndAtOnce(int signal)
{
    RemoveTemporaries();
    if (!Silent.load()) {
        Say("orlenda-experiment: interrupted; no file written");
        if (HasEndingNote.load())
            Say(EndingNote);
        Say("\n");
    }
    _exit(128 + signal);
}

extern "C" void OnInterrupt(int signal)
{
    int expected = 0;
    const bool first = Caught.compare_exchange_strong(expected, signal);
    if (Holding.load() > 0 || (first && !LastPhase.load()))
        return;
    EndAtOnce(first ? signal : expected);
}

}  // namespace

void Catch()
{
    constexpr int caught[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : caught)
        sigaddset(&action.sa_mask, signal);
    for (const int signal : caught) {
        // A signal the program was started with ignored (a job started with `&` by a shell
        // script ignores SIGINT) stays ignored.
        struct sigaction inherited {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

int Signal()
{
    return Caught.load();
}

int ExitCode()
{
    return 128 + Caught.load();
}

void EnterLastPhase()
{
    LastPhase = true;
    if (const int signal = Caught.load())
        EndAtOnce(signal);
}

void SetEndingNote(const std::string& note)
{
    HasEndingNote = false;
    const std::size_t length = std::min(note.size(), sizeof EndingNote - 1);
    std::memcpy(EndingNote, note.data(), length);
    EndingNote[length] = '\0';
    HasEndingNote = true;
}

void Silence()
{
    Silent = true;
}

void EndNow()
{
    const int signal = Caught.load();
    EndAtOnce(signal != 0 ? signal : SIGTERM);
}

int RegisterTemporary(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int slot = 0; slot < Slots; ++slot)
        if (!InUse[slot].load()) {
            // The handler reads a slot only once it is marked in use.
            std::memcpy(Paths[slot], path.c_str(), path.size() + 1);
            InUse[slot] = true;
            return slot;
        }
    return -1;
}

void ForgetTemporary(int slot)
{
    if (slot >= 0 && slot < Slots)
        InUse[slot] = false;
}

Deferred::Deferred()
{
    ++Holding;
}

Deferred::~Deferred()
{
    --Holding;
}

}  // namespace Interruption
