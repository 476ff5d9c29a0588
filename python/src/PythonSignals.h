#pragma once

#include <chrono>

// Python's signals seen from long work done without the GIL: Python's own handler only notes a
// signal (Ctrl-C) until the interpreter runs its Python-level handler, which is what raises
// KeyboardInterrupt. Long work asks here now and then; on the main thread that runs the
// handlers.
class PythonSignals {
public:
    // Whether a handler has raised; the Python error then stays set for the caller to raise
    // (pybind11::error_already_set) once it holds the GIL again. Asked at most every `Interval`;
    // takes the GIL for the moment it asks.
    bool Raised();

    static constexpr std::chrono::milliseconds Interval{50};

private:
    std::chrono::steady_clock::time_point Last = std::chrono::steady_clock::now();
    bool Pending = false;
};
