/*
 * Adds the totals of several files into one StudyTotals. MergeTotalsFiles loads every path into
 * memory and hands the bytes to MergeTotals, which parses and checks them in the given order: the
 * first piece becomes the sum, and each later one must match it before it is added. A refusal is a
 * TotalsMergeError, its flag true where reading failed and false where the content was refused.
 */
#include "experiment/formats/TotalsMerge.h"

#include <optional>
#include <utility>

StudyTotals MergeTotalsFiles(const std::vector<std::string>& paths, const std::string& version)
{
    std::vector<NamedTotals> pieces;
    for (const std::string& path : paths) {
        NamedTotals piece{"'" + path + "'", {}};
        try {
            piece.Bytes = ReadWholeFile(path);
        } catch (const std::exception& error) {
            throw TotalsMergeError(piece.Name + ": " + error.what(), true);
        }
        pieces.push_back(std::move(piece));
    }
    return MergeTotals(pieces, version);
}

StudyTotals MergeTotals(const std::vector<NamedTotals>& pieces, const std::string& version)
{
    std::optional<StudyTotals> study;
    for (const NamedTotals& piece : pieces) {
        const std::string& shown = piece.Name;
        try {
            StudyTotals totals = ReadTotalsFile(piece.Bytes);
            if (!TotalsAddUp(totals.Version, version))
                throw TotalsMergeError(shown + " is made by orlenda-experiment " +
                                           totals.Version + ", not " + version,
                                       false);
            if (totals.NoRunDone())
                throw TotalsMergeError(shown + " holds no finished run", false);
            if (!study) {
                study = std::move(totals);
                continue;
            }
            // An empty mismatch means the same study. The refusal names the first piece because
            // the sum started as that piece's totals.
            if (const std::string mismatch = study->Mismatch(totals); !mismatch.empty())
                throw TotalsMergeError(shown + " is " + mismatch + " as " + pieces.front().Name,
                                       false);
            study->Add(totals);
        } catch (const TotalsFileError& error) {
            throw TotalsMergeError(shown + " is " + error.what(), false);
        } catch (const std::invalid_argument& error) {
            throw TotalsMergeError(shown + ": " + error.what() + " of the files before it", false);
        }
    }
    if (!study)
        throw TotalsMergeError("no totals file given", false);
    // A piece's version may differ from this one and still pass TotalsAddUp, so the sum takes the
    // caller's version in place of the first piece's.
    study->Version = version;
    return std::move(*study);
}
