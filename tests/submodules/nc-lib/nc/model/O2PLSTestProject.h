// A test project for OPLS/O2PLS models: it hands out preprocessed data of an
// X and a Y matrix (rows "o1".., X variables then Y variables), and the
// reference files of tests/data/model/o2pls.
#pragma once

#include <memory>
#include <string>

#include "ModelTestData.h"
#include "ModelTestProject.h"
#include "nc/model/O2PLSModel.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/PSData.h"

class O2PLSTestProject : public ModelTestProject
{
public:
    static std::shared_ptr<O2PLSTestProject> Make(const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y)
    {
        auto p = std::make_shared<O2PLSTestProject>();
        p->mX = X;
        p->mY = Y;
        const auto ids = p->AddNumberedVariables(X.SizeColumns() + Y.SizeColumns());
        for (int k = 1; k <= X.SizeColumns() + Y.SizeColumns(); ++k)
            (k <= X.SizeColumns() ? p->mXTerms : p->mYTerms)
                .AppendTerm(ColumnTerm(NCUIntVector({ids[k]}), TermLagInfoVector(), nullptr));
        p->mObs = p->AddNumberedObservations(X.SizeRows());
        // Results stay in the preprocessed space unless a test asks otherwise:
        // these projects have no pipe.
        p->mpOptions->mbKeepScaled = true;
        p->mpOptions->mbBackTransform = false;
        p->AddModel(1, 8);
        return p;
    }

    std::unique_ptr<PSData> GetPSData(int) const override
    {
        auto pX = std::make_unique<BlockData>(), pY = std::make_unique<BlockData>();
        pX->mMatrix = mX;
        pY->mMatrix = mY;
        pX->mbCentered = pY->mbCentered = true;
        pX->mColumnTerms = mXTerms;
        pY->mColumnTerms = mYTerms;
        ObservationInfoVector obs = mObs;
        auto self = std::static_pointer_cast<const DatasetProjectServices>(shared_from_this());
        return std::make_unique<PSData>(self, std::move(pX), std::move(pY), std::move(obs), nullptr);
    }

    // A new OPLS/O2PLS model of number 1 on the project's options, with its
    // workset data loaded.
    std::shared_ptr<NCO2PLSModel> NewModel(const NCModelOptions* pOptions = nullptr)
    {
        NCModelOptions o = *mpOptions;
        auto pModel = NCO2PLSModel::Create(1, std::static_pointer_cast<ModelProject>(shared_from_this()),
                                           pOptions ? pOptions : &o);
        pModel->LoadWSData();
        return pModel;
    }

    std::string ModelBytes() const
    {
        return mpSource->mStreams.count("ncmodel1") ? mpSource->mStreams.at("ncmodel1") : "";
    }

    NCDataMatrix<float> mX, mY;
    ColumnTerms mXTerms, mYTerms;
    ObservationInfoVector mObs;
};

namespace O2PLSTestData
{
struct Set
{
    std::map<std::string, std::vector<ModelTestData::Row>> ref;
    NCDataMatrix<float> X, Y;
};

// A reference file of tests/data/model/o2pls: rows "x" (and "y" rows, or one
// "y" line holding a single response).
inline Set Read(const std::string& name)
{
    Set s;
    s.ref = ModelTestData::ReadTagged("o2pls/" + name);
    s.X = ModelTestData::ToMatrix(s.ref["x"]);
    const auto& y = s.ref["y"];
    if (y.size() == 1 && static_cast<int>(y[0].size()) == s.X.SizeRows()) {
        s.Y = NCDataMatrix<float>(s.X.SizeRows(), 1);
        for (int i = 1; i <= s.X.SizeRows(); ++i)
            s.Y(i, 1, static_cast<float>(y[0][static_cast<size_t>(i - 1)]));
    } else {
        s.Y = ModelTestData::ToMatrix(y);
    }
    return s;
}
} // namespace O2PLSTestData
