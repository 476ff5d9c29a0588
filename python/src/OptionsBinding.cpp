#include "OptionsBinding.h"

#include <QString>
#include <pybind11/stl.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "experiment/options/ExperimentOptions.h"
#include "experiment/options/OptionTable.h"
#include "experiment/output/OutputFiles.h"
#include "model/RandomSource.h"

namespace py = pybind11;

namespace {

// A study's plan from values by option, read by each option's own reader as the command line
// reads them; a refusal names the argument the caller wrote (`names`, else the table's Python
// name).
StudyPlan ReadPlan(const std::map<std::string, std::string>& values,
                   const std::map<std::string, std::string>& names)
{
    GivenOptions given;
    for (const auto& [option, text] : values)
        given.emplace(option, QString::fromStdString(text));
    StudyOptionsReading reading;
    try {
        reading = ReadStudyOptions(given, ThisMachine(ClockSeed()));
    } catch (const std::invalid_argument& error) {
        throw py::key_error(error.what());
    }
    if (reading.Refused) {
        const std::string option = reading.Refused->Option.toStdString();
        const auto named = names.find(option);
        const std::string_view argument =
            named != names.end() ? std::string_view(named->second) : OptionNamed(option).PythonName;
        throw py::value_error(std::string(argument) + ": " +
                              reading.Refused->Reason.toStdString());
    }
    return reading.Options;
}

}  // namespace

void BindOptions(py::module_& module)
{
    // An output that cannot be opened or written: an OSError naming the argument the file was
    // given to (the option where no argument stands for it), the file and the reason.
    static py::exception<OutputError> outputError(module, "OutputError", PyExc_OSError);
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown)
                std::rethrow_exception(thrown);
        } catch (const OutputError& error) {
            const std::string_view argument = OptionNamed(error.Option).PythonName;
            const std::string text =
                (argument.empty() ? "--" + error.Option : std::string(argument)) + ": " +
                error.Reason;
            outputError(text.c_str());
        }
    });

    py::class_<StudyPlan>(module, "Plan")
        .def_readonly("steps", &StudyPlan::Steps)
        .def_readonly("seed", &StudyPlan::Seed)
        .def_readonly("runs", &StudyPlan::Runs)
        .def_readonly("first_run", &StudyPlan::FirstRun)
        .def_readonly("threads", &StudyPlan::Threads)
        .def_readonly("thresholds", &StudyPlan::Thresholds)
        .def_property_readonly("passage_fractions",
                               [](const StudyPlan& plan) { return plan.Percolation.PassageFractions; })
        .def_property_readonly("clusters",
                               [](const StudyPlan& plan) { return plan.Percolation.Clusters; })
        .def_property_readonly("sizes", [](const StudyPlan& plan) {
            std::vector<std::pair<int, int>> sizes;
            for (const LatticeSize& size : plan.Sizes)
                sizes.emplace_back(size.Columns, size.Rows);
            return sizes;
        });
    module.def("read_plan", &ReadPlan, py::arg("values"),
               py::arg("names") = std::map<std::string, std::string>{});
    module.def("argument_names", [] {
        // The command line's option behind each argument, from the one table of options.
        std::map<std::string, std::string> names;
        for (const OptionDefinition& option : ExperimentOptionTable())
            if (!option.PythonName.empty())
                names["--" + std::string(option.Name)] = std::string(option.PythonName);
        return names;
    });
}
