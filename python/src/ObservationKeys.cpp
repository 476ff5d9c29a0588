/*
 * Numbers column names from 0 up as they first come, so that a table can index its columns by
 * number. Names and SeenAtLook are both indexed by that number and must grow together with
 * Numbers. NextLook has to come before the keys of each look, since a repeat is found by comparing
 * with the look counter.
 */
#include "ObservationKeys.h"

#include <algorithm>
#include <array>

namespace py = pybind11;

namespace {

constexpr std::array<const char*, 4> OwnColumns{"width", "height", "run", "step"};

}  // namespace

std::string ObservationKeys::Text(py::handle key) const
{
    if (!PyUnicode_Check(key.ptr()))
        throw py::type_error("observe: the observer returned the key " + std::string(py::repr(key)) +
                             " (" + std::string(py::str(py::type::handle_of(key).attr("__name__"))) +
                             "); keys name the table's columns: texts are wanted");
    std::string name = key.cast<std::string>();
    if (name.empty())
        throw py::value_error("observe: the observer returned the key ''; keys name the table's "
                              "columns: a text of at least one letter is wanted");
    return name;
}

std::uint32_t ObservationKeys::Take(py::handle key)
{
    std::string name = Text(key);
    auto known = Numbers.find(name);
    if (known == Numbers.end()) {
        // Checked for unknown names only: a refused name never enters Numbers, so it is refused
        // again whenever it comes.
        if (std::find(OwnColumns.begin(), OwnColumns.end(), name) != OwnColumns.end())
            throw py::value_error("observe: the observer returned the key '" + name +
                                  "', a column the table has of its own (width, height, run, "
                                  "step); name it otherwise");
        // The count before the name is added: with two names known, the third gets 2.
        const auto number = static_cast<std::uint32_t>(Names.size());
        Names.push_back(name);
        // 0 stands for no look, as looks count from 1, so a new key does not pass for a repeat
        // below.
        SeenAtLook.push_back(0);
        known = Numbers.emplace(std::move(name), number).first;
    }
    const std::uint32_t number = known->second;
    // At look 3 a key's first coming stores 3 and a second one finds it; at look 4 the stored 3
    // lets it through.
    if (SeenAtLook[number] == Looks)
        throw py::value_error("observe: the observer returned the column '" + Names[number] +
                              "' twice at one look (an array 'x' gives the columns x_0, x_1, "
                              "...)");
    SeenAtLook[number] = Looks;
    return number;
}

std::string ObservationKeys::TakeArray(py::handle key, std::size_t length)
{
    const std::string name = Text(key);
    if (length == 0)
        throw py::value_error("observe: the observer returned an empty array for '" + name +
                              "'; an array of at least one value is wanted");
    // emplace leaves an existing entry alone, so later lengths are compared with the first one.
    // The array's own key gets no number here.
    const auto [known, first] = ArrayLengths.emplace(name, length);
    if (!first && known->second != length)
        throw py::value_error("observe: the observer returned " + std::to_string(length) +
                              " values for '" + name + "', and " + std::to_string(known->second) +
                              " at an earlier look; an array of one length is wanted");
    return name;
}
