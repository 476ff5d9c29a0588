/*
 * Checks RunSet, a set of run numbers kept as ranges, in two ways. The first test adds hand-picked
 * ranges and compares the resulting text. The second adds random ranges to a RunSet and their
 * numbers to a std::set, then asks both the same questions. TextOf writes the plain set in
 * RunSet's own notation so that the two can be compared as strings.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>

#include "experiment/study/RunSet.h"

namespace {

// The runs as a plain set, one number each, and its ranges' text.
std::string TextOf(const std::set<std::uint64_t>& runs)
{
    if (runs.empty())
        return "none";
    std::string text;
    auto run = runs.begin();
    while (run != runs.end()) {
        const std::uint64_t first = *run;
        std::uint64_t last = first;
        // Steps past the consecutive numbers and leaves run at the start of the next range, so the
        // outer loop needs no increment: {0, 1, 2, 5} gives 0-2,5-5.
        while (++run != runs.end() && *run == last + 1)
            ++last;
        if (!text.empty())
            text += ',';
        text += std::to_string(first) + '-' + std::to_string(last);
    }
    return text;
}

}  // namespace

TEST(RunSet, RangesAddedInAnyOrderJoinWhereTheyTouchOrOverlap)
{
    struct Case {
        const char* Name;
        // Half-open pairs, while the text names the last run itself: {20, 25} reads 20-24. An end
        // at or below first, as in {4, 4} and {7, 3}, adds nothing.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> Added;
        std::string Text;
    };
    const Case cases[] = {
        {"descending, apart", {{20, 25}, {10, 15}, {0, 5}}, "0-4,10-14,20-24"},
        {"touching on both sides", {{0, 5}, {10, 15}, {5, 10}}, "0-14"},
        {"spanning several", {{2, 3}, {5, 6}, {8, 9}, {1, 10}}, "1-9"},
        {"inside one", {{0, 10}, {3, 4}}, "0-9"},
        {"reaching into the next", {{10, 20}, {5, 12}}, "5-19"},
        {"empty range", {{4, 4}, {7, 3}}, "none"},
    };
    for (const Case& test : cases) {
        RunSet set;
        for (const auto& [first, end] : test.Added)
            set.Add(first, end);
        EXPECT_EQ(set.Text(), test.Text) << test.Name;
    }
}

TEST(RunSet, AgreesWithAPlainSetOfRuns)
{
    std::mt19937_64 random(7);
    for (int trial = 0; trial < 200; ++trial) {
        RunSet set;
        std::set<std::uint64_t> plain;
        for (int i = 0; i < 30; ++i) {
            const std::uint64_t first = random() % 100;
            // A length of 0 to 5, so empty ranges occur too; the highest run possible is 103,
            // which the Contains loop up to 109 passes.
            const std::uint64_t end = first + random() % 6;
            set.Add(first, end);
            for (std::uint64_t run = first; run < end; ++run)
                plain.insert(run);
        }
        ASSERT_EQ(set.Text(), TextOf(plain));
        ASSERT_EQ(set.Count(), plain.size());
        for (std::uint64_t run = 0; run < 110; ++run)
            ASSERT_EQ(set.Contains(run), plain.count(run) == 1) << run;
        std::uint64_t k = 0;
        for (const std::uint64_t run : plain)
            ASSERT_EQ(set.At(k++), run);
        RunSet some;
        some.Add(20, 60);
        std::set<std::uint64_t> rest;
        for (const std::uint64_t run : plain)
            if (run < 20 || run >= 60)
                rest.insert(run);
        ASSERT_EQ(set.Minus(some).Text(), TextOf(rest));
        ASSERT_EQ(set.Overlaps(some), rest.size() != plain.size());
    }
}
