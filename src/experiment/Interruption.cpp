/*
 * The first SIGINT or SIGTERM is kept in Caught for the program to poll through Signal(). A second
 * one, or the first after EnterLastPhase(), ends the process from inside the handler, after the
 * registered temporaries are unlinked. A live Deferred holds that ending back. The handler reads
 * nothing but atomics and fixed arrays.
 */
#include "experiment/Interruption.h"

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
// An atomic built on a lock could deadlock when the handler interrupts its holder.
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
    if (!Silent.load())
        Say("orlenda-experiment: interrupted; no file written\n");
    _exit(128 + signal);
}

extern "C" void OnInterrupt(int signal)
{
    int expected = 0;
    // The exchange succeeds just from 0, so Caught keeps the first signal. On failure `expected`
    // receives it: SIGINT, then SIGTERM, exits with 128 + 2 = 130.
    const bool first = Caught.compare_exchange_strong(expected, signal);
    if (Holding.load() > 0 || (first && !LastPhase.load()))
        return;
    EndAtOnce(first ? signal : expected);
}

}  // namespace

void Catch()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // Ignored, these two turn into failed writes that the caller can see.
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
    // Set before Caught is read: a signal that comes between the two lines is ended by the
    // handler.
    LastPhase = true;
    if (const int signal = Caught.load())
        EndAtOnce(signal);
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
    // PATH_MAX counts the terminating zero, so an equal length is already too long.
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
