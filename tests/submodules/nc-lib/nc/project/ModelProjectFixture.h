// A project in memory with one dataset of ten observations and four
// variables, worksets, pipes and preprocessed data over it, and the small
// PCA model of the model tests registered for PCA-X models.
#pragma once

#include <cmath>
#include <memory>
#include <set>
#include <string>

#include "nc/dataset/FullCompoundDataset.h"
#include "nc/project/ModelClassRegistry.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/PipeFront.h"
#include "nc/workset/WSSpec.h"

#include "ProjectTestSupport.h"
#include "submodules/nc-lib/nc/model/TestPCAModel.h"

namespace ProjectTest
{
// The values of a vector of integers, for comparisons.
inline std::vector<int> Vec(const NCIntegralVector<int, -99>& v)
{
    return std::vector<int>(v.begin(), v.end());
}

// Registers the test PCA model for PCA-X and PCA-Class models while alive;
// the classes registered before come back afterwards.
struct PCARegistration
{
    PCARegistration()
    {
        for (const std::uint16_t uType : {std::uint16_t{257}, std::uint16_t{1025}})
            ModelClassRegistry::Register(uType, [](int iModel, const std::shared_ptr<ModelProject>& pProject) {
                return std::make_shared<TestPCAModel>(iModel, pProject, &pProject->GetModelOptions());
            });
    }
    ~PCARegistration()
    {
        ModelClassRegistry::Register(257, mPreviousX);
        ModelClassRegistry::Register(1025, mPreviousClass);
    }

    const ModelClassRegistry::Factory mPreviousX = ModelClassRegistry::Find(257);
    const ModelClassRegistry::Factory mPreviousClass = ModelClassRegistry::Find(1025);
};

struct ModelProjectFixture
{
    ModelProjectFixture()
    {
        pProject = NewMemoryProject(pSource);
        pDataSet = AddDataSet(*pProject, 1, 10, 4, "D");
        pContainer = std::make_shared<FullCompoundDataset>(pProject, std::vector<int>{1}, std::set<int>{});
    }

    unsigned int VarID(int c) const { return pDataSet->GetVarIDs()[c]; }

    ColumnTerm Term(int c) const { return ColumnTerm(NCUIntVector{VarID(c)}, TermLagInfoVector{}, nullptr); }

    // A workset of the first nX variables in X.
    std::shared_ptr<WorksetSpec> Workset(int iModel, int nX = 4) const
    {
        auto pWorkset = WorksetSpec::Create(pContainer, &pProject->GetProjectOptions());
        const NCVariables* pVars = &std::as_const(*pProject).GetVariables();
        for (int c = 1; c <= nX; ++c) {
            const NCUIntVector m{VarID(c)};
            pWorkset->GetXBlock().AddModelTerm(new ModelTerm(&m, TermLagInfoVector{}, pVars));
        }
        pWorkset->SetObservations(nullptr);
        pWorkset->SetModelNumber(iModel);
        return pWorkset;
    }

    std::shared_ptr<const PSPipe> Pipe(int iModel, int nX = 4) const
    {
        auto pX = std::make_unique<BlockPipe>(*pProject);
        ColumnTerms terms;
        for (int c = 1; c <= nX; ++c)
            terms.AppendTerm(Term(c));
        pX->SetPipeFront(std::make_unique<PipeFront>(terms));
        return PSPipe::Create(*pProject, std::move(pX), nullptr, iModel, 0, nullptr);
    }

    // Centred values of no particular structure, so that several components fit.
    std::unique_ptr<PSData> Data(int nX = 4) const
    {
        auto pX = std::make_unique<BlockData>();
        pX->mMatrix = NCDataMatrix<float>(10, nX);
        for (int c = 1; c <= nX; ++c) {
            pX->mColumnTerms.AppendTerm(Term(c));
            double mean = 0.0;
            for (int r = 1; r <= 10; ++r)
                mean += std::sin(1.3 * r * c + c);
            mean /= 10.0;
            for (int r = 1; r <= 10; ++r)
                pX->mMatrix(r, c, static_cast<float>(std::sin(1.3 * r * c + c) - mean));
        }
        pX->mbCentered = true;
        ObservationInfoVector obs = pContainer->GetObservationInfoVector();
        return std::make_unique<PSData>(pProject, std::move(pX), nullptr, std::move(obs), nullptr);
    }

    bool Save(int iModel, const char* szDescription = nullptr, unsigned int eType = 0)
    {
        const auto pData = Data();
        return pProject->SaveWorkSet(Workset(iModel), Pipe(iModel), pData.get(), 0, nullptr, szDescription, eType,
                                     false, 0);
    }

    std::shared_ptr<MemoryStreamSource> pSource;
    std::shared_ptr<NCProject> pProject;
    std::shared_ptr<NCDataSet> pDataSet;
    std::shared_ptr<const FullCompoundDataset> pContainer;
};
} // namespace ProjectTest
