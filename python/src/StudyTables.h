#pragma once

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "NumpyReals.h"
#include "experiment/formats/TotalsFile.h"
#include "experiment/study/RunTrace.h"
#include "experiment/study/StudyPlan.h"

// A study's tables as named numpy columns, made column by column: the statistics and passage
// tables from the totals, and every run's rows as the runs go on.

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
    pybind11::dict Arrays() const
    {
        pybind11::dict arrays;
        for (const auto& [name, values] : Named)
            std::visit([&](const auto& list) { arrays[pybind11::str(name)] = Array(list); }, values);
        return arrays;
    }

private:
    // Numbers keep their type (extended reals stay extended); texts become a numpy array of
    // Python strings.
    template <typename Value>
    static pybind11::array Array(const std::vector<Value>& list)
    {
        if constexpr (std::is_same_v<Value, std::string>) {
            return pybind11::array(pybind11::cast(list));
        } else {
            pybind11::array_t<Value> array(static_cast<pybind11::ssize_t>(list.size()));
            std::copy(list.begin(), list.end(), array.mutable_data());
            return array;
        }
    }
    using Values = std::variant<std::vector<NumpyReal>, std::vector<double>,
                                std::vector<std::int64_t>, std::vector<bool>,
                                std::vector<std::string>>;
    Values& Find(const std::string& name, Values empty)
    {
        for (auto& [known, values] : Named)
            if (known == name)
                return values;
        return Named.emplace_back(name, std::move(empty)).second;
    }
    std::vector<std::pair<std::string, Values>> Named;
};

// The rows of the statistics and passage tables, column by column, from the summaries.
pybind11::dict SummaryColumns(const StudyTotals& totals);
// The wrap table's rows (as --wrap-out writes them) for these fractions of the cells.
pybind11::dict WrapColumns(const StudyTotals& totals, const std::vector<double>& fractions);
// The white counts at first wrap, one row per size, threshold, wrap event, kind of count kept
// ("at" the wrap step, "before" it, "unwrapped" at the end of the runs that did not) and white
// count, with how many runs had it.
pybind11::dict WrapCountColumns(const StudyTotals& totals);
// The cluster-size table's rows (as --cluster-sizes-out writes them).
pybind11::dict ClusterSizeColumns(const StudyTotals& totals);

// Every run's rows as the runs table has them, gathered while the runs go on.
struct RunRowsKept {
    const StudyPlan& Plan;
    Columns Table;

    void Add(std::size_t size, std::uint64_t run, const RunTrace& trace);
};
