#include "experiment/stats/LatticeMeasures.h"

#include <limits>
#include <numeric>

namespace {

// Sets of cells joined as their links are found, each named by one of its cells.
class JoinedSets {
public:
    explicit JoinedSets(std::size_t count) : Parent(count) { std::iota(Parent.begin(), Parent.end(), 0); }

    std::size_t Root(std::size_t cell)
    {
        while (Parent[cell] != cell) {
            Parent[cell] = Parent[Parent[cell]];  // halves the path as it goes
            cell = Parent[cell];
        }
        return cell;
    }
    void Join(std::size_t a, std::size_t b)
    {
        a = Root(a);
        b = Root(b);
        // The smaller cell names the set, so that names do not depend on the order of joins.
        if (a < b)
            Parent[b] = a;
        else if (b < a)
            Parent[a] = b;
    }

private:
    std::vector<std::size_t> Parent;
};

}  // namespace

Clusters FindClusters(const std::vector<std::uint8_t>& marked, std::size_t columns, std::size_t rows)
{
    const std::size_t cells = columns * rows;
    JoinedSets sets(cells);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < columns; ++c) {
            const std::size_t at = r * columns + c;
            if (!marked[at])
                continue;
            const std::size_t right = r * columns + (c + 1 == columns ? 0 : c + 1);
            const std::size_t lower = (r + 1 == rows ? 0 : r + 1) * columns + c;
            if (marked[right])
                sets.Join(at, right);
            if (marked[lower])
                sets.Join(at, lower);
        }
    Clusters found;
    found.Labels.assign(cells, 0);
    std::vector<std::int64_t> labelOfRoot(cells, 0);
    for (std::size_t at = 0; at < cells; ++at) {
        if (!marked[at])
            continue;
        std::int64_t& label = labelOfRoot[sets.Root(at)];
        if (label == 0) {
            found.Sizes.push_back(0);
            label = static_cast<std::int64_t>(found.Sizes.size());
        }
        found.Labels[at] = label;
        ++found.Sizes[static_cast<std::size_t>(label - 1)];
    }
    return found;
}

std::vector<long double> Correlation(const std::vector<long double>& states, std::size_t columns,
                                     std::size_t rows, std::size_t mostDistance)
{
    const std::size_t cells = columns * rows;
    long double sum = 0.0L;
    for (const long double x : states)
        sum += x;
    const long double mean = sum / static_cast<long double>(cells);
    std::vector<long double> centred(cells);
    long double squares = 0.0L;
    for (std::size_t i = 0; i < cells; ++i) {
        centred[i] = states[i] - mean;
        squares += centred[i] * centred[i];
    }
    std::vector<long double> correlation;
    for (std::size_t d = 0; d <= mostDistance; ++d) {
        // Along the rows and along the columns, each summed in scan order as the squares were
        // (so that distance 0 gives 1 exactly).
        long double alongRows = 0.0L, alongColumns = 0.0L;
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < columns; ++c) {
                const long double x = centred[r * columns + c];
                alongRows += x * centred[r * columns + (c + d) % columns];
                alongColumns += x * centred[((r + d) % rows) * columns + c];
            }
        correlation.push_back(squares > 0.0L
                                  ? (alongRows + alongColumns) / (2.0L * squares)
                                  : std::numeric_limits<long double>::quiet_NaN());
    }
    return correlation;
}
