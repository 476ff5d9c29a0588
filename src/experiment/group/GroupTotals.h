#pragma once

#include "experiment/group/ProcessGroup.h"
#include "experiment/stats/EnsembleStatistics.h"

// Collective: adds every other process's totals into the leader's, as their bytes.
void GatherTotalsOnLeader(const ProcessGroup& group, EnsembleStatistics& statistics);
