#pragma once

#include <pybind11/pybind11.h>

// The compiled part of orlenda.study, load and merge: a plan read as the command line reads its
// options, a study run in this process on every thread asked for, the exact totals (read,
// merged, saved) and their summaries as numpy columns, and the files the command line writes.
void BindStudy(pybind11::module_& module);
