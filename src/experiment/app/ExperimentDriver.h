#pragma once

#include "experiment/group/ProcessGroup.h"

// What orlenda-experiment does, from the command line to the files, in this process of the
// group. Returns the exit code: 0, 1 for a failure, 2 for refused options, 128 + the signal's
// number for an interrupt.
int RunExperiment(ProcessGroup& group, int& argc, char** argv);
