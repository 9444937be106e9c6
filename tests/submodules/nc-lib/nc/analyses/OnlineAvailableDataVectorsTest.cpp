// What a model of an open project offers to alarm limits, over R's
// linnerud (Chins, Situps, Jumps; Weight, Waist, Pulse): the counts from the
// model's description, the terms, the prediction and O2PLS questions, the
// fitted state once the project is gone, the options of the limit rules and
// the raw variables of the model's datasets.
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../../../../ThrownError.h"
#include "WhatIfProject.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/model/MOCAModel.h"
#include "nc/model/ModelInfo.h"
#include "nc/project/ModelClassRegistry.h"
#include "nc/online/OnlineAvailableDataVectors.h"

using AlarmsAndLimits::OnlineAvailableDataVectors;
using ProjectTest::CsvTable;
using WhatIfTest::WhatIfProject;

namespace
{
std::unique_ptr<OnlineAvailableDataVectors> Offer(WhatIfProject& p, int iModel)
{
    return std::make_unique<OnlineAvailableDataVectors>(p.mpProject, p.mpProject->GetModelInfo(iModel));
}

struct LinnerudOffers : ::testing::Test
{
    LinnerudOffers() : mTable(WhatIfTest::CapiFile("linnerud.csv"))
    {
        std::map<std::uint16_t, ModelClassRegistry::Factory> builtIn;
        ModelClassRegistry::AddBuiltInModelClasses(builtIn);
        const auto code = static_cast<std::uint16_t>(ModelTypeE::O2PLS);
        if (builtIn.count(code))
            ModelClassRegistry::Register(code, builtIn.at(code));
        mSet = mProject.AddDataSet(1, "linnerud", mTable, 20);
    }

    WhatIfProject mProject;
    CsvTable mTable;
    std::shared_ptr<NCDataSet> mSet;
};
} // namespace

TEST_F(LinnerudOffers, CountsTermsAndQuestionsComeFromTheModel)
{
    ASSERT_TRUE(mProject.FitModel(1, 1, ModelTypeE::PCA_X, {}, 2));
    ASSERT_TRUE(mProject.FitModel(2, 1, ModelTypeE::PLS, {4}, 2));
    ASSERT_TRUE(mProject.FitModel(3, 1, ModelTypeE::PLS, {4}, 0));
    ASSERT_TRUE(mProject.FitModel(4, 1, ModelTypeE::OPLS, {4}, 1, 1));
    ASSERT_TRUE(mProject.FitModelOver(5, {1}, ModelTypeE::O2PLS, {4, 5, 6}, 2, 1, 1));

    // A PCA model predicts nothing; its terms are its X terms.
    const auto pca = Offer(mProject, 1);
    EXPECT_FALSE(pca->CanPredict());
    EXPECT_TRUE(pca->GetYTerms() == nullptr || pca->GetYTerms()->Size() == 0);
    ASSERT_EQ(pca->GetAllTerms().Size(), 6);
    for (int k = 1; k <= 6; ++k)
        EXPECT_TRUE(pca->GetAllTerms()[k] == pca->GetXTerms()[k]) << k;
    EXPECT_FALSE(pca->IsO2PLS());
    EXPECT_FALSE(pca->IsBEM());
    EXPECT_TRUE(pca->IsModelFitted());
    EXPECT_EQ(pca->GetNumComponents(), 2);
    EXPECT_EQ(pca->GetMaxNumTotalComponents(), 2);

    // A PLS model with two components and a response predicts; the X terms
    // come first among all terms, then the Y terms.
    const auto pls = Offer(mProject, 2);
    EXPECT_TRUE(pls->CanPredict());
    EXPECT_FALSE(pls->IsO2PLS());
    EXPECT_EQ(pls->GetNumPredictiveComponents(), 2);
    ASSERT_NE(pls->GetYTerms(), nullptr);
    ASSERT_EQ(pls->GetYTerms()->Size(), 1);
    ASSERT_EQ(pls->GetAllTerms().Size(), 6);
    EXPECT_TRUE(pls->GetAllTerms()[6] == (*pls->GetYTerms())[1]);
    EXPECT_EQ(pls->GetAllTerms()[6].GetMother(1), mSet->GetVarIDs()[4]);
    // The same model without components does not.
    EXPECT_FALSE(Offer(mProject, 3)->CanPredict());

    // OPLS (kind bit 8) and O2PLS (kind bit 16) both count as O2PLS; the
    // total counts predictive, X-side and Y-side orthogonal components.
    const auto opls = Offer(mProject, 4);
    EXPECT_TRUE(opls->IsO2PLS());
    EXPECT_EQ(opls->GetNumXOrthogonalComponents(), 1);
    EXPECT_EQ(opls->GetMaxNumTotalComponents(), 2);
    const auto o2pls = Offer(mProject, 5);
    EXPECT_TRUE(o2pls->IsO2PLS());
    EXPECT_EQ(o2pls->GetNumPredictiveComponents(), 2);
    EXPECT_EQ(o2pls->GetNumXOrthogonalComponents(), 1);
    EXPECT_EQ(o2pls->GetMaxNumTotalComponents(), 4);

    // The options are the limit rules' for the kind; a kind without rules
    // has none. No operation fills the used options.
    EXPECT_TRUE(pls->GetOptions("YVar").empty());
    EXPECT_TRUE(pls->GetOptions("Unknown").empty());
    using Options = std::vector<std::string>;
    EXPECT_EQ(pls->GetOptions("t"), (Options{"1", "2"}));
    EXPECT_TRUE(pls->GetOptions("to").empty());
    EXPECT_EQ(pls->GetOptions("YPred"), (Options{"Weight"}));
    EXPECT_EQ(pls->GetOptions("XVar"), (Options{"Select variables..."}));
    // OPLS with one predictive and one orthogonal component: one score
    // option and one orthogonal score option.
    EXPECT_EQ(opls->GetOptions("t"), (Options{"1"}));
    EXPECT_EQ(opls->GetOptions("to"), (Options{"1"}));
    EXPECT_EQ(o2pls->GetOptions("t"), (Options{"1", "2"}));
    EXPECT_EQ(o2pls->GetOptions("to"), (Options{"1"}));
    EXPECT_TRUE(pls->GetUsedOptionIx().empty());
    EXPECT_EQ(pls->GetProject(), mProject.mpProject);

    // Once the project is gone the model is no longer fitted for anybody.
    mProject.mModels.clear();
    mSet.reset();
    mProject.mpProject.reset();
    EXPECT_FALSE(pls->IsModelFitted());
    EXPECT_EQ(pls->GetNumComponents(), 2);
}

// The predicted-Y options are the names of the model's Y variables in the
// order of its Y terms.
TEST_F(LinnerudOffers, PredictedYOptionsAreTheYTermNamesInOrder)
{
    ASSERT_TRUE(mProject.FitModel(1, 1, ModelTypeE::PLS, {4, 5}, 2));
    ASSERT_TRUE(mProject.FitModel(2, 1, ModelTypeE::PCA_X, {}, 2));
    const auto pls = Offer(mProject, 1);
    ASSERT_NE(pls->GetYTerms(), nullptr);
    ASSERT_EQ(pls->GetYTerms()->Size(), 2);
    EXPECT_EQ((*pls->GetYTerms())[1].GetMother(1), mSet->GetVarIDs()[4]);
    EXPECT_EQ((*pls->GetYTerms())[2].GetMother(1), mSet->GetVarIDs()[5]);
    EXPECT_EQ(pls->GetOptions("YPred"), (std::vector<std::string>{"Weight", "Waist"}));
    EXPECT_TRUE(Offer(mProject, 2)->GetOptions("YPred").empty());
}

// A second dataset over the same observations repeats Jumps and adds a
// qualitative variable, a lag variable and a batch condition: the raw
// variables are dataset 1's, then the batch condition, each once; the list
// is kept after the first request.
TEST_F(LinnerudOffers, RawVariablesAreThePlainVariablesOfTheDatasetsOnce)
{
    NCProject& project = *mProject.mpProject;
    NCVariables& variables = project.GetVariables();
    const unsigned int uGrade = project.GenerateUniqueID();
    variables.AddVariable(std::make_unique<QualitativeVariableInfo>(
                              "Grade", uGrade, NCStringVector(std::vector<std::string>{"a", "b"}), ""),
                          nullptr);
    const unsigned int uLag = project.GenerateUniqueID();
    variables.AddVariable(
        std::make_unique<QuantitativeVariableInfo>("Jumps.L1", uLag, "", -1, -1, VariableInfo::DYNAMIC_LAG), nullptr);
    const unsigned int uCondition = project.GenerateUniqueID();
    variables.AddVariable(
        std::make_unique<QuantitativeVariableInfo>("Age", uCondition, "", -1, -1, VariableInfo::BATCH_CONDITION),
        nullptr);
    const NCIntegralVector<unsigned int, 0u> first = mSet->GetVarIDs();
    NCIntegralVector<unsigned int, 0u> ids(4);
    ids(1) = first[3];
    ids(2) = uGrade;
    ids(3) = uLag;
    ids(4) = uCondition;
    NCDataMatrix<float> values(20, 4);
    for (int r = 1; r <= 20; ++r) {
        values(r, 1, mTable.mRows[static_cast<std::size_t>(r - 1)][2]);
        values(r, 2, static_cast<float>(1 + r % 2));
        values(r, 3, r > 1 ? mTable.mRows[static_cast<std::size_t>(r - 2)][2] : -99.0f);
        values(r, 4, static_cast<float>(20 + r));
    }
    ObservationInfoVector rows = mSet->GetObservationInfoVector();
    auto pSecond = NCDataSet::Create(project.GetSelf(), "more", 2, &values, std::move(rows), &ids, {1}, {1}, nullptr);
    project.SaveDataSet(pSecond);
    ASSERT_TRUE(mProject.FitModelOver(1, {1, 2}, ModelTypeE::PCA_X, {}, 0, 0, 0));

    const auto offer = Offer(mProject, 1);
    const std::vector<unsigned int>& raw = offer->GetRawVariables();
    std::vector<unsigned int> expected;
    for (int c = 1; c <= first.Size(); ++c)
        expected.push_back(first[c]);
    expected.push_back(uCondition);
    EXPECT_EQ(raw, expected);
    EXPECT_EQ(&offer->GetRawVariables(), &raw);
    const auto pModel = mProject.mpProject->GetModel(1);
    ASSERT_NE(pModel, nullptr);
    EXPECT_EQ(OnlineAvailableDataVectors::GetRawVariables(*pModel), expected);
}

// A model the project cannot give leaves the terms empty; the questions that
// need the model answer an error or false, and none ends the process.
TEST_F(LinnerudOffers, AModelThatCannotBeReadLeavesTheTermsEmpty)
{
    ASSERT_TRUE(mProject.FitModel(1, 1, ModelTypeE::PLS, {4}, 2));
    auto pInfo = std::make_shared<ModelInfo>(*mProject.mpProject->GetModelInfo(1));
    pInfo->miModelNumber = 9;
    const OnlineAvailableDataVectors offer(mProject.mpProject, pInfo);
    EXPECT_EQ(offer.GetAllTerms().Size(), 0);
    EXPECT_FALSE(offer.CanPredict());
    EXPECT_THROW(offer.GetXTerms(), NCError);
    EXPECT_THROW(offer.GetRawVariables(), NCError);
    EXPECT_THROW(offer.GetProject(), NCError);
    EXPECT_EQ(offer.GetNumComponents(), 2);
}

// Pieces that are gone give errors or are left out, never a null pointer
// followed: no model information, no project, a model whose project is
// closed, a variable of a dataset the project no longer describes.
TEST_F(LinnerudOffers, MissingPiecesAreErrorsOrLeftOut)
{
    ASSERT_TRUE(mProject.FitModel(1, 1, ModelTypeE::PCA_X, {}, 2));
    const auto pInfo = mProject.mpProject->GetModelInfo(1);
    ASSERT_NE(pInfo, nullptr);
    EXPECT_EQ(ThrownText<NCError>([&] { const OnlineAvailableDataVectors offer(mProject.mpProject, nullptr); }),
              "A model in the project is no longer valid.");

    // Without a project there is no model: no terms, not fitted.
    const OnlineAvailableDataVectors alone(nullptr, pInfo);
    EXPECT_EQ(alone.GetAllTerms().Size(), 0);
    EXPECT_FALSE(alone.IsModelFitted());
    EXPECT_FALSE(alone.CanPredict());
    EXPECT_THROW(alone.GetXTerms(), NCError);
    EXPECT_EQ(alone.GetNumComponents(), 2);

    // A variable the project's variables no longer hold is left out.
    const NCIntegralVector<unsigned int, 0u> ids = mSet->GetVarIDs();
    ASSERT_EQ(ids.Size(), 6);
    NCIntegralVector<unsigned int, 0u> gone(1);
    gone(1) = ids[3];
    mProject.mpProject->GetVariables().DeleteVarObsInfos(gone);
    ASSERT_EQ(std::as_const(*mProject.mpProject).GetVariables().GetVariableInfo(ids[3]), nullptr);
    const auto pModel = mProject.mpProject->GetModel(1);
    ASSERT_NE(pModel, nullptr);
    EXPECT_EQ(OnlineAvailableDataVectors::GetRawVariables(*pModel),
              (std::vector<unsigned int>{ids[1], ids[2], ids[4], ids[5], ids[6]}));

    // A model whose project is closed has no raw variables to give: a
    // multiblock model answers no project, a projection model an error.
    const auto pMulti = std::make_shared<MOCAModel>(7, mProject.mpProject, nullptr, std::vector<std::set<int>>{});
    ASSERT_EQ(pMulti->GetProject(), mProject.mpProject);
    mProject.mModels.clear();
    mSet.reset();
    mProject.mpProject.reset();
    ASSERT_EQ(pMulti->GetProject(), nullptr);
    EXPECT_EQ(ThrownText<NCError>([&] { (void)OnlineAvailableDataVectors::GetRawVariables(*pMulti); }),
              "The project of model 7 is closed.");
    EXPECT_THROW((void)OnlineAvailableDataVectors::GetRawVariables(*pModel), Exception);
}
