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
#include <tuple>
#include <mutex>
#include <string>
#include <vector>

#include "ObservationTable.h"
#include "PythonSignals.h"
#include "RunViewBinding.h"
#include "experiment/options/ExperimentOptions.h"
#include "experiment/output/StudyOutputs.h"
#include "experiment/run/StudyRuns.h"
#include "experiment/stats/StudySummary.h"
#include "experiment/study/NumberText.h"
#include "model/RandomSource.h"

namespace py = pybind11;

namespace {

// Columns of a table being made, by name, in the order they are added; each a list of values
// turned into a numpy array at the end.
class Columns {
public:
    template <typename Value>
    std::vector<Value>& Of(const std::string& name)
    {
        auto& column = std::get<std::vector<Value>>(Find(name, std::vector<Value>()));
        return column;
    }
    py::dict Arrays() const
    {
        py::dict arrays;
        for (const auto& [name, values] : Named)
            std::visit([&](const auto& list) { arrays[py::str(name)] = Array(list); }, values);
        return arrays;
    }

private:
    // Numbers keep their type (extended reals stay extended); texts become a numpy array of
    // Python strings.
    template <typename Value>
    static py::array Array(const std::vector<Value>& list)
    {
        if constexpr (std::is_same_v<Value, std::string>) {
            return py::array(py::cast(list));
        } else {
            py::array_t<Value> array(static_cast<py::ssize_t>(list.size()));
            std::copy(list.begin(), list.end(), array.mutable_data());
            return array;
        }
    }
    using Values = std::variant<std::vector<long double>, std::vector<double>,
                                std::vector<std::int64_t>, std::vector<std::string>>;
    Values& Find(const std::string& name, Values empty)
    {
        for (auto& [known, values] : Named)
            if (known == name)
                return values;
        return Named.emplace_back(name, std::move(empty)).second;
    }
    std::vector<std::pair<std::string, Values>> Named;
};

// An optional statistic as the tables leave it: empty (NaN here) where it is not defined.
template <typename Value>
long double Real(const std::optional<Value>& value)
{
    return value ? static_cast<long double>(*value) : std::numeric_limits<long double>::quiet_NaN();
}

void AddParameters(Columns& table, const LatticeSize& size, double threshold)
{
    table.Of<std::int64_t>("width").push_back(size.Columns);
    table.Of<std::int64_t>("height").push_back(size.Rows);
    table.Of<double>("threshold").push_back(threshold);
}

// The rows of the statistics and passage tables, column by column, from the summaries.
py::dict SummaryColumns(const StudyTotals& totals)
{
    const StudySummary summary = Summarise(totals.Statistics);
    Columns statistics, passage;
    for (std::size_t s = 0; s < summary.size(); ++s)
        for (std::size_t t = 0; t < totals.Thresholds.size(); ++t) {
            for (std::uint64_t step = 1; step <= summary[s].Steps(); ++step) {
                const EnsembleStatistics::Summary& row = summary[s].Step(step);
                AddParameters(statistics, totals.Sizes[s], totals.Thresholds[t]);
                statistics.Of<std::int64_t>("step").push_back(static_cast<std::int64_t>(step));
                statistics.Of<std::int64_t>("runs").push_back(static_cast<std::int64_t>(row.Runs));
                for (const auto& [name, value] :
                     {std::pair{"max_mean", &row.Mean}, {"max_sd", &row.Deviation},
                      {"max_min", &row.Min}, {"max_q05", &row.Q05}, {"max_q50", &row.Q50},
                      {"max_q95", &row.Q95}, {"max_max", &row.Max}})
                    statistics.Of<long double>(name).push_back(Real(*value));
                statistics.Of<long double>("white_mean").push_back(Real(row.WhiteMean[t]));
                statistics.Of<long double>("white_sd").push_back(Real(row.WhiteDeviation[t]));
            }
            for (const auto& [event, name] :
                 {std::pair{EnsembleStatistics::Passage::FirstWhite, "first_white"},
                  std::pair{EnsembleStatistics::Passage::HalfWhite, "half_white"}}) {
                const EnsembleStatistics::PassageSummary& times = summary[s].Passage(t, event);
                AddParameters(passage, totals.Sizes[s], totals.Thresholds[t]);
                passage.Of<std::string>("event").push_back(name);
                for (const auto& [column, count] :
                     {std::pair{"runs", times.Runs}, {"reached", times.Reached}, {"never", times.Never}})
                    passage.Of<std::int64_t>(column).push_back(static_cast<std::int64_t>(count));
                passage.Of<long double>("step_mean").push_back(Real(times.Mean));
                passage.Of<long double>("step_sd").push_back(Real(times.Deviation));
                passage.Of<long double>("step_q05").push_back(Real(times.Q05));
                passage.Of<long double>("step_q50").push_back(Real(times.Q50));
                passage.Of<long double>("step_q95").push_back(Real(times.Q95));
            }
        }
    py::dict both;
    both["statistics"] = statistics.Arrays();
    both["passage"] = passage.Arrays();
    return both;
}

// Every run's rows as the runs table has them, gathered while the runs go on.
struct RunRowsKept {
    const StudyPlan& Plan;
    Columns Table;

    void Add(std::size_t size, std::uint64_t run, const RunTrace& trace)
    {
        const LatticeSize& shape = Plan.Sizes[size];
        const auto cells = static_cast<long double>(Plan.RunFor(shape).Cells());
        for (std::size_t t = 0; t < Plan.Thresholds.size(); ++t)
            for (std::size_t i = 0; i < trace.Steps(); ++i) {
                AddParameters(Table, shape, Plan.Thresholds[t]);
                Table.Of<std::int64_t>("run").push_back(static_cast<std::int64_t>(run));
                Table.Of<std::int64_t>("step").push_back(static_cast<std::int64_t>(i + 1));
                Table.Of<long double>("largest_magnitude").push_back(trace.LargestAt(i));
                const std::uint64_t white = trace.WhiteAt(i, t);
                Table.Of<std::int64_t>("white_cells").push_back(static_cast<std::int64_t>(white));
                Table.Of<long double>("white_fraction")
                    .push_back(static_cast<long double>(white) / cells);
            }
    }
};

StudyPlan ReadPlan(const std::vector<std::string>& arguments)
{
    QStringList list{QStringLiteral("orlenda-experiment")};
    for (const std::string& argument : arguments)
        list.append(QString::fromStdString(argument));
    const OptionsReading reading = ReadExperimentOptions(list, ThisMachine(ClockSeed()));
    if (reading.Result != OptionsReading::Outcome::Run)
        throw py::value_error(reading.Text);
    return reading.Options;
}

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

void Write(const StudyTotals& totals, const std::string& out, const std::string& passage,
           const std::string& plot, const std::string& totalsOut)
{
    if (const std::string problem = RunsApart(totals);
        !problem.empty() && !(out.empty() && passage.empty() && plot.empty()))
        throw py::value_error(problem + "; only totals can be written");
    if (!plot.empty() && !PlotFormatOf(plot))
        throw py::value_error("plot: '" + plot + "' does not end in .png or .svg");
    if (!plot.empty())
        EnsureGuiApplication();
    StudyOutputs outputs;
    outputs.Open(out, std::string(), passage, plot, totalsOut);
    outputs.Finish(HeaderOf(totals), totals);
}

// Each value as the tables write it: the fewest digits that read back to the same 80-bit value.
std::vector<std::string> RealTexts(const py::array_t<long double, py::array::c_style | py::array::forcecast>& values)
{
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(values.size()));
    const long double* value = values.data();
    for (py::ssize_t i = 0; i < values.size(); ++i)
        texts.push_back(FormatReal(value[i]));
    return texts;
}

StudyTotals Merge(const std::vector<std::string>& paths)
{
    return MergeTotalsFiles(paths, ORLENDA_VERSION);
}

}  // namespace

void BindStudy(py::module_& module)
{
    module.attr("version") = ORLENDA_VERSION;
    // An output that cannot be opened or written: an OSError naming the file and the reason.
    py::register_exception<OutputError>(module, "OutputError", PyExc_OSError);
    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const TotalsMergeError& error) {
            if (error.Unreadable)
                PyErr_SetString(PyExc_OSError, error.what());
            else
                PyErr_SetString(PyExc_ValueError, error.what());
        }
    });

    py::class_<StudyPlan>(module, "Plan")
        .def_readonly("steps", &StudyPlan::Steps)
        .def_readonly("seed", &StudyPlan::Seed)
        .def_readonly("runs", &StudyPlan::Runs)
        .def_readonly("first_run", &StudyPlan::FirstRun)
        .def_readonly("threads", &StudyPlan::Threads)
        .def_readonly("thresholds", &StudyPlan::Thresholds)
        .def_property_readonly("sizes", [](const StudyPlan& plan) {
            std::vector<std::pair<int, int>> sizes;
            for (const LatticeSize& size : plan.Sizes)
                sizes.emplace_back(size.Columns, size.Rows);
            return sizes;
        });
    module.def("read_plan", &ReadPlan, py::arg("arguments"));

    py::class_<StudyTotals>(module, "Totals")
        .def_readonly("version", &StudyTotals::Version)
        .def_readonly("seed", &StudyTotals::Seed)
        .def_readonly("steps", &StudyTotals::Steps)
        .def_readonly("thresholds", &StudyTotals::Thresholds)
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
        .def("write", &Write, py::arg("out"), py::arg("passage"), py::arg("plot"),
             py::arg("totals"));
    module.def("run_study", &RunStudy, py::arg("plan"), py::arg("progress"),
               py::arg("runs_table"), py::arg("observe"), py::arg("every"));
    module.def("merge", &Merge, py::arg("paths"));
    module.def("real_texts", &RealTexts, py::arg("values"));
}
