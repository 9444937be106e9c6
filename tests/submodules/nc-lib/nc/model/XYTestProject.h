// A test project that hands out preprocessed X and Y blocks of one matrix
// pair (centred, one term per column) for every model number, with model 1
// of the given type code.
#pragma once

#include <memory>

#include "ProjectionTestModel.h"

// Preprocessed X and Y of one matrix pair for every model number.
class XYProject : public PSDataTestProject
{
public:
    static std::shared_ptr<XYProject> Make(const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y,
                                           unsigned int uType = 2)
    {
        auto p = std::make_shared<XYProject>();
        p->mX = X;
        p->mY = Y;
        p->mVarIDs = p->AddNumberedVariables(X.SizeColumns() + Y.SizeColumns());
        p->mObs = p->AddNumberedObservations(X.SizeRows());
        p->AddModel(1, uType);
        NCDataMatrix<float> values = X;
        values.ConcatColumns(Y);
        p->KeepModelData(1, std::move(values));
        return p;
    }
    std::unique_ptr<BlockData> Block(const NCDataMatrix<float>& M, int iFirst,
                                     const TermLagInfoVector& lags = TermLagInfoVector()) const
    {
        auto b = std::make_unique<BlockData>();
        b->mMatrix = M;
        b->mbCentered = true;
        for (int k = 1; k <= M.SizeColumns(); ++k)
            b->mColumnTerms.AppendTerm(ColumnTerm(NCUIntVector({mVarIDs[iFirst + k]}), lags, nullptr));
        return b;
    }
    std::unique_ptr<PSData> Data(const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y,
                                 ObservationInfoVector obs) const
    {
        auto self = std::static_pointer_cast<const DatasetProjectServices>(shared_from_this());
        return std::make_unique<PSData>(self, Block(X, 0), Block(Y, X.SizeColumns(), mYLags), std::move(obs), nullptr);
    }
    std::unique_ptr<PSData> GetPSData(int) const override
    {
        if (mbNoData)
            return nullptr;
        return Data(mX, mY, mObs);
    }
    NCDataMatrix<float> mY;
    TermLagInfoVector mYLags; // the lags of every Y term (none by default)
};
