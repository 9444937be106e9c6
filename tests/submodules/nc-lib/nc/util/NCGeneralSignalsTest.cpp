#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unistd.h>

#include "nc/util/NCGeneralSignals.h"
#include "nc/util/NCProjectBase.h"

namespace
{
class TestProject : public NCProjectBase
{
public:
    int id = 0;
};

// A raise after every static object of the program is destroyed: the exit
// handler is registered before any static object is made (pre-initialisation
// functions run before every constructor), so it runs after every static
// destructor. It acts only in the process of the test that arms it; it ends
// the process with 3 when the slot did not hear the message.
bool gbRaiseAtExit = false;
int giHeardAtExit = 0;

void HearAtExit(NCProjectBase&, const std::string& m, const std::string& d)
{
    if (m == "at exit" && d == "last")
        ++giHeardAtExit;
}

void RaiseAfterEveryStatic()
{
    if (!gbRaiseAtExit)
        return;
    // The project is made in static storage and never destroyed: its
    // destructor could meet objects that are gone by now.
    alignas(TestProject) static unsigned char storage[sizeof(TestProject)];
    NCSignals::RaiseGeneralMessage(*new (storage) TestProject, "at exit", "last");
    if (giHeardAtExit != 1)
        ::_exit(3);
}

void RegisterRaiseAfterEveryStatic()
{
    std::atexit(RaiseAfterEveryStatic);
}

[[gnu::section(".preinit_array"), gnu::used]] void (*kRegisterRaiseAfterEveryStatic)() = RegisterRaiseAfterEveryStatic;

// Disconnects at the end of a test.
struct Scoped
{
    boost::signals2::scoped_connection c;
    explicit Scoped(const NCSignals::GeneralMessageSlot& slot) : c(NCSignals::ConnectGeneralAudittrailMessage(slot)) {}
};
} // namespace

TEST(NCGeneralSignals, ARaiseReachesOnlyTheSlotsConnectedAtItsTime)
{
    TestProject p;
    std::vector<std::string> calls;
    {
        Scoped gone([&](NCProjectBase&, const std::string& m, const std::string&) { calls.push_back("gone:" + m); });
    }
    // No slot connected: the message is lost, neither kept for a later
    // slot nor delivered to one that was disconnected.
    NCSignals::RaiseGeneralMessage(p, "unheard", "d");
    Scoped later(
        [&](NCProjectBase&, const std::string& m, const std::string& d) { calls.push_back("later:" + m + ":" + d); });
    NCSignals::RaiseGeneralMessage(p, "heard", "d");
    EXPECT_EQ(calls, std::vector<std::string>{"later:heard:d"});
}

TEST(NCGeneralSignals, SlotsRunInOrderOfConnection)
{
    TestProject p;
    p.id = 7;
    std::vector<std::string> calls;
    Scoped first([&](NCProjectBase& pr, const std::string& m, const std::string& d) {
        calls.push_back("1:" + std::to_string(static_cast<TestProject&>(pr).id) + ":" + m + ":" + d);
    });
    boost::signals2::connection second = NCSignals::ConnectGeneralAudittrailMessage(
        [&](NCProjectBase&, const std::string& m, const std::string&) { calls.push_back("2:" + m); });
    NCSignals::RaiseGeneralMessage(p, "Spectral ID name removed.", "");
    second.disconnect();
    NCSignals::RaiseGeneralMessage(p, "Calibration transfer: Model 1 and 2.", "summary");
    const std::vector<std::string> expected = {"1:7:Spectral ID name removed.:", "2:Spectral ID name removed.",
                                               "1:7:Calibration transfer: Model 1 and 2.:summary"};
    EXPECT_EQ(calls, expected);
}

TEST(NCGeneralSignals, NestedRaiseCompletesFirst)
{
    TestProject p;
    std::vector<std::string> calls;
    Scoped a([&](NCProjectBase& pr, const std::string& m, const std::string&) {
        calls.push_back("a:" + m);
        if (m == "outer")
            NCSignals::RaiseGeneralMessage(pr, "inner", "");
    });
    Scoped b([&](NCProjectBase&, const std::string& m, const std::string&) { calls.push_back("b:" + m); });
    NCSignals::RaiseGeneralMessage(p, "outer", "");
    const std::vector<std::string> expected = {"a:outer", "a:inner", "b:inner", "b:outer"};
    EXPECT_EQ(calls, expected);
}

TEST(NCGeneralSignals, SlotExceptionReachesTheRaiserAndReleasesTheLock)
{
    TestProject p;
    Scoped thrower([](NCProjectBase&, const std::string& m, const std::string&) {
        if (m == "throw")
            throw std::runtime_error("slot failed");
    });
    EXPECT_THROW(NCSignals::RaiseGeneralMessage(p, "throw", ""), std::runtime_error);
    std::atomic<bool> done{false};
    std::thread t([&] {
        NCSignals::RaiseGeneralMessage(p, "fine", "");
        done = true;
    });
    t.join();
    EXPECT_TRUE(done);
}

TEST(NCGeneralSignals, ConcurrentRaisesAreSerialised)
{
    TestProject p;
    int inside = 0, maxInside = 0, count = 0;
    Scoped s([&](NCProjectBase&, const std::string&, const std::string&) {
        ++inside;
        maxInside = std::max(maxInside, inside);
        ++count;
        std::this_thread::yield();
        --inside;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                NCSignals::RaiseGeneralMessage(p, "m", "");
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(count, 2000);
    EXPECT_EQ(maxInside, 1);
}

// A slot connected while the process runs still hears a message raised after
// every static object is gone (as a host's exit handler or static
// destructor may raise one through a project call); the process ends
// normally.
TEST(NCGeneralSignals, AMessageRaisedAfterEveryStaticDestructorReachesItsSlot)
{
    EXPECT_EXIT(
        {
            NCSignals::ConnectGeneralAudittrailMessage(&HearAtExit);
            gbRaiseAtExit = true;
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
