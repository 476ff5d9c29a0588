#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "experiment/options/ExperimentOptions.h"
#include "experiment/formats/TotalsFile.h"
#include "experiment/group/ProcessGroup.h"

// What a study checks before its runs, in every process of the group.

// Where a phase ends the program: its exit code; nothing to go on.
using Ending = std::optional<int>;

// Collective: agree, else refuse. Nothing when no process found a problem (an empty text);
// else every process ends refused, and the problem is said once: the leader's, or that of a
// process that found one where the leader did not.
Ending AgreeOrRefuse(const ProcessGroup& group, const std::string& problem);

// The totals a study resumes from: none, or the checkpoint's, read by the leader and shared
// with every process; refused where they do not fit the options.
Ending Resumed(ProcessGroup& group, const ExperimentOptions& options, StudyTotals& totals);

// Refuses what srun starts as several copies without MPI's process information: each copy
// would make every run and all would write the same files.
bool SeveralCopiesWithoutMpi();
