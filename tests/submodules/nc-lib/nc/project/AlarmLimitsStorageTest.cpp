// A model's alarm limits in its project stream, the save listeners, and
// what a fitted model of the linnerud project offers to alarm limits.
#include <gtest/gtest.h>

#include <streambuf>

#include "LinnerudProject.h"
#include "nc/model/ModelInfo.h"
#include "nc/online/AlarmsAndLimits.h"
#include "nc/online/DataVectorKinds.h"
#include "nc/online/OnlineAvailableDataVectors.h"
#include "nc/online/OnlineUtilities.h"
#include "nc/project/MemoryStreamSource.h"
#include "nc/util/NCError.h"

using namespace ProjectTest;

namespace
{
using AlarmsAndLimits::Limits;

// A source whose written streams fail at their first byte.
class FailingWrites : public MemoryStreamSource
{
public:
    std::unique_ptr<std::ostream> GetOStream(const std::string&) override
    {
        // No put area is set, so the first character inserted goes straight to overflow, and its
        // eof return makes the insertion fail and sets the stream's error state.
        struct Refusing : std::streambuf
        {
            int_type overflow(int_type) override { return traits_type::eof(); }
        };
        struct Stream : std::ostream
        {
            // The base is constructed before mBuffer, so only the buffer's address may be passed
            // on here; nothing may be written until the constructor is done.
            Stream() : std::ostream(&mBuffer) {}
            Refusing mBuffer;
        };
        // The stream is handed out in a good state, so opening it succeeds and the failure shows
        // only once something is written.
        return std::make_unique<Stream>();
    }
};

Limits Document(const char* sz)
{
    return Limits(OnlineUtilities::ParseJsonText(sz));
}
} // namespace

TEST(AlarmLimitsStorage, StreamsPerModelAndListeners)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    const auto pProject = NewMemoryProject(pSource);
    ASSERT_TRUE(pProject);
    // A model with nothing stored yields an empty limits object, not a null pointer, as the result
    // is dereferenced at once.
    EXPECT_EQ(AlarmsAndLimits::GetLimits(12, *pSource, *pProject)->GetDocument().to_string(), "[]");

    std::vector<std::pair<int, const Limits*>> heard;
    // The listener keeps the address it is given, which lets the test check that the caller's own
    // object is passed on. Such a pointer is valid only as long as that object: the one from the
    // save for model 1 refers to a temporary that ends with its statement, so it must not be
    // dereferenced.
    auto connection = AlarmsAndLimits::ConnectSaveLimits(
        [&](int iModel, const Limits& limits) { heard.emplace_back(iModel, &limits); });
    const Limits limits = Document(R"([{"type":"t","comp":1,"limits":{"hi":2.5,"hihi":4.0}}])");
    EXPECT_TRUE(AlarmsAndLimits::SaveLimits(12, *pSource, limits, *pProject));
    EXPECT_TRUE(AlarmsAndLimits::SaveLimits(1, *pSource, Limits(), *pProject));
    // The text is written anew from the parsed document: keys come out in alphabetical order and
    // 4.0 becomes 4.
    EXPECT_EQ(pSource->GetBytes("ncAlarmsAndLimits12"), R"([{"comp":1,"limits":{"hi":2.5,"hihi":4},"type":"t"}])");
    EXPECT_EQ(pSource->GetBytes("ncAlarmsAndLimits1"), "[]");
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], std::make_pair(12, &limits));
    bool bReadable = false;
    EXPECT_EQ(AlarmsAndLimits::GetLimits(12, *pSource, *pProject, bReadable)->GetDocument().to_string(),
              limits.GetDocument().to_string());
    EXPECT_TRUE(bReadable);

    // A damaged stream reads as no limits and says so.
    pSource->SetBytes("ncAlarmsAndLimits3", "[{\"type\"");
    EXPECT_EQ(AlarmsAndLimits::GetLimits(3, *pSource, *pProject, bReadable)->size(), 0u);
    EXPECT_FALSE(bReadable);

    // Read-only: nothing written, nobody told.
    pSource->SetReadOnly(true);
    // Empty limits are offered on purpose: had they been written, the stream would read "[]"
    // instead of the earlier text checked below.
    EXPECT_FALSE(AlarmsAndLimits::SaveLimits(12, *pSource, Limits(), *pProject));
    pSource->SetReadOnly(false);
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(pSource->GetBytes("ncAlarmsAndLimits12"), R"([{"comp":1,"limits":{"hi":2.5,"hihi":4},"type":"t"}])");

    // A write that fails is an error and nobody is told.
    FailingWrites failing;
    EXPECT_THROW(AlarmsAndLimits::SaveLimits(4, failing, limits, *pProject), NCError);
    EXPECT_EQ(heard.size(), 2u);

    connection.disconnect();
    // Saving does not depend on a listener: it still succeeds after the disconnect, and the count
    // stays at 2.
    EXPECT_TRUE(AlarmsAndLimits::SaveLimits(4, *pSource, limits, *pProject));
    EXPECT_EQ(heard.size(), 2u);
}

TEST(AlarmLimitsStorage, WhatAFittedPLSModelOffers)
{
    LinnerudProject lin;
    const auto pInfo = lin.mpProject->GetModelInfo(LinnerudProject::kPLS);
    ASSERT_TRUE(pInfo);
    AlarmsAndLimits::OnlineAvailableDataVectors offer(lin.mpProject, pInfo);
    EXPECT_TRUE(offer.IsModelFitted());
    EXPECT_TRUE(offer.CanPredict());
    EXPECT_FALSE(offer.IsO2PLS());
    EXPECT_FALSE(offer.IsBEM());
    EXPECT_EQ(offer.GetNumComponents(), 2);
    EXPECT_EQ(offer.GetMaxNumTotalComponents(), 2);
    // Three X and three Y terms make the six; the Y terms follow the X terms.
    EXPECT_EQ(offer.GetAllTerms().Size(), 6);
    EXPECT_EQ(offer.GetXTerms().Size(), 3);
    EXPECT_EQ(offer.GetOptions("t"), (std::vector<std::string>{"1", "2"}));
    // With two components the full range comes first, then the single ones.
    EXPECT_EQ(offer.GetOptions("T2Range"), (std::vector<std::string>{"1-2", "1-1", "2-2"}));
    EXPECT_EQ(offer.GetOptions("YPred"), (std::vector<std::string>{"Weight", "Waist", "Pulse"}));
    EXPECT_TRUE(offer.GetOptions("YVar").empty());
    EXPECT_TRUE(offer.GetUsedOptionIx().empty());
    const std::vector<unsigned int>& raw = offer.GetRawVariables();
    const auto ids = lin.mpDataSet->GetVarIDs();
    ASSERT_EQ(raw.size(), 6u);
    // The ids count from 1 and the raw variables from 0, so k = 1 compares raw[0] with ids[1].
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(raw[static_cast<std::size_t>(k - 1)], ids[k]);
    const AlarmsAndLimits::LimitsDataVector* pXVar = AlarmsAndLimits::LimitsDataVector::GetVector("XVar");
    const ColumnTerm jumps(NCUIntVector{ids[3]}, TermLagInfoVector{}, nullptr);
    // The index counts from 0 among the options of this vector: ids[3] is the third X variable,
    // giving 2. Likewise ids[6] is the third Y variable, "Pulse" at index 2 of the YPred options.
    EXPECT_EQ(pXVar->GetOptionsIx(offer, *XVarDataVector::Create(jumps)), 2);
    const AlarmsAndLimits::LimitsDataVector* pYPred = AlarmsAndLimits::LimitsDataVector::GetVector("YPred");
    const ColumnTerm pulse(NCUIntVector{ids[6]}, TermLagInfoVector{}, nullptr);
    EXPECT_EQ(pYPred->GetOptionsIx(offer, *YPredDataVector::Create(pulse)), 2);
    // An X variable is not among the predicted Y options, which gives -2; the PCA model below,
    // with no Y terms at all, gives -1.
    EXPECT_EQ(pYPred->GetOptionsIx(offer, *YPredDataVector::Create(jumps)), -2);

    // Every term of the models reads back from its text.
    for (int i = 1; i <= offer.GetAllTerms().Size(); ++i) {
        const ColumnTerm& term = offer.GetAllTerms()[i];
        ColumnTerm back;
        EXPECT_TRUE(OnlineUtilities::ParseInvariantString(OnlineUtilities::ToInvariantString(term), back));
        EXPECT_EQ(back, term) << i;
    }

    const auto pcaInfo = lin.mpProject->GetModelInfo(LinnerudProject::kPCA);
    AlarmsAndLimits::OnlineAvailableDataVectors pca(lin.mpProject, pcaInfo);
    EXPECT_FALSE(pca.CanPredict());
    // Without a Y block the Y terms are null rather than empty, so callers have to test the
    // pointer.
    EXPECT_EQ(pca.GetYTerms(), nullptr);
    EXPECT_EQ(pca.GetAllTerms(), pca.GetXTerms());
    EXPECT_EQ(pYPred->GetOptionsIx(pca, *YPredDataVector::Create(pulse)), -1);

    // Releasing the fixture's owning pointers must come last, since the checks above use them. The
    // offer outlives them here and has to answer false instead of relying on the project still
    // being there.
    lin.mpProject.reset();
    lin.mModels.clear();
    lin.mpDataSet.reset();
    lin.mpContainer.reset();
    EXPECT_FALSE(offer.IsModelFitted());
}
