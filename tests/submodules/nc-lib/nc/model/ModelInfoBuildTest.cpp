/*
 * Builds ModelInfo descriptors from a workset, a pipe and preprocessed data, and checks what the
 * constructor derives from them. The Build fixture sets up one workset for each test, while Pipe
 * and Data return new objects on request, so a test chooses which sources the descriptor sees. The
 * cases run from all three sources down to the workset alone. The last test leaves construction
 * aside: it edits a descriptor held by a test project and asks questions whose answers are stored
 * back in the descriptor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "ModelTestProject.h"
#include "StreamEdit.h"
#include "nc/model/ModelInfo.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/PipeFront.h"
#include "nc/workset/ScaleSegment.h"
#include "nc/workset/WSSpec.h"
#include "submodules/nc-lib/nc/workset/WorksetTestProject.h"

namespace
{
// A workset of model 4 over a dataset of five rows (X: A, B; Y: C), a pipe
// that scales X by 1/2 and Y by 2, and preprocessed data of the fit.
struct Build : ::testing::Test
{
    Build()
    {
        workset = WorksetSpec::Create(data.container, &options);
        const NCVariables* pVars = &std::as_const(*data.project).GetVariables();
        for (int k = 0; k < 2; ++k) {
            const NCUIntVector m{data.ids[static_cast<size_t>(k)]};
            // The block is handed a raw pointer and the fixture keeps none, the same transfer that
            // a later test makes with release().
            workset->GetXBlock().AddModelTerm(new ModelTerm(&m, TermLagInfoVector{}, pVars));
        }
        const NCUIntVector y{data.ids[2]};
        workset->GetYBlock().AddModelTerm(new ModelTerm(&y, TermLagInfoVector{}, pVars));
        workset->SetModelNumber(4);
    }

    // The index is zero-based into data.ids: 0 and 1 are the X variables A and B, 2 is the Y
    // variable C.
    ColumnTerm Term(int k) const
    {
        return ColumnTerm(NCUIntVector{data.ids[static_cast<size_t>(k)]}, TermLagInfoVector{}, nullptr);
    }

    // With bY false the Y pipe stays null, which is how the tests get a pipe without a Y side. The
    // number 4 passed to Create is the one the fixture gives the workset.
    std::shared_ptr<const PSPipe> Pipe(int iClass, bool bY = true) const
    {
        auto pX = std::make_unique<BlockPipe>(*data.project);
        ColumnTerms xTerms;
        xTerms.AppendTerm(Term(0));
        xTerms.AppendTerm(Term(1));
        pX->SetPipeFront(std::make_unique<PipeFront>(xTerms));
        std::unique_ptr<BlockPipe> pY;
        if (bY) {
            pY = std::make_unique<BlockPipe>(*data.project);
            ColumnTerms yTerms;
            yTerms.AppendTerm(Term(2));
            pY->SetPipeFront(std::make_unique<PipeFront>(yTerms));
            auto scale = std::make_unique<ScaleSegment>(data.project, ScaleSegment::SingleTermScaler);
            // Only the Y pipe gets a scale segment. Its factor 2 matches the doubled Y values that
            // Data writes, so the descriptor can return from preprocessed values to data units.
            scale->AddScale(std::make_unique<ColumnTerm>(Term(2)), 2.0f, 0.0f);
            pY->AddPipeSegment(std::move(scale));
        }
        return PSPipe::Create(*data.project, std::move(pX), std::move(pY), 4, iClass, nullptr);
    }

    // Preprocessed data: X the values of A and B, Y twice the values of C.
    std::unique_ptr<PSData> Data(bool bY = true) const
    {
        auto pX = std::make_unique<BlockData>();
        pX->mMatrix = NCDataMatrix<float>(5, 2);
        pX->mColumnTerms.AppendTerm(Term(0));
        pX->mColumnTerms.AppendTerm(Term(1));
        std::unique_ptr<BlockData> pY;
        if (bY) {
            pY = std::make_unique<BlockData>();
            pY->mMatrix = NCDataMatrix<float>(5, 1);
            pY->mColumnTerms.AppendTerm(Term(2));
        }
        // Matrix rows and columns count from 1. Row 3, for example, holds 3 and -3 in X and 2 * 9
        // = 18 in Y.
        for (int r = 1; r <= 5; ++r) {
            pX->mMatrix(r, 1, static_cast<float>(r));
            pX->mMatrix(r, 2, static_cast<float>(-r));
            if (pY)
                pY->mMatrix(r, 1, 2.0f * static_cast<float>(r * r));
        }
        // The observations are copied first because the next line moves them away; data.obs stays
        // intact for further calls within the same test.
        ObservationInfoVector obs = data.obs;
        return std::make_unique<PSData>(data.project, std::move(pX), std::move(pY), std::move(obs), nullptr);
    }

    // Members are destroyed in reverse order, so the fixture releases its workset before the
    // options and the container that were passed to Create.
    wstest::DataProject data{{"A", "B", "C"}, wstest::Matrix(5, 3)};
    NCWSOptions options;
    std::shared_ptr<WorksetSpec> workset;
};
} // namespace

TEST_F(Build, DescriptorOfAFitFromWorksetPipeAndData)
{
    const auto pData = Data();
    // The type is given as 0 and the name as null, so both are derived: type 2 from class 0 with a
    // Y block, and "M4" from the workset's model number.
    const ModelInfo info(workset, Pipe(0), pData.get(), nullptr, "Reactor", 0, false);
    EXPECT_EQ(info.meModelType, 2);
    EXPECT_EQ(info.mstrName, "M4");
    EXPECT_EQ(info.mstrDescription, "Reactor");
    EXPECT_EQ(info.miModelNumber, 4);
    EXPECT_EQ(info.miNumXColumns, 2);
    EXPECT_EQ(info.miNumYColumns, 1);
    EXPECT_EQ(info.miNumYVariables, 1);
    EXPECT_EQ(info.miNumObservations, 5);
    EXPECT_EQ(info.miDatasetNumber, 1);
    EXPECT_EQ(info.mDatasets, std::vector<int>{1});
    EXPECT_EQ(info.muWorksetID, workset->GetUniqueID());
    // The descriptor names the table of the workset's container.
    EXPECT_FALSE(info.mDataContainerID.is_nil());
    EXPECT_EQ(info.mDataContainerID, workset->GetDataContainer()->GetID());
    EXPECT_EQ(info.meHasExcludedValues, TriState::No);
    EXPECT_NE(info.muCreationTime, 0u);
    EXPECT_FALSE(info.mbIsBatchModel);
    // Sums of squares of the preprocessed blocks: 2 * (1 + 4 + 9 + 16 + 25) and
    // 4 * (1 + 16 + 81 + 256 + 625).
    ASSERT_EQ(info.mSSX.Size(), 1);
    EXPECT_FLOAT_EQ(info.mSSX[1], 110.0f);
    EXPECT_FLOAT_EQ(info.mSSY[1], 3916.0f);
    // The Y average and pooled deviation in data units (C = r * r).
    EXPECT_FLOAT_EQ(info.mfYAverage, 11.0f);
    ASSERT_EQ(info.mYResStdDev.Size(), 1);
    EXPECT_FLOAT_EQ(info.mYResStdDev[1], static_cast<float>(std::sqrt(374.0 / 4.0)));
    // The descriptor streams like any other.
    ModelInfo copy;
    ASSERT_TRUE(StreamEdit::ReadBytes(StreamEdit::Bytes(info), copy));
    EXPECT_EQ(StreamEdit::Bytes(copy), StreamEdit::Bytes(info));
}

TEST_F(Build, TypeCodesFromThePipeAndTheData)
{
    // The cases below hold raw pointers into these two objects, so both must live until the loop
    // ends.
    const auto pData = Data();
    const auto pNoY = Data(false);
    struct Case
    {
        int iClass;
        bool bYPipe;
        const PSData* pData;
        unsigned int uGiven;
        unsigned int uExpected;
    };
    // A given type of 0 asks for a derived one. Data, when present, decides whether there is a Y
    // block, even against a pipe that has one or a given type that needs one; without data the
    // pipe decides. A class number other than 0 yields the 0x400 codes, as in 0x400 + 2 = 0x402.
    const Case cases[] = {
        {0, true, pData.get(), 0, 2},        // PLS
        {3, true, pData.get(), 0, 0x402},    // PLS-Class
        {3, true, pNoY.get(), 0, 0x401},     // no Y block: PCA-Class
        {0, true, pNoY.get(), 0x502, 0x101}, // a given PLS-DA without Y becomes PCA-X
        {0, false, nullptr, 0, 0x101},       // PCA-X
        {2, false, nullptr, 0, 0x401},       // PCA-Class
        {0, true, nullptr, 8, 8},            // a given type is kept
    };
    for (const Case& c : cases) {
        const ModelInfo info(workset, Pipe(c.iClass, c.bYPipe), c.pData, nullptr, nullptr, c.uGiven, false);
        EXPECT_EQ(info.meModelType, c.uExpected) << c.iClass << " " << c.uGiven;
        EXPECT_EQ(info.miClassNumber, c.iClass);
    }
}

TEST_F(Build, WithoutPipeAndDataTheWorksetGivesTheSizes)
{
    const ModelInfo info(workset, nullptr, nullptr, "My model", nullptr, 0, true);
    EXPECT_EQ(info.mstrName, "My model");
    EXPECT_EQ(info.miNumXColumns, 2);
    EXPECT_EQ(info.miNumYColumns, 1);
    EXPECT_EQ(info.miNumObservations, 0);
    // With neither pipe nor data the type stays 0, although the workset has a Y column; the sums
    // and the average hold the missing value -99.
    EXPECT_EQ(info.meModelType, 0);
    EXPECT_EQ(info.mfYAverage, -99.0f);
    EXPECT_EQ(info.mSSX[1], -99.0f);
    EXPECT_FALSE(info.mbIsBatchModel); // not a batch project

    // A negative number denotes a class mother, named "CM" plus the number without its sign. The
    // empty name passed here counts as no name, just like null.
    workset->SetModelNumber(-2);
    const ModelInfo mother(workset, nullptr, nullptr, "", nullptr, 0, false);
    EXPECT_EQ(mother.mstrName, "CM2");
}

// The classes a workset uses are those of its observations and those its
// class-specific terms serve.
TEST_F(Build, ClassNumbersOfTheWorksetIncludeThoseOfClassSpecificTerms)
{
    const NCVariables* pVars = &std::as_const(*data.project).GetVariables();
    const NCUIntVector m{data.ids[1]};
    auto pTerm = std::make_unique<ModelTerm>(&m, TermLagInfoVector{}, pVars);
    const std::set<std::int32_t> served{2};
    pTerm->SetClasses(&served);
    workset->GetXBlock().AddModelTerm(pTerm.release());
    // The workset itself reports no classes, so the 2 expected below can come only from the added
    // term.
    ASSERT_TRUE(workset->GetClassNums().empty());

    const ModelInfo info(workset, nullptr, nullptr, nullptr, nullptr, 0, false);
    EXPECT_EQ(std::vector<int>(info.mClassNumbers.begin(), info.mClassNumbers.end()), std::vector<int>{2});
    EXPECT_EQ(info.mObservationClasses.Size(), 0);
}

TEST(ModelInfoProjectQuestions, OptimizingYVariables)
{
    auto p = ModelTestProject::Make();
    ModelInfo& pls = p->AddModel(2, 2);
    pls.miNumYVariables = 1;
    pls.miNumYColumns = 1;
    pls.meHasExcludedValues = TriState::No;
    // This is the accepted baseline. Each block below breaks one condition and restores it before
    // the next, so a refusal has a single cause.
    EXPECT_TRUE(pls.CanWeOptimizeYVariables(*p));
    pls.mbHasLaggedYTerms = true;
    EXPECT_FALSE(pls.CanWeOptimizeYVariables(*p));
    pls.mbHasLaggedYTerms = false;
    pls.miNumYColumns = 2; // expanded Y
    EXPECT_FALSE(pls.CanWeOptimizeYVariables(*p));
    pls.miNumYColumns = 1;
    pls.meModelType = 0x502;
    EXPECT_FALSE(pls.CanWeOptimizeYVariables(*p));
    pls.meModelType = 2;
    p->mbReduced = true;
    EXPECT_FALSE(pls.CanWeOptimizeYVariables(*p));
    p->mbReduced = false;
    // Not known yet and no pipe: no excluded values.
    pls.meHasExcludedValues = TriState::Default;
    EXPECT_TRUE(pls.CanWeOptimizeYVariables(*p));
    // The question has a side effect: an undecided state is settled and kept in the descriptor.
    // The check for class-specific variables below does the same.
    EXPECT_EQ(pls.meHasExcludedValues, TriState::No);

    // Without a workset there are no class-specific variables.
    EXPECT_FALSE(pls.HasClassSpecificVariables(*p));
    EXPECT_EQ(pls.meHasClassSpecificVariables, TriState::No);
}
