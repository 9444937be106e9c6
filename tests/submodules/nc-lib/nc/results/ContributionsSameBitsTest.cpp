// Contribution tables of long groups (repeated rows, so that the group sums
// take the threaded fast sum) on the linnerud project: every value bit,
// every missing count, the row name and the column names as the baseline
// instruction path on one thread gives them (the loop over the listed rows
// in long double), on the widest path on 1, 2 and 8 threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "ResultTableText.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/model/WeightTypeE.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "submodules/nc-lib/nc/project/LinnerudProject.h"

namespace kr_test_ContributionsSameBitsTest
{
namespace
{
using W = WeightTypeE;
using List = std::list<int>;

// n entries cycling through rows first..last.
List Cycle(int n, int first, int last)
{
    // The step of 7 shares no factor with the spans used below (20, 16, 4 and 2), so each row of
    // the range turns up before one repeats: Cycle(150, 1, 20) begins 1, 8, 15, 2, 9. A span
    // divisible by 7 would give nothing but first.
    List rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(first + (i * 7) % (last - first + 1));
    return rows;
}

// The table as text: its values' bits, missing count, row and column names.
std::string Fingerprint(const ProjectData& table)
{
    std::string out = std::to_string(table.mData.SizeRows()) + "x" + std::to_string(table.mData.SizeColumns()) +
                      " missing " + std::to_string(table.mData.GetNumMisVal()) + ":";
    for (int i = 1; i <= table.mData.SizeRows(); ++i)
        for (int j = 1; j <= table.mData.SizeColumns(); ++j) {
            const float x = table.mData[i][j];
            // Copying the bits keeps what a decimal print or == would lose: 1.0f is written as
            // 1065353216, and 0.0f and -0.0f give different texts.
            std::uint32_t u = 0;
            std::memcpy(&u, &x, sizeof u);
            out += ' ' + std::to_string(u);
        }
    for (const std::string& s : ProjectTest::RowNames(table))
        out += " | row " + s;
    for (const std::string& s : ProjectTest::ColumnNames(table))
        out += " | column " + s;
    return out;
}

// Path and thread count are process-wide, so a Setting holds them for one scope and two must not
// overlap: the destructor of either resets both. It also runs when ASSERT_TRUE leaves the test
// early.
struct Setting
{
    Setting(NCExactSum::Path path, int threads)
    {
        // A constructor returns nothing, so the answer of ForcePath is kept for the test to
        // assert.
        ok = NCExactSum::ForcePath(path);
        NCMultiThreading::ThreadingControl::SetNumberOfProcessors(threads);
        NCMultiThreading::ThreadingControl::SetThreadingIsOn(threads > 1);
    }
    ~Setting()
    {
        NCExactSum::ResetPath();
        NCMultiThreading::ThreadingControl::Reset();
    }
    bool ok = false;
};

class ContributionsSameBits : public ::testing::Test, public ProjectTest::LinnerudProject
{};

TEST_F(ContributionsSameBits, LongGroupsGiveTheBaselineTablesOnAnyThreadCount)
{
    const GetProjectData a(*mpProject);
    const GetProjectData ps(*mpProject, mNew.at(kPLS));
    const auto No = TriState::No;
    // The rows in setBig and setRef number the new observations of the prediction set, those in
    // big and ref the project's own. The forms capture the lists by reference, so they must stay
    // in this scope until the last call.
    const List none, big = Cycle(150, 1, 20), ref = Cycle(70, 3, 18), setBig = Cycle(120, 1, 4),
                     setRef = Cycle(66, 2, 3), two{1, 2};
    // Callables rather than finished tables, so that a form can be computed again under each
    // Setting.
    const std::vector<std::function<std::unique_ptr<ProjectData>()>> forms = {
        [&] { return a.GetContributionScoresSingleWeight(kPCA, none, big, W::P, 1, 0, No); },
        [&] { return a.GetContributionScoresSingleWeight(kPCA, ref, big, W::Normalized, 2, 0, No); },
        [&] { return a.GetContributionScoresSingleWeight(kPCA, ref, big, W::Raw, 2, 0, TriState::Yes); },
        [&] { return a.GetContributionScoresSingleWeight(kPLS, none, big, W::CoeffCS, 2, 2, No); },
        [&] {
            return a.GetContributionScoresMultiWeight(kPCA, none, big, {W::P, W::P}, List{1, 2}, No);
        },
        [&] {
            return a.GetContributionScoresMultiWeight(kPLS, ref, big, {W::P, W::WStar}, List{2, 1}, No);
        },
        [&] { return a.GetContributionDModX(kPCA, big, W::RXCum, 2, 0, No); },
        [&] { return a.GetContributionDModX(kPLS, big, W::CoeffCS, 2, 1, No); },
        [&] { return a.GetContributionDModY(kPLS, big, W::RYCum, 2); },
        [&] { return ps.GetContributionScoresPSSingleWeight(kPLS, setRef, setBig, W::WStar, 1, 0, No); },
        [&] { return ps.GetContributionScoresPSMultiWeight(kPLS, none, setBig, W::P, &two, No); },
        [&] { return ps.GetContributionDModXPS(kPLS, setBig, W::VIP, 2, 0, No); },
        [&] { return ps.GetContributionDModYPS(kPLS, setBig, W::RYCum, 2); },
    };
    for (std::size_t f = 0; f < forms.size(); ++f) {
        std::string want;
        {
            // The inner braces destroy this Setting before the loop makes its own.
            const Setting s(NCExactSum::Path::Baseline, 1);
            ASSERT_TRUE(s.ok);
            want = Fingerprint(*forms[f]());
        }
        for (const int threads : {1, 2, 8}) {
            // On a CPU without AVX2 the baseline path stands in, and the loop then compares thread
            // counts alone.
            const Setting s(NCExactSum::CpuRuns(NCExactSum::Path::Avx2) ? NCExactSum::Path::Avx2
                                                                        : NCExactSum::Path::Baseline,
                            threads);
            EXPECT_EQ(Fingerprint(*forms[f]()), want) << "form " << f << ", threads " << threads;
        }
        // Two tables that both lack a row name would compare equal, so the start of the name is
        // looked for separately.
        EXPECT_NE(want.find("| row M"), std::string::npos) << "form " << f;
    }
}
} // namespace
} // namespace kr_test_ContributionsSameBitsTest
