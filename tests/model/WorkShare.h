#pragma once

#include <cstdlib>

// How much of a test's work to make: all of it, or under an emulator (whose programs run many
// times slower) a share of it, set by ORLENDA_WORK_SHARE, so that the same cases are taken in a
// fraction of the time. Only for counts of random cases or steps whose number no check reads.
inline int WorkShared(int count)
{
    const char* share = std::getenv("ORLENDA_WORK_SHARE");
    const int divisor = share != nullptr ? std::atoi(share) : 1;
    return divisor > 1 ? (count + divisor - 1) / divisor : count;
}
