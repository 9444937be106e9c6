// A small PCA model for the tests of the model bases and of the project:
// NIPALS components of the preprocessed X, with significance verdicts a test
// scripts.
#pragma once

#include <memory>
#include <vector>

#include "nc/mat/pca.h"
#include "nc/model/OnionModel.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/PSData.h"

class TestPCAModel : public OnionModel
{
public:
    TestPCAModel(int n, std::shared_ptr<ModelProject> p, const NCModelOptions* o = nullptr, bool bDefer = false)
        : OnionModel(n, std::move(p), o, bDefer)
    {}

    void LoadData(const PSData& rData) override
    {
        OnionModel::LoadData(rData);
        mResiduals.assign(1, rData.GetXBlock()->mMatrix);
        mpCore = std::make_unique<NCPCA>(&mResiduals[0], 200);
    }
    void Clear() override
    {
        OnionModel::Clear();
        mResiduals.clear();
        mpCore.reset();
    }
    NCDataMatrix<float> GetRawXResiduals(int a) const override { return mResiduals.at(static_cast<size_t>(a)); }
    int GetSignificance() override
    {
        const size_t i = static_cast<size_t>(mSignificance.Size());
        return i < mVerdicts.size() ? mVerdicts[i] : SignificanceE::R1;
    }
    std::shared_ptr<NCPredictions> Predict(PSData*, const char*) const override { return nullptr; }

    bool NextComponent(NCProgress* pProgress, bool, bool) override
    {
        if (miFailAt > 0 && miNumComponents + 1 >= miFailAt)
            throw NCError(ExceptionMessage("PCA component could not be computed."));
        if (miNumComponents < miComputedComponents) {
            ++miNumComponents; // re-activated, not recomputed
            return true;
        }
        if (miNumComponents >= miMaxComponents)
            return false;
        mpCore->NextComponent(pProgress);
        ++miComputed;
        const int a = miComputedComponents + 1;
        mResiduals.push_back(mpCore->CalculateResiduals());
        mT = mpCore->GetScores();
        mP = mpCore->GetLoadings();
        miComputedComponents = a;
        miNumComponents = a;
        PostComponent(a, mT, nullptr, nullptr, -99.0f, -99.0f, -99.0f, mpCore->GetIterations());
        if (!mbDeferSave)
            PostFitSave(false);
        return true;
    }

    std::vector<int> mVerdicts; // verdict of component i + 1 at index i
    int miMaxComponents = 3;    // NextComponent gives false beyond
    int miFailAt = 0;           // NextComponent throws from this component on
    int miComputed = 0;         // components computed (not re-activated)

private:
    std::vector<NCDataMatrix<float>> mResiduals;
    std::unique_ptr<NCPCA> mpCore;
};
