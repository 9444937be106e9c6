// Every result a model keeps in its caches whose value follows the model's
// options is read, the options are changed, and the result is read again:
// PCA, PLS, OPLS and O2PLS models and the older OPLS kind over R pls's
// gasoline data (the PCA model over scikit-learn's diabetes data). The new
// value is checked against numbers the test forms itself: a Y-side result in
// scaled units is the one in data units (less the Y offset, for values) times
// the Y scaling weight of its column, and the X variables in data units
// without standardising are the dataset's values. Setting the old options
// back gives the first values again, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/workset/ModelType.h"

#include "ModelTablesProject.h"

using namespace ProjectTest;

namespace
{
// A model of the fixture: its number, its table and the table columns
// (0-based) of its X terms, in order.
struct Kind
{
    const char* szName;
    int iModel;
    const CsvTable* pTable;
    std::vector<std::size_t> xColumns;
};

// What a result reads, as a matrix: one row per observation (or a single
// row for one value per Y column), one column per Y column or X term.
using Read = std::function<NCDataMatrix<float>(const ModelBase&)>;
// The value the new options must give, from the value under the old ones.
using Expect = std::function<NCDataMatrix<float>(const ModelBase&, const Kind&, const NCDataMatrix<float>&)>;

struct Result
{
    const char* szName;
    bool bNeedsY;
    std::function<void(NCModelOptions&)> change;
    Read read;
    Expect expect;
};

const PredictiveModel& Y(const ModelBase& m)
{
    return *m.GetPredictiveModel();
}

NCDataMatrix<float> RowOf(const NCDataVector<float>& v)
{
    NCDataMatrix<float> M(1, v.Size());
    M.SetRow(1, v);
    return M;
}

NCDataMatrix<float> ColumnOf(const NCDataVector<float>& v)
{
    NCDataMatrix<float> M(v.Size(), 1);
    for (int i = 1; i <= v.Size(); ++i)
        M(i, 1, v[i]);
    return M;
}

// Results kept scaled and not back-transformed.
void Scaled(NCModelOptions& o)
{
    o.mbKeepScaled = true;
    o.mbBackTransform = false;
}

// Column j of M less the Y offset of column j (when bOffsets), times its Y
// scaling weight.
NCDataMatrix<float> ToScaled(const ModelBase& m, NCDataMatrix<float> M, bool bOffsets)
{
    const NCDataVector<float> w = Y(m).GetYScalingWeights(), off = Y(m).GetYOffsets();
    for (int i = 1; i <= M.SizeRows(); ++i)
        for (int j = 1; j <= M.SizeColumns(); ++j)
            if (M[i][j] != -99.0f)
                M(i, j, (M[i][j] - (bOffsets ? off[j] : 0.0f)) * w[j]);
    return M;
}

Expect Differences()
{
    return
        [](const ModelBase& m, const Kind&, const NCDataMatrix<float>& before) { return ToScaled(m, before, false); };
}

int A(const ModelBase& m)
{
    return m.GetComponents();
}

const std::vector<Result>& Results()
{
    static const std::vector<Result> results{
        {"RMSEE", true, Scaled, [](const ModelBase& m) { return RowOf(Y(m).GetRMSEE(-1)); }, Differences()},
        {"MBEE", true, Scaled, [](const ModelBase& m) { return RowOf(Y(m).GetMBEE(-1)); }, Differences()},
        {"standard error of the fitted Y (upper)", true, Scaled,
         [](const ModelBase& m) { return ColumnOf(Y(m).GetSerrU(A(m), 1, TriState::Default, TriState::Default)); },
         Differences()},
        {"cross-validated prediction errors", true, Scaled,
         [](const ModelBase& m) { return Y(m).GetCVPredictionErrors(A(m), TriState::Default, TriState::Default); },
         Differences()},
        {"cross-validated predictions", true, Scaled,
         [](const ModelBase& m) { return Y(m).GetCVPredictions(A(m), TriState::Default, TriState::Default); },
         [](const ModelBase& m, const Kind&, const NCDataMatrix<float>& before) { return ToScaled(m, before, true); }},
        // Standardised unless the options ask for raw residuals; in data
        // units and not standardised they are the dataset's values.
        {"X variables in data units", false, [](NCModelOptions& o) { o.mbRawResiduals = true; },
         [](const ModelBase& m) { return m.GetXVariables(true, true, TriState::Default, TriState::No); },
         [](const ModelBase& m, const Kind& k, const NCDataMatrix<float>&) {
             NCDataMatrix<float> X(m.SizeObservations(), static_cast<int>(k.xColumns.size()));
             for (int i = 1; i <= X.SizeRows(); ++i)
                 for (int j = 1; j <= X.SizeColumns(); ++j)
                     X(i, j,
                       k.pTable->mRows[static_cast<std::size_t>(i - 1)][k.xColumns[static_cast<std::size_t>(j - 1)]]);
             return X;
         }},
    };
    return results;
}

std::vector<std::size_t> Columns(std::size_t first, std::size_t last)
{
    std::vector<std::size_t> v;
    for (std::size_t c = first; c <= last; ++c)
        v.push_back(c);
    return v;
}

class ModelOptionCaches : public ::testing::Test, public ModelTablesProject
{
protected:
    static constexpr int kOPLS = 3;
    static constexpr int kO2PLS = 4;
    static constexpr int kOlderOPLS = 5;

    ModelOptionCaches()
    {
        // One predictive and two X-orthogonal components.
        Fit(kOPLS, 1, ModelTypeE::OPLS, {1}, 2);
        // Octane and the first wavelength in Y: one predictive, one
        // X-orthogonal and one Y-orthogonal component.
        Fit(kO2PLS, 1, ModelTypeE::O2PLS, {1, 2}, 0);
        const auto pO2PLS = std::dynamic_pointer_cast<NCO2PLSModel>(mModels.at(kO2PLS));
        if (pO2PLS && pO2PLS->TryFit(nullptr, 1, 1, 1, 0, 0))
            mpProject->ComponentsChanged(kO2PLS);
        Fit(kOlderOPLS, 1, ModelTypeE::OPLSPre12, {1}, 2);
    }

    std::vector<Kind> Kinds() const
    {
        const std::size_t K = mGasoline.mNames.size() - 1;
        return {{"PCA", kPCA, &mDiabetes, Columns(0, mDiabetes.mNames.size() - 1)},
                {"PLS", kPLS, &mGasoline, Columns(1, K)},
                {"OPLS", kOPLS, &mGasoline, Columns(1, K)},
                {"O2PLS", kO2PLS, &mGasoline, Columns(2, K)},
                {"older OPLS", kOlderOPLS, &mGasoline, Columns(1, K)}};
    }
};

bool Near(float fExpected, float fActual)
{
    if (fExpected == -99.0f || fActual == -99.0f)
        return fExpected == fActual;
    return std::fabs(fExpected - fActual) <= 1e-4f * (1.0f + std::fabs(fExpected));
}

void ExpectNear(const NCDataMatrix<float>& expected, const NCDataMatrix<float>& actual)
{
    ASSERT_EQ(expected.SizeRows(), actual.SizeRows());
    ASSERT_EQ(expected.SizeColumns(), actual.SizeColumns());
    int nFar = 0;
    for (int i = 1; i <= expected.SizeRows(); ++i)
        for (int j = 1; j <= expected.SizeColumns(); ++j)
            if (!Near(expected[i][j], actual[i][j]) && ++nFar <= 3)
                ADD_FAILURE() << "(" << i << ", " << j << "): expected " << expected[i][j] << ", got " << actual[i][j];
    EXPECT_EQ(nFar, 0);
}

bool Equal(const NCDataMatrix<float>& a, const NCDataMatrix<float>& b)
{
    if (a.SizeRows() != b.SizeRows() || a.SizeColumns() != b.SizeColumns())
        return false;
    for (int i = 1; i <= a.SizeRows(); ++i)
        for (int j = 1; j <= a.SizeColumns(); ++j)
            if (a[i][j] != b[i][j])
                return false;
    return true;
}
} // namespace

TEST_F(ModelOptionCaches, EveryCachedResultFollowsNewOptions)
{
    for (const Kind& k : Kinds()) {
        const std::shared_ptr<ModelBase>& pModel = mModels.at(k.iModel);
        ASSERT_NE(pModel, nullptr) << k.szName;
        ASSERT_GT(pModel->GetComponents(), 0) << k.szName;
        const NCModelOptions original = pModel->GetModelOptions();
        for (const Result& r : Results()) {
            if (r.bNeedsY && !pModel->GetPredictiveModel())
                continue;
            SCOPED_TRACE(std::string(k.szName) + ": " + r.szName);
            // Read once under the old options: the model keeps it.
            const NCDataMatrix<float> before = r.read(*pModel);
            NCModelOptions changed = original;
            r.change(changed);
            pModel->SetModelOptions(&changed);
            const NCDataMatrix<float> after = r.read(*pModel);
            EXPECT_FALSE(Equal(before, after)) << "the new options give another value";
            ExpectNear(r.expect(*pModel, k, before), after);
            pModel->SetModelOptions(&original);
            EXPECT_TRUE(Equal(before, r.read(*pModel))) << "the old options give the first value again";
        }
    }
}
