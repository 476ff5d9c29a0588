#pragma once

#include <pybind11/pybind11.h>

// A study's options read from Python's arguments by the command line's readers (the plan), and
// the refusals and output errors named as Python's arguments.
void BindOptions(pybind11::module_& module);
