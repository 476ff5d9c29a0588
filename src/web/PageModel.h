#pragma once

#include <cstddef>
#include <cstdint>

#include "model/Lattice.h"

// The web page's lattice: the window's own run (its cells, its step, its random source), for
// the page's script. A setup takes the seed it is given, so that a run can be watched again.
class PageModel {
public:
    PageModel(int columns, int rows);

    // Fresh states ±1 from the seed's first draws, nothing white, no step.
    void Setup(std::uint64_t seed);
    // One step as the window makes it; false when every new state is 0 (the window's timer stops
    // there), with nothing turned white.
    bool Step(double threshold);

    const CellGrid& Cells() const { return Lattice; }
    // The last step's state of largest magnitude, with its sign.
    Extended Largest() const { return LargestState; }
    // The cells the last step turned white, by their place in scan order.
    const TurnedWhite& Turned() const { return TurnedThisStep; }

private:
    CellGrid Lattice;
    // Seeded by each setup with the seed the page gives, not from a seed source of its own.
    RandomSource Random{[] { return std::uint64_t{0}; }};
    Extended LargestState = Extended(0.0);
    TurnedWhite TurnedThisStep;
};
