#include "os/owned.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

std::vector<int> closed;
void closeFake(int handle) { closed.push_back(handle); }
using FakeHandle = os::Owned<os::ClosedBy<int, closeFake, -1>>;

struct OwnedTest : ::testing::Test {
    void SetUp() override { closed.clear(); }
};

TEST_F(OwnedTest, EachHandleIsClosedExactlyOnceWhereverItMoves) {
    {
        FakeHandle first(7);
        FakeHandle second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_TRUE(second);
        FakeHandle third;
        third = std::move(second);
        EXPECT_EQ(third.get(), 7);
        EXPECT_TRUE(closed.empty());
    }
    EXPECT_EQ(closed, std::vector<int>{7});
}

TEST_F(OwnedTest, ReplacingAHandleClosesTheOldOneAndReleasingClosesNothing) {
    FakeHandle owner(1);
    owner = FakeHandle(2);
    owner.reset(3);
    EXPECT_EQ(closed, (std::vector<int>{1, 2}));
    EXPECT_EQ(owner.release(), 3);
    owner.reset();
    FakeHandle none;
    EXPECT_FALSE(none);
    EXPECT_EQ(closed, (std::vector<int>{1, 2})) << "released and empty owners close nothing";
}

}  // namespace
