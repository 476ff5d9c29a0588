/*
 * Holds the fixed data that describes the command line: one table entry per option, plus the
 * examples, exit codes, environment variables and descriptions that go with it. An entry ties an
 * option's name and help to the commands that take it and to how its value is stored, through a
 * reader function, a pointer to a member of ExperimentOptions, or both as for plot. The arrays are
 * constants private to this file, and the functions at the end hand out views of them or look up
 * one entry. Nothing here changes at run time, so no call has to come before another.
 */
#include "experiment/options/OptionTable.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace {

using enum OptionGroup;

// In the order the study command reads them: an option's check may rest on those before it.
constexpr std::array Options{
    OptionDefinition{
        .Name = "runs", .ValueName = "N", .Group = Run,
        .Help = "Number of runs, at most 2^28",
        .Details = "Run i is seeded from the seed and i alone, so any set of runs can be made "
                   "again, in pieces too (--first-run).",
        .Default = "100", .Commands = StudyOnly, .PythonName = "runs", .Read = ReadRuns},
    OptionDefinition{
        .Name = "first-run", .ValueName = "N", .Group = LongStudies,
        .Help = "Number of the first run: runs N to N + runs - 1 of the study, each seeded as in "
                "the whole study",
        .Details = "Pieces of one study made with --first-run and --totals-out anywhere, in any "
                   "order, merge into the files one command making all the runs writes.",
        .Default = "0", .Commands = StudyOnly, .PythonName = "first_run", .Read = ReadFirstRun},
    OptionDefinition{
        .Name = "steps", .ValueName = "T", .Group = Run,
        .Help = "Steps per run at most",
        .Details = "A run whose largest magnitude becomes 0 ends there, as the window's timer "
                   "stops. Cells x (T + 1) may be at most 2^36, so that no two runs share a "
                   "random draw.",
        .Default = "999", .Commands = StudyOnly, .PythonName = "steps", .Read = ReadSteps},
    OptionDefinition{
        .Name = "threshold", .ValueName = "X,...", .Group = Run,
        .Help = "Magnitudes past which a cell turns white, with a decimal point, separated by "
                "commas; START:STOP:STEP for a range",
        .Details = "Each is read as the window reads a threshold (extended precision, then "
                   "rounded to double), whatever the locale; nan and inf mark nothing, a negative "
                   "threshold marks every cell at the first step. A range's values are formed "
                   "exactly in decimal: 2:6:0.5 gives 2, 2.5, ..., 6. At most 1000 thresholds, "
                   "none twice; all come from the same runs.",
        .Default = "4.5", .Commands = StudyOnly, .PythonName = "thresholds",
        .Read = ReadThresholdList},
    OptionDefinition{
        .Name = "passage-fractions", .ValueName = "P,...", .Group = Percolation,
        .Help = "Fractions of the cells (above 0, at most 1), separated by commas, whose "
                "first-passage times the passage table adds as events white_P: the step at which "
                "that fraction of the cells was first white; START:STOP:STEP for a range",
        .Details = "Each counts as the decimal written: 0.1 of 400 cells is 40.",
        .Commands = StudyOnly, .PythonName = "passage_fractions",
        .Read = ReadPassageFractionList},
    OptionDefinition{
        .Name = "clusters", .Group = Percolation,
        .Help = "Follows the white cells' clusters: per step the largest as a fraction of the "
                "cells (cluster_mean), the number of clusters, the wrapping clusters' cells, the "
                "susceptibility and the mean cluster size, the fraction of the runs wrapped with "
                "its standard error (wrap_p, wrap_se, wrap_rows_p, …); and the passage events "
                "wrap, wrap_rows, wrap_columns and wrap_both with the white fraction at them",
        .Details = "A cluster wraps when a loop of its cells goes round the torus: along the "
                   "rows (wrap_rows), the columns (wrap_columns), either (wrap) or both "
                   "(wrap_both, not necessarily by one cluster). The susceptibility is the sum "
                   "of the squared sizes of all clusters but the largest over the cells; the "
                   "mean cluster size the same sum over their cells, both summed over the runs. "
                   "Takes 4 bytes a cell and threshold and 16 a cell, for every lattice, and 4 "
                   "bytes a cell below 2^15 cells and 6 up to 2^31 (larger lattices are "
                   "refused) for each thread that follows the clusters. On a "
                   "lattice one cell wide any white cell wraps along the rows, and on one two "
                   "cells wide two white cells side by side do: such shapes say nothing of the "
                   "transition.",
        .Commands = StudyOnly, .PythonName = "clusters", .Read = ReadClusters},
    OptionDefinition{
        .Name = "cluster-size-fractions", .ValueName = "F,...", .Group = Percolation,
        .Help = "With --clusters: fractions of the cells at which each run's white clusters are "
                "counted by size, for the cluster-size table (at the first step with at least "
                "that fraction of the cells white); START:STOP:STEP for a range",
        .Commands = StudyOnly, .PythonName = "cluster_size_fractions",
        .Read = ReadClusterSizeFractionList},
    OptionDefinition{
        .Name = "size", .ValueName = "CxR,...", .Group = Run,
        .Help = "Lattice columns x rows, separated by commas",
        .Details = "Sizes run one after another, each with the same runs, so a size's rows are "
                   "those of a study of that size alone.",
        .Default = "135x135", .Commands = StudyOnly, .PythonName = "sizes", .Read = ReadSizeList},
    OptionDefinition{
        .Name = "seed", .ValueName = "S", .Group = Run,
        .Help = "Seed of the set of runs, from 0 to 2^64 - 1; written to the output, so the set "
                "can be made again on any number of threads and processes",
        .DefaultSays = "from the clock", .Commands = StudyOnly, .PythonName = "seed",
        .Read = ReadSeed},
    OptionDefinition{
        .Name = "threads", .ValueName = "K", .Group = Performance,
        .Help = "Threads, at most 1024",
        .Details = "Threads beyond the runs step bands of one large lattice side by side. The "
                   "files are the same bytes for any number.",
        .DefaultSays = "every core", .Commands = StudyOnly, .PythonName = "threads",
        .Read = ReadThreads},
    OptionDefinition{
        .Name = "out", .ValueName = "FILE", .Group = Outputs,
        .Help = "Statistics CSV file, - for standard output",
        .Details = "Per size, threshold and step: the runs that reached the step, the mean, sd, "
                   "smallest, 5, 50 and 95 % quantiles and largest of the step's largest "
                   "magnitude, and the mean and sd of the white fraction.",
        .Default = "-", .Commands = StudyAndMerge, .PythonName = "out",
        .File = &ExperimentOptions::Out},
    OptionDefinition{
        .Name = "runs-out", .ValueName = "FILE", .Group = Outputs,
        .Help = "CSV file with one row per run and step, - for standard output",
        .Details = "Per size, threshold, run and step: the largest magnitude, the white cells "
                   "and the white fraction (with --clusters, the largest cluster and whether "
                   "white has wrapped each way). Written as the runs finish; not with "
                   "--checkpoint or --resume.",
        .Commands = StudyOnly, .File = &ExperimentOptions::RunsOut},
    OptionDefinition{
        .Name = "passage-out", .ValueName = "FILE", .Group = Outputs,
        .Help = "CSV file of first-passage times: the step of the first white cell and of half "
                "the cells white, per size and threshold; - for standard output",
        .Commands = StudyAndMerge, .PythonName = "passage",
        .File = &ExperimentOptions::PassageOut},
    OptionDefinition{
        .Name = "wrap-out", .ValueName = "FILE", .Group = Outputs,
        .Help = "CSV file of the fraction of the runs wrapped by the time each of the "
                "--wrap-fractions of the cells was white, with its standard error, per size, "
                "threshold and wrap event, of a study whose clusters were followed; - for "
                "standard output",
        .Details = "A run is wrapped by a fraction f when its white fraction after the step it "
                   "wrapped at was at most f; a run that never wrapped and ended with fewer "
                   "cells white tells nothing of f and is counted apart (undecided).",
        .Commands = StudyAndMerge, .PythonName = "wrap", .File = &ExperimentOptions::WrapOut},
    OptionDefinition{
        .Name = "cluster-sizes-out", .ValueName = "FILE", .Group = Outputs,
        .Help = "CSV file of the cluster-size distribution n_s per size, threshold and "
                "cluster-size fraction, in bins of sizes 2^b to 2^(b+1) - 1; - for standard "
                "output",
        .Details = "n_s is the number of white clusters of s cells per cell and run, averaged "
                   "over the bin's sizes, over the runs that had that fraction of the cells "
                   "white; clusters counts them, summed over those runs.",
        .Commands = StudyAndMerge, .PythonName = "cluster_sizes",
        .File = &ExperimentOptions::ClusterSizesOut},
    OptionDefinition{
        .Name = "wrap-fractions", .ValueName = "F,...", .Group = Outputs,
        .Help = "The fractions of the cells the wrap table has a row for, separated by commas; "
                "START:STOP:STEP for a range",
        .Default = "0.01:1:0.01", .Commands = StudyAndMerge, .PythonName = "wrap_fractions",
        .Read = ReadWrapFractionList},
    OptionDefinition{
        .Name = "totals-out", .ValueName = "FILE", .Group = LongStudies,
        .Help = "File of the exact totals of the runs, for orlenda-experiment merge and --resume",
        .Commands = StudyAndMerge, .PythonName = "totals",
        .File = &ExperimentOptions::TotalsOut},
    OptionDefinition{
        .Name = "checkpoint", .ValueName = "FILE", .Group = LongStudies,
        .Help = "Totals file of every finished run, kept while the runs go on (rewritten whole "
                "every 30 s, at an interrupt and before the other files are written), for "
                "--resume; a regular file",
        .Commands = StudyOnly, .PythonName = "checkpoint",
        .File = &ExperimentOptions::Checkpoint},
    OptionDefinition{
        .Name = "resume", .ValueName = "FILE", .Group = LongStudies,
        .Help = "Goes on from a checkpoint of the same command: makes only the runs it lacks",
        .Details = "The options must be those of the interrupted command; --runs-out cannot go "
                   "with --checkpoint or --resume.",
        .Commands = StudyOnly, .PythonName = "resume", .File = &ExperimentOptions::Resume},
    OptionDefinition{
        .Name = "plot", .ValueName = "FILE.png|FILE.svg", .Group = Outputs,
        .Help = "Picture of the statistics, PNG or SVG by the name's extension",
        .Details = "For a sweep, a row of three panels a size: the largest magnitude, the white "
                   "fraction per threshold, and the half-white step against the threshold.",
        .Commands = StudyAndMerge, .PythonName = "plot", .File = &ExperimentOptions::Plot,
        .Read = ReadPlotName},
    OptionDefinition{
        .Name = "quiet", .Group = General,
        .Help = "No progress",
        .Details = "Otherwise a bar on a terminal, and a line at every tenth of the runs "
                   "elsewhere; in a sweep of several sizes, each size's runs.",
        .Commands = StudyAndMerge, .Read = ReadQuiet},
    OptionDefinition{
        .Name = "help", .ShortName = "h", .Group = General,
        .Help = "Shows this help", .Commands = StudyAndMerge},
    OptionDefinition{
        .Name = "version", .ShortName = "v", .Group = General,
        .Help = "Shows the version and the kernel this processor uses", .Commands = StudyOnly},
};

// Each entry pairs a command with what it does, and the numbers in the two must agree when either
// is edited. 3:7:0.5 gives (7 - 3) / 0.5 + 1 = 9 thresholds, hence "nine"; --first-run 100 with
// --runs 100 gives runs 100 to 100 + 100 - 1 = 199. Where a command is split over two literals,
// the space that ends the first keeps two arguments apart; without it "135x135" and
// "--passage-out" would run together. The array's length is deduced, so a new entry needs no count
// changed.
constexpr std::array Examples{
    Example{"orlenda-experiment --runs 200 --plot max.png --out max.csv",
            "200 runs of the window's model: per-step statistics and their picture"},
    Example{"orlenda-experiment --runs 200 --threshold 3:7:0.5 --size 45x45,135x135 "
            "--passage-out passage.csv --out sweep.csv",
            "a sweep of nine thresholds on two sizes, with first-passage times"},
    Example{"orlenda-experiment --seed 7 --runs 100 --first-run 100 --totals-out part1.bin "
            "--out /dev/null",
            "runs 100 to 199 of a study, as a piece to merge"},
    Example{"orlenda-experiment merge part*.bin --out study.csv --passage-out passage.csv",
            "the pieces' files, as one command making all their runs writes them"},
    Example{"orlenda-experiment --seed 7 --runs 100000 --checkpoint study.bin --resume study.bin "
            "--out study.csv",
            "goes on from where an interrupted study stopped"},
    Example{"mpirun -np 4 orlenda-experiment --threads 1 --runs 1000 --out study.csv",
            "the runs shared by four MPI processes; the same bytes as one process"},
};

// The codes are text rather than numbers because one entry can cover several: the last stands for
// three ways of being stopped. Those three follow the shell's convention of 128 plus the signal's
// number: 128 + 1 for a hangup, 128 + 2 for Ctrl-C, 128 + 15 for termination. These entries only
// describe the codes; editing one does not change what the program returns.
constexpr std::array Exits{
    Described{"0", "done"},
    Described{"1", "a failure while running or writing; no file written"},
    Described{"2", "refused before any run: a bad or repeated option, an output that cannot be "
                   "opened, a totals file that does not belong; no file written"},
    Described{"129, 130, 143", "hung up, interrupted (Ctrl-C), terminated; no file written, a "
                               "checkpoint kept"},
};

// Pairs a variable's name with the text shown for it; neither entry reads or sets the variable. In
// the second text the leading 1 is the value to give the variable, so it has to stay at the start
// of the sentence for the meaning to hold. The kernel names are written out by hand and do not
// follow a change to the kernels themselves.
constexpr std::array Environment{
    Described{"ORLENDA_KERNEL", "Forces a kernel this processor runs: x87, avx512, avx2, neon, "
                                "sve or sve2 (--version names the one chosen). The files are "
                                "the same bytes on every kernel."},
    Described{"ORLENDA_BLOCK_STEPS", "1 steps large lattices one step at a time rather than in "
                                     "blocks of steps, for comparisons."},
};

}  // namespace

// Gives the whole table, options of both commands together, so a caller concerned with one command
// has to look at each entry's Commands. The order is the reading order and not one of groups:
// first-run, of the long studies, stands between runs and steps, and size comes after the
// percolation options. A page arranged by group must therefore gather entries by their Group. The
// span points into a constant array that lives as long as the program, so it can be kept.
std::span<const OptionDefinition> ExperimentOptionTable() { return Options; }

// Finds an entry by its long name, written without the dashes: "runs", not "--runs". The name is
// expected to be one the table has, so an unknown one is treated as a mistake in the program and
// throws, rather than giving an empty result the caller would have to test for. Renaming an option
// in the table makes a call that still uses the former name throw when it runs, not fail to build.
const OptionDefinition& OptionNamed(std::string_view name)
{
    // Goes through the table from the start and stops at the first match, so if two entries had
    // the same name the later one could not be reached from here. Whole names are compared, case
    // included: "out" does not match "runs-out". ShortName is not looked at, so "h" finds nothing
    // although "help" does.
    const auto found = std::find_if(Options.begin(), Options.end(),
                                    [&](const OptionDefinition& o) { return o.Name == name; });
    // Must come before the dereference below, since the end iterator refers to no entry. The name
    // is copied into a std::string because a string literal and a string_view cannot be joined
    // with +.
    if (found == Options.end())
        throw std::logic_error("no option named " + std::string(name));
    // A reference into the constant table, not a copy: it stays valid for the whole run, and its
    // address is the entry's own place in the table.
    return *found;
}

// Turns a group into the heading shown to the user. Entries hold the enumerator and not this text,
// so a heading can be reworded here without touching any option.
std::string_view GroupHeading(OptionGroup group)
{
    // The enumerators need no prefix because of the using enum at the top of the file. There is no
    // default label, which lets a compiler that checks switches over enums point out a group added
    // without a heading; a default would hide that.
    switch (group) {
    case Run: return "What to run";
    case Outputs: return "Outputs";
    case LongStudies: return "Long studies: pieces, merges, checkpoints";
    case Percolation: return "Percolation";
    case Performance: return "Performance";
    case General: return "General";
    }
    // Reached only by a value with no case above. It gives an empty heading, where running off the
    // end of a function that returns a value would be undefined behaviour.
    return "";
}

// In the order of the array, so moving an entry there moves it for every caller.
std::span<const Example> CommandExamples() { return Examples; }
// An entry may name more than one code, so the spans' elements do not match codes one to one: four
// entries describe six codes.
std::span<const Described> ExitStatuses() { return Exits; }
// Gives the descriptions only; the variables' current values have to be read elsewhere.
std::span<const Described> EnvironmentVariables() { return Environment; }

std::string_view StudyDescription()
{
    // Adjacent literals are joined into one, so each piece but the last ends with a space. The
    // text has no line breaks of its own; fitting it to a width is left to whoever prints it.
    return "Runs the Orlenda lattice model many times without a window and writes, per step, "
           "exact statistics of the largest magnitude and of the white fraction over the runs "
           "as CSV, for one threshold and size or a sweep of them.";
}

// The option names in this text are typed by hand and not taken from the table, so renaming
// totals-out or checkpoint there means changing them here too.
std::string_view MergeDescription()
{
    // The runs must not overlap because totals are added up, and a run present in two files would
    // count twice. Pieces of runs 0 to 99 and 100 to 199 can be merged; 0 to 99 and 50 to 149
    // cannot, as both hold runs 50 to 99.
    return "Adds up totals files (--totals-out, --checkpoint) of one study, made with the same "
           "seed, steps, thresholds and sizes by a version whose totals are the same, whose runs "
           "do not overlap, and writes the files one command making all those runs would have "
           "written. A file with no finished run is refused.";
}

// States how runs are shared out, so it has to change together with the rule that assigns them.
std::string_view ProcessesDescription()
{
    // With P = 4, process 1 makes runs 1, 5, 9 and so on, and 1000 runs come to 250 for each
    // process. Neighbouring runs thus lie on different processes, and their rows have to be
    // brought back into the order of the runs before process 0 writes them.
    return "Under mpirun, or srun --mpi=pmix, the processes share the runs (run i goes to "
           "process i mod P) and process 0 alone writes: the files are the same bytes as one "
           "process's. A batch system's array of independent jobs, each making a piece with "
           "--first-run and --totals-out and a merge after them, needs no MPI (the user guide "
           "has such a script for Slurm). Plain srun -n P without --mpi=pmix is refused.";
}
