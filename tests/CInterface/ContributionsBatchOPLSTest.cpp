// Contributions at points of the aligned batches of an OPLS batch evolution
// model through the C interface: an OPLS class group of nlme's Milk (one
// predictive and one orthogonal component; Time on protein and Diet), added
// to a copy of the batch project of BatchProjectBuilder.h, saved and opened
// again. Values against numpy (tests/fixtures/contribbatch/gen_contrib_milk.py:
// the single-y OPLS algorithm written out in numpy): po weights, the
// predictive and orthogonal scores in the multi-weight mix, DModX after the
// whole model.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AlignedPointArguments.h"
#include "BatchProjectFixture.h"
#include "CInterface/KRBatch.h"
#include "CInterface/KRContributions.h"
#include "CInterface/KRMModel.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"

namespace
{
namespace fs = std::filesystem;

// The OPLS class group of a dataset, one predictive and nOrthogonal
// orthogonal components per class model: 0 or the first failing code.
int BuildOplsGroup(KR_Project hProject, int iDataset, int nOrthogonal)
{
    KR_IntVector hDatasets = nullptr;
    KR_Workset hWorkset = nullptr;
    KR_IntVector hNumbers = nullptr;
    KR_ComponentVector hComponents = nullptr;
    int iCode = KR_InitIntVector(&hDatasets, 1);
    if (iCode == 0)
        iCode = KR_SetDataInIntVector(hDatasets, 1, iDataset);
    if (iCode == 0)
        iCode = KR_GetNewWorkset(hProject, hDatasets, &hWorkset);
    if (iCode == 0)
        iCode = KR_CreateDefaultWorkset(hWorkset);
    if (iCode == 0)
        iCode = KR_CreateModel(hWorkset, 1, KR_OPLS_Class, &hNumbers);
    if (iCode == 0)
        iCode = KR_InitComponentVector(&hComponents, 1);
    if (iCode == 0)
        iCode = KR_SetDataInComponentVector(hComponents, 1, 1, nOrthogonal, 0);
    int nModels = 0;
    if (iCode == 0)
        iCode = KR_GetIntVectorSize(hNumbers, &nModels);
    for (int i = 1; iCode == 0 && i <= nModels; ++i) {
        int iModel = 0;
        iCode = KR_GetDataFromIntVector(hNumbers, i, &iModel);
        if (iCode != 0 || iModel <= 0)
            continue;
        KR_Model hModel = nullptr;
        iCode = KR_GetModel(hProject, iModel, &hModel);
        if (iCode == 0)
            iCode = KR_CalculateOPLSComponents(hModel, hComponents);
    }
    KR_ClearComponentVector(&hComponents);
    KR_ClearIntVector(&hNumbers);
    KR_ReleaseWorkset(hWorkset);
    KR_ClearIntVector(&hDatasets);
    return iCode;
}

class ContributionsBatchOPLS : public batch_project::BatchProject, protected aligned_points::Arguments
{
protected:
    static void SetUpTestSuite()
    {
        batch_project::BatchProject::SetUpTestSuite();
        if (siWritten != 0)
            return;
        sOplsPath = (sFolder / "batch_opls.dkp").string();
        std::error_code ec;
        fs::copy_file(sPath, sOplsPath, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            siOpls = -1;
            return;
        }
        KR_Project hProject = nullptr;
        siOpls = KR_OpenProject(sOplsPath.c_str(), nullptr, &hProject);
        if (siOpls == 0)
            siOpls = BuildOplsGroup(hProject, 1, 1);
        if (siOpls == 0)
            siOpls = BuildOplsGroup(hProject, 2, 2);
        if (siOpls == 0)
            siOpls = KR_Save(hProject);
        if (siOpls != 0)
            ssOplsError = capi_test::LastError();
        if (hProject)
            KR_CloseProject(&hProject);
    }
    void SetUp() override
    {
        ASSERT_EQ(siWritten, 0) << capi_test::LastError();
        ASSERT_EQ(siOpls, 0) << ssOplsError;
        ASSERT_EQ(KR_OpenProject(sOplsPath.c_str(), nullptr, &mhProject), KR_OK) << capi_test::LastError();
        // The reopened project lists each OPLS group as a batch model of its
        // own beside the PLS groups of Milk and Theoph: Milk's of one phase
        // model, Theoph's of two.
        int nBatchModels = 0;
        ASSERT_EQ(KR_GetNumberOfBatchModels(mhProject, &nBatchModels), KR_OK) << capi_test::LastError();
        ASSERT_EQ(nBatchModels, 4);
        for (int i = 1; i <= nBatchModels; ++i) {
            KR_BatchModel hBatchModel = nullptr;
            int iModel = 0, nPhases = 0;
            ASSERT_EQ(KR_GetBatchModel(mhProject, i, &hBatchModel), KR_OK) << capi_test::LastError();
            ASSERT_EQ(KR_GetNumberOfBEM(hBatchModel, &nPhases), KR_OK) << capi_test::LastError();
            ASSERT_EQ(KR_GetBatchEvolutionModelNumber(hBatchModel, 1, &iModel), KR_OK) << capi_test::LastError();
            KR_Model hModel = nullptr;
            ASSERT_EQ(KR_GetBatchEvolutionModel(hBatchModel, iModel, &hModel), KR_OK) << capi_test::LastError();
            KR_ModelType eType{};
            ASSERT_EQ(KR_GetModelType(hModel, &eType), KR_OK) << capi_test::LastError();
            if (eType == KR_OPLS_Class)
                (nPhases == 1 ? mhOpls : mhOplsTheoph) = hModel;
        }
        ASSERT_NE(mhOpls, nullptr) << "no OPLS batch evolution model of Milk";
        ASSERT_NE(mhOplsTheoph, nullptr) << "no OPLS batch evolution model of Theoph";
        ReadReferencesFor(mhOpls, "milk_opls_contrib.csv");
    }
    void TearDown() override
    {
        ReleaseArguments();
        batch_project::BatchProject::TearDown();
    }

    int ModelNumber() const
    {
        int iModel = 0;
        EXPECT_EQ(KR_GetModelNumber(mhOpls, &iModel), KR_OK) << capi_test::LastError();
        return iModel;
    }

    static inline std::string sOplsPath;
    static inline std::string ssOplsError;
    static inline int siOpls = -1;
    KR_Model mhOpls = nullptr;
    KR_Model mhOplsTheoph = nullptr; // the Absorption phase: 1 + 2 components
};
} // namespace

// The po weight of the orthogonal component and p of the predictive one, a
// point against the average batch and against another cow's point; po
// combined over three cows.
TEST_F(ContributionsBatchOPLS, SingleWeightPointsAgainstNumpy)
{
    for (const auto& [eWeight, strKey] :
         std::vector<std::pair<KR_WeightTypeEnum, std::string>>{{KR_Weight_Normalized, "opls_normalized_avg"},
                                                                {KR_Weight_Po, "opls_po1_avg"},
                                                                {KR_Weight_P, "opls_p1_avg"}}) {
        ASSERT_EQ(KR_GetAlignedContributionsScoreSingleWeightGroup(mhOpls, Floats({2.5f}), nullptr, nullptr,
                                                                   Floats({2.5f}), Cows({"B01"}), nullptr, eWeight, 1,
                                                                   KR_Reconstruct_Default, &mhTable),
                  KR_OK)
            << strKey << ": " << capi_test::LastError();
        ExpectReference(strKey);
    }
    EXPECT_EQ(Name(), 'M' + std::to_string(ModelNumber()) + ".Score Contrib(B01:2.5 - Avg:2.5), Weight=p1");
    ASSERT_EQ(KR_GetAlignedContributionsScoreSingleWeight(mhOpls, 7.25f, mIndexOf.at("B02"), nullptr, 2.5f,
                                                          mIndexOf.at("B01"), nullptr, KR_Weight_Po, 1,
                                                          KR_Reconstruct_Default, &mhTable),
              KR_OK)
        << capi_test::LastError();
    ExpectReference("opls_po1_cow");
    ASSERT_EQ(KR_GetAlignedContributionsScoreSingleWeightGroupCombined(
                  mhOpls, Floats({2.5f, 4.0f, 10.5f}), Cows({"B01", "B02", "B03"}), nullptr, KR_Weight_Po, 1,
                  KR_Reconstruct_Default, &mhTable),
              KR_OK)
        << capi_test::LastError();
    ExpectReference("opls_combined_po1");
    // po beyond the one orthogonal component is refused, the slot kept.
    KR_VectorData hKept = mhTable;
    EXPECT_EQ(KR_GetAlignedContributionsScoreSingleWeightGroup(mhOpls, Floats({2.5f}), nullptr, nullptr, Floats({2.5f}),
                                                               Cows({"B01"}), nullptr, KR_Weight_Po, 2,
                                                               KR_Reconstruct_Default, &mhTable),
              KR_E_INVALID_COMPONENT);
    EXPECT_EQ(mhTable, hKept);
}

// The component of a single weight counts the model's components, po's
// too: on Theoph's Absorption phase (1 + 2) po 1 and p 1 are components,
// po 2, po 3 and p 2 are not.
TEST_F(ContributionsBatchOPLS, SingleWeightComponentsCountTheModelsComponents)
{
    int nBatches = 0;
    ASSERT_EQ(KR_GetModelNumberOfBatches(mhOplsTheoph, &nBatches), KR_OK) << capi_test::LastError();
    ASSERT_GT(nBatches, 1);
    const auto call = [&](KR_WeightTypeEnum eWeight, int iComponent) {
        return KR_GetAlignedContributionsScoreSingleWeightGroup(mhOplsTheoph, Floats({0.5f}), nullptr, nullptr,
                                                                Floats({0.5f}), Ints({1}), nullptr, eWeight, iComponent,
                                                                KR_Reconstruct_Default, &mhTable);
    };
    EXPECT_EQ(call(KR_Weight_Po, 1), KR_OK) << capi_test::LastError();
    EXPECT_EQ(call(KR_Weight_Po, 2), KR_E_INVALID_COMPONENT);
    EXPECT_EQ(call(KR_Weight_Po, 3), KR_E_INVALID_COMPONENT);
    EXPECT_EQ(call(KR_Weight_P, 2), KR_E_INVALID_COMPONENT);
    EXPECT_EQ(call(KR_Weight_P, 1), KR_OK) << capi_test::LastError();
}

// The multi-weight mix of the predictive and the orthogonal component: each
// weighs by its score difference over the spread of every cow's (predictive
// or orthogonal) score at the maturity.
TEST_F(ContributionsBatchOPLS, MultiWeightMixesPredictiveAndOrthogonalScores)
{
    ASSERT_EQ(KR_GetAlignedContributionsScoreMultiWeightGroup(mhOpls, Floats({2.5f}), nullptr, nullptr, Floats({2.5f}),
                                                              Cows({"B01"}), nullptr, Ints({KR_Weight_P, KR_Weight_Po}),
                                                              Ints({1, 1}), KR_Reconstruct_Default, &mhTable),
              KR_OK)
        << capi_test::LastError();
    ExpectReference("opls_multi_p1po1_avg");
    EXPECT_EQ(Name(), 'M' + std::to_string(ModelNumber()) + ".Score Contrib(B01:2.5 - Avg:2.5), Weight=p1po1");
    // One weight in the list: the single-weight po.
    ASSERT_EQ(KR_GetAlignedContributionsScoreMultiWeightGroup(mhOpls, Floats({2.5f}), nullptr, nullptr, Floats({2.5f}),
                                                              Cows({"B01"}), nullptr, Ints({KR_Weight_Po}), Ints({1}),
                                                              KR_Reconstruct_Default, &mhTable),
              KR_OK)
        << capi_test::LastError();
    ExpectReference("opls_po1_avg");
}

TEST_F(ContributionsBatchOPLS, DModYAfterThePredictiveComponentAgainstNumpy)
{
    ASSERT_EQ(
        KR_GetAlignedContributionsDModY(mhOpls, 2.5f, mIndexOf.at("B01"), nullptr, KR_Weight_Normalized, 1, &mhTable),
        KR_OK)
        << capi_test::LastError();
    ExpectReference("opls_dmody_normalized_1");
}

// The limits of a T2 range count the components of the model's descriptor
// only, on an OPLS model too, and take no -1 for the last: on Theoph's
// Absorption phase (1 + 2) the range 1..1 has limits and 1..3 and 1..-1 are
// refused, while the T2 range itself takes 1..-1 as 1..3.
TEST_F(ContributionsBatchOPLS, T2RangeLimitsCountTheDescriptorsComponentsOnly)
{
    EXPECT_EQ(KR_GetBEMLimits(mhOplsTheoph, KR_LimitT2Range, 1, 1, &mhTable), KR_OK) << capi_test::LastError();
    for (const int iLast : {3, -1}) {
        SCOPED_TRACE(iLast);
        EXPECT_EQ(KR_GetBEMLimits(mhOplsTheoph, KR_LimitT2Range, 1, iLast, &mhTable), KR_E_INVALID_COMPONENT);
        EXPECT_EQ(capi_test::LastError(), "Invalid value in components.:In KR_GetBEMLimits()");
    }
    EXPECT_EQ(KR_GetAlignedT2Range(mhOplsTheoph, 1, -1, nullptr, &mhTable), KR_OK) << capi_test::LastError();
}
