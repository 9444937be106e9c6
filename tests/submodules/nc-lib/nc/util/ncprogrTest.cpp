/*
 * Checks a progress handle that forwards its calls to an implementation made by a replaceable
 * factory. The recording factory and its implementation append to one shared log, which the tests
 * clear and then compare as a whole, so order matters as well as content. A handle without an
 * implementation answers by itself with neutral results. The installed factory is global state:
 * the test that replaces it puts the default back, because the other tests expect handles without
 * an implementation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nc/util/ncprogr.h"
#include "utl/Precondition.h"

namespace
{
// Lives outside the implementation, so the "destroyed" entry can still be read once the object is
// gone.
std::vector<std::string> gCalls;

// Its results are the reverse of those a handle without an implementation gives: true for
// IsBreakPressed, false for the other calls that return a bool. A handle that answered by itself
// instead of forwarding would therefore fail the test.
class RecordingProgress : public NCProgressImpl
{
public:
    bool IsBreakPressed() override { return Note("IsBreakPressed", true); }
    void SetText(const std::string& s) override { gCalls.push_back("SetText " + s); }
    void SetRange(float a, float b) override
    {
        gCalls.push_back("SetRange " + std::to_string(a) + " " + std::to_string(b));
    }
    bool SetValue(float v) override { return Note("SetValue " + std::to_string(v), false); }
    bool NextSpin() override { return Note("NextSpin", false); }
    void SpinDone() override { gCalls.push_back("SpinDone"); }
    void Hide() override { gCalls.push_back("Hide"); }
    void Show() override { gCalls.push_back("Show"); }
    bool PushSubRange(float a, float b, const std::string& s) override
    {
        return Note("Push " + std::to_string(a) + " " + std::to_string(b) + " " + s, false);
    }
    bool PopSubRange() override { return Note("Pop", false); }
    ~RecordingProgress() override { gCalls.push_back("destroyed"); }

private:
    static bool Note(const std::string& s, bool result)
    {
        gCalls.push_back(s);
        return result;
    }
};

// Records every argument it receives: caption, range, the three flags as
// digits and the text.
NCProgressFactory::ProgressPtr Recording(const std::string& caption, float fMin, float fMax, bool b1, bool b2, bool b3,
                                         const std::string& text)
{
    // Lets an installed factory give no implementation. Nothing is logged in this case.
    if (caption == "none")
        return nullptr;
    gCalls.push_back("made " + caption + " " + std::to_string(fMin) + " " + std::to_string(fMax) + " " +
                     (b1 ? "1" : "0") + (b2 ? "1" : "0") + (b3 ? "1" : "0") + " " + text);
    return std::make_unique<RecordingProgress>();
}

// The calls without a result only have to return normally; the others must give the values of a
// handle with nothing behind it.
void ExpectNoOp(NCProgress& p)
{
    p.Show();
    p.Hide();
    p.SetText("t");
    p.SetRangeInternal(0, 10);
    p.SpinDone();
    EXPECT_TRUE(p.SetValueInternal(5));
    EXPECT_TRUE(p.NextSpin());
    EXPECT_TRUE(p.PushSubRangeInternal(0, 1, "x"));
    EXPECT_TRUE(p.PopSubRange());
    EXPECT_FALSE(p.IsBreakPressed());
}
} // namespace

TEST(NCProgress, DefaultFactoryGivesNoOps)
{
    NCProgress p("Building Workset", 0, 1, false, false, false, "");
    EXPECT_FALSE(p.HasImplementation());
    ExpectNoOp(p);
}

TEST(NCProgress, InstalledFactoryReceivesEveryCall)
{
    gCalls.clear();
    const auto previous = NCProgressFactory::SetFactory(&Recording);
    // Holds only while no earlier test has left another factory installed.
    EXPECT_EQ(previous, &NCProgressFactory::Default);
    // The factory receives exactly the arguments of the handle: each flag
    // in its own place, the range in its order, the text.
    struct Args
    {
        const char* caption;
        float min;
        float max;
        bool b1;
        bool b2;
        bool b3;
        const char* text;
        const char* made;
    };
    // Each row sets a different single flag, so two swapped flags would show as 010 instead of
    // 100. The third range ends below its start and must be passed on unchanged.
    const Args table[] = {
        {"one", 0.5f, 3.f, true, false, false, "t1", "made one 0.500000 3.000000 100 t1"},
        {"two", -1.f, 7.25f, false, true, false, "", "made two -1.000000 7.250000 010 "},
        {"three", 0.f, -1.f, false, false, true, "t3", "made three 0.000000 -1.000000 001 t3"},
    };
    for (const Args& a : table) {
        gCalls.clear();
        {
            // The inner scope ends the handle before the log is compared, so its destruction is
            // part of the expected entries.
            NCProgress h(a.caption, a.min, a.max, a.b1, a.b2, a.b3, a.text);
            EXPECT_TRUE(h.HasImplementation()) << a.caption;
        }
        EXPECT_EQ(gCalls, (std::vector<std::string>{a.made, "destroyed"})) << a.caption;
    }
    gCalls.clear();
    {
        auto p = std::make_unique<NCProgress>("cap", 0.f, 3.f, true, false, true, "txt");
        NCProgress none("none", 0, 1, false, false, false, "");
        EXPECT_FALSE(none.HasImplementation());
        ExpectNoOp(none);

        // Handles made before a factory change keep their implementation.
        EXPECT_EQ(NCProgressFactory::SetFactory(&NCProgressFactory::Default), &Recording);
        // Made after the default factory is back, so it has no implementation and leaves no entry
        // in the log, while p goes on recording.
        NCProgress later("later", 0, 1, false, false, false, "");
        EXPECT_FALSE(later.HasImplementation());

        p->Show();
        p->SetText("a");
        p->SetRangeInternal(0, 2);
        EXPECT_FALSE(p->SetValueInternal(1));
        EXPECT_FALSE(p->NextSpin());
        p->SpinDone();
        EXPECT_FALSE(p->PushSubRangeInternal(0, 0.95f, "sub"));
        EXPECT_FALSE(p->PopSubRange());
        EXPECT_TRUE(p->IsBreakPressed());
        p->Hide();
    }
    // There is no entry for the handles "none" and "later". std::to_string prints six decimals, so
    // 0.95f appears as 0.950000.
    const std::vector<std::string> expected = {"made cap 0.000000 3.000000 101 txt",
                                               "Show",
                                               "SetText a",
                                               "SetRange 0.000000 2.000000",
                                               "SetValue 1.000000",
                                               "NextSpin",
                                               "SpinDone",
                                               "Push 0.000000 0.950000 sub",
                                               "Pop",
                                               "IsBreakPressed",
                                               "Hide",
                                               "destroyed"};
    EXPECT_EQ(gCalls, expected);
}

TEST(NCProgress, NullFactoryRefused)
{
    try {
        NCProgressFactory::SetFactory(nullptr);
        FAIL() << "no throw";
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "newFactory");
    }
    // The refused call has not replaced the installed factory: a new handle can still be made and
    // is without an implementation.
    NCProgress p("x", 0, 1, false, false, false, "");
    EXPECT_FALSE(p.HasImplementation());
}
