#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "experiment/run/LatticeKernel.h"

// A look at a lattice on either kernel without changing it: its size, states, peaks and white
// cells, with the thresholds it counts. Valid while the lattice is.
class LatticeView {
public:
    LatticeView(const KernelLattice& lattice, const std::vector<double>& thresholds)
        : Lattice(&lattice), ThresholdList(&thresholds)
    {
    }

    int Columns() const
    {
        return std::visit([](const auto& l) { return l.ColumnCount(); }, *Lattice);
    }
    int Rows() const
    {
        return std::visit([](const auto& l) { return l.RowCount(); }, *Lattice);
    }
    LatticeKernel Kernel() const { return KernelOf(*Lattice); }
    const std::vector<double>& Thresholds() const { return *ThresholdList; }

    Extended State(int column, int row) const
    {
        return std::visit([&](const auto& l) { return l.State(column, row); }, *Lattice);
    }
    Extended Peak(int column, int row) const
    {
        return std::visit([&](const auto& l) { return l.Peak(column, row); }, *Lattice);
    }
    // Whether the cell is white for any threshold, counted or not.
    bool IsWhite(int column, int row, double threshold) const
    {
        return std::visit([&](const auto& l) { return l.IsWhiteFor(column, row, threshold); },
                          *Lattice);
    }
    // The white cells of each threshold counted, in their order.
    const std::vector<std::uint64_t>& WhiteCounts() const
    {
        return std::visit(
            [](const auto& l) -> const std::vector<std::uint64_t>& { return l.WhiteCounts(); },
            *Lattice);
    }
    bool AnyStepMade() const
    {
        return std::visit([](const auto& l) { return l.AnyStepMade(); }, *Lattice);
    }

private:
    const KernelLattice* Lattice;
    const std::vector<double>* ThresholdList;
};
