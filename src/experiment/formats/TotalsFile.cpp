/*
 * Turns a study's totals into a sealed byte sequence and back. Writing lays down the magic word, a
 * format number chosen from what the totals hold, the options, one record per size and any
 * observations, then seals everything with a checksum. Reading first checks the magic word and the
 * checksum, then takes the fields in exactly the order they were written, so a change on one side
 * needs its match on the other. The format number decides which optional fields are present. The
 * record of one size has its own writer and reader, which also merge into totals already held.
 */
#include "experiment/formats/TotalsFile.h"

#include <new>
#include <optional>

#include <QCryptographicHash>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "experiment/formats/ByteFormat.h"
#include "experiment/study/NumberText.h"
#include "experiment/formats/StatisticsBytes.h"
#include "model/RandomSource.h"

namespace {

// An array of characters rather than a string literal, so it has no terminating zero and its
// sizeof is exactly the 8 bytes written and compared.
constexpr char Magic[8] = {'O', 'R', 'L', 'T', 'O', 'T', 'A', 'L'};
constexpr std::size_t ChecksumBytes = 32;

// The digest of SHA-256 is 32 bytes long, which ChecksumBytes must equal: sealing copies the whole
// digest into that much room.
std::vector<unsigned char> Checksum(const unsigned char* bytes, std::size_t count)
{
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count)),
        QCryptographicHash::Sha256);
    return std::vector<unsigned char>(digest.begin(), digest.end());
}

}  // namespace

// Done and Statistics must have an entry for each of Sizes, since all three are indexed together.
// The same totals must meet the reader's limits, which are not checked here.
std::vector<unsigned char> TotalsFileBytes(const StudyTotals& totals)
{
    std::vector<unsigned char> bytes(Magic, Magic + sizeof Magic);
    ByteWriter out(bytes);
    const bool observed = !totals.Observations.empty();
    const bool percolation = totals.Percolation.Any();
    const bool decimalFractions =
        !totals.Percolation.PassageFractions.empty() && totals.Percolation.DecimalFractions;
    // The first condition that holds wins, so the richest content decides. Totals with decimal
    // passage fractions and observations, but not all cluster measures, become format 4, and their
    // observations are still written further down.
    out.Whole(totals.Percolation.AllClusterMeasures() ? TotalsFormatWithClusterMeasures
              : decimalFractions ? TotalsFormatWithDecimalFractions
              : percolation    ? TotalsFormatWithPercolation
              : observed       ? TotalsFormatWithObservations
                               : TotalsFormatVersion);
    // Bytes puts the length before the content, which is why the reader takes it back with
    // in.Bytes(in.Whole()).
    out.Bytes(std::vector<unsigned char>(totals.Version.begin(), totals.Version.end()));
    out.Whole(totals.Seed);
    out.Whole(totals.Steps);
    out.Whole(totals.Thresholds.size());
    // The bits of the double are stored instead of its text, so the value read back is exactly the
    // same and thresholds of two files can be compared without rounding.
    for (const double threshold : totals.Thresholds)
        out.Whole(std::bit_cast<std::uint64_t>(threshold));
    if (percolation) {
        out.Whole(totals.Percolation.PassageFractions.size());
        for (const double fraction : totals.Percolation.PassageFractions)
            out.Whole(std::bit_cast<std::uint64_t>(fraction));
        out.Whole(totals.Percolation.Clusters ? 1 : 0);
        if (totals.Percolation.AllClusterMeasures()) {
            out.Whole(totals.Percolation.ClusterSizeFractions.size());
            for (const double fraction : totals.Percolation.ClusterSizeFractions)
                out.Whole(std::bit_cast<std::uint64_t>(fraction));
        }
    }
    out.Whole(totals.Sizes.size());
    for (const LatticeSize& size : totals.Sizes) {
        out.Whole(static_cast<std::uint64_t>(size.Columns));
        out.Whole(static_cast<std::uint64_t>(size.Rows));
    }
    for (std::size_t s = 0; s < totals.Sizes.size(); ++s)
        WriteSizeTotals(out, totals.Done[s], totals.Statistics[s]);
    // With percolation tallies the count is written even when it is 0, because the reader expects
    // one in every format but the first.
    if (observed || percolation) {
        out.Whole(totals.Observations.size());
        for (const std::vector<unsigned char>& piece : totals.Observations)
            out.Bytes(piece);
    }
    // Sealing overwrites the last 32 bytes, so room for them is added first; without it the end of
    // the content would be lost.
    bytes.resize(bytes.size() + ChecksumBytes);
    SealTotalsBytes(bytes);
    return bytes;
}

// Everything before the last 32 bytes is hashed, the magic word included. Fewer than 32 bytes are
// left as they are; exactly 32 get the checksum of an empty body.
void SealTotalsBytes(std::vector<unsigned char>& bytes)
{
    if (bytes.size() < ChecksumBytes)
        return;
    const std::size_t body = bytes.size() - ChecksumBytes;
    const std::vector<unsigned char> checksum = Checksum(bytes.data(), body);
    std::copy(checksum.begin(), checksum.end(), bytes.begin() + static_cast<std::ptrdiff_t>(body));
}

void WriteSizeTotals(ByteWriter& out, const RunSet& runs, const EnsembleStatistics& statistics)
{
    out.Whole(runs.Ranges().size());
    // Ranges are half-open: runs 0 to 9 are written as 0 and 10.
    for (const auto& [first, end] : runs.Ranges()) {
        out.Whole(first);
        out.Whole(end);
    }
    out.Bytes(StatisticsBytes(statistics));
}

// The ranges are gathered in a set of their own and compared with the caller's only once all are
// read. An overlap within the record means garbled bytes, while an overlap with `runs` is a valid
// record that cannot be added, hence the different exception types.
void ReadSizeTotals(ByteReader& in, RunSet& runs, EnsembleStatistics& statistics)
{
    RunSet read;
    const std::uint64_t ranges = in.Whole();
    for (std::uint64_t r = 0; r < ranges; ++r) {
        const std::uint64_t first = in.Whole();
        const std::uint64_t end = in.Whole();
        // Checked before end - first is used below, as that unsigned difference would wrap around
        // if end were smaller.
        if (end <= first)
            throw std::runtime_error("an empty range of runs");
        // The end is exclusive, so it may equal MostRunsInASet; the last run is then
        // MostRunsInASet - 1.
        if (end > MostRunsInASet)
            throw std::runtime_error("runs past the last run of a study (" +
                                     std::to_string(MostRunsInASet - 1) + ")");
        // Ranges 0 to 10 and then 5 to 15 fail here, since runs 5 to 9 would be counted twice.
        if (read.Overlaps(first, end))
            throw std::runtime_error("runs " + RunSet::Span(first, end - first).Text() +
                                     " overlap runs " + read.Text() + " of the same size");
        read.Add(first, end);
    }
    if (runs.Overlaps(read))
        throw std::invalid_argument("runs " + read.Text() + " overlap runs " + runs.Text());
    // The runs are marked as done only after their statistics are merged, so if merging throws,
    // `runs` does not claim runs whose totals never arrived.
    MergeStatisticsBytes(statistics, in.Bytes(in.Whole()));
    runs.Add(read);
}

std::vector<unsigned char> ReadWholeFile(const std::string& path)
{
    // Tested before opening, because opening a named pipe could wait forever and a directory would
    // fail less clearly. If stat itself fails, the open below reports the reason.
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        throw std::runtime_error("not a regular file");
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error(std::strerror(errno));
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    if (file.bad())
        throw std::runtime_error(std::strerror(errno));
    return bytes;
}

// Every failure caused by the bytes leaves as a TotalsFileError, whichever helper found it; only
// running out of memory passes through unchanged.
StudyTotals ReadTotalsFile(const std::vector<unsigned char>& bytes)
{
    if (bytes.size() < sizeof Magic || std::memcmp(bytes.data(), Magic, sizeof Magic) != 0)
        throw TotalsFileError("not a totals file of orlenda-experiment");
    // The smallest size worth reading is 48 bytes: 8 of magic word, 8 of format number and 32 of
    // checksum. This also keeps the subtraction below from wrapping.
    if (bytes.size() < sizeof Magic + 8 + ChecksumBytes)
        throw TotalsFileError("cut short");
    const std::size_t body = bytes.size() - ChecksumBytes;
    if (Checksum(bytes.data(), body) !=
        std::vector<unsigned char>(bytes.begin() + static_cast<std::ptrdiff_t>(body), bytes.end()))
        throw TotalsFileError("cut short or corrupted: its checksum does not match");
    // Without the magic word and the checksum, so that the reader starts at the format number and
    // AtEnd means the end of the real content.
    const std::vector<unsigned char> content(bytes.begin() + sizeof Magic,
                                             bytes.begin() + static_cast<std::ptrdiff_t>(body));
    try {
        ByteReader in(content);
        const std::uint64_t format = in.Whole();
        if (format < TotalsFormatVersion || format > TotalsFormatWithClusterMeasures)
            throw TotalsFileError("of format version " + std::to_string(format) +
                                  "; this program reads versions " +
                                  std::to_string(TotalsFormatVersion) + " to " +
                                  std::to_string(TotalsFormatWithClusterMeasures));
        const std::vector<unsigned char> version = in.Bytes(in.Whole());
        StudyTotals totals;
        totals.Version.assign(version.begin(), version.end());
        totals.Seed = in.Whole();
        totals.Steps = in.Whole();
        const std::uint64_t thresholds = in.Whole();
        if (thresholds == 0 || thresholds > MostThresholds)
            throw TotalsFileError("garbled: no thresholds or too many");
        for (std::uint64_t t = 0; t < thresholds; ++t) {
            const double threshold = std::bit_cast<double>(in.Whole());
            // NaN never equals itself, so two NaN thresholds need their own test to count as
            // duplicates. 0.0 and -0.0 compare equal and are refused together.
            for (const double earlier : totals.Thresholds)
                if (earlier == threshold || (std::isnan(earlier) && std::isnan(threshold)))
                    throw TotalsFileError("garbled: threshold " + ThresholdText(earlier) +
                                          " given twice");
            totals.Thresholds.push_back(threshold);
        }
        if (format >= TotalsFormatWithPercolation) {
            const std::uint64_t fractions = in.Whole();
            if (fractions > MostPassageFractions)
                throw TotalsFileError("garbled: too many passage fractions");
            for (std::uint64_t f = 0; f < fractions; ++f)
                totals.Percolation.PassageFractions.push_back(std::bit_cast<double>(in.Whole()));
            if (const std::string problem = PassageFractionsProblem(totals.Percolation.PassageFractions);
                !problem.empty())
                throw TotalsFileError("garbled: passage fraction " + problem);
            const std::uint64_t clusters = in.Whole();
            if (clusters > 1)
                throw TotalsFileError("garbled: clusters neither asked nor not");
            totals.Percolation.Clusters = clusters == 1;
            if (!totals.Percolation.Any())
                throw TotalsFileError("garbled: a version 3 file of neither passage fractions "
                                      "nor clusters");
            // This flag and ClusterMeasures are not stored as fields: the format number alone
            // carries them, so both must be set before the statistics are constructed from these
            // tallies.
            totals.Percolation.DecimalFractions = format >= TotalsFormatWithDecimalFractions;
            if (format == TotalsFormatWithDecimalFractions &&
                totals.Percolation.PassageFractions.empty())
                throw TotalsFileError("garbled: a version 4 file without passage fractions");
            totals.Percolation.ClusterMeasures = format >= TotalsFormatWithClusterMeasures;
            if (format == TotalsFormatWithClusterMeasures && !totals.Percolation.Clusters)
                throw TotalsFileError("garbled: a version 5 file without clusters");
            if (format >= TotalsFormatWithClusterMeasures) {
                const std::uint64_t sizeFractions = in.Whole();
                if (sizeFractions > MostPassageFractions)
                    throw TotalsFileError("garbled: too many cluster-size fractions");
                for (std::uint64_t f = 0; f < sizeFractions; ++f)
                    totals.Percolation.ClusterSizeFractions.push_back(
                        std::bit_cast<double>(in.Whole()));
                if (const std::string problem =
                        PassageFractionsProblem(totals.Percolation.ClusterSizeFractions);
                    !problem.empty())
                    throw TotalsFileError("garbled: cluster-size fraction " + problem);
            }
        }
        const std::uint64_t sizes = in.Whole();
        // Each size's record, its ranges' count, and its statistics: at least the counts of
        // steps, thresholds and runs, a count of runs a step and two counts of passages a
        // threshold. Checked before anything is made for the sizes.
        if (totals.Steps == 0 || totals.Steps > content.size())
            throw TotalsFileError("garbled: steps out of range");
        // With 100 steps, 2 thresholds and 2 events this is 8 * (7 + 100 + 4) = 888 bytes, so 2000
        // bytes left allow at most 2 sizes. The limit on steps above keeps the product from
        // overflowing.
        const std::uint64_t leastPerSize =
            8 * (2 + 2 + 3 + totals.Steps +
                 thresholds * PassageEventsOf(totals.Percolation).size());
        if (sizes == 0 || sizes > in.Left() / leastPerSize)
            throw TotalsFileError("garbled: no sizes, or more than its bytes can hold");
        std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
        for (std::uint64_t s = 0; s < sizes; ++s) {
            const std::uint64_t columns = in.Whole();
            const std::uint64_t rows = in.Whole();
            // Both sides are bounded while still 64 bits wide, before they are narrowed to int and
            // multiplied into a number of cells.
            if (columns == 0 || rows == 0 || columns > MostSide || rows > MostSide)
                throw TotalsFileError("garbled: a lattice size out of range");
            // The pair is ordered, so 64x32 and 32x64 are two different sizes.
            if (!seen.insert({columns, rows}).second)
                throw TotalsFileError("garbled: size " + std::to_string(columns) + "x" +
                                      std::to_string(rows) + " given twice");
            totals.Sizes.push_back({static_cast<int>(columns), static_cast<int>(rows)});
        }
        // Each size's totals made as its bytes arrive.
        for (const LatticeSize& size : totals.Sizes) {
            totals.Done.emplace_back();
            totals.Statistics.emplace_back(totals.Steps,
                                           static_cast<std::uint64_t>(size.Columns) *
                                               static_cast<std::uint64_t>(size.Rows),
                                           totals.Thresholds.size(), totals.Percolation);
            ReadSizeTotals(in, totals.Done.back(), totals.Statistics.back());
            // The run ranges and the statistics each tell a number of runs, and the two must
            // agree, or merging by ranges would add the wrong totals.
            if (totals.Statistics.back().Runs() != totals.Done.back().Count())
                throw TotalsFileError("garbled: totals of another number of runs than it covers");
        }
        if (format != TotalsFormatVersion) {
            const std::uint64_t pieces = in.Whole();
            // Each piece at least its length; version 2 is written only with some.
            if ((pieces == 0 && format == TotalsFormatWithObservations) || pieces > in.Left() / 8)
                throw TotalsFileError("garbled: no observations, or more than its bytes can hold");
            for (std::uint64_t p = 0; p < pieces; ++p)
                totals.Observations.push_back(in.Bytes(in.Whole()));
        }
        // Bytes beyond the last field mean that some count was wrong, even though the checksum
        // matched.
        if (!in.AtEnd())
            throw TotalsFileError("garbled: bytes left over");
        return totals;
    } catch (const TotalsFileError&) {
        // This handler and the next must stand before the one for std::exception, which would
        // catch both and put a second "garbled: " before the message.
        throw;
    } catch (const std::bad_alloc&) {
        throw;  // the machine's fault, not the file's
    } catch (const std::exception& error) {
        // An empty range, for example, is reported as "garbled: an empty range of runs".
        throw TotalsFileError(std::string("garbled: ") + error.what());
    }
}
