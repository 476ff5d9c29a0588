#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "experiment/formats/StudyTotals.h"

// A file that is not a totals file, is cut short, corrupted or of another format version.
struct TotalsFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The file's bytes (layout in docs/reference/totals-file.md): a magic word "ORLTOTAL", the format
// version, the options, per size the runs covered and their statistics, and a SHA-256 checksum of
// all that.
std::vector<unsigned char> TotalsFileBytes(const StudyTotals& totals);
StudyTotals ReadTotalsFile(const std::vector<unsigned char>& bytes);
// Puts the checksum of the bytes before them into the last 32 bytes (for tests and fuzzing,
// which make files of their own).
void SealTotalsBytes(std::vector<unsigned char>& bytes);

// Version 1 holds totals alone; version 2, written only where there are observations, adds
// them after the sizes' totals; version 3, written where clusters are counted without passage
// fractions, adds the percolation tallies asked after the thresholds and their totals to the
// statistics, and observations (perhaps none) at the end; version 4, written where passage
// fractions are counted, is version 3 with each fraction counted as the decimal written (a
// version 3 file's fractions counted as their doubles). All four are read.
constexpr std::uint64_t TotalsFormatVersion = 1;
constexpr std::uint64_t TotalsFormatWithObservations = 2;
constexpr std::uint64_t TotalsFormatWithPercolation = 3;
constexpr std::uint64_t TotalsFormatWithDecimalFractions = 4;
constexpr std::uint64_t TotalsFormatWithClusterMeasures = 5;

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
