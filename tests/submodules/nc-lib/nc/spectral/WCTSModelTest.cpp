// Wavelet compression of time series: centring of new rows, names of the
// compressed observations, summary and stored record.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "ErrorOf.h"
#include "FilterStreamTestUtil.h"
#include "SpectralTestProject.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/spectral/WCTSModel.h"
#include "utl/Precondition.h"

namespace kr_test_WCTSModelTest
{

namespace
{
struct Fixture
{
    std::shared_ptr<SpectralTestProject> project = SpectralTestProject::Make();
    const VariableInfo* pTarget = nullptr;
    Fixture()
    {
        project->AddVariables({"flow", "temp"});
        pTarget = dynamic_cast<const VariableInfo*>(project->GetVariables().GetInfo(101u));
    }
    std::shared_ptr<WCTSModel> Make(const NCIntVector* pDetails)
    {
        NCDataVector<float> means(2);
        means(1, 10.0f);
        means(2, -99.0f);
        WaveletOptions o;
        return WCTSModel::Create(project, means, o, pDetails, 93.5f, 12, pTarget, {});
    }
};

NCDataMatrix<float> Rows(int n)
{
    NCDataMatrix<float> m(n, 2);
    for (int r = 1; r <= n; ++r) {
        m(r, 1, static_cast<float>(r));
        m(r, 2, static_cast<float>(2 * r));
    }
    return m;
}
} // namespace

TEST(WCTSModel, ElevenRowsUseTheirOwnMeansTenTheStoredOnes)
{
    Fixture fx;
    auto f = fx.Make(nullptr);
    NCDataMatrix<float> eleven = Rows(11);
    eleven(4, 1, -99.0f);
    const NCDataMatrix<float> c = f->Transform(&eleven, {}, false, nullptr);
    // Column 1: mean of 1..11 without 4 is 62/10.
    EXPECT_FLOAT_EQ(c[1][1], 1.0f - 6.2f);
    EXPECT_EQ(c[4][1], -99.0f);
    EXPECT_FLOAT_EQ(c[11][2], 22.0f - 12.0f);
    const NCDataMatrix<float> ten = Rows(10);
    const NCDataMatrix<float> s = f->Transform(&ten, {}, false, nullptr);
    EXPECT_EQ(s[3][1], 3.0f - 10.0f);
    // A missing stored mean makes the whole column missing.
    for (int r = 1; r <= 10; ++r)
        EXPECT_EQ(s[r][2], -99.0f);
    // A column beyond the stored means is the caller's broken invariant.
    const NCDataMatrix<float> wide(3, 3, 1.0f);
    try {
        (void)f->Transform(&wide, {}, false, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "N > 10 || J <= mMeans.Size()");
    }
    // With more than 10 rows the columns' own means centre them.
    const NCDataMatrix<float> tall(11, 3, 1.0f);
    EXPECT_EQ(f->Transform(&tall, {}, false, nullptr)[11][3], 0.0f);

    std::unique_ptr<NCStringVector> names(WCTSModel::MakeObsNames(NCIntVector{2, 5, 7}, nullptr));
    std::vector<std::string> v;
    NCStringVector::Convert(*names, v);
    EXPECT_EQ(v, (std::vector<std::string>{"$WTS_2", "$WTS_5", "$WTS_7"}));
    EXPECT_EQ(f->GetFilterType(), SpectralModel::eWCTS);
    EXPECT_EQ(f->GetMinNumYVariables(), 1);
    EXPECT_EQ(f->GetTransformedVariablePreefix(3), "");
    EXPECT_EQ(f->GetTransformName(SpectralModel::eLongName), "Wavelet Compression Time Series");
    EXPECT_EQ(f->GetTransformName(SpectralModel::eAbbreviation), "WCTS");
}

// A filter without its target variable cannot be built from a calculation,
// and one made empty (to be read into) writes no record, which could not be
// read back; no rows to centre give no rows.
TEST(WCTSModel, NoTargetAndNoRows)
{
    Fixture fx;
    const NCDataVector<float> means(2, 1.0f);
    EXPECT_EQ(ErrorOf([&] { WCTSModel::Create(fx.project, means, WaveletOptions(), nullptr, 93.5f, 12, nullptr, {}); }),
              "Target variable is not set.");
    auto empty = WCTSModel::Create(fx.project);
    empty->SetObservationInfos(fx.project->AddNumberedObservations(3), {1});
    std::ostringstream os;
    os << *empty;
    EXPECT_TRUE(os.fail());
    const NCDataMatrix<float> none = fx.Make(nullptr)->Transform(nullptr, {}, false, nullptr);
    EXPECT_EQ(none.SizeRows(), 0);
    EXPECT_EQ(none.SizeColumns(), 0);
}

TEST(WCTSModel, SummaryAndStoredRecord)
{
    using namespace FilterStreams;
    Fixture fx;
    const NCIntVector levels{2, 3};
    auto byDetail = fx.Make(&levels);
    const std::string text = byDetail->GetModelSummary(nullptr, ePlainText, false);
    // No fitted observations: the text starts with the first row.
    EXPECT_EQ(text.rfind("Detrend mode", 0), 0u) << text;
    EXPECT_NE(text.find("Target variable flow\n"), std::string::npos) << text;
    EXPECT_NE(text.find("D2, D3These detail levels contained 12 wavelet coefficients that retained 93.50% of"),
              std::string::npos)
        << text;
    auto byVariance = fx.Make(nullptr);
    EXPECT_NE(byVariance->GetModelSummary(nullptr, ePlainText, false)
                  .find("12 wavelet coefficients were used retaining 93.50% of the total energy"),
              std::string::npos);

    for (const auto& f : {byDetail, byVariance}) {
        f->SetObservationInfos(fx.project->AddNumberedObservations(3), {1});
        const std::string bytes = Write(*f);
        auto back = WCTSModel::Create(fx.project);
        ASSERT_TRUE(Read(*back, bytes));
        EXPECT_EQ(back->GetSelectedDetails() != nullptr, f->GetSelectedDetails() != nullptr);
        EXPECT_EQ(back->GetNumCoefficients(), 12);
        EXPECT_EQ(back->GetMeans()[1], 10.0f);
        ASSERT_NE(back->GetTargetVariable(), nullptr);
        EXPECT_EQ(back->GetTargetVariable()->GetUserID(1), "flow");
        // Read back, the summary names no observations until their records
        // are looked up; then it names them first.
        EXPECT_EQ(back->GetModelSummary(fx.project, ePlainText, false).rfind("Detrend mode", 0), 0u);
        ASSERT_EQ(back->GetObservationInfoVector(*fx.project)->Size(), 3);
        EXPECT_EQ(back->GetModelSummary(fx.project, ePlainText, false)
                      .rfind("The following observations were compressed:\n1, 2, 3Detrend mode", 0),
                  0u);
        std::string old = bytes;
        // The coefficient count (entry 4, after the retained energy 93.5) is
        // taken as stored.
        std::string negative = bytes;
        const size_t at = negative.find(std::string("\x00\x00\xbb\x42\x0c\x00\x00\x00", 8));
        ASSERT_NE(at, std::string::npos);
        negative.replace(at + 4, 4, std::string("\xff\xff\xff\xff", 4));
        auto kept = WCTSModel::Create(fx.project);
        ASSERT_TRUE(Read(*kept, negative));
        EXPECT_EQ(kept->GetNumCoefficients(), -1);
        old[11] = 1; // the version of "WCTSMODEL", of the old project format
        ExpectNotConverted(*WCTSModel::Create(fx.project), old);
        old[11] = 3;
        EXPECT_FALSE(Read(*WCTSModel::Create(fx.project), old));
        DamageSweep(bytes, [&] { return std::static_pointer_cast<SpectralModel>(WCTSModel::Create(fx.project)); });
    }
}

// The definition carries the filter's options and how its coefficients were
// chosen (the detail levels, or the count), so that a chain rebuilt from it
// is the stored filter.
TEST(WCTSModel, DefinitionCarriesTheOptionsAndTheSelection)
{
    Fixture fx;
    NCDataVector<float> means(2);
    WaveletOptions o;
    o.SetDetrend(Wavelet::DetrendNone);
    o.SetWaveletOrder(3);
    o.SetIsCoefficientsByDetails(true);
    const NCIntVector levels{2, 3};
    const SpectralFilterDefines d =
        WCTSModel::Create(fx.project, means, o, &levels, 93.5f, 12, fx.pTarget, {})->GetSpectralFilterDefines();
    EXPECT_EQ(d.meFilterType, SpectralFilterDefines::WCTS);
    EXPECT_TRUE(d.mWaveletOptions == o);
    EXPECT_EQ(std::vector<int>(d.mSelectedDetails.begin(), d.mSelectedDetails.end()), (std::vector<int>{2, 3}));

    o.SetIsCoefficientsByDetails(false);
    const SpectralFilterDefines v =
        WCTSModel::Create(fx.project, means, o, nullptr, 93.5f, 12, fx.pTarget, {})->GetSpectralFilterDefines();
    EXPECT_TRUE(v.mWaveletOptions == o);
    EXPECT_EQ(v.miNumCoefficients, 12);
    EXPECT_EQ(v.mSelectedDetails.Size(), 0);
}

// A stored detrend mode without a name removes no trend: its row is empty
// and the summary is written all the same.
TEST(WCTSModel, ADetrendModeWithoutANameLeavesItsRowEmpty)
{
    Fixture fx;
    NCDataVector<float> means(2);
    WaveletOptions o;
    o.SetDetrend(static_cast<Wavelet::DetrendMode>(7));
    auto f = WCTSModel::Create(fx.project, means, o, nullptr, 93.5f, 12, fx.pTarget, {});
    const std::string text = f->GetModelSummary(nullptr, ePlainText, false);
    EXPECT_EQ(text.rfind("Detrend mode \nWavelet function ", 0), 0u) << text;
    EXPECT_NE(f->GetModelSummary(nullptr, eHtml, false).find("<tr><th>Detrend mode<td></tr>"), std::string::npos);
}

TEST(WCTSModel, SummaryOfAFilterWhoseObservationLeftTheProject)
{
    Fixture fx;
    auto f = fx.Make(nullptr);
    // Fitted on observations the project no longer holds (made in another
    // project): the summary is written all the same, without the list.
    const auto pElsewhere = SpectralTestProject::Make();
    const auto elsewhere = pElsewhere->AddNumberedObservations(3);
    f->SetObservationInfos(elsewhere, {1});
    std::string text;
    EXPECT_NO_THROW(text = f->GetModelSummary(fx.project, ePlainText, false));
    EXPECT_EQ(text.rfind("Detrend mode", 0), 0u) << text;
    EXPECT_NE(text.find("12 wavelet coefficients were used retaining 93.50%"), std::string::npos) << text;
    EXPECT_NO_THROW(f->GetModelSummary(fx.project, eHtml, false));
}
} // namespace kr_test_WCTSModelTest
