#include "LatticeBinding.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "PythonSignals.h"
#include "experiment/options/ExperimentOptions.h"
#include "experiment/run/HandLattice.h"

namespace py = pybind11;

namespace {

// A lattice that Python threads may share. Every step and every read takes its lock, and takes
// it only with the GIL let go: a thread holding the lock may need the GIL (to look for Ctrl-C),
// so no thread may hold the GIL while it waits for the lock.
class SharedLattice {
public:
    SharedLattice(int columns, int rows, std::uint64_t seed, const std::vector<double>& thresholds)
        : Lattice(columns, rows, seed, thresholds)
    {
    }

    // Runs `work` on the lattice under its lock, without the GIL.
    template <typename Work>
    decltype(auto) With(Work&& work)
    {
        const py::gil_scoped_release released;
        const std::lock_guard<std::mutex> locked(Guard);
        return work(Lattice);
    }

    // What never changes after the lattice is made (its size, seed, thresholds, kernel) is read
    // without the lock.
    const HandLattice& Fixed() const { return Lattice; }

private:
    std::mutex Guard;
    HandLattice Lattice;
};

// An array of rows × columns, one value a cell, read as one frame under the lattice's lock.
template <typename Value, typename CellValue>
py::array_t<Value> CellArray(SharedLattice& shared, CellValue value)
{
    const HandLattice& fixed = shared.Fixed();
    py::array_t<Value> cells({fixed.Rows(), fixed.Columns()});
    Value* out = cells.mutable_data();
    shared.With([&](const HandLattice& lattice) {
        for (int row = 0; row < lattice.Rows(); ++row)
            for (int column = 0; column < lattice.Columns(); ++column)
                *out++ = value(lattice, column, row);
    });
    return cells;
}

// Why `count` more steps cannot be made, or an empty text: past the kernel's last step, or more
// largest magnitudes than this machine's memory holds (each kept while stepping and once more
// in the array handed back).
std::string StepRefusal(const HandLattice& lattice, std::uint64_t count)
{
    const std::string asked = "n: '" + std::to_string(count) + "' ";
    if (count > lattice.StepsLeft())
        return asked + "steps would take the lattice past step " +
               std::to_string(lattice.StepCount() + lattice.StepsLeft()) + ", the last the " +
               KernelName(lattice.Kernel()) + " kernel makes (it has made " +
               std::to_string(lattice.StepCount()) + ")";
    constexpr std::uint64_t bytesPerStep = 2 * sizeof(long double);
    const std::uint64_t memory = PhysicalMemory();
    if (memory > 0 && count > memory / bytesPerStep)
        return asked + "steps need " + std::to_string((count >> 20) * bytesPerStep) +
               " MiB for their largest magnitudes, more than the " +
               std::to_string(memory >> 20) + " MiB of memory here";
    return {};
}

// Steps until `count` steps are made or a step's largest magnitude is 0 (the window's timer
// stops there), holding the lattice for the whole call; a Python signal handler that raises
// ends it between two steps.
py::array_t<long double> Step(SharedLattice& shared, std::uint64_t count)
{
    std::string refusal;
    std::vector<long double> largest;
    bool interrupted = false;
    shared.With([&](HandLattice& lattice) {
        refusal = StepRefusal(lattice, count);
        if (!refusal.empty())
            return;
        largest.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1 << 16)));
        PythonSignals interrupts;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (interrupts.Raised()) {
                interrupted = true;
                break;
            }
            largest.push_back(lattice.Step());
            if (largest.back() == 0.0L)
                break;
        }
    });
    if (!refusal.empty())
        throw py::value_error(refusal);
    if (interrupted)
        throw py::error_already_set();
    py::array_t<long double> made(static_cast<py::ssize_t>(largest.size()));
    std::copy(largest.begin(), largest.end(), made.mutable_data());
    return made;
}

}  // namespace

void BindLattice(py::module_& module)
{
    py::class_<SharedLattice>(module, "Lattice")
        .def(py::init<int, int, std::uint64_t, const std::vector<double>&>(), py::arg("columns"),
             py::arg("rows"), py::arg("seed"), py::arg("thresholds"))
        .def("setup", [](SharedLattice& shared) { shared.With([](HandLattice& l) { l.Setup(); }); })
        .def("step", &Step, py::arg("count"))
        .def_property_readonly("columns", [](const SharedLattice& s) { return s.Fixed().Columns(); })
        .def_property_readonly("rows", [](const SharedLattice& s) { return s.Fixed().Rows(); })
        .def_property_readonly("seed", [](const SharedLattice& s) { return s.Fixed().Seed(); })
        .def_property_readonly("thresholds",
                               [](const SharedLattice& s) { return s.Fixed().Thresholds(); })
        .def_property_readonly("kernel",
                               [](const SharedLattice& s) { return KernelName(s.Fixed().Kernel()); })
        .def_property_readonly("step_count",
                               [](SharedLattice& shared) {
                                   return shared.With([](const HandLattice& l) { return l.StepCount(); });
                               })
        .def_property_readonly("states",
                               [](SharedLattice& shared) {
                                   return CellArray<long double>(
                                       shared, [](const HandLattice& l, int c, int r) { return l.State(c, r); });
                               })
        .def_property_readonly("peaks",
                               [](SharedLattice& shared) {
                                   return CellArray<long double>(
                                       shared, [](const HandLattice& l, int c, int r) { return l.Peak(c, r); });
                               })
        .def("white",
             [](SharedLattice& shared, double threshold) {
                 return CellArray<bool>(shared, [=](const HandLattice& l, int c, int r) {
                     return l.IsWhite(c, r, threshold);
                 });
             },
             py::arg("threshold"))
        .def_property_readonly("white_counts", [](SharedLattice& shared) {
            const std::vector<std::uint64_t> counts =
                shared.With([](const HandLattice& l) { return l.WhiteCounts(); });
            // Counts as signed 64-bit integers, as every count the module hands out, so that
            // differences of them are what they look like.
            py::array_t<std::int64_t> array(static_cast<py::ssize_t>(counts.size()));
            std::transform(counts.begin(), counts.end(), array.mutable_data(),
                           [](std::uint64_t count) { return static_cast<std::int64_t>(count); });
            return array;
        });
}
