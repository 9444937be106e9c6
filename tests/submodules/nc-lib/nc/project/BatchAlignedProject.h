// A batch project in memory over R's airquality as the fixture script
// tests/fixtures/batchproj/gen_aligned_reference.py prepares it: the months
// are the batches (named "M5" .. "M9", the third one "M%7"), Day is the
// maturity, Ozone, Solar.R, Wind and Temp are X. Model 1 is a PCA batch
// evolution model of the four X (Day in its Y block), model 2 a PLS batch
// evolution model of them on Day, two components each, with their
// predictions of the workset data; and the reference results of
// tests/data/batchproj/airquality_aligned.txt.
#pragma once

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/dataset.h"
#include "nc/model/BatchModel.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/OnionModel.h"
#include "nc/project/BuiltInModelClasses.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

#include "LinnerudProject.h"
#include "ProjectTestSupport.h"

namespace ProjectTest
{
struct BatchAlignedProject
{
    static constexpr int kPCA = 1;
    static constexpr int kPLS = 2;
    static constexpr int kBatches = 5;

    // Row r of a reference block.
    const std::vector<double>& RefRow(const std::string& strName, int r) const
    {
        return mRef.mBlocks.at(strName).at(static_cast<std::size_t>(r - 1));
    }
    const std::vector<std::vector<double>>& RefBlock(const std::string& strName) const
    {
        return mRef.mBlocks.at(strName);
    }

    BatchAlignedProject()
    {
        RegisterBuiltInModelClasses({ModelTypeE::PCA_X, ModelTypeE::PLS});
        mpProject = NewMemoryProject(mpSource);
        const auto& data = mRef.mBlocks.at("data");
        N = static_cast<int>(data.size());
        NCIntegralVector<unsigned int, 0u> ids =
            AddQuantitativeVariables(*mpProject, {"Ozone", "Solar.R", "Wind", "Temp", "Day"});
        ObservationInfoVector rows = AddObservations(*mpProject, N, [&](int r) {
            return std::vector<std::string>{'o' + std::to_string(r), BatchName(Month(r))};
        });
        mpProject->GetObservations().SetRawBatchID(2);
        NCDataMatrix<float> values(N, 5);
        for (int r = 1; r <= N; ++r)
            for (int c = 1; c <= 5; ++c)
                values(r, c,
                       static_cast<float>(data[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]));
        mpDataSet =
            NCDataSet::Create(mpProject->GetSelf(), "airquality", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr);
        mpProject->SaveDataSet(mpDataSet);
        mpContainer = std::make_shared<FullCompoundDataset>(mpProject, std::vector<int>{1}, std::set<int>{});
        Fit(kPCA, ModelTypeE::PCA_X);
        Fit(kPLS, ModelTypeE::PLS);
    }

    int Month(int r) const { return static_cast<int>(mRef.mBlocks.at("data")[static_cast<std::size_t>(r - 1)][5]); }
    // The batch of month m: "M<m>", July with a per-cent sign.
    static std::string BatchName(int m) { return m == 7 ? "M%7" : 'M' + std::to_string(m); }
    unsigned int VarID(int c) const { return mpDataSet->GetVarIDs()[c]; }

    // A batch evolution model of the four X on Day with two components (a
    // model of the OPLS family: one predictive and iOrthogonal X-side
    // orthogonal ones), and its predictions of its own workset data.
    void Fit(int iModel, int eType, int iOrthogonal = 0)
    {
        auto pWorkset = WorksetSpec::Create(mpContainer, &mpProject->GetProjectOptions());
        pWorkset->MakeDefaultWorkset(true);
        ASSERT_EQ(pWorkset->SizeTerms(), 5);
        pWorkset->SetBlock(5, BlockE::Y);
        pWorkset->SetModelNumber(iModel);
        std::shared_ptr<PSData> pData;
        // The pipe keeps the maturity in Y for a PCA model as well.
        const auto pPipe = pWorkset->GetPipe(&pData, 0, iOrthogonal > 0 ? eType : ModelTypeE::PLS, true, true, false);
        ASSERT_NE(pPipe, nullptr);
        ASSERT_TRUE(mpProject->SaveWorkSet(pWorkset, pPipe, pData.get(), 0, nullptr, nullptr,
                                           static_cast<unsigned int>(eType), false, 0));
        auto pInfo = mpProject->GetModelInfoCopy(iModel);
        pInfo->mbIsBatchModel = true;
        mpProject->SaveModelInfo(pInfo.get(), 0x20);
        // The model is made afresh from its workset, as a batch model.
        mpSource->DeleteSource(NCProject::StaticGetStreamName(9, static_cast<unsigned int>(iModel)));
        ScriptedSink sink;
        if (iOrthogonal > 0) {
            const auto pO2PLS = std::dynamic_pointer_cast<NCO2PLSModel>(mpProject->GetModel(iModel));
            ASSERT_NE(pO2PLS, nullptr);
            ASSERT_NE(dynamic_cast<const NCBatchModel*>(pO2PLS.get()), nullptr);
            ASSERT_TRUE(pO2PLS->TryFit(nullptr, 1, iOrthogonal, 0, 0, 0));
            mpProject->ComponentsChanged(iModel);
            mOrthogonalModels[iModel] = pO2PLS;
            mPredictions[iModel] = pO2PLS->Predict(pData.get(), "workset");
            ASSERT_NE(mPredictions[iModel], nullptr);
            return;
        }
        auto pModel = std::dynamic_pointer_cast<OnionModel>(mpProject->GetModel(iModel));
        ASSERT_NE(pModel, nullptr) << (sink.mErrors.empty() ? std::string() : sink.mErrors.front());
        ASSERT_NE(dynamic_cast<const NCBatchModel*>(pModel.get()), nullptr);
        ASSERT_TRUE(pModel->NextComponent(nullptr, true, true));
        ASSERT_TRUE(pModel->NextComponent(nullptr, true, true));
        mpProject->ComponentsChanged(iModel);
        mModels[iModel] = pModel;
        mPredictions[iModel] = pModel->Predict(pData.get(), "workset");
        ASSERT_NE(mPredictions[iModel], nullptr);
    }

    Reference mRef{"airquality_aligned.txt", "batchproj"};
    int N = 0;
    std::shared_ptr<MemoryStreamSource> mpSource;
    std::shared_ptr<NCProject> mpProject;
    std::shared_ptr<NCDataSet> mpDataSet;
    std::shared_ptr<const FullCompoundDataset> mpContainer;
    std::map<int, std::shared_ptr<OnionModel>> mModels;
    std::map<int, std::shared_ptr<NCO2PLSModel>> mOrthogonalModels;
    std::map<int, std::shared_ptr<NCPredictions>> mPredictions;
};
} // namespace ProjectTest
