// A test project that hands out preprocessed data made from a matrix, and
// the small PCA model of the model tests.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "ModelTestProject.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/dataset.h"
#include "TestPCAModel.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/PSData.h"

// A 5 x 3 matrix of small values from -2 to 2, with no two columns alike.
inline NCDataMatrix<float> FiveByThree()
{
    NCDataMatrix<float> X(5, 3, 0.0f);
    for (int i = 1; i <= 5; ++i)
        for (int k = 1; k <= 3; ++k)
            X(i, k, static_cast<float>((i * 7 + k * 3) % 5) - 2.0f);
    return X;
}

// Hands out preprocessed data of one matrix (rows = observations "o1"..,
// columns = variables "v1"..) for every model number.
class PSDataTestProject : public ModelTestProject
{
public:
    static std::shared_ptr<PSDataTestProject> Make(const NCDataMatrix<float>& X, bool bCentred = true)
    {
        auto p = std::make_shared<PSDataTestProject>();
        p->mX = X;
        p->mbCentred = bCentred;
        p->mVarIDs = p->AddNumberedVariables(X.SizeColumns());
        p->mObs = p->AddNumberedObservations(X.SizeRows());
        return p;
    }

    std::unique_ptr<PSData> GetPSData(int) const override
    {
        if (mbNoData)
            return nullptr;
        auto pX = std::make_unique<BlockData>();
        pX->mMatrix = mX;
        pX->mbCentered = mbCentred;
        for (int k = 1; k <= mX.SizeColumns(); ++k)
            pX->mColumnTerms.AppendTerm(ColumnTerm(NCUIntVector({mVarIDs[k]}), TermLagInfoVector(), nullptr));
        ObservationInfoVector obs = mObs;
        auto self = std::static_pointer_cast<const DatasetProjectServices>(shared_from_this());
        return std::make_unique<PSData>(self, std::move(pX), nullptr, std::move(obs), nullptr);
    }

    // As the project does: the descriptor is refreshed and saved with change
    // bit 1, which raises the model-changed signal unless it is blocked.
    void ComponentsChanged(int iModel) override
    {
        ModelTestProject::ComponentsChanged(iModel);
        if (auto pCopy = GetModelInfoCopy(iModel))
            SaveModelInfo(pCopy.get(), ModelChangeInfo::Components);
    }

    // The data the models were made from, as the project keeps them: values
    // (the rows of mObs, the columns of mVarIDs) in dataset 1, over which
    // model iModel's full data container stands; the observed Y in data
    // units is read there.
    void KeepModelData(int iModel, NCDataMatrix<float> values)
    {
        const auto services = std::static_pointer_cast<DatasetProjectServices>(shared_from_this());
        ObservationInfoVector rows = mObs;
        NCIntegralVector<unsigned int, 0u> ids = mVarIDs;
        auto pData = NCDataSet::Create(services, "data", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr);
        if (mDataSetInfos.count(1) == 0)
            AddDataSetInfo(1, std::make_shared<NCDataSetInfo>(std::const_pointer_cast<const NCDataSet>(pData)));
        mDataSets[1] = pData;
        mFullDataContainers[iModel] =
            std::make_shared<FullCompoundDataset>(services, std::vector<int>{1}, std::set<int>{});
    }

    NCDataMatrix<float> mX;
    bool mbCentred = true;
    bool mbNoData = false;
    NCIntegralVector<unsigned int, 0u> mVarIDs;
    ObservationInfoVector mObs;
};

// The source a hierarchical base model's dataset is made for: a compound
// dataset that shows the given observation and variable identifier series.
class SeriesSource : public CompoundDataset
{
public:
    SeriesSource(const std::shared_ptr<DatasetProjectServices>& p, std::vector<int> obs, std::vector<int> vars = {1})
        : CompoundDataset(p), mObs(std::move(obs)), mVars(std::move(vars))
    {}
    const std::vector<int>& GetUsedObsAliases() const override { return mObs; }
    const std::vector<int>& GetUsedVarAliases() const override { return mVars; }

    std::vector<int> mObs, mVars;
};
