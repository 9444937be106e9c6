// ClearCache of every model kind with a Y side (PLS, the older OPLS kind,
// OPLS, O2PLS and the batch evolution models over PLS and OPLS) empties both
// of its caches, the projection side's and the Y side's, and so does every
// change of the model's options, whatever option it is. Seen from outside: a
// result read once is formed anew from the project after either, here the
// scaling weights and offsets of a pipe the project hands out only after the
// first read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BatchTestSupport.h"
#include "XYTestProject.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OPLSModel.h"
#include "nc/model/PLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/PipeFront.h"
#include "nc/workset/ScaleSegment.h"

namespace
{
constexpr int kRows = 18;

// Three batches of six observations, two X columns and nY Y columns (the
// batch models take one), every column centred: the data of a model of type
// uType (model 1).
std::shared_ptr<XYProject> MakeProject(unsigned int uType, int nY)
{
    auto p = std::make_shared<XYProject>();
    auto& obs = p->GetObservations();
    obs.AddSecondaryID("$Batch");
    obs.SetRawBatchID(2);
    p->mVarIDs = p->AddNumberedVariables(2 + nY);
    NCDataMatrix<float> values(kRows, 2 + nY);
    for (int r = 1; r <= kRows; ++r) {
        const float m = static_cast<float>((r - 1) % 6);
        const float f = static_cast<float>(r);
        const float row[] = {std::sin(0.3f * m + 0.1f * f), 0.5f * m - 0.05f * static_cast<float>(r % 4),
                             m + 0.1f * std::cos(f), std::sin(0.9f * f) + 0.2f * m};
        for (int j = 1; j <= 2 + nY; ++j)
            values(r, j, row[j - 1]);
        p->mObs.push_back(p->AddObservation({'o' + std::to_string(r), 'B' + std::to_string((r - 1) / 6 + 1)}));
    }
    NCDataMatrix<float> C = values;
    for (int j = 1; j <= 2 + nY; ++j) {
        const float mean = static_cast<float>(values.GetColumnMean(j));
        for (int i = 1; i <= kRows; ++i)
            C(i, j, values[i][j] - mean);
    }
    p->mX = NCDataMatrix<float>(kRows, 2);
    p->mY = NCDataMatrix<float>(kRows, nY);
    for (int i = 1; i <= kRows; ++i)
        for (int j = 1; j <= 2 + nY; ++j) {
            if (j <= 2)
                p->mX(i, j, C[i][j]);
            else
                p->mY(i, j - 2, C[i][j]);
        }
    BatchTest::AttachBatchData(*p, uType, values);
    p->KeepModelData(1, values);
    return p;
}

// A pipe of model 1 that scales the X columns by fWeight and the Y columns by
// 2 fWeight, each about the offset fWeight.
std::shared_ptr<const PSPipe> ScalingPipe(XYProject& p, float fWeight)
{
    const int nY = p.mY.SizeColumns();
    std::shared_ptr<const DatasetProjectServices> self = std::static_pointer_cast<XYProject>(p.shared_from_this());
    const auto block = [&](int iFirst, int nTerms, float w) {
        ColumnTerms terms;
        auto pScale = std::make_unique<ScaleSegment>(self, ScaleSegment::SingleTermScaler);
        for (int k = 1; k <= nTerms; ++k) {
            const ColumnTerm term(NCUIntVector({p.mVarIDs[iFirst + k]}), TermLagInfoVector(), nullptr);
            terms.AppendTerm(term);
            pScale->AddScale(std::make_unique<ColumnTerm>(term), w, fWeight);
        }
        auto pBlock = std::make_unique<BlockPipe>(p);
        pBlock->SetPipeFront(std::make_unique<PipeFront>(terms));
        pBlock->AddPipeSegment(std::move(pScale));
        return pBlock;
    };
    return PSPipe::Create(p, block(0, 2, fWeight), block(2, nY, 2.0f * fWeight), 1, 0, nullptr);
}

struct Kind
{
    const char* szName;
    unsigned int uType;
    int nY;
    std::function<std::shared_ptr<ProjectionModel>(const std::shared_ptr<XYProject>&)> make;
};

void FitOnion(ProjectionModel& m)
{
    auto& onion = dynamic_cast<OnionModel&>(m);
    for (int a = 1; a <= 2; ++a)
        ASSERT_TRUE(onion.NextComponent(nullptr, true, true)) << a;
}

template <class F>
std::function<std::shared_ptr<ProjectionModel>(const std::shared_ptr<XYProject>&)> Make(F create, int iYOrthogonal)
{
    return [create, iYOrthogonal](const std::shared_ptr<XYProject>& p) {
        std::shared_ptr<ProjectionModel> pModel = create(p);
        pModel->LoadWSData();
        if (auto* pO2PLS = dynamic_cast<NCO2PLSModel*>(pModel.get()))
            pO2PLS->Fit(nullptr, 1, 1, iYOrthogonal, 0, 0);
        else
            FitOnion(*pModel);
        return pModel;
    };
}

const std::vector<Kind>& Kinds()
{
    using P = std::shared_ptr<XYProject>;
    static const std::vector<Kind> kinds{
        {"PLS", 2, 2, Make([](const P& p) { return NCPLSModel::Create(1, p, nullptr, false); }, 0)},
        {"older OPLS", 4, 2, Make([](const P& p) { return NCOPLSModel::Create(1, p, nullptr); }, 0)},
        {"OPLS", 8, 2, Make([](const P& p) { return NCO2PLSModel::Create(1, p, nullptr); }, 0)},
        {"O2PLS", 16, 2, Make([](const P& p) { return NCO2PLSModel::Create(1, p, nullptr); }, 1)},
        {"batch PLS", 2, 1, Make([](const P& p) { return NCBatchModel::Create(1, 2, p, nullptr); }, 0)},
        {"batch OPLS", 8, 1, Make([](const P& p) { return NCBatchModel::Create(1, 8, p, nullptr); }, 0)},
    };
    return kinds;
}

// The scaling of both sides as the model reports it: X weights, X offsets,
// Y weights, Y offsets.
std::vector<float> Scaling(const ProjectionModel& m)
{
    std::vector<float> v;
    const PredictiveModel& y = *m.GetPredictiveModel();
    for (const NCDataVector<float>& part :
         {m.GetXScalingWeights(TriState::No), m.GetXOffsets(TriState::No), y.GetYScalingWeights(), y.GetYOffsets()})
        for (int k = 1; k <= part.Size(); ++k)
            v.push_back(part[k]);
    return v;
}

// What Scaling gives for the pipe ScalingPipe(fWeight) with nY Y columns.
std::vector<float> Expected(float fWeight, int nY)
{
    std::vector<float> v(4, fWeight);
    v.insert(v.end(), static_cast<std::size_t>(nY), 2.0f * fWeight);
    v.insert(v.end(), static_cast<std::size_t>(nY), fWeight);
    return v;
}

struct Emptying
{
    const char* szName;
    std::function<void(ProjectionModel&)> run;
};

// Options that differ in one field each, none of which the scaling follows.
void ChangeOption(ProjectionModel& m, const std::function<void(NCModelOptions&)>& change)
{
    NCModelOptions o = m.GetModelOptions();
    change(o);
    m.SetModelOptions(&o);
}
} // namespace

TEST(ModelCacheClear, ClearCacheAndEveryOptionChangeEmptyBothSidesOfEveryModelKind)
{
    const std::vector<Emptying> emptyings{
        {"ClearCache", [](ProjectionModel& m) { m.ClearCache(); }},
        {"confidence level", [](ProjectionModel& m) { ChangeOption(m, [](auto& o) { o.mfConfidenceLevel = 0.9f; }); }},
        {"interval level",
         [](ProjectionModel& m) { ChangeOption(m, [](auto& o) { o.mfSecondConfidenceLevel = 0.5f; }); }},
        {"centre of the scores",
         [](ProjectionModel& m) { ChangeOption(m, [](auto& o) { o.mfT2ScoreCentre = 0.0f; }); }},
        {"units", [](ProjectionModel& m) { ChangeOption(m, [](auto& o) { o.mbKeepScaled = true; }); }},
        {"raw residuals", [](ProjectionModel& m) { ChangeOption(m, [](auto& o) { o.mbRawResiduals = true; }); }},
    };
    for (const Kind& k : Kinds()) {
        for (const Emptying& e : emptyings) {
            SCOPED_TRACE(std::string(k.szName) + ", " + e.szName);
            const auto p = MakeProject(k.uType, k.nY);
            p->mPipes[1] = ScalingPipe(*p, 0.5f);
            const std::shared_ptr<ProjectionModel> pModel = k.make(p);
            ASSERT_NE(pModel->GetPredictiveModel(), nullptr);
            ASSERT_EQ(Scaling(*pModel), Expected(0.5f, k.nY));
            // Another pipe: the kept scaling stays until the cache is emptied.
            p->mPipes[1] = ScalingPipe(*p, 4.0f);
            ASSERT_EQ(Scaling(*pModel), Expected(0.5f, k.nY)) << "the model keeps what it read";
            e.run(*pModel);
            EXPECT_EQ(Scaling(*pModel), Expected(4.0f, k.nY));
        }
    }
}

// Options equal to the model's own change nothing: what the model keeps
// stays.
TEST(ModelCacheClear, EqualOptionsKeepWhatTheModelKeeps)
{
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.szName);
        const auto p = MakeProject(k.uType, k.nY);
        p->mPipes[1] = ScalingPipe(*p, 0.5f);
        const std::shared_ptr<ProjectionModel> pModel = k.make(p);
        ASSERT_EQ(Scaling(*pModel), Expected(0.5f, k.nY));
        p->mPipes[1] = ScalingPipe(*p, 4.0f);
        const NCModelOptions same = pModel->GetModelOptions();
        pModel->SetModelOptions(&same);
        EXPECT_EQ(Scaling(*pModel), Expected(0.5f, k.nY));
    }
}
