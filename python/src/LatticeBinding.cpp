#include "LatticeBinding.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <thread>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <string>
#include <vector>

#include "CellArrays.h"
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
    SharedLattice(int columns, int rows, std::uint64_t seed, const std::vector<double>& thresholds,
                  std::uint64_t run)
        : Lattice(columns, rows, seed, thresholds, run)
    {
    }
    explicit SharedLattice(const HandLatticeState& saved) : Lattice(saved) {}
    explicit SharedLattice(HandLattice lattice) : Lattice(std::move(lattice)) {}


    // Runs `work` on the lattice under its lock, without the GIL.
    template <typename Work>
    decltype(auto) With(Work&& work)
    {
        const py::gil_scoped_release released;
        const std::lock_guard<std::mutex> locked(Guard);
        return work(Lattice);
    }

    // A lattice that goes on exactly as this one: a copy of it as it is now.
    std::unique_ptr<SharedLattice> Copy()
    {
        return std::make_unique<SharedLattice>(With([](const HandLattice& l) { return l; }));
    }

    // What never changes after the lattice is made (its size, seed, run, thresholds) is read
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
    shared.With([&](const HandLattice& lattice) { FillCells(lattice.View(), out, value); });
    return cells;
}

// Everything that decides how the lattice goes on, as Python values (for copies and pickles):
// (columns, rows, seed, run, thresholds, steps, generator, states, peaks, any_step).
py::tuple SavedState(SharedLattice& shared)
{
    const HandLatticeState saved = shared.With([](const HandLattice& l) { return l.Saved(); });
    py::array_t<NumpyReal> states({saved.Rows, saved.Columns}), peaks({saved.Rows, saved.Columns});
    std::transform(saved.States.begin(), saved.States.end(), states.mutable_data(), ToNumpy);
    std::transform(saved.Peaks.begin(), saved.Peaks.end(), peaks.mutable_data(), ToNumpy);
    return py::make_tuple(saved.Columns, saved.Rows, saved.Seed, saved.Run, saved.Thresholds,
                          saved.Steps, saved.Generator, states, peaks, saved.AnyStep);
}

using RealCells = py::array_t<NumpyReal, py::array::c_style | py::array::forcecast>;

// Makes a lattice with `make` without the GIL. A large one (its memory is most of the time, the
// system clearing it) is made on a thread of its own while this one watches for Ctrl-C, which
// then comes through at once; the abandoned lattice is finished and let go on its thread.
template <typename Make>
std::unique_ptr<SharedLattice> Made(std::size_t cells, Make make)
{
    constexpr std::size_t largeCells = std::size_t{1} << 20;
    if (cells < largeCells) {
        const py::gil_scoped_release released;
        return make();
    }
    struct Making {
        std::mutex Lock;
        std::condition_variable Done;
        std::unique_ptr<SharedLattice> Lattice;
        std::exception_ptr Failure;
        bool Over = false;
    };
    auto making = std::make_shared<Making>();
    bool interrupted = false;
    {
        const py::gil_scoped_release released;
        std::thread([making, make] {
            std::unique_ptr<SharedLattice> lattice;
            std::exception_ptr failure;
            try {
                lattice = make();
            } catch (...) {
                failure = std::current_exception();
            }
            const std::lock_guard locked(making->Lock);
            making->Lattice = std::move(lattice);
            making->Failure = failure;
            making->Over = true;
            making->Done.notify_all();
        }).detach();
        PythonSignals interrupts;
        std::unique_lock locked(making->Lock);
        while (!making->Done.wait_for(locked, PythonSignals::Interval, [&] { return making->Over; })) {
            locked.unlock();
            interrupted = interrupts.Raised();
            locked.lock();
            if (interrupted)
                break;
        }
    }
    if (interrupted)
        throw py::error_already_set();
    if (making->Failure)
        std::rethrow_exception(making->Failure);
    return std::move(making->Lattice);
}

std::unique_ptr<SharedLattice> NewLattice(int columns, int rows, std::uint64_t seed,
                                          const std::vector<double>& thresholds, std::uint64_t run)
{
    return Made(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), [=] {
        return std::make_unique<SharedLattice>(columns, rows, seed, thresholds, run);
    });
}

std::vector<Extended> CellValues(const RealCells& cells, int columns, int rows,
                                 const char* name)
{
    if (cells.ndim() != 2 || cells.shape(0) != rows || cells.shape(1) != columns)
        throw py::value_error(std::string(name) + ": an array of " + std::to_string(rows) +
                              " rows and " + std::to_string(columns) + " columns is wanted");
    std::vector<Extended> values(static_cast<std::size_t>(cells.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!FromNumpy(cells.data()[i], values[i]))
            throw py::value_error(std::string(name) + ": " + std::to_string(static_cast<double>(cells.data()[i])) +
                                  " has more bits than an extended real holds");
    return values;
}

std::unique_ptr<SharedLattice> Restored(int columns, int rows, std::uint64_t seed,
                                        std::uint64_t run, const std::vector<double>& thresholds,
                                        std::uint64_t steps, std::uint64_t generator,
                                        const RealCells& states, const RealCells& peaks,
                                        bool anyStep)
{
    HandLatticeState saved{columns, rows, seed, run, thresholds, steps, generator,
                           CellValues(states, columns, rows, "states"),
                           CellValues(peaks, columns, rows, "peaks"), anyStep};
    try {
        return std::make_unique<SharedLattice>(saved);
    } catch (const std::invalid_argument& refusal) {
        throw py::value_error(refusal.what());
    }
}

void SetStates(SharedLattice& shared, const RealCells& states)
{
    std::vector<Extended> values =
        CellValues(states, shared.Fixed().Columns(), shared.Fixed().Rows(), "states");
    std::string refusal;
    shared.With([&](HandLattice& lattice) {
        try {
            lattice.SetStates(std::move(values));
        } catch (const std::invalid_argument& error) {
            refusal = error.what();
        }
    });
    if (!refusal.empty())
        throw py::value_error(refusal);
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
    constexpr std::uint64_t bytesPerStep = sizeof(Extended) + sizeof(NumpyReal);
    const std::uint64_t memory = PhysicalMemory();
    if (memory > 0 && count > memory / bytesPerStep)
        return asked + "steps need " + std::to_string((count >> 20) * bytesPerStep) +
               " MiB for their largest magnitudes, more than the " +
               std::to_string(memory >> 20) + " MiB of memory here";
    return {};
}

// Steps until `count` steps are made or a step's largest magnitude is 0 (the window's timer
// stops there), holding the lattice for the whole call; a Python signal handler that raises
// ends it between two steps. Returns each step's largest state and, with `series`, the white
// counts after each step (steps × thresholds) too.
py::object Step(SharedLattice& shared, std::uint64_t count, bool series)
{
    std::string refusal;
    std::vector<Extended> largest;
    std::vector<std::int64_t> white;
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
            if (series)
                for (const std::uint64_t cells : lattice.WhiteCounts())
                    white.push_back(static_cast<std::int64_t>(cells));
            if (largest.back() == 0)
                break;
        }
    });
    if (!refusal.empty())
        throw py::value_error(refusal);
    if (interrupted)
        throw py::error_already_set();
    py::array_t<NumpyReal> made(static_cast<py::ssize_t>(largest.size()));
    std::transform(largest.begin(), largest.end(), made.mutable_data(), ToNumpy);
    if (!series)
        return made;
    const auto thresholds = static_cast<py::ssize_t>(shared.Fixed().Thresholds().size());
    py::array_t<std::int64_t> counts({static_cast<py::ssize_t>(largest.size()), thresholds});
    std::copy(white.begin(), white.end(), counts.mutable_data());
    return py::make_tuple(made, counts);
}

}  // namespace

void BindLattice(py::module_& module)
{
    py::class_<SharedLattice>(module, "Lattice")
        .def(py::init(&NewLattice), py::arg("columns"), py::arg("rows"), py::arg("seed"), py::arg("thresholds"),
             py::arg("run"))
        .def(py::init(&Restored), py::arg("columns"), py::arg("rows"), py::arg("seed"),
             py::arg("run"), py::arg("thresholds"), py::arg("steps"), py::arg("generator"),
             py::arg("states"), py::arg("peaks"), py::arg("any_step"))
        .def("saved", &SavedState)
        .def("copy", &SharedLattice::Copy)
        .def("set_states", &SetStates, py::arg("states"))
        .def("picture",
             [](SharedLattice& shared, int scale) {
                 const std::string png = shared.With(
                     [&](const HandLattice& l) { return LatticePicture(l.View(), scale); });
                 return py::bytes(png);
             },
             py::arg("scale"))
        .def_property_readonly("run", [](const SharedLattice& s) { return s.Fixed().Run(); })
        .def("setup", [](SharedLattice& shared) { shared.With([](HandLattice& l) { l.Setup(); }); })
        .def("step", &Step, py::arg("count"), py::arg("series") = false)
        .def_property_readonly("columns", [](const SharedLattice& s) { return s.Fixed().Columns(); })
        .def_property_readonly("rows", [](const SharedLattice& s) { return s.Fixed().Rows(); })
        .def_property_readonly("seed", [](const SharedLattice& s) { return s.Fixed().Seed(); })
        .def_property_readonly("thresholds",
                               [](const SharedLattice& s) { return s.Fixed().Thresholds(); })
        .def_property_readonly("kernel",
                               [](SharedLattice& shared) {
                                   return KernelName(shared.With([](const HandLattice& l) { return l.Kernel(); }));
                               })
        .def_property_readonly("step_count",
                               [](SharedLattice& shared) {
                                   return shared.With([](const HandLattice& l) { return l.StepCount(); });
                               })
        .def_property_readonly("states",
                               [](SharedLattice& shared) {
                                   return CellArray<NumpyReal>(shared, &StateOf);
                               })
        .def_property_readonly("peaks",
                               [](SharedLattice& shared) {
                                   return CellArray<NumpyReal>(shared, &PeakOf);
                               })
        .def("white",
             [](SharedLattice& shared, double threshold) {
                 return CellArray<bool>(shared, [=](const LatticeView& l, int c, int r) {
                     return l.IsWhite(c, r, threshold);
                 });
             },
             py::arg("threshold"))
        .def_property_readonly("white_counts", [](SharedLattice& shared) {
            return WhiteCountArray(shared.With([](const HandLattice& l) { return l.WhiteCounts(); }));
        });
}
