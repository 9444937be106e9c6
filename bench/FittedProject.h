// Project files of one dataset (the responses first, then the X variables)
// and one fitted PLS or OPLS model, for the benchmarks of the C interface's
// model results and predictions.
#pragma once

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "dvstream/StreamSourceInPlace.h"
#include "handles/KRProject.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OnionModel.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

namespace FittedProject
{
// What Make builds: the table's size, the model type and how the model is fitted.
struct Shape
{
    int nRows;
    int nX;
    int nY;
    unsigned int eType;
    // For a model fitted one component at a time, this is the number of NextComponent calls.
    int nComponents; // OPLS: orthogonal components beside one predictive
    bool bCrossValidate;
};

// Smooth values without a common structure; the responses depend on them.
inline float Value(int r, int c)
{
    // The factor c % 17 + 1 runs from 1 to 17, so columns 17 apart share a frequency and differ in
    // phase and offset: columns 1 and 18 both use 2.
    return static_cast<float>(std::sin(0.37 * r * (c % 17 + 1) + 0.11 * c) + 0.01 * c);
}

// Writes the project file at strPath: the responses "y1".. in Y, then the X
// variables named strXPrefix + 1.., rows "o1"..; the model's number in
// rModel.
inline void Make(const std::string& strPath, const Shape& s, const std::string& strXPrefix, int& rModel)
{
    std::shared_ptr<PureCompoundFileStreamSource> pSource;
    auto pProject = BenchFiles::NewProjectFile(strPath, pSource);
    const int nColumns = s.nY + s.nX;
    // The ids follow the column order of values, responses first, so entry c identifies column c
    // in both.
    NCIntegralVector<unsigned int, 0u> ids(nColumns);
    for (int c = 1; c <= nColumns; ++c) {
        ids(c) = pProject->GenerateUniqueID();
        const bool bY = c <= s.nY;
        // X numbering restarts after the responses: with nY = 2, column 3 is strXPrefix followed
        // by 1.
        auto pInfo = std::make_unique<QuantitativeVariableInfo>(bY ? 'y' + std::to_string(c)
                                                                   : strXPrefix + std::to_string(c - s.nY),
                                                                ids[c], "", -1, -1, VariableInfo::REGULAR_VARIABLE);
        // The block is set before AddVariable because pInfo is moved away there.
        if (bY)
            pInfo->SetBlock(VariableInfo::Y_BLOCK);
        pProject->GetVariables().AddVariable(std::move(pInfo), nullptr);
    }
    ObservationInfoVector rows;
    NCDataMatrix<float> values(s.nRows, nColumns);
    for (int r = 1; r <= s.nRows; ++r) {
        rows.push_back(pProject->GetObservations().Add(
            std::make_unique<ObservationInfo>(std::vector<std::string>{'o' + std::to_string(r)},
                                              pProject->GenerateUniqueID()),
            nullptr));
        for (int c = 1; c <= s.nX; ++c)
            values(r, s.nY + c, Value(r, c));
        for (int y = 1; y <= s.nY; ++y) {
            double v = 0.0;
            // Each response sums its own subset of X: y = 1 takes columns 1, 9, 17 and so on, y =
            // 2 takes 2, 11, 20. A y above nX sums nothing and stays 0.
            for (int c = y; c <= s.nX; c += 7 + y)
                v += Value(r, c);
            values(r, y, static_cast<float>(v));
        }
    }
    // Saved before the container is made, since that is given just the project and the number 1 to
    // find its data by.
    pProject->SaveDataSet(
        NCDataSet::Create(pProject->GetSelf(), "data", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr));
    auto pContainer =
        std::make_shared<const FullCompoundDataset>(pProject->GetSelf(), std::vector<int>{1}, std::set<int>{-1});
    auto pWorkset = WorksetSpec::Create(std::move(pContainer), &pProject->GetProjectOptions());
    pWorkset->MakeDefaultWorkset(true);
    std::shared_ptr<PSData> pData;
    // Fills pData, which SaveWorkSet takes together with the pipe; both calls must get the same
    // model type.
    const auto pPipe = pWorkset->GetPipe(&pData, 0, s.eType, true, true, false);
    pProject->SaveWorkSet(pWorkset, pPipe, pData.get(), 0, "model", "", s.eType, false, 0);
    // Read after SaveWorkSet, because the number is then used to fetch the saved model from the
    // project.
    rModel = pWorkset->GetModelNumber();
    const auto pModel = pProject->GetModel(rModel);
    if (auto pO2PLS = std::dynamic_pointer_cast<NCO2PLSModel>(pModel)) {
        // The options are edited in a copy and set back before fitting, so that the fit runs with
        // the requested cross-validation setting.
        NCModelOptions options = pO2PLS->GetModelOptions();
        options.mbCrossValidate = s.bCrossValidate;
        pO2PLS->SetModelOptions(&options);
        // Fits everything in one call, with 1 predictive and nComponents orthogonal components,
        // whereas the other branch adds components one by one.
        pO2PLS->TryFit(nullptr, 1, s.nComponents, 0, 0, 0);
    } else if (auto pOnion = std::dynamic_pointer_cast<OnionModel>(pModel)) {
        NCModelOptions options = pOnion->GetModelOptions();
        options.mbCrossValidate = s.bCrossValidate;
        pOnion->SetModelOptions(&options);
        for (int a = 1; a <= s.nComponents; ++a)
            pOnion->NextComponent(nullptr, true, true);
    }
    pProject->ComponentsChanged(rModel);
    pProject->Save();
    // Lets go of the project before closing the source it was opened on, the order NewProjectFile
    // requires.
    pProject.reset();
    pSource->Close();
}
} // namespace FittedProject
