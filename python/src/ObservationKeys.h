#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The column names an observer's keys make, each numbered as it first comes: refuses what
// cannot name a column (not text, empty, one of the table's own), a key twice at one look, and
// an array whose length changes from one look to another.
class ObservationKeys {
public:
    // Starts a new look: a key may come once in it.
    void NextLook() { ++Looks; }
    // The key's number, noted as come at this look.
    std::uint32_t Take(pybind11::handle key);
    // The key's text (refused as Take refuses it), and the array's length checked against its
    // length at earlier looks.
    std::string TakeArray(pybind11::handle key, std::size_t length);

    std::size_t Count() const { return Names.size(); }
    const std::string& Name(std::uint32_t key) const { return Names[key]; }

private:
    std::string Text(pybind11::handle key) const;

    std::vector<std::string> Names;
    std::unordered_map<std::string, std::uint32_t> Numbers;
    // The look (counted from 1) at which each key last came, to refuse one twice at a look.
    std::vector<std::uint64_t> SeenAtLook;
    std::uint64_t Looks = 0;
    // The length of each array an observer returned, by its key.
    std::unordered_map<std::string, std::size_t> ArrayLengths;
};
