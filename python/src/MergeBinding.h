#pragma once

#include <pybind11/pybind11.h>

// The compiled part of orlenda.merge and load: totals files and their bytes added up as
// orlenda-experiment merge adds them, a refusal a ValueError (an unreadable file an OSError)
// naming the piece.
void BindMerge(pybind11::module_& module);
