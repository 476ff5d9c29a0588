#pragma once

#include <string>

#include "experiment/options/OptionTable.h"

// The texts made from the option table: the help of each command, the manual page (roff) and
// the documentation's reference (Markdown).

// The help of a command, as --help prints it: usage, description, the options by group, and
// for the study the examples, processes, environment and exit codes.
std::string HelpText(Command command);
// The manual page orlenda-experiment.1 of a version.
std::string ManualPage(std::string_view version);
// The command line's reference in Markdown, for the documentation.
std::string ReferencePage();
