// orlenda-experiment: many runs of the lattice model without a window, with their statistics.
#include "experiment/app/ExperimentDriver.h"
#include "experiment/group/ProcessGroup.h"
#include "experiment/output/StandardStreams.h"

#include <memory>

int main(int argc, char** argv)
{
    StandardStreams::GuardClosed();
    // Under an MPI launcher every process runs this; the leader alone talks and writes.
    const std::unique_ptr<ProcessGroup> group = ProcessGroup::Join(argc, argv);
    return RunExperiment(*group, argc, argv);
}
