#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "experiment/stats/EnsembleStatistics.h"
#include "experiment/study/LatticeSize.h"
#include "experiment/study/PercolationTallies.h"
#include "experiment/study/RunSet.h"

// The exact totals of the runs of a study made so far, with everything needed to tell whether
// two sets of totals belong to the same study: what a totals file (--totals-out, --checkpoint)
// holds, and what merging adds up.
struct StudyTotals {
    std::string Version;
    std::uint64_t Seed = 0;
    std::uint64_t Steps = 0;
    std::vector<double> Thresholds;
    std::vector<LatticeSize> Sizes;
    // What the runs count of their white cells besides.
    PercolationTallies Percolation;
    // Per size: the runs whose totals are in, and their totals.
    std::vector<RunSet> Done;
    std::vector<EnsembleStatistics> Statistics;
    // What observers saw in the runs, as pieces of bytes this program carries but does not read
    // (the Python module writes and reads them): merging keeps every piece.
    std::vector<std::vector<unsigned char>> Observations;

    // Empty totals for these options: no run done.
    static StudyTotals For(const std::string& version, std::uint64_t seed, std::uint64_t steps,
                           const std::vector<double>& thresholds,
                           const std::vector<LatticeSize>& sizes,
                           const PercolationTallies& percolation = {});

    // Whether no size has a run done (a checkpoint of a study interrupted before any run
    // finished).
    bool NoRunDone() const;
    // Why two sets of totals cannot be added up (another study or another version), or "".
    std::string Mismatch(const StudyTotals& other) const;
    // Adds another's totals; the runs must not overlap (std::invalid_argument else).
    void Add(const StudyTotals& other);
};

// Whether totals made by version `made` of this program add up with those of version
// `version`: the same version, or two between which the runs, their statistics and the totals'
// bytes stayed the same (1.4.0 changed only how thresholds are written as text).
bool TotalsAddUp(const std::string& made, const std::string& version);

// A file that is not a totals file, is cut short, corrupted or of another format version.
struct TotalsFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The file's bytes (layout in the README): a magic word "ORLTOTAL", the format version, the
// options, per size the runs covered and their statistics, and a SHA-256 checksum of all that.
std::vector<unsigned char> TotalsFileBytes(const StudyTotals& totals);
StudyTotals ReadTotalsFile(const std::vector<unsigned char>& bytes);
// Puts the checksum of the bytes before them into the last 32 bytes (for tests and fuzzing,
// which make files of their own).
void SealTotalsBytes(std::vector<unsigned char>& bytes);

// Version 1 holds totals alone; version 2, written only where there are observations, adds
// them after the sizes' totals; version 3, written only where passage fractions or clusters are
// counted, adds those after the thresholds and the tallies to the statistics, and observations
// (perhaps none) at the end. All three are read.
constexpr std::uint64_t TotalsFormatVersion = 1;
constexpr std::uint64_t TotalsFormatWithObservations = 2;
constexpr std::uint64_t TotalsFormatWithPercolation = 3;

class ByteWriter;
class ByteReader;
// One size's runs and their statistics, as totals files and the processes of a group pass them
// on: the run ranges, then the statistics' bytes. Reading adds the runs to `runs` (the ranges
// checked, std::invalid_argument where they overlap those already there) and merges the
// statistics into `statistics`; throws std::runtime_error for garbled bytes.
void WriteSizeTotals(ByteWriter& out, const RunSet& runs, const EnsembleStatistics& statistics);
void ReadSizeTotals(ByteReader& in, RunSet& runs, EnsembleStatistics& statistics);

// The bytes of a regular file, or the system's reason why not (std::runtime_error).
std::vector<unsigned char> ReadWholeFile(const std::string& path);

// Why totals files cannot be added up, naming the file: it cannot be read (Unreadable), or it
// is no totals file of a version whose totals add up with this one's (TotalsAddUp), with a
// finished run of the same study as the first file,
// its runs apart from those of the files before it.
struct TotalsMergeError : std::runtime_error {
    TotalsMergeError(const std::string& text, bool unreadable)
        : std::runtime_error(text), Unreadable(unreadable)
    {
    }
    bool Unreadable;
};
// Every file read and checked, then added up: the totals one study making all their runs would
// have, as this version's. `version`: this program's. Throws TotalsMergeError.
StudyTotals MergeTotalsFiles(const std::vector<std::string>& paths, const std::string& version);

// Totals files' bytes, each with the name a refusal calls it by ('path', or "study 2").
struct NamedTotals {
    std::string Name;
    std::vector<unsigned char> Bytes;
};
// The same for bytes already read.
StudyTotals MergeTotals(const std::vector<NamedTotals>& pieces, const std::string& version);
