#pragma once

#include <cstring>

#include "model/Extended.h"

// One site of the lattice: its state, and whether it has turned white. A cell turns white the
// first time its magnitude passes the threshold and stays white until the next setup.
class Cell {
public:
    Extended State() const { return StateValue; }
    void SetState(Extended value) { StateValue = value; }
    // Copies the state's bytes as they are, without a round trip through the FPU.
    void CopyStateTo(Extended& to) const { std::memcpy(&to, &StateValue, sizeof StateValue); }

    bool IsWhite() const { return White; }
    void SetWhite(bool white) { White = white; }

private:
    Extended StateValue = Extended(0.0);
    bool White = false;
};
