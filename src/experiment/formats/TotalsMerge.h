#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "experiment/formats/TotalsFile.h"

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
