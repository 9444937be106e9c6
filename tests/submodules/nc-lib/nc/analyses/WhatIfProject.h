// Projects in memory for the what-if and solver tests: a dataset from a CSV
// table and OPLS, PLS or PCA models on it with chosen counts, predictions of
// single rows, and the references of tests/data/whatif/ written by
// tests/fixtures/whatif/gen_whatif_fixtures.py.
#pragma once

#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "submodules/nc-lib/nc/project/ModelTablesProject.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PredictivePredictions.h"

namespace WhatIfTest
{
using ProjectTest::CsvTable;

inline std::filesystem::path DataFile(const std::string& strName)
{
    return std::filesystem::path(KR_TEST_DATA_DIR) / "whatif" / strName;
}

inline std::filesystem::path CapiFile(const std::string& strName)
{
    return std::filesystem::path(KR_TEST_DATA_DIR) / "capi" / strName;
}

inline const std::vector<double>& Ref(const std::string& strName)
{
    static const auto blocks = ProjectTest::ReadBlocks(DataFile("solver_reference.txt"));
    return blocks.at(strName).at(0);
}

// Rows first..last (0-based, last excluded) of a table.
inline CsvTable Slice(const CsvTable& table, std::size_t first, std::size_t last)
{
    CsvTable part;
    part.mNames = table.mNames;
    for (std::size_t r = first; r < last; ++r) {
        part.mRowNames.push_back(table.mRowNames[r]);
        part.mRows.push_back(table.mRows[r]);
    }
    return part;
}

inline const std::vector<double>& WhatIfRef(const std::string& strName)
{
    static const auto blocks = ProjectTest::ReadBlocks(DataFile("whatif_reference.txt"));
    return blocks.at(strName).at(0);
}

struct WhatIfProject : ProjectTest::ModelTablesProject
{
    WhatIfProject() : ModelTablesProject(false) {}

    // Model iModel of dataset iDataSet with the listed columns in Y (and the
    // columns not kept removed), fitted: OPLS with A predictive and Ao
    // orthogonal components, PLS and PCA with A components.
    bool FitModel(int iModel, int iDataSet, int eType, const std::vector<int>& yColumns, int A, int Ao = 0,
                  const std::vector<int>& dropColumns = {})
    {
        return FitModelOver(iModel, {iDataSet}, eType, yColumns, A, Ao, 0, dropColumns);
    }

    // The same over the compound of several datasets; an O2PLS model gets
    // Ao X-side and Ay Y-side orthogonal components (none at all, the model
    // stays unfitted, when A is 0). The edit, when given, changes the
    // workset before the model is made.
    bool FitModelOver(int iModel, const std::vector<int>& datasets, int eType, const std::vector<int>& yColumns, int A,
                      int Ao, int Ay, const std::vector<int>& dropColumns = {},
                      const std::function<void(WorksetSpec&)>& edit = {})
    {
        auto pContainer = std::make_shared<FullCompoundDataset>(mpProject, datasets, std::set<int>{});
        auto pWorkset = WorksetSpec::Create(pContainer, &mpProject->GetProjectOptions());
        pWorkset->MakeDefaultWorkset(true);
        std::vector<std::pair<int, bool>> edits; // (column, to Y) highest first
        for (const int k : yColumns)
            edits.emplace_back(k, true);
        for (const int k : dropColumns)
            edits.emplace_back(k, false);
        std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [k, toY] : edits) {
            if (toY)
                pWorkset->SetBlock(k, BlockE::Y);
            else if (!pWorkset->RemoveTerm(k))
                return false;
        }
        if (edit)
            edit(*pWorkset);
        pWorkset->SetModelNumber(iModel);
        std::shared_ptr<PSData> pData;
        const auto pPipe = pWorkset->GetPipe(&pData, 0, eType, true, true, false);
        if (!pPipe || !mpProject->SaveWorkSet(pWorkset, pPipe, pData.get(), 0, nullptr, nullptr,
                                              static_cast<unsigned int>(eType), false, 0))
            return false;
        const auto pHeld = mpProject->GetModel(iModel);
        mModels[iModel] = pHeld;
        if (auto pO2PLS = std::dynamic_pointer_cast<NCO2PLSModel>(pHeld)) {
            if (A <= 0)
                return true;
            try {
                pO2PLS->Fit(nullptr, A, Ao, Ay, 0, 0);
            } catch (const Exception& e) {
                ADD_FAILURE() << e.GetInvariantText();
                return false;
            }
        } else {
            auto pModel = std::dynamic_pointer_cast<OnionModel>(pHeld);
            if (!pModel)
                return false;
            for (int a = 1; a <= A; ++a)
                if (!pModel->NextComponent(nullptr, true, true))
                    return false;
        }
        mpProject->ComponentsChanged(iModel);
        return true;
    }

    // The Y predictions (original units) of rows of values over the
    // variables, by the model.
    NCDataMatrix<float> PredictY(int iModel, const NCDataMatrix<float>& values,
                                 const NCIntegralVector<unsigned int, 0u>& ids)
    {
        ObservationInfoVector rows;
        for (int r = 1; r <= values.SizeRows(); ++r)
            rows.push_back(mpProject->GetObservations().Add(
                std::make_unique<ObservationInfo>(std::vector<std::string>{'q' + std::to_string(++miQuery)},
                                                  mpProject->GenerateUniqueID()),
                nullptr));
        PipeTest::MatrixPrediction data(*mpProject, values, ids, rows);
        const auto p =
            mpProject->GetPredictions(iModel, data, std::numeric_limits<float>::lowest(), TriState::No, nullptr);
        const auto pSet = std::dynamic_pointer_cast<const PredictivePredictions>(p);
        if (!pSet)
            return {};
        return pSet->GetYPred(pSet->GetComponents(), TriState::Yes, TriState::Yes);
    }

    int miQuery = 0;
};
} // namespace WhatIfTest
