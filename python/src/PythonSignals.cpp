/*
 * Polls Python for signals at most once per Interval, and stays true once a handler has raised.
 */
#include "PythonSignals.h"

#include <pybind11/pybind11.h>

bool PythonSignals::Raised()
{
    if (Pending)
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (now - Last < Interval)
        return false;
    Last = now;
    const pybind11::gil_scoped_acquire gil;
    Pending = PyErr_CheckSignals() != 0;
    return Pending;
}
