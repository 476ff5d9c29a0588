#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "experiment/stats/CountSum.h"
#include "model/RandomSource.h"

namespace {

mpz_class Whole(std::uint64_t n)
{
    return mpz_class(static_cast<unsigned long>(n));
}

const mpz_class Limit = mpz_class(1) << 192;

}  // namespace

// Counts and their squares added from just below each word's end (where every carry happens),
// and sums added to sums, give the whole numbers GMP gives, and go there and back.
TEST(CountSumTest, SumsAreTheWholeNumbersOfTheirCounts)
{
    const std::uint64_t top = ~std::uint64_t{0};
    SplitMix64 engine{5};
    const mpz_class starts[] = {0, Whole(top) - 2, (mpz_class(1) << 128) - 3,
                                (mpz_class(1) << 128) - (mpz_class(1) << 64),
                                Limit - (mpz_class(1) << 140)};
    for (const mpz_class& start : starts) {
        SCOPED_TRACE(start.get_str());
        CountSum sum = *CountSum::Of(start);
        mpz_class expected = start;
        for (int i = 0; i < 200; ++i) {
            const std::uint64_t count = i < 4 ? top - static_cast<std::uint64_t>(i)
                                              : engine.Next() >> (engine.Next() % 64);
            if (i % 2 == 0) {
                sum.Add(count);
                expected += Whole(count);
            } else {
                sum.AddSquare(count);
                expected += Whole(count) * Whole(count);
            }
            ASSERT_EQ(sum.Whole(), expected) << i;
        }
        // The counts' part once more, as a sum.
        CountSum twice = sum;
        twice += *CountSum::Of(expected - start);
        ASSERT_EQ(twice.Whole(), 2 * expected - start);
        EXPECT_EQ(*CountSum::Of(sum.Whole()), sum);
        EXPECT_EQ(sum.IsWord(), expected < (mpz_class(1) << 64));
    }
}

// Below 0 or from 2^192 on is no sum; a sum that would reach 2^192 throws rather than wrap.
TEST(CountSumTest, NoSumBelowZeroOrFrom2To192)
{
    EXPECT_FALSE(CountSum::Of(mpz_class(-1)));
    EXPECT_FALSE(CountSum::Of(Limit));
    const CountSum largest = *CountSum::Of(Limit - 1);
    EXPECT_EQ(largest.Whole(), Limit - 1);
    CountSum sum = largest;
    EXPECT_THROW(sum.Add(1), std::overflow_error);
    sum = largest;
    EXPECT_THROW(sum.AddSquare(1), std::overflow_error);
    sum = largest;
    EXPECT_THROW(sum += CountSum(1), std::overflow_error);
    sum = *CountSum::Of(Limit - Whole(5));
    sum.Add(4);
    EXPECT_EQ(sum, largest);
}
