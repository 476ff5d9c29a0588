#pragma once

#include <csignal>

// How orlenda-experiment ends, as its exit code says.
namespace Exit {
constexpr int Done = 0;
// A failure while running or writing; no file written.
constexpr int Failed = 1;
// Refused before any run (a bad option, an output that cannot be opened, a file that does not
// belong); no file written.
constexpr int Refused = 2;
// Interrupted where no signal of this process's own said how (a partner process's interrupt
// under MPI): as Ctrl-C.
constexpr int Interrupted = 128 + SIGINT;
}  // namespace Exit
