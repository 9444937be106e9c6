// A project in memory over scikit-learn's linnerud data (20 observations of
// Chins, Situps, Jumps, Weight, Waist and Pulse) in three batches, with a
// PCA model of the three X variables (model 1) and a PLS model of them on
// the three Y variables (model 2), two components each, their predictions
// of the workset and of four new observations (batch "N"), and the reference
// results of tests/data/obsres/linnerud.txt.
#pragma once

#include <filesystem>
#include <limits>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/OnionModel.h"
#include "nc/project/BuiltInModelClasses.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

#include "ProjectTestSupport.h"
#include "submodules/nc-lib/nc/workset/MatrixPrediction.h"

namespace ProjectTest
{
// Blocks "name rows cols" with their rows, and "scalar name value" lines.
struct Reference
{
    std::map<std::string, std::vector<std::vector<double>>> mBlocks;
    std::map<std::string, double> mScalars;

    explicit Reference(const std::string& strFile, const std::string& strDir = "obsres")
    {
        std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / strDir / strFile);
        std::string strName;
        while (in >> strName) {
            if (strName[0] == '#') {
                std::getline(in, strName);
                continue;
            }
            if (strName == "scalar") {
                in >> strName >> mScalars[strName];
                continue;
            }
            int nRows = 0, nCols = 0;
            in >> nRows >> nCols;
            auto& rows = mBlocks[strName];
            rows.assign(static_cast<std::size_t>(nRows), std::vector<double>(static_cast<std::size_t>(nCols)));
            for (auto& row : rows)
                for (double& v : row)
                    in >> v;
        }
    }
    // Column c (1-based) of a block.
    std::vector<double> Column(const std::string& strBlock, int c) const
    {
        std::vector<double> out;
        for (const auto& row : mBlocks.at(strBlock))
            out.push_back(row.at(static_cast<std::size_t>(c - 1)));
        return out;
    }
};

struct LinnerudProject
{
    static constexpr int kN = 20;
    static constexpr int kPCA = 1;
    static constexpr int kPLS = 2;

    LinnerudProject() : mRef("linnerud.txt")
    {
        RegisterBuiltInModelClasses({ModelTypeE::PCA_X, ModelTypeE::PLS});
        mpProject = NewMemoryProject(mpSource);
        NCIntegralVector<unsigned int, 0u> ids =
            AddQuantitativeVariables(*mpProject, {"Chins", "Situps", "Jumps", "Weight", "Waist", "Pulse"});
        ObservationInfoVector rows = AddObservations(*mpProject, kN, [](int r) {
            return std::vector<std::string>{'o' + std::to_string(r), BatchOf(r)};
        });
        mpProject->GetObservations().SetRawBatchID(2);
        NCDataMatrix<float> values(kN, 6);
        for (int r = 1; r <= kN; ++r)
            for (int c = 1; c <= 6; ++c)
                values(r, c, static_cast<float>(c <= 3 ? X(r, c) : Y(r, c - 3)));
        mpDataSet =
            NCDataSet::Create(mpProject->GetSelf(), "linnerud", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr);
        mpProject->SaveDataSet(mpDataSet);
        mpContainer = std::make_shared<FullCompoundDataset>(mpProject, std::vector<int>{1}, std::set<int>{});
        Fit(kPCA, ModelTypeE::PCA_X, false);
        Fit(kPLS, ModelTypeE::PLS, true);
        PredictNew();
    }

    // Four new observations of X (Y missing) predicted by both models.
    void PredictNew()
    {
        const auto& xNew = mRef.mBlocks.at("Xnew");
        NCDataMatrix<float> values(4, 6);
        ObservationInfoVector rows;
        for (int r = 1; r <= 4; ++r) {
            for (int c = 1; c <= 3; ++c)
                values(r, c, static_cast<float>(xNew[static_cast<std::size_t>(r - 1)][c - 1]));
            rows.push_back(mpProject->GetObservations().Add(
                std::make_unique<ObservationInfo>(std::vector<std::string>{'n' + std::to_string(r), "N"},
                                                  mpProject->GenerateUniqueID()),
                nullptr));
        }
        PipeTest::MatrixPrediction data(*mpProject, values, mpDataSet->GetVarIDs(), rows);
        for (const int iModel : {kPCA, kPLS}) {
            auto p =
                mpProject->GetPredictions(iModel, data, std::numeric_limits<float>::lowest(), TriState::No, nullptr);
            ASSERT_NE(p, nullptr);
            mNew[iModel] = std::const_pointer_cast<NCPredictions>(p);
        }
    }

    // Batches B1 (observations 1-7), "B%2" (8-14) and B3 (15-20).
    static std::string BatchOf(int r) { return r <= 7 ? "B1" : r <= 14 ? "B%2" : "B3"; }
    double X(int r, int c) const { return mRef.mBlocks.at("X")[static_cast<std::size_t>(r - 1)][c - 1]; }
    double Y(int r, int c) const { return mRef.mBlocks.at("Y")[static_cast<std::size_t>(r - 1)][c - 1]; }
    unsigned int VarID(int c) const { return mpDataSet->GetVarIDs()[c]; }

    // A model of X (and of Y with bY) with two components, and its
    // predictions of its own workset data; pGroups, when given, are the
    // observations' cross-validation groups of its iRounds rounds.
    void Fit(int iModel, int eType, bool bY, const NCIntegralVector<int, NCMissing::kMisInt>* pGroups = nullptr,
             int iRounds = 0)
    {
        // The default workset (every variable in X, unit variance), then
        // the last three variables moved to Y or left out.
        auto pWorkset = WorksetSpec::Create(mpContainer, &mpProject->GetProjectOptions());
        pWorkset->MakeDefaultWorkset(true);
        ASSERT_EQ(pWorkset->SizeTerms(), 6);
        for (int k = 6; k >= 4; --k) {
            if (bY)
                pWorkset->SetBlock(k, BlockE::Y);
            else
                ASSERT_TRUE(pWorkset->RemoveTerm(k));
        }
        pWorkset->SetModelNumber(iModel);
        std::shared_ptr<PSData> pData;
        const auto pPipe = pWorkset->GetPipe(&pData, 0, eType, true, true, false);
        ASSERT_NE(pPipe, nullptr);
        ASSERT_TRUE(mpProject->SaveWorkSet(pWorkset, pPipe, pData.get(), 0, nullptr, nullptr,
                                           static_cast<unsigned int>(eType), false, 0));
        auto pModel = std::dynamic_pointer_cast<OnionModel>(mpProject->GetModel(iModel));
        ASSERT_NE(pModel, nullptr);
        if (pGroups)
            pModel->SetObservationCVGroups(pGroups, iRounds);
        ASSERT_TRUE(pModel->NextComponent(nullptr, true, true));
        ASSERT_TRUE(pModel->NextComponent(nullptr, true, true));
        mpProject->ComponentsChanged(iModel);
        mModels[iModel] = pModel;
        mPredictions[iModel] = pModel->Predict(pData.get(), "workset");
        ASSERT_NE(mPredictions[iModel], nullptr);
    }

    Reference mRef;
    std::shared_ptr<MemoryStreamSource> mpSource;
    std::shared_ptr<NCProject> mpProject;
    std::shared_ptr<NCDataSet> mpDataSet;
    std::shared_ptr<const FullCompoundDataset> mpContainer;
    std::map<int, std::shared_ptr<OnionModel>> mModels;
    std::map<int, std::shared_ptr<NCPredictions>> mPredictions;
    std::map<int, std::shared_ptr<NCPredictions>> mNew;
};
} // namespace ProjectTest
