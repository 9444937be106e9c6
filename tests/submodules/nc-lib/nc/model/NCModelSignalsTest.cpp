/*
 * Checks how NCSignals delivers model changes to connected slots: order, blocking, nested raising
 * and exceptions. Signal and blocking flag are shared by the whole process, so a test must leave
 * neither behind. Slots are held by scoped_connection, which disconnects them at the end of the
 * test, before the locals their lambdas refer to could be used after their end.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "ModelTestProject.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/NCModelSignals.h"

namespace
{
// The project the changes are raised with.
ModelProject& SignalsProject()
{
    // Made on the first call and kept until the process ends, so the reference handed out stays
    // valid for slots and for the second thread.
    static const std::shared_ptr<ModelTestProject> sProject = ModelTestProject::Make();
    return *sProject;
}

// Leaves the process-wide flag cleared whatever a test did.
struct SignalTest : ::testing::Test
{
    ~SignalTest() override { NCSignals::UnblockModelChanged(); }
};
} // namespace

TEST_F(SignalTest, SlotsRunInConnectionOrderOncePerRaise)
{
    std::vector<std::string> calls;
    ModelInfo info;
    info.miModelNumber = 3;
    boost::signals2::scoped_connection a = NCSignals::ConnectModelChanged(
        [&](ModelProject&, const ModelChangeInfo& c) { calls.push_back('A' + std::to_string(c.miChanged)); });
    boost::signals2::scoped_connection b = NCSignals::ConnectModelChanged([&](ModelProject&, const ModelChangeInfo& c) {
        calls.push_back('B' + std::to_string(c.mpModelInfo->miModelNumber));
    });
    NCSignals::RaiseModelChanged(SignalsProject(), {&info, ModelChangeInfo::NameOrDescription});
    // A records the change bits, 4 for NameOrDescription, and B the model number, 3.
    EXPECT_EQ(calls, (std::vector<std::string>{"A4", "B3"}));

    // The silent bit is never raised.
    NCSignals::RaiseModelChanged(SignalsProject(), {&info, ModelChangeInfo::Silent | ModelChangeInfo::Components});
    // The silent bit suppresses the whole change, including the Components bit raised with it.
    EXPECT_EQ(calls.size(), 2u);

    a.disconnect();
    NCSignals::RaiseModelChanged(SignalsProject(), {&info, ModelChangeInfo::Options});
    EXPECT_EQ(calls, (std::vector<std::string>{"A4", "B3", "B3"}));
}

TEST_F(SignalTest, BlockingIsOneFlagAndDropsChanges)
{
    int calls = 0;
    boost::signals2::scoped_connection c =
        NCSignals::ConnectModelChanged([&](ModelProject&, const ModelChangeInfo&) { ++calls; });
    NCSignals::BlockModelChanged();
    NCSignals::BlockModelChanged();
    NCSignals::RaiseModelChanged(SignalsProject(), {nullptr, 1});
    EXPECT_EQ(calls, 0);
    NCSignals::UnblockModelChanged(); // not a counter: one unblock re-enables
    EXPECT_EQ(calls, 0);              // nothing is replayed
    NCSignals::RaiseModelChanged(SignalsProject(), {nullptr, 1});
    EXPECT_EQ(calls, 1);

    {
        NCSignals::ModelChangedBlocker blocker;
        NCSignals::RaiseModelChanged(SignalsProject(), {nullptr, 1});
    }
    NCSignals::RaiseModelChanged(SignalsProject(), {nullptr, 1});
    // Only the raise after the blocker's scope arrives, taking the count from 1 to 2.
    EXPECT_EQ(calls, 2);
}

TEST_F(SignalTest, SlotsMayRaiseAgainAndExceptionsReachTheRaiser)
{
    int depth = 0;
    boost::signals2::scoped_connection c =
        NCSignals::ConnectModelChanged([&](ModelProject& p, const ModelChangeInfo& i) {
            // Raises from inside the slot until depth is 3, so a lock held while raising must let
            // the same thread in again.
            if (++depth < 3)
                NCSignals::RaiseModelChanged(p, i);
        });
    NCSignals::RaiseModelChanged(SignalsProject(), {nullptr, 1});
    EXPECT_EQ(depth, 3);
    c.disconnect();

    boost::signals2::scoped_connection thrower = NCSignals::ConnectModelChanged(
        [](ModelProject&, const ModelChangeInfo&) { throw std::runtime_error("slot failed"); });
    EXPECT_THROW(NCSignals::RaiseModelChanged(SignalsProject(), {nullptr, 1}), std::runtime_error);
    // Needed before the thread below: an exception leaving a thread's function would end the
    // process.
    thrower.disconnect();
    // The lock was released on the way out: another thread can raise.
    int calls = 0;
    boost::signals2::scoped_connection counter =
        NCSignals::ConnectModelChanged([&](ModelProject&, const ModelChangeInfo&) { ++calls; });
    // If the lock were still held, join would wait forever. Joining first also makes it safe to
    // read calls afterwards.
    std::thread([] { NCSignals::RaiseModelChanged(SignalsProject(), {nullptr, 1}); }).join();
    EXPECT_EQ(calls, 1);
}
