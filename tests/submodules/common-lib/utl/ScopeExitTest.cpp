#include "utl/scope_exit.h"

#include <gtest/gtest.h>

#include <stdexcept>

// The clean-up action runs when the guard is left, and whatever it throws
// stays inside the guard: the scope is left as if the action had succeeded,
// also while another exception is on its way out of the scope.
TEST(ScopeExit, ThrowingActionDoesNotEscape)
{
    int runs = 0;
    bool left = false;
    try {
        {
            scope_exit guard([&runs] {
                ++runs;
                throw std::runtime_error("clean-up failed");
            });
        }
        left = true;
    } catch (...) {
        ADD_FAILURE() << "the action's exception left the guard";
    }
    EXPECT_TRUE(left);
    EXPECT_EQ(runs, 1);

    // Left by an exception of the scope: the scope's exception arrives, not
    // the action's (nor a termination for a second exception in flight).
    try {
        scope_exit guard([&runs] {
            ++runs;
            throw 42;
        });
        throw std::logic_error("the scope's own failure");
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "the scope's own failure");
    } catch (...) {
        ADD_FAILURE() << "another exception than the scope's";
    }
    EXPECT_EQ(runs, 2);

    // A guard moved into another runs the action once, from the new guard.
    {
        scope_exit outer;
        {
            scope_exit inner([&runs] {
                ++runs;
                throw std::runtime_error("moved");
            });
            outer = std::move(inner);
        }
        EXPECT_EQ(runs, 2);
    }
    EXPECT_EQ(runs, 3);
}
