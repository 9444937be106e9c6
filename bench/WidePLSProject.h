// A project file with one dataset of a response and 1,000 smooth variables
// and a PLS model of it, for the benchmarks of the C interface's results
// and predictions.
#pragma once

#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchFiles.h"
#include "BenchTempFolder.h"
#include "dvstream/StreamSourceInPlace.h"
#include "handles/KRProject.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/OnionModel.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

namespace WidePLS
{
constexpr int kVariables = 1000;

// Smooth values of no common structure; the response depends on them.
inline float Value(int r, int c)
{
    return static_cast<float>(std::sin(0.37 * r * (c % 17 + 1) + 0.11 * c) + 0.01 * c);
}

inline float Response(int r)
{
    double y = 0;
    for (int c = 1; c <= kVariables; c += 7)
        y += Value(r, c);
    return static_cast<float>(y);
}

// Writes the project file at strPath: rows 1..nRows of the response (in Y)
// and the variables, and a PLS model of nComponents components fitted with
// or without cross-validation. The model's number in rModel.
inline void MakeProject(const std::string& strPath, int nRows, int nComponents, bool bCrossValidate, int& rModel)
{
    std::shared_ptr<PureCompoundFileStreamSource> pSource;
    auto pProject = BenchFiles::NewProjectFile(strPath, pSource);
    const int nColumns = kVariables + 1;
    NCIntegralVector<unsigned int, 0u> ids(nColumns);
    for (int c = 1; c <= nColumns; ++c) {
        ids(c) = pProject->GenerateUniqueID();
        auto pInfo = std::make_unique<QuantitativeVariableInfo>(c == 1 ? std::string("y") : 'x' + std::to_string(c - 1),
                                                                ids[c], "", -1, -1, VariableInfo::REGULAR_VARIABLE);
        if (c == 1)
            pInfo->SetBlock(VariableInfo::Y_BLOCK);
        pProject->GetVariables().AddVariable(std::move(pInfo), nullptr);
    }
    ObservationInfoVector rows;
    NCDataMatrix<float> values(nRows, nColumns);
    for (int r = 1; r <= nRows; ++r) {
        rows.push_back(pProject->GetObservations().Add(
            std::make_unique<ObservationInfo>(std::vector<std::string>{'o' + std::to_string(r)},
                                              pProject->GenerateUniqueID()),
            nullptr));
        values(r, 1, Response(r));
        for (int c = 1; c <= kVariables; ++c)
            values(r, c + 1, Value(r, c));
    }
    pProject->SaveDataSet(
        NCDataSet::Create(pProject->GetSelf(), "wide", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr));
    auto pContainer =
        std::make_shared<const FullCompoundDataset>(pProject->GetSelf(), std::vector<int>{1}, std::set<int>{-1});
    auto pWorkset = WorksetSpec::Create(std::move(pContainer), &pProject->GetProjectOptions());
    pWorkset->MakeDefaultWorkset(true);
    std::shared_ptr<PSData> pData;
    const auto pPipe = pWorkset->GetPipe(&pData, 0, ModelTypeE::PLS, true, true, false);
    pProject->SaveWorkSet(pWorkset, pPipe, pData.get(), 0, "pls", "", ModelTypeE::PLS, false, 0);
    rModel = pWorkset->GetModelNumber();
    auto pModel = std::dynamic_pointer_cast<OnionModel>(pProject->GetModel(rModel));
    if (!bCrossValidate) {
        NCModelOptions options = pModel->GetModelOptions();
        options.mbCrossValidate = false;
        pModel->SetModelOptions(&options);
    }
    for (int a = 1; a <= nComponents; ++a)
        pModel->NextComponent(nullptr, true, true);
    pProject->ComponentsChanged(rModel);
    pProject->Save();
    pModel.reset();
    pProject.reset();
    pSource->Close();
}

// The project of nRows rows with a PLS model of nComponents components fitted
// (with cross-validation when asked), written as "pls<nRows>.dkp" into the
// benchmark's own temporary folder ("kr_bench_<name>_<process>"); its path.
inline std::string MakeTempProject(const std::string& strBench, int nRows, int nComponents, int& rModel,
                                   bool bCrossValidate = false)
{
    const std::filesystem::path folder = BenchTemp::Folder(strBench);
    const std::string strPath = (folder / ("pls" + std::to_string(nRows) + ".dkp")).string();
    MakeProject(strPath, nRows, nComponents, bCrossValidate, rModel);
    return strPath;
}
} // namespace WidePLS
