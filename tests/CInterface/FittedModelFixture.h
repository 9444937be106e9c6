// Project files with fitted models for the tests of the model and
// prediction functions: datasets and models built through the project core,
// fitted component by component, saved, and the file then opened through
// the C interface as a host does.
#pragma once

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CInterface/KRModel.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectors.h"
#include "ProjectFileFixture.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OnionModel.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

namespace capi_test
{
// The integer vector rHandle (cleared first when it holds one) made to hold
// the values; its address, as the component and term lists are passed.
inline KR_IntVector* RefillIntVector(KR_IntVector& rHandle, const std::vector<int>& values)
{
    if (rHandle)
        KR_ClearIntVector(&rHandle);
    EXPECT_EQ(KR_InitIntVector(&rHandle, static_cast<int>(values.size())), KR_OK);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(KR_SetDataInIntVector(rHandle, static_cast<int>(i) + 1, values[i]), KR_OK);
    return &rHandle;
}

// A model of eType on the default workset of the datasets (every variable,
// Y-block variables in Y, the project's default scaling), fitted with
// nComponents components (an OPLS model: one predictive and nComponents
// orthogonal in X); nComponents 0 leaves it unfitted. The model's
// number, or -1 after a failed check.
inline int AddFittedModel(KRXProject& project, const std::vector<int>& datasets, unsigned int eType, int nComponents,
                          const char* szTitle = nullptr, const char* szDescription = nullptr)
{
    auto pContainer = std::make_shared<const FullCompoundDataset>(project.GetSelf(), datasets, std::set<int>{-1});
    auto pWorkset = WorksetSpec::Create(std::move(pContainer), &project.GetProjectOptions());
    pWorkset->MakeDefaultWorkset(true);
    std::shared_ptr<PSData> pData;
    const auto pPipe = pWorkset->GetPipe(&pData, 0, eType, true, true, false);
    EXPECT_NE(pPipe, nullptr);
    if (!pPipe)
        return -1;
    const bool bSaved = project.SaveWorkSet(pWorkset, pPipe, pData.get(), 0, szTitle, szDescription, eType, false, 0);
    EXPECT_TRUE(bSaved);
    if (!bSaved)
        return -1;
    const int iModel = pWorkset->GetModelNumber();
    if (nComponents > 0) {
        const auto pModel = project.GetModel(iModel);
        if (auto pO2PLS = std::dynamic_pointer_cast<NCO2PLSModel>(pModel)) {
            // One predictive component and nComponents orthogonal in X.
            EXPECT_TRUE(pO2PLS->TryFit(nullptr, 1, nComponents, 0, 0, 0));
        } else {
            auto pOnion = std::dynamic_pointer_cast<OnionModel>(pModel);
            EXPECT_NE(pOnion, nullptr);
            if (!pOnion)
                return -1;
            for (int a = 1; a <= nComponents; ++a)
                EXPECT_TRUE(pOnion->NextComponent(nullptr, true, true)) << "component " << a;
        }
        project.ComponentsChanged(iModel);
    }
    return iModel;
}

// Rows of smooth values without a common structure, so that several
// components fit; with bWithY the last column is a response that depends on
// the others, marked as a Y variable.
inline DataSetSpec SmoothSpec(int nRows, int nColumns, bool bWithY)
{
    DataSetSpec spec;
    spec.mstrName = "smooth";
    for (int c = 1; c <= nColumns; ++c)
        spec.mVariables.push_back('v' + std::to_string(c));
    if (bWithY) {
        spec.mVariables.push_back("y");
        spec.mYColumns.push_back(nColumns);
    }
    for (int r = 1; r <= nRows; ++r) {
        spec.mObservations.push_back('o' + std::to_string(r));
        std::vector<float> row;
        double y = 0.0;
        for (int c = 1; c <= nColumns; ++c) {
            const double v = std::sin(0.7 * r * c) + 0.1 * r - 0.3 * c;
            row.push_back(static_cast<float>(v));
            y += (c % 2 ? 1.0 : -0.5) * v;
        }
        if (bWithY)
            row.push_back(static_cast<float>(y + 0.05 * std::cos(3.1 * r)));
        spec.mValues.push_back(row);
    }
    return spec;
}

// An open project file (through KR_OpenProject) that the build filled.
class OpenProject
{
public:
    OpenProject(const TestFolder& folder, const std::string& strName, const std::function<void(KRXProject&)>& build)
    {
        const std::string strPath = folder.Path(strName);
        MakeProjectFile(strPath, build);
        EXPECT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &mhProject), KR_OK);
    }
    ~OpenProject()
    {
        if (mhProject)
            KR_CloseProject(&mhProject);
    }
    OpenProject(const OpenProject&) = delete;
    OpenProject& operator=(const OpenProject&) = delete;

    KR_Project Handle() const { return mhProject; }
    KR_Model Model(int iModel) const
    {
        KR_Model hModel = nullptr;
        EXPECT_EQ(KR_GetModel(mhProject, iModel, &hModel), KR_OK);
        return hModel;
    }

private:
    KR_Project mhProject = nullptr;
};
} // namespace capi_test
