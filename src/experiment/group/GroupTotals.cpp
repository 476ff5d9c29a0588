/*
 * Adds the totals of ranks 1 and up to the leader's statistics; entry 0, the leader's own, goes
 * empty and is skipped, lest it count twice.
 */
#include "experiment/group/GroupTotals.h"

#include "experiment/formats/StatisticsBytes.h"

void GatherTotalsOnLeader(const ProcessGroup& group, EnsembleStatistics& statistics)
{
    if (group.Size() == 1)
        return;
    const auto all = group.GatherBytes(group.Leader() ? std::vector<unsigned char>()
                                                      : StatisticsBytes(statistics));
    for (std::size_t i = 1; i < all.size(); ++i)
        MergeStatisticsBytes(statistics, all[i]);
}
