// orlenda-experiment: many runs of the lattice model without a window, with their statistics.
#include "experiment/app/ExperimentDriver.h"
#include "experiment/group/ProcessGroup.h"
#include "experiment/output/StandardStreams.h"
#include "experiment/run/Interruption.h"

#include <memory>

int main(int argc, char** argv)
{
    StandardStreams::GuardClosed();
    // Caught from the start, MPI's own start-up included: an interrupt before the runs ends the
    // program (and its whole job) as one during them does, with one message and no file.
    Interruption::Catch();
    // Under an MPI launcher every process runs this; the leader alone talks and writes.
    const std::unique_ptr<ProcessGroup> group = ProcessGroup::Join(argc, argv);
    return RunExperiment(*group, argc, argv);
}
