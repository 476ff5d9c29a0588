#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "experiment/study/LatticeSize.h"
#include "experiment/study/PercolationTallies.h"

// The lists of values a sweep runs over, as the command line gives them.

// A list read, or the one line that says what is wrong with it (naming the item; the option it
// was given to is named by the caller).
template <typename Value>
struct ListReading {
    std::vector<Value> Values;
    QString Problem;
};

// Thresholds: items separated by commas, each a number read as the window reads one (with a
// decimal point; extended precision, then rounded to double), "nan", "inf" or "-inf", or a range
// START:STOP:STEP of decimal numbers, STEP > 0 and STOP ≥ START, which stands for START,
// START + STEP, … up to STOP where it is met exactly. Each value of a range is formed exactly
// in decimal (START + k·STEP, no rounding on the way) and then read as if it had been typed,
// so 2:6:0.5 gives 2, 2.5, …, 6 with no drift. In the order given; no value twice; at most
// MostThresholds.
ListReading<double> ReadThresholds(const QString& text);

// Lattice sizes: items COLUMNSxROWS separated by commas, each side from 1 to `mostSide`, no size
// twice.
ListReading<LatticeSize> ReadSizes(const QString& text, int mostSide);

// Fractions of the cells (passage fractions, the wrap table's): numbers or ranges separated by
// commas (read as thresholds are), each above 0 and at most 1, none twice, at most
// MostPassageFractions.
ListReading<double> ReadPassageFractions(const QString& text);
