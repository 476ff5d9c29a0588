#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "experiment/run/LatticeView.h"

// What an observer of a study sees of one run at one step: a read-only view of the run's
// lattice, valid while the observer is called (afterwards every read raises).
class RunView {
public:
    RunView(const LatticeView& lattice, std::uint64_t run, std::uint64_t step)
        : Lattice(&lattice), RunNumber(run), StepNumber(step)
    {
    }
    // The lattice, or RuntimeError once the call is over.
    const LatticeView& Looked() const;
    void Close() { Lattice = nullptr; }

    std::uint64_t Run() const { return RunNumber; }
    std::uint64_t Step() const { return StepNumber; }

private:
    const LatticeView* Lattice;
    std::uint64_t RunNumber, StepNumber;
};

void BindRunView(pybind11::module_& module);
