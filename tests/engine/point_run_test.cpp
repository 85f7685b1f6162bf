// A point's number stands for its identifier in the index's tables: two points must get the
// same number only when they are the same point, and an identifier the stride does not step onto
// must get none.
#include "spin/point_run.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

LWPntID id(std::uintptr_t bits) { return reinterpret_cast<LWPntID>(bits); }

struct RunCase {
    std::uintptr_t lowest;
    std::uintptr_t stride;
    std::uint32_t numbers;
};

TEST(PointRun, NumbersEveryStepAndNothingBetween) {
    const std::uintptr_t top = UINTPTR_MAX - 100;
    const RunCase cases[] = {
        {0x1000, 72, 1000},        // records of 72 bytes: an odd factor of 9
        {16, 16, 1000},            // a power of two
        {0, 1, 300},               // every identifier, from the null one
        {0x1003, 24, 500},         // not aligned
        {top - 7 * 999, 7, 1000},  // up to the top of the address space
    };
    for (const RunCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "lowest " << c.lowest << ", stride " << c.stride);
        PointRun run{};
        ASSERT_TRUE(pointRunOf(c.lowest, c.lowest + c.stride * (c.numbers - 1), c.stride,
                               c.numbers, run));
        EXPECT_EQ(run.count, c.numbers);
        for (std::uint32_t k = 0; k < c.numbers; ++k) {
            const std::uintptr_t at = c.lowest + c.stride * k;
            ASSERT_EQ(pointNumber(run, id(at)), k);
            for (std::uintptr_t off = 1; off < c.stride && k + 1 < c.numbers; ++off) {
                ASSERT_EQ(pointNumber(run, id(at + off)), UINT32_MAX) << "between " << k;
            }
        }
    }
}

TEST(PointRun, RefusesARunOfTooManyNumbers) {
    PointRun run{};
    EXPECT_FALSE(pointRunOf(0x1000, 0x1000 + 72 * 1000, 72, 1000, run));
    EXPECT_TRUE(pointRunOf(0x1000, 0x1000 + 72 * 1000, 72, 1001, run));
    EXPECT_FALSE(pointRunOf(0x1000, 0x0fff, 72, 1000, run));
    EXPECT_FALSE(pointRunOf(0x1000, 0x2000, 0, 1000, run));
}

}  // namespace
