#include "StudyBinding.h"

#include <QGuiApplication>
#include <QStringList>
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "ObservationTable.h"
#include "StudyTables.h"
#include "PythonSignals.h"
#include "RunViewBinding.h"
#include "experiment/options/ExperimentOptions.h"
#include "experiment/options/ParameterLists.h"
#include "experiment/output/StudyOutputs.h"
#include "experiment/run/StudyRuns.h"
#include "experiment/stats/StudySummary.h"
#include "model/RandomSource.h"

namespace py = pybind11;

namespace {

// Keeps a run's thread's Python thread state from one look to the next (making and dropping one
// at every call costs more than the call), and lets it go as the thread ends.
class ThreadStateKept {
public:
    void Keep(py::gil_scoped_acquire& gil)
    {
        if (!Kept) {
            gil.inc_ref();
            Kept = true;
        }
    }
    ~ThreadStateKept()
    {
        if (Kept) {
            py::gil_scoped_acquire gil;
            gil.dec_ref();  // the acquire's own release then drops the state
        }
    }

private:
    bool Kept = false;
};

// Runs the plan's study without the GIL. `progress(size, runs_done, done)` is called with it
// now and then; `observe(view)`, when not None, for every run at its setup and every `every`
// steps, on the runs' threads, with the GIL, one call at a time (never two at once, even where
// it lets go of the GIL). Ctrl-C, or an exception from progress or observe, stops every thread
// and comes through. Returns the totals, the runs table's columns (or None) and the
// observations' columns (or None).
py::tuple RunStudy(const StudyPlan& plan, const py::object& progress, bool runsTable,
                   const py::object& observe, std::uint64_t every)
{
    RunRowsKept rows{plan, {}};
    std::optional<StudyTotals> totals;
    // Ctrl-C or an exception from progress or observe: raised whether or not the study got to
    // its end. An exception from observe is kept here (it was raised on another thread); the
    // others are set as the calling thread's Python error.
    std::atomic<bool> raised{false};
    std::optional<py::error_already_set> failure;
    ObservationTable observations;  // touched with `observing` and the GIL held
    std::mutex observing;
    {
        const py::gil_scoped_release released;
        PythonSignals interrupts;
        StudyWatch watch;
        if (runsTable)
            watch.Run = [&](std::size_t size, std::uint64_t run, const RunTrace& trace) {
                rows.Add(size, run, trace);
            };
        watch.Progress = [&](std::size_t size, const Ensemble::Progress& now, double done) {
            if (raised)
                return false;
            if (interrupts.Raised()) {
                raised = true;
                return false;
            }
            if (progress.is_none())
                return true;
            const py::gil_scoped_acquire gil;
            try {
                progress(size, now.RunsDone, done);
            } catch (py::error_already_set& error) {
                error.restore();
                raised = true;
                return false;
            }
            return true;
        };
        if (!observe.is_none()) {
            watch.Every = every;
            watch.Look = [&](std::size_t size, std::uint64_t run, std::uint64_t step,
                             const LatticeView& lattice) {
                if (raised)
                    return false;
                // Taken without the GIL: a thread waiting here holds nothing another needs.
                const std::lock_guard one(observing);
                // Only a thread that Python does not know otherwise keeps the state made for it.
                thread_local const bool madeHere = PyGILState_GetThisThreadState() == nullptr;
                py::gil_scoped_acquire gil;
                thread_local ThreadStateKept state;
                if (madeHere)
                    state.Keep(gil);
                if (raised)
                    return false;
                py::object view = py::cast(RunView(lattice, run, step));
                try {
                    try {
                        observations.Add(size, run, step, observe(view));
                    } catch (py::builtin_exception& refusal) {
                        refusal.set_error();
                        throw py::error_already_set();
                    }
                } catch (py::error_already_set& error) {
                    failure.emplace(std::move(error));
                    raised = true;
                }
                view.cast<RunView&>().Close();
                return !raised;
            };
        }
        try {
            totals = RunStudyAlone(plan, ORLENDA_VERSION, watch);
        } catch (const StudyStopped&) {
        }
    }
    if (failure)
        throw std::move(*failure);
    if (raised)
        throw py::error_already_set();
    return py::make_tuple(std::move(*totals),
                          runsTable ? py::object(rows.Table.Arrays()) : py::object(py::none()),
                          observe.is_none() ? py::object(py::none())
                                            : py::object(observations.Columns(plan.Sizes)));
}

// Qt's fonts, for the picture, need a GUI application; one on no screen is made the first time.
void EnsureGuiApplication()
{
    static int argc = 1;
    static char name[] = "orlenda";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QCoreApplication> application;
    if (QCoreApplication::instance() != nullptr)
        return;
    UseGuiApplication(application, argc, argv);
    // Let go while Python ends, before the C++ library's own ends (which Qt's would outlive).
    py::module_::import("atexit").attr("register")(
        py::cpp_function([] { application.reset(); }));
}

// The fractions of the cells of a wrap table, as --wrap-fractions reads them; a ValueError names
// the argument.
std::vector<double> WrapFractions(const std::string& text, const char* argument)
{
    const ListReading<double> fractions = ReadPassageFractions(QString::fromStdString(text));
    if (!fractions.Problem.isEmpty())
        throw py::value_error(std::string(argument) + ": " + fractions.Problem.toStdString());
    return fractions.Values;
}

// Where every cluster measure is kept, or a ValueError naming the argument.
void CheckWrapWhites(const StudyTotals& totals, const char* argument)
{
    if (!totals.Percolation.AllClusterMeasures())
        throw py::value_error(std::string(argument) +
                              ": the study keeps no white counts at wrap (they need "
                              "clusters=True, by orlenda 1.6.0 or later)");
}

void Write(const StudyTotals& totals, const std::string& out, const std::string& passage,
           const std::string& wrap, const std::string& clusterSizes, const std::string& plot,
           const std::string& totalsOut, const std::string& wrapFractions)
{
    if (const std::string problem = RunsApart(totals);
        !problem.empty() && !(out.empty() && passage.empty() && wrap.empty() &&
                              clusterSizes.empty() && plot.empty()))
        throw py::value_error(problem + "; only totals can be written");
    if (!wrap.empty())
        CheckWrapWhites(totals, "wrap");
    if (!clusterSizes.empty() && totals.Percolation.ClusterSizeFractions.empty())
        throw py::value_error("cluster_sizes: the study counts no clusters by size (they need "
                              "cluster_size_fractions)");
    const std::vector<double> fractions = WrapFractions(wrapFractions, "wrap_fractions");
    if (!plot.empty() && !PlotFormatOf(plot))
        throw py::value_error("plot: '" + plot + "' does not end in .png or .svg");
    if (!plot.empty())
        EnsureGuiApplication();
    StudyOutputs outputs;
    outputs.Open({.Table = out,
                  .Passage = passage,
                  .Wrap = wrap,
                  .ClusterSizes = clusterSizes,
                  .Plot = plot,
                  .Totals = totalsOut,
                  .WrapFractions = fractions});
    outputs.Finish(HeaderOf(totals), totals);
}

py::bytes TotalsBytes(const StudyTotals& totals)
{
    const std::vector<unsigned char> bytes = TotalsFileBytes(totals);
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

void BindStudy(py::module_& module)
{
    module.attr("version") = ORLENDA_VERSION;
    py::class_<StudyTotals>(module, "Totals")
        .def_readonly("version", &StudyTotals::Version)
        .def_readonly("seed", &StudyTotals::Seed)
        .def_readonly("steps", &StudyTotals::Steps)
        .def_readonly("thresholds", &StudyTotals::Thresholds)
        .def_property_readonly(
            "passage_fractions",
            [](const StudyTotals& totals) { return totals.Percolation.PassageFractions; })
        .def_property_readonly("clusters",
                               [](const StudyTotals& totals) { return totals.Percolation.Clusters; })
        .def_property_readonly("sizes",
                               [](const StudyTotals& totals) {
                                   std::vector<std::pair<int, int>> sizes;
                                   for (const LatticeSize& size : totals.Sizes)
                                       sizes.emplace_back(size.Columns, size.Rows);
                                   return sizes;
                               })
        .def_property_readonly("run_ranges",
                               [](const StudyTotals& totals) {
                                   std::vector<std::string> ranges;
                                   for (const RunSet& done : totals.Done)
                                       ranges.push_back(done.Text());
                                   return ranges;
                               })
        .def("summary", &SummaryColumns)
        .def(
            "wrap_table",
            [](const StudyTotals& totals, const std::string& fractions) {
                CheckWrapWhites(totals, "wrapped_by");
                return WrapColumns(totals, WrapFractions(fractions, "fractions"));
            },
            py::arg("fractions"))
        .def("cluster_sizes",
             [](const StudyTotals& totals) -> py::object {
                 if (totals.Percolation.ClusterSizeFractions.empty())
                     return py::none();
                 return ClusterSizeColumns(totals);
             })
        .def(
            "wrap_counts",
            [](const StudyTotals& totals) {
                CheckWrapWhites(totals, "wrap_counts");
                return WrapCountColumns(totals);
            })
        // Why `other` is not of the same study (another seed, steps, thresholds as the command
        // line compares them, sizes, tallies or version), or "".
        .def("mismatch", &StudyTotals::Mismatch, py::arg("other"))
        .def("bytes", &TotalsBytes)
        .def_property_readonly("observations",
                               [](const StudyTotals& totals) {
                                   py::list pieces;
                                   for (const std::vector<unsigned char>& piece : totals.Observations)
                                       pieces.append(py::bytes(reinterpret_cast<const char*>(piece.data()),
                                                               piece.size()));
                                   return pieces;
                               })
        .def("with_observations",
             [](const StudyTotals& totals, const std::vector<py::bytes>& pieces) {
                 StudyTotals made = totals;
                 made.Observations.clear();
                 for (const py::bytes& piece : pieces) {
                     const std::string_view content = piece;
                     made.Observations.emplace_back(content.begin(), content.end());
                 }
                 return made;
             },
             py::arg("pieces"))
        .def("write", &Write, py::arg("out"), py::arg("passage"), py::arg("wrap"),
             py::arg("cluster_sizes"), py::arg("plot"), py::arg("totals"),
             py::arg("wrap_fractions"))
        // A checkpoint's totals, written whole; a failure names the checkpoint.
        .def(
            "save_checkpoint",
            [](const StudyTotals& totals, const std::string& path) {
                WriteWholeFile("checkpoint", path, TotalsFileBytes(totals));
            },
            py::arg("path"));
    // The empty totals of a plan's study: what its pieces' totals are checked against.
    module.def(
        "planned_totals",
        [](const StudyPlan& plan) {
            return StudyTotals::For(ORLENDA_VERSION, plan.Seed, plan.Steps, plan.Thresholds,
                                    plan.Sizes, plan.Percolation);
        },
        py::arg("plan"));
    module.def("run_study", &RunStudy, py::arg("plan"), py::arg("progress"),
               py::arg("runs_table"), py::arg("observe"), py::arg("every"));
}
