// Model-level tables of the accessors on gasoline (PLS) and diabetes (PCA):
// the summary statistics against scikit-learn and numpy, their names,
// columns and lookups; the errors of estimation, cross-validation and
// prediction against scikit-learn, numpy and R's pls; the classification
// tables of a PLS-DA model and of a group of PCA class models of wine over
// new rows against scikit-learn's ROC curves and numpy's counts.
#include <gtest/gtest.h>

#include <boost/locale/message.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/model/MatrixCache.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/project/WorksetCreator.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/Precondition.h"

#include "submodules/nc-lib/nc/project/ModelTablesProject.h"
#include "submodules/nc-lib/nc/spectral/QuietProgress.h"
#include "ResultTableText.h"
#include "submodules/nc-lib/nc/mat/CvThreadsTestUtil.h"

using namespace ProjectTest;

namespace
{
using Table = std::unique_ptr<ProjectData>;

class ModelTables : public ::testing::Test, public ModelTablesProject
{
public:
    static void ExpectNear(const std::vector<float>& row, const std::vector<double>& ref, double rtol,
                           const std::string& what)
    {
        ASSERT_EQ(row.size(), ref.size()) << what;
        for (std::size_t i = 0; i < ref.size(); ++i)
            EXPECT_NEAR(row[i], ref[i], rtol * std::max(1.0, std::fabs(ref[i]))) << what << " column " << i + 1;
    }
    GetProjectData Accessor() const { return GetProjectData(*mpProject); }
};
} // namespace

// ---- summary statistics ---------------------------------------------------------------------------------

TEST_F(ModelTables, SummaryStatisticsEqualScikitLearnAndNumpy)
{
    const GetProjectData get = Accessor();
    struct Case
    {
        std::function<Table()> table;
        const char* szRef;
        std::string strRow;
    };
    const std::vector<Case> cases{
        {[&] { return get.GetR2X(kPCA); }, "diabetes_r2x", "M2.R2X"},
        {[&] { return get.GetR2XCum(kPCA); }, "diabetes_r2xcum", "M2.R2X(cum)"},
        {[&] { return get.GetSDT(kPCA); }, "diabetes_sdt", "M2.SDt"},
        {[&] { return get.GetSSX(kPCA); }, "diabetes_ssx", "M2.SSX"},
        {[&] { return get.GetR2YCum(kPLS); }, "gasoline_r2ycum", "M1.R2Y(cum)"},
    };
    for (const Case& c : cases) {
        const Table t = c.table();
        ASSERT_EQ(t->mData.SizeRows(), 1) << c.szRef;
        EXPECT_EQ(RowNames(*t), std::vector<std::string>{c.strRow});
        ExpectNear(Row(*t, 1), Ref(c.szRef), 1e-4, c.szRef);
    }
    // The per-component R2X adds up to the cumulative one.
    const auto r2x = Row(*get.GetR2X(kPCA), 1);
    EXPECT_NEAR(r2x[0] + r2x[1] + r2x[2], Row(*get.GetR2XCum(kPCA), 1)[2], 1e-5);
}

TEST_F(ModelTables, SummaryTablesNameTheirColumnsByComponent)
{
    const GetProjectData get = Accessor();
    const std::vector<std::string> comps{"Comp[1]", "Comp[2]", "Comp[3]"};
    const std::vector<std::string> withZero{"Comp[0]", "Comp[1]", "Comp[2]", "Comp[3]"};
    struct Case
    {
        std::function<Table()> table;
        std::string strRow;
        const std::vector<std::string>* pColumns;
    };
    const std::vector<Case> cases{
        {[&] { return get.GetR2X(kPLS); }, "M1.R2X", &comps},
        {[&] { return get.GetR2XAdj(kPLS); }, "M1.R2XAdj", &comps},
        {[&] { return get.GetR2XAdjCum(kPLS); }, "M1.R2XAdj(cum)", &comps},
        {[&] { return get.GetR2Y(kPLS); }, "M1.R2Y", &comps},
        {[&] { return get.GetR2YAdj(kPLS); }, "M1.R2YAdj", &comps},
        {[&] { return get.GetR2YAdjCum(kPLS); }, "M1.R2YAdj(cum)", &comps},
        {[&] { return get.GetQ2(kPLS); }, "M1.Q2", &comps},
        {[&] { return get.GetQ2Cum(kPLS); }, "M1.Q2(cum)", &comps},
        {[&] { return get.GetSDU(kPLS); }, "M1.SDu", &comps},
        {[&] { return get.GetEigenValues(kPCA); }, "M2.Eig", &comps},
        {[&] { return get.GetIterations(kPCA); }, "M2.Iter", &comps},
        {[&] { return get.GetS2X(kPCA); }, "M2.S2X", &withZero},
        {[&] { return get.GetS2Y(kPLS); }, "M1.S2Y", &withZero},
        {[&] { return get.GetSSY(kPLS); }, "M1.SSY", &withZero},
    };
    for (const Case& c : cases) {
        const Table t = c.table();
        EXPECT_EQ(RowNames(*t), std::vector<std::string>{c.strRow});
        EXPECT_EQ(ColumnNames(*t), *c.pColumns) << c.strRow;
        EXPECT_EQ(t->mColumnIDs.GetSource(), ColumnIDs::Component) << c.strRow;
        EXPECT_EQ(t->mColumnIDs.GetIDName(1, false), "Comp No.") << c.strRow;
        EXPECT_EQ(t->mColumnIDs.GetModel(), c.strRow[1] - '0') << c.strRow;
        for (float v : Row(*t, 1))
            EXPECT_NE(v, -99.0f) << c.strRow;
    }
}

TEST_F(ModelTables, SummaryValuesAreTheModelsOwn)
{
    const GetProjectData get = Accessor();
    const auto pPLS = get.GetMatrix().GetPredictiveModel(kPLS);
    const auto pPCA = get.GetMatrix().GetProjectionModel(kPCA);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(Row(*get.GetQ2(kPLS), 1)[k - 1], pPLS->GetProjectionPart().GetQ2(k));
        EXPECT_EQ(Row(*get.GetQ2Cum(kPLS), 1)[k - 1], pPLS->GetProjectionPart().GetQ2Cum(k));
        EXPECT_EQ(Row(*get.GetEigenValues(kPCA), 1)[k - 1], pPCA->GetEigenValue(k));
        EXPECT_EQ(Row(*get.GetIterations(kPCA), 1)[k - 1], static_cast<float>(pPCA->GetIterations()[k]));
        EXPECT_EQ(Row(*get.GetSSY(kPLS), 1)[k], pPLS->GetSSY(k));
        EXPECT_EQ(Row(*get.GetS2X(kPCA), 1)[k], pPCA->GetXResidualVariance(k));
    }
    // The Q2(cum) of the last component, under the same row name.
    const Table last = get.GetQ2CumLast(kPLS);
    EXPECT_EQ(RowNames(*last), std::vector<std::string>{"M1.Q2(cum)"});
    EXPECT_EQ(ColumnNames(*last), std::vector<std::string>{"Last"});
    EXPECT_EQ(last->mColumnIDs.GetIDName(1, false), "Component");
    EXPECT_EQ(Row(*last, 1), std::vector<float>{pPLS->GetProjectionPart().GetQ2Cum(3)});
    // A values accessor given a model ignores the number passed with it.
    const auto pGiven = get.GetMatrix().GetR2XMatrix(12345, pPCA);
    const Table byNumber = get.GetR2X(kPCA);
    ASSERT_EQ(pGiven->SizeColumns(), 3);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ((*pGiven)[1][k], byNumber->mData[1][k]);
}

TEST_F(ModelTables, SummaryRowsHoldTheModelsOwnValuesInBothLayers)
{
    // PLS (three components), PCA (three) and OPLS (one predictive, two
    // X-side orthogonal components).
    constexpr int kOPLS = 5;
    Fit(kOPLS, 1, ModelTypeE::OPLS, {1}, 2);
    const GetProjectData get = Accessor();
    const GetProjectDataMatrix& matrix = get.GetMatrix();
    using S = ResultCatalogue::Summary;
    using MatrixPtr = GetProjectDataMatrix::MatrixPtr;
    using Given = ResultCatalogue::Model;
    // The model's own value of component k: its projection part p, its Y
    // side y (null for PCA).
    using Own = std::function<float(const ProjectionModel& p, const PredictiveModel* y, int k)>;
    struct Case
    {
        S e;
        Own own;
        std::function<Table(int)> named;
        std::function<MatrixPtr(int, const Given&)> namedMatrix;
    };
    const std::vector<Case> cases{
        {S::R2X, [](const ProjectionModel& p, const PredictiveModel*, int k) { return p.GetR2X(k); },
         [&](int n) { return get.GetR2X(n); },
         [&](int n, const Given& m) { return matrix.GetR2XMatrix(n, m.pProjection); }},
        {S::R2XAdj, [](const ProjectionModel& p, const PredictiveModel*, int k) { return p.GetR2XAdj(k); },
         [&](int n) { return get.GetR2XAdj(n); },
         [&](int n, const Given& m) { return matrix.GetR2XAdjMatrix(n, m.pProjection); }},
        {S::R2XCum, [](const ProjectionModel& p, const PredictiveModel*, int k) { return p.GetR2XCum(k); },
         [&](int n) { return get.GetR2XCum(n); },
         [&](int n, const Given& m) { return matrix.GetR2XCumMatrix(n, m.pProjection); }},
        {S::R2XAdjCum, [](const ProjectionModel& p, const PredictiveModel*, int k) { return p.GetR2XAdjCum(k); },
         [&](int n) { return get.GetR2XAdjCum(n); },
         [&](int n, const Given& m) { return matrix.GetR2XAdjCumMatrix(n, m.pProjection); }},
        {S::R2Y, [](const ProjectionModel&, const PredictiveModel* y, int k) { return y->GetR2Y(k); },
         [&](int n) { return get.GetR2Y(n); },
         [&](int n, const Given& m) { return matrix.GetR2YMatrix(n, m.pPredictive); }},
        {S::R2YAdj, [](const ProjectionModel&, const PredictiveModel* y, int k) { return y->GetR2YAdj(k); },
         [&](int n) { return get.GetR2YAdj(n); },
         [&](int n, const Given& m) { return matrix.GetR2YAdjMatrix(n, m.pPredictive); }},
        {S::R2YCum, [](const ProjectionModel&, const PredictiveModel* y, int k) { return y->GetR2YCum(k); },
         [&](int n) { return get.GetR2YCum(n); },
         [&](int n, const Given& m) { return matrix.GetR2YCumMatrix(n, m.pPredictive); }},
        {S::R2YAdjCum, [](const ProjectionModel&, const PredictiveModel* y, int k) { return y->GetR2YAdjCum(k); },
         [&](int n) { return get.GetR2YAdjCum(n); },
         [&](int n, const Given& m) { return matrix.GetR2YAdjCumMatrix(n, m.pPredictive); }},
        {S::Q2, [](const ProjectionModel& p, const PredictiveModel*, int k) { return p.GetQ2(k); },
         [&](int n) { return get.GetQ2(n); },
         [&](int n, const Given& m) { return matrix.GetQ2Matrix(n, m.pProjection); }},
        {S::Q2Cum, [](const ProjectionModel& p, const PredictiveModel*, int k) { return p.GetQ2Cum(k); },
         [&](int n) { return get.GetQ2Cum(n); },
         [&](int n, const Given& m) { return matrix.GetQ2CumMatrix(n, m.pProjection, false); }},
        {S::S2X, [](const ProjectionModel& p, const PredictiveModel*, int k) { return p.GetXResidualVariance(k); },
         [&](int n) { return get.GetS2X(n); },
         [&](int n, const Given& m) { return matrix.GetS2XMatrix(n, m.pProjection); }},
        {S::S2Y, [](const ProjectionModel&, const PredictiveModel* y, int k) { return y->GetYResidualVariance(k); },
         [&](int n) { return get.GetS2Y(n); },
         [&](int n, const Given& m) { return matrix.GetS2YMatrix(n, m.pPredictive); }},
        {S::SSX,
         [](const ProjectionModel& p, const PredictiveModel*, int k) {
             return k + 1 <= p.GetSSX().Size() ? p.GetSSX()[k + 1] : -99.0f;
         },
         [&](int n) { return get.GetSSX(n); },
         [&](int n, const Given& m) { return matrix.GetSSXMatrix(n, m.pProjection); }},
        {S::SSY, [](const ProjectionModel&, const PredictiveModel* y, int k) { return y->GetSSY(k); },
         [&](int n) { return get.GetSSY(n); },
         [&](int n, const Given& m) { return matrix.GetSSYMatrix(n, m.pPredictive); }},
        {S::SDT, [](const ProjectionModel& p, const PredictiveModel*, int k) { return p.GetTStandardDeviation(k); },
         [&](int n) { return get.GetSDT(n); },
         [&](int n, const Given& m) { return matrix.GetSDTMatrix(n, m.pProjection); }},
        {S::SDU, [](const ProjectionModel&, const PredictiveModel* y, int k) { return y->GetUStandardDeviation(k); },
         [&](int n) { return get.GetSDU(n); },
         [&](int n, const Given& m) { return matrix.GetSDUMatrix(n, m.pPredictive); }},
        {S::EigenValues, [](const ProjectionModel& p, const PredictiveModel*, int k) { return p.GetEigenValue(k); },
         [&](int n) { return get.GetEigenValues(n); },
         [&](int n, const Given& m) { return matrix.GetEigenValuesMatrix(n, m.pProjection); }},
        {S::Iterations,
         [](const ProjectionModel& p, const PredictiveModel*, int k) {
             const auto& it = p.GetIterations();
             return k <= it.Size() && it[k] != NCMissing::kMisInt ? static_cast<float>(it[k]) : -99.0f;
         },
         [&](int n) { return get.GetIterations(n); },
         [&](int n, const Given& m) { return matrix.GetIterationsMatrix(n, m.pProjection); }},
    };
    ASSERT_EQ(cases.size(), static_cast<std::size_t>(S::End));
    for (const int iModel : {kPLS, kPCA, kOPLS}) {
        const auto pProjection = matrix.GetProjectionModel(iModel);
        const std::shared_ptr<const PredictiveModel> pPredictive =
            iModel == kPCA ? nullptr : matrix.GetPredictiveModel(iModel);
        const Given models{pProjection, pPredictive, {}};
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            const ResultCatalogue::SummaryRow& row = ResultCatalogue::Row(c.e);
            ASSERT_EQ(static_cast<std::size_t>(row.eId), i);
            SCOPED_TRACE(std::string(row.szLabel) + " of model " + std::to_string(iModel));
            const bool bY = row.eFamily == ResultCatalogue::Family::Predictive;
            if (bY && !pPredictive) {
                // Every layer refuses with the lookup's text.
                for (const auto& call : std::vector<std::function<void()>>{
                         [&] { get.GetSummaryQuantity(c.e, iModel); }, [&] { c.named(iModel); },
                         [&] { matrix.GetSummaryMatrix(c.e, iModel, {}); }})
                    EXPECT_EQ(Message(call), "Model 2 is not a PLS model.");
                continue;
            }
            const int A = bY ? pPredictive->GetComponents() : pProjection->GetComponents();
            ASSERT_GE(A, 1);
            const Table t = get.GetSummaryQuantity(c.e, iModel);
            ASSERT_EQ(t->mData.SizeRows(), 1);
            ASSERT_EQ(t->mData.SizeColumns(), A + 1 - row.iFirst);
            EXPECT_EQ(t->mColumnIDs.Size(), A + 1 - row.iFirst);
            EXPECT_EQ(RowNames(*t),
                      std::vector<std::string>{'M' + std::to_string(iModel) + std::string(row.szLabel).substr(3)});
            // The named table is the row's table; the matrix layer, given the
            // models, ignores the number passed with them.
            const Table named = c.named(iModel);
            EXPECT_EQ(RowNames(*named), RowNames(*t));
            EXPECT_EQ(ColumnNames(*named), ColumnNames(*t));
            const MatrixPtr pGiven = matrix.GetSummaryMatrix(c.e, 12345, models);
            const MatrixPtr pNamedGiven = c.namedMatrix(12345, models);
            ASSERT_EQ(pGiven->SizeColumns(), A + 1 - row.iFirst);
            ASSERT_EQ(pNamedGiven->SizeColumns(), A + 1 - row.iFirst);
            for (int k = row.iFirst; k <= A; ++k) {
                const int j = k + 1 - row.iFirst;
                const std::uint32_t own = std::bit_cast<std::uint32_t>(c.own(*pProjection, pPredictive.get(), k));
                EXPECT_EQ(std::bit_cast<std::uint32_t>(t->mData[1][j]), own) << "component " << k;
                EXPECT_EQ(std::bit_cast<std::uint32_t>(named->mData[1][j]), own) << "component " << k;
                EXPECT_EQ(std::bit_cast<std::uint32_t>((*pGiven)[1][j]), own) << "component " << k;
                EXPECT_EQ(std::bit_cast<std::uint32_t>((*pNamedGiven)[1][j]), own) << "component " << k;
            }
        }
    }
    // A model the project lacks is refused by both layers, named as passed.
    for (int i = 0; i < static_cast<int>(S::End); ++i) {
        const S e = static_cast<S>(i);
        EXPECT_EQ(Message([&] { get.GetSummaryQuantity(e, 7); }), "Model 7 does not exist.");
        EXPECT_EQ(Message([&] { matrix.GetSummaryMatrix(e, -3, {}); }), "Model -3 does not exist.");
    }
}

TEST_F(ModelTables, SummaryLookupsRefuseBeforeBuildingAnything)
{
    const GetProjectData get = Accessor();
    struct Case
    {
        std::function<void()> call;
        std::string strMessage;
    };
    const std::vector<Case> cases{
        {[&] { get.GetR2X(7); }, "Model 7 does not exist."},
        {[&] { get.GetR2X(-1); }, "Model -1 does not exist."},
        {[&] { get.GetR2Y(kPCA); }, "Model 2 is not a PLS model."},
        {[&] { get.GetS2Y(kPCA); }, "Model 2 is not a PLS model."},
        {[&] { get.GetSSY(kPCA); }, "Model 2 is not a PLS model."},
        {[&] { get.GetSDU(kPCA); }, "Model 2 is not a PLS model."},
        {[&] { get.GetR2CumProgression(kPLS); }, "Model 1 is not an OPLS model"},
        {[&] { get.GetQ2CumProgression(kPCA); }, "Model 2 is not an OPLS model"},
        {[&] { get.GetQ2CumProgressionColumnIDs(kPLS); }, "Model 1 is not an OPLS model"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Message(c.call), c.strMessage);
}

// The aligned orthogonal scores come from an OPLS model: an ordinary model
// is refused as not being one, by the table as by its matrix.
TEST_F(ModelTables, AlignedOrthogonalScoresOfAnOrdinaryModelAskForAnOPLSModel)
{
    const GetProjectData get = Accessor();
    for (const int iModel : {kPCA, kPLS}) {
        const std::string strText = "Model " + std::to_string(iModel) + " is not an OPLS model";
        EXPECT_EQ(Message([&] { get.GetAlignedTO(iModel, 1, nullptr); }), strText);
        EXPECT_EQ(Message([&] { get.GetMatrix().GetAlignedTOMat(iModel, 1, nullptr); }), strText);
    }
}

TEST_F(ModelTables, ModelWithoutComponentsAndLongModelNumbers)
{
    // A PCA model saved without fitting: no component columns, one column of
    // component 0, and a last Q2(cum) of -99 instead of a read before the
    // stored series.
    Fit(3, 2, ModelTypeE::PCA_X, {}, 0);
    const GetProjectData get = Accessor();
    EXPECT_EQ(get.GetR2X(3)->mData.SizeColumns(), 0);
    EXPECT_EQ(get.GetR2X(3)->mData.SizeRows(), 1);
    EXPECT_EQ(ColumnNames(*get.GetSSX(3)), std::vector<std::string>{"Comp[0]"});
    EXPECT_EQ(Row(*get.GetQ2CumLast(3), 1), std::vector<float>{-99.0f});
    // Row names are whole for model numbers of any length.
    Fit(1234567, 2, ModelTypeE::PCA_X, {}, 1);
    EXPECT_EQ(RowNames(*Accessor().GetR2XAdjCum(1234567)), std::vector<std::string>{"M1234567.R2XAdj(cum)"});
}

// ---- errors of estimation, cross-validation and prediction ------------------------------------------

TEST_F(ModelTables, ErrorsEqualScikitLearnNumpyAndRPls)
{
    const GetProjectData get(*mpProject, mpGasolineNew);
    struct Case
    {
        std::function<Table()> table;
        const char* szRef;
        const char* szName;
    };
    const std::vector<Case> cases{
        {[&] { return get.GetRMSEE(kPLS, nullptr); }, "gasoline_rmsee", "RMSEE"},
        {[&] { return get.GetRMSEcv(kPLS, nullptr); }, "gasoline_rmsecv", "RMSEcv"},
        {[&] { return get.GetMBEcv(kPLS, nullptr); }, "gasoline_mbecv", "MBEcv"},
        {[&] { return get.GetRMSEP(kPLS, nullptr); }, "gasoline_rmsep", "RMSEP"},
        {[&] { return get.GetMBEP(kPLS, nullptr); }, "gasoline_mbep", "MBEP"},
    };
    for (const Case& c : cases) {
        const Table t = c.table();
        ASSERT_EQ(t->mData.SizeRows(), 3) << c.szName;
        ASSERT_EQ(t->mData.SizeColumns(), 1) << c.szName;
        const std::string m = std::string("M1.") + c.szName;
        EXPECT_EQ(RowNames(*t), (std::vector<std::string>{m + "[1]", m + "[2]", m + "[3]"}));
        EXPECT_EQ(ColumnNames(*t), std::vector<std::string>{"octane"}) << c.szName;
        std::vector<float> byComponent;
        for (int a = 1; a <= static_cast<int>(Ref(c.szRef).size()); ++a)
            byComponent.push_back(t->mData[a][1]);
        ExpectNear(byComponent, Ref(c.szRef), 1e-4, c.szName);
    }
    // Every component: the root mean square and the mean of the model's
    // cross-validated errors (observed - predicted) in octane units.
    const auto pModel = get.GetMatrix().GetPredictiveModel(kPLS);
    for (int a = 1; a <= 3; ++a) {
        const NCDataMatrix<float> E = pModel->GetCVPredictionErrors(a, TriState::Yes, TriState::Yes);
        double ss = 0, sum = 0;
        for (int i = 1; i <= E.SizeRows(); ++i) {
            ss += static_cast<double>(E[i][1]) * E[i][1];
            sum += E[i][1];
        }
        EXPECT_NEAR(get.GetRMSEcv(kPLS, nullptr)->mData[a][1], std::sqrt(ss / E.SizeRows()), 1e-5);
        EXPECT_NEAR(get.GetMBEcv(kPLS, nullptr)->mData[a][1], -sum / E.SizeRows(), 1e-5);
    }
    // The tables by term hold the same values, one column per component.
    struct ByTerm
    {
        std::function<Table()> table;
        std::function<Table()> byComponent;
        std::string strRow;
    };
    const std::vector<ByTerm> terms{
        {[&] { return get.GetRMSEcvPerComponent(kPLS, nullptr); }, [&] { return get.GetRMSEcv(kPLS, nullptr); },
         "M1.RMSEcv(octane)"},
        {[&] { return get.GetMBEcvPerComponent(kPLS, nullptr); }, [&] { return get.GetMBEcv(kPLS, nullptr); },
         "M1.MBEcv(octane)"},
        {[&] { return get.GetRMSEPPerComponent(kPLS, nullptr); }, [&] { return get.GetRMSEP(kPLS, nullptr); },
         "M1.RMSEP(octane)"},
        {[&] { return get.GetMBEPPerComponent(kPLS, nullptr); }, [&] { return get.GetMBEP(kPLS, nullptr); },
         "M1.MBEP(octane)"},
    };
    for (const ByTerm& c : terms) {
        const Table t = c.table(), ref = c.byComponent();
        EXPECT_EQ(RowNames(*t), std::vector<std::string>{c.strRow});
        EXPECT_EQ(ColumnNames(*t), (std::vector<std::string>{"Comp[1]", "Comp[2]", "Comp[3]"})) << c.strRow;
        for (int a = 1; a <= 3; ++a)
            EXPECT_EQ(t->mData[1][a], ref->mData[a][1]) << c.strRow << " component " << a;
    }
}

// Every error row of the catalogue, through the one path of each form:
// the table by term holds the values by component turned round, and each
// row is named by its own name (the set's model where the row says so).
TEST_F(ModelTables, EveryErrorRowHoldsTheSameValuesByTermAndByComponent)
{
    const GetProjectData get(*mpProject, mpGasolineNew);
    for (int i = 0; i < static_cast<int>(ResultCatalogue::Error::End); ++i) {
        const auto e = static_cast<ResultCatalogue::Error>(i);
        const std::string strName = ResultCatalogue::Row(e).szName;
        SCOPED_TRACE(strName);
        const Table byComponent = get.GetErrorQuantity(e, kPLS, nullptr);
        const Table byTerm = get.GetErrorByTermQuantity(e, kPLS, nullptr);
        const std::string m = "M1." + strName;
        EXPECT_EQ(RowNames(*byComponent), (std::vector<std::string>{m + "[1]", m + "[2]", m + "[3]"}));
        EXPECT_EQ(RowNames(*byTerm), std::vector<std::string>{m + "(octane)"});
        ASSERT_EQ(byTerm->mData.SizeColumns(), 3);
        for (int a = 1; a <= 3; ++a)
            EXPECT_EQ(byTerm->mData[1][a], byComponent->mData[a][1]) << "component " << a;
    }
}

TEST_F(ModelTables, ErrorComponentListsAndTerms)
{
    const GetProjectData get(*mpProject, mpGasolineNew);
    const auto pModel = get.GetMatrix().GetPredictiveModel(kPLS);
    const auto pSet = get.GetMatrix().GetPredictivePredictions(kPLS);
    const float rmsee2 = pModel->GetRMSEE(2)[1];
    struct Case
    {
        GetProjectData::IntegerList list;
        std::vector<std::string> names;
        std::vector<float> values;
    };
    // Repeats are kept; 0 and -1 (the last component) reach the model.
    const std::vector<Case> cases{
        {{2, 2}, {"M1.RMSEE[2]", "M1.RMSEE[2]"}, {rmsee2, rmsee2}},
        {{0, -1, 2},
         {"M1.RMSEE[0]", "M1.RMSEE[-1]", "M1.RMSEE[2]"},
         {pModel->GetRMSEE(0)[1], pModel->GetRMSEE(-1)[1], rmsee2}},
    };
    for (const Case& c : cases) {
        const Table t = get.GetRMSEE(kPLS, &c.list);
        EXPECT_EQ(RowNames(*t), c.names);
        std::vector<float> values;
        for (int i = 1; i <= t->mData.SizeRows(); ++i)
            values.push_back(t->mData[i][1]);
        EXPECT_EQ(values, c.values);
    }
    EXPECT_NE(pModel->GetRMSEE(0)[1], -99.0f);
    EXPECT_EQ(pModel->GetRMSEE(-1)[1], pModel->GetRMSEE(3)[1]);

    // Each listed component goes to the statistic, which refuses what it
    // has no value for: with its message, or, outside the model's
    // components, as its checked precondition; no table is made.
    const GetProjectData::IntegerList zero{0}, lastOne{-1}, below{-2}, beyond{4}, outside{5}, withBeyond{1, 4};
    const std::string strNoCV = "There are no CV prediction errors for component 0.";
    const std::string strNoYPred5 = "YPred: Selected component is 5 when there are only 3 available";
    const std::string strPLSPred = "precondition a >= 0 && a <= T.SizeRows() && a <= C.SizeRows()";
    // The message of the error, or the condition of the precondition.
    const auto refusal = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const PreconditionViolation& e) {
            return "precondition " + e.Condition();
        } catch (const Exception& e) {
            return e.Why(std::locale::classic());
        }
        return "a table was made";
    };
    struct Refused
    {
        std::function<void()> call;
        std::string strMessage;
    };
    const std::vector<Refused> refused{
        {[&] { get.GetRMSEcv(kPLS, &zero); }, strNoCV},
        {[&] { get.GetMBEcv(kPLS, &zero); }, strNoCV},
        {[&] { get.GetRMSEcv(kPLS, &lastOne); }, strNoCV},
        {[&] { get.GetMBEcv(kPLS, &below); }, strNoCV},
        {[&] { get.GetRMSEP(kPLS, &outside); }, strNoYPred5},
        {[&] { get.GetMBEP(kPLS, &outside); }, strNoYPred5},
        {[&] { get.GetRMSEE(kPLS, &beyond); }, strPLSPred},
        {[&] { get.GetRMSEE(kPLS, &withBeyond); }, strPLSPred},
        {[&] { get.GetRMSEE(kPLS, &below); }, strPLSPred},
        {[&] { get.GetMBEE(kPLS, &beyond); }, strPLSPred},
        {[&] { get.GetMBEE(kPLS, &below); }, strPLSPred},
        {[&] { get.GetRMSEcv(kPLS, &outside); }, "precondition a <= miComputedComponents"},
        {[&] { get.GetMBEcv(kPLS, &outside); }, "precondition a <= miComputedComponents"},
        {[&] { get.GetRMSEP(kPLS, &lastOne); }, "precondition a >= 0"},
        {[&] { get.GetMBEP(kPLS, &below); }, "precondition a >= 0"},
    };
    for (std::size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(refusal(refused[i].call), refused[i].strMessage) << "case " << i;
    EXPECT_EQ(get.GetMBEE(kPLS, &zero)->mData[1][1], pModel->GetMBEE(0)[1]);
    EXPECT_EQ(get.GetMBEE(kPLS, &lastOne)->mData[1][1], pModel->GetMBEE(3)[1]);
    EXPECT_EQ(get.GetRMSEP(kPLS, &zero)->mData[1][1], pSet->GetRMSEP(0)[1]);
    EXPECT_NE(pSet->GetRMSEP(0)[1], -99.0f);
    const GetProjectData::IntegerList empty;
    EXPECT_EQ(Message([&] { get.GetRMSEE(kPLS, &empty); }), "Could not create data.");

    // A term that is no Y term of the model gives a row of -99.
    ColumnTerms terms;
    terms.AppendTerm((*pModel->GetProjectionPart().GetXTerms())[1]);
    terms.AppendTerm((*pModel->GetYTerms())[1]);
    std::vector<Table> tables;
    tables.push_back(get.GetRMSEcvPerComponent(kPLS, &terms));
    tables.push_back(get.GetRMSEPPerComponent(kPLS, &terms));
    tables.push_back(get.GetRMSEcvPerComponentLast(kPLS, &terms));
    for (const Table& table : tables) {
        ASSERT_EQ(table->mData.SizeRows(), 2);
        for (int a = 1; a <= table->mData.SizeColumns(); ++a) {
            EXPECT_EQ(table->mData[1][a], -99.0f);
            EXPECT_NE(table->mData[2][a], -99.0f);
        }
    }
    // The last-component table is the last column, named "Last".
    const Table last = get.GetRMSEPPerComponentLast(kPLS, nullptr);
    EXPECT_EQ(ColumnNames(*last), std::vector<std::string>{"Last"});
    EXPECT_EQ(RowNames(*last), std::vector<std::string>{"M1.RMSEP(octane)"});
    EXPECT_EQ(last->mData[1][1], get.GetRMSEP(kPLS, nullptr)->mData[3][1]);
}

TEST_F(ModelTables, ErrorTablesRefuseModelsWithoutWhatTheyNeed)
{
    Fit(3, 1, ModelTypeE::PLS, {1}, 0);
    const GetProjectData get(*mpProject, mpGasolineNew);
    struct Case
    {
        std::function<void()> call;
        std::string strMessage;
    };
    const std::vector<Case> cases{
        {[&] { get.GetRMSEE(kPCA, nullptr); }, "Model 2 is not a PLS model."},
        {[&] { get.GetRMSEcvPerComponent(kPCA, nullptr); }, "Model 2 is not a PLS model."},
        {[&] { get.GetRMSEcvProgression(kPLS, nullptr); }, "Model 1 is not an OPLS model"},
        {[&] { get.GetRMSEcvPerComponentLast(3, nullptr); }, "Model 3 has no components."},
        {[&] { get.GetMBEcvPerComponentLast(3, nullptr); }, "Model 3 has no components."},
        {[&] { get.GetRMSEE(9, nullptr); }, "Model 9 does not exist."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Message(c.call), c.strMessage);
    // No components: no rows by default, no columns by term.
    EXPECT_EQ(get.GetRMSEE(3, nullptr)->mData.SizeRows(), 0);
    EXPECT_EQ(get.GetRMSEcvPerComponent(3, nullptr)->mData.SizeColumns(), 0);
}

// ---- CV-ANOVA -------------------------------------------------------------------------------------------

TEST_F(ModelTables, CVAnovaEqualsNumpyAndScipyOnLinnerud)
{
    const CsvTable linnerud(std::filesystem::path(KR_TEST_DATA_DIR) / "modeltables" / "linnerud.csv");
    AddDataSet(3, "linnerud", linnerud, 20);
    Fit(3, 3, ModelTypeE::PLS, {4, 5, 6}, 1);
    const Table t = Accessor().GetManovaTable(3);
    EXPECT_EQ(RowNames(*t), (std::vector<std::string>{"SS", "DF", "MS", "F", "p", "SD"}));
    EXPECT_EQ(ColumnNames(*t),
              (std::vector<std::string>{"Weight", "Total corr.", "Regression", "Residual", "Waist", "Total corr.",
                                        "Regression", "Residual", "Pulse", "Total corr.", "Regression", "Residual"}));
    EXPECT_EQ(t->mColumnIDs.GetIDName(1, false), "M3");
    const auto& ref = mRefs.at("anova_linnerud");
    for (int i = 1; i <= 6; ++i)
        for (int j = 1; j <= 3; ++j) {
            // The name column of each group holds no values.
            EXPECT_EQ(t->mData[i][4 * j - 3], -99.0f);
            for (int k = 0; k < 3; ++k) {
                const double r = ref[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(3 * (j - 1) + k)];
                EXPECT_NEAR(t->mData[i][4 * j - 2 + k], r, 1e-4 * std::max(1.0, std::fabs(r)))
                    << "row " << i << " Y " << j << " column " << k;
            }
        }
}

TEST_F(ModelTables, CVAnovaDegreesOfFreedom)
{
    // Columns 1..42 of gasoline (octane and 41 wavelengths); Y = octane.
    std::vector<int> all;
    for (int c = 1; c <= 42; ++c)
        all.push_back(c);
    struct Case
    {
        int nRows, nComponents;
        int dfTotal, dfRegression, dfResidual;
    };
    // N = 9, A = 3: threshold 3, regression 2 + 2 + 1; N = 4, A = 3
    // (centred, the most four rows take): threshold 1, the count 2 + 1 + 1
    // exceeds DF total 3, so DF total - 1.
    const std::vector<Case> cases{{9, 3, 8, 5, 3}, {4, 3, 3, 2, 1}};
    int iNumber = 10;
    for (const Case& c : cases) {
        ++iNumber;
        AddDataSet(iNumber, "part" + std::to_string(iNumber), Part(mGasoline, c.nRows, all), c.nRows);
        Fit(iNumber, iNumber, ModelTypeE::PLS, {1}, c.nComponents);
        const Table t = Accessor().GetManovaTable(iNumber);
        EXPECT_EQ(t->mData[2][2], static_cast<float>(c.dfTotal)) << c.nRows;
        EXPECT_EQ(t->mData[2][3], static_cast<float>(c.dfRegression)) << c.nRows;
        EXPECT_EQ(t->mData[2][4], static_cast<float>(c.dfResidual)) << c.nRows;
        // MS = SS / DF and SD = sqrt(MS) in every filled column.
        for (int j = 2; j <= 4; ++j) {
            EXPECT_FLOAT_EQ(t->mData[3][j], t->mData[1][j] / t->mData[2][j]);
            if (t->mData[3][j] > 0) {
                EXPECT_FLOAT_EQ(t->mData[6][j], std::sqrt(t->mData[3][j]));
            }
        }
    }
}

// A PLS and a PCA model are neither class nor discriminant models: both
// classification tables refuse them by name before any prediction set is
// looked for (the project holds none), in either form of the counts.
TEST_F(ModelTables, ClassificationTablesRefuseModelsWithoutClasses)
{
    const GetProjectData get = Accessor();
    for (const int iModel : {kPLS, kPCA}) {
        const std::string strModel = "Model " + std::to_string(iModel) + " is not a class or PLS-DA model.\n";
        EXPECT_EQ(Message([&] { get.GetROC(iModel, 1); }), strModel + "ROC can not be calculated.");
        for (const bool bCombinations : {false, true})
            EXPECT_EQ(Message([&] { get.GetMissClassification(iModel, bCombinations, -99.0f); }),
                      strModel + "Misclassification matrix can not be calculated.")
                << bCombinations;
    }
}

// A Y variable without a single value has no sums of squares: what the
// regression explains is missing too, not computed from the missing marks.
TEST_F(ModelTables, CVAnovaOfAYVariableMissingThroughout)
{
    CsvTable linnerud(std::filesystem::path(KR_TEST_DATA_DIR) / "modeltables" / "linnerud.csv");
    for (auto& row : linnerud.mRows)
        row[4] = -99.0f;
    AddDataSet(3, "linnerud", linnerud, 20);
    Fit(3, 3, ModelTypeE::PLS, {4, 5, 6}, 1);
    const Table t = Accessor().GetManovaTable(3);
    for (int j = 6; j <= 8; ++j)
        EXPECT_EQ(t->mData[1][j], -99.0f) << "column " << j;
    // Its neighbours keep their values.
    EXPECT_GT(t->mData[1][2], 0.0f);
    EXPECT_GT(t->mData[1][10], 0.0f);
}

TEST_F(ModelTables, CVAnovaMissingYAndRefusals)
{
    // A missing value of the second Y variable lowers its total degrees of
    // freedom and its threshold, not those of its neighbours.
    CsvTable linnerud(std::filesystem::path(KR_TEST_DATA_DIR) / "modeltables" / "linnerud.csv");
    linnerud.mRows[3][4] = -99.0f;
    AddDataSet(3, "linnerud", linnerud, 20);
    Fit(3, 3, ModelTypeE::PLS, {4, 5, 6}, 1);
    const Table t = Accessor().GetManovaTable(3);
    EXPECT_EQ(t->mData[2][2], 19.0f);
    EXPECT_EQ(t->mData[2][6], 18.0f);
    EXPECT_EQ(t->mData[2][10], 19.0f);

    // A descriptor that counts fewer Y variables than the model has names
    // fewer groups than the values hold; one that counts more is refused
    // before a term past the last is named.
    ModelInfo& info = const_cast<ModelInfo&>(*mpProject->GetModelInfo(3));
    const int nY = info.miNumYVariables;
    info.miNumYVariables = nY - 1;
    EXPECT_EQ(Message([&] { Accessor().GetManovaTable(3); }), "Could not create data.");
    info.miNumYVariables = nY + 1;
    EXPECT_EQ(Message([&] { Accessor().GetManovaTable(3); }), "Model 3 counts 4 Y variables but has 3 Y terms.");
    info.miNumYVariables = nY;

    Fit(4, 3, ModelTypeE::PLS, {4, 5, 6}, 0);
    const GetProjectData get = Accessor();
    EXPECT_EQ(Message([&] { get.GetManovaTable(kPCA); }), "Model 2 is not a PLS model.");
    EXPECT_EQ(Message([&] { get.GetManovaTable(8); }), "Model 8 does not exist.");
    EXPECT_EQ(Message([&] { get.GetManovaTable(4); }), "There are no CV prediction errors for component 0.");
}

// ---- OPLS models ----------------------------------------------------------------------------------------

TEST_F(ModelTables, OPLSColumnsProgressionsAndOverview)
{
    // One predictive and two X-side orthogonal components, none of them
    // estimated from the residuals.
    Fit(5, 1, ModelTypeE::OPLS, {1}, 2);
    const GetProjectData get = Accessor();
    EXPECT_EQ(ColumnNames(*get.GetR2X(5)), std::vector<std::string>{"Comp[1]P"});
    EXPECT_EQ(ColumnNames(*get.GetSSX(5)), (std::vector<std::string>{"Comp[0]P", "Comp[1]P"}));

    const std::vector<std::string> steps{"Comp[1+0]", "Comp[1+1]", "Comp[1+2]"};
    const Table r2 = get.GetR2CumProgression(5), q2 = get.GetQ2CumProgression(5);
    EXPECT_EQ(RowNames(*r2), std::vector<std::string>{"M5.R2(cum) progression"});
    EXPECT_EQ(RowNames(*q2), std::vector<std::string>{"M5.Q2(cum) progression"});
    EXPECT_EQ(ColumnNames(*r2), steps);
    EXPECT_EQ(ColumnNames(*q2), steps);
    EXPECT_EQ(r2->mColumnIDs.GetIDName(1, false), "Components");

    // Cross-validation covers the full model alone: one row by default,
    // and the progression ends at the full model.
    const Table rmsecv = get.GetRMSEcv(5, nullptr);
    EXPECT_EQ(RowNames(*rmsecv), std::vector<std::string>{"M5.RMSEcv[1]"});
    EXPECT_EQ(RowNames(*get.GetMBEE(5, nullptr)), std::vector<std::string>{"M5.MBEE[1]"});
    const Table progression = get.GetRMSEcvProgression(5, nullptr);
    EXPECT_EQ(RowNames(*progression), std::vector<std::string>{"M5.RMSEcv(octane) progression"});
    EXPECT_EQ(ColumnNames(*progression), steps);
    EXPECT_NEAR(progression->mData[1][3], rmsecv->mData[1][1], 1e-4 * rmsecv->mData[1][1]);

    // Overview: Ap = 1, Ax = 2, Ay = 0, Px = 0.
    const Table overview = get.GetOPLSR2Q2Overview(5);
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(RowNames(*overview),
              (std::vector<std::string>{"M5(R2X)", "M5(R2X(cum)", "M5(Q2)", "M5(Q2(cum)", "M5(R2Y)", "M5(R2Y(cum)"}));
    EXPECT_EQ(ColumnNames(*overview), (std::vector<std::string>{"Comp[1]P", "Comp[1]O", "Comp[2]O"}));
    const NCDataMatrix<float>& v = overview->mData;
    EXPECT_EQ(v[2][1], v[1][1]);
    EXPECT_EQ(v[2][2], v[1][2]);
    EXPECT_FLOAT_EQ(v[2][3], v[1][2] + v[1][3]);
    for (const int row : {3, 4, 5, 6}) {
        EXPECT_NE(v[row][1], -99.0f) << row;
        EXPECT_EQ(v[row][2], -99.0f) << row;
        EXPECT_EQ(v[row][3], -99.0f) << row;
    }
    // The X fractions add up to what the components remove.
    const auto pInfo = mpProject->GetModelInfo(5);
    EXPECT_EQ(v[3][1], pInfo->mQ2[1]);
    EXPECT_GT(v[1][1] + v[2][3], 0.0f);

    // A PLS model has no overview; a PCA model is no predictive model.
    EXPECT_EQ(get.GetOPLSR2Q2Overview(kPLS), nullptr);
    EXPECT_EQ(Message([&] { get.GetOPLSR2Q2Overview(kPCA); }), "Model 2 is not a PLS model.");
}

// The overview's counts index the descriptor's series: a descriptor whose
// counts do not fit them (stored damaged) is refused with its reason
// instead of being read past its ends; the model itself is not read.
TEST_F(ModelTables, OPLSOverviewRefusesADamagedDescription)
{
    Fit(5, 1, ModelTypeE::OPLS, {1}, 2);
    const GetProjectData get = Accessor();
    ASSERT_NE(get.GetOPLSR2Q2Overview(5), nullptr);
    ModelInfo& info = const_cast<ModelInfo&>(*mpProject->GetModelInfo(5));
    ASSERT_EQ(info.SizePredictiveComponents(), 1);
    ASSERT_EQ(info.mQ2.Size(), 1);
    const ModelInfo kept = info;
    struct Case
    {
        const char* szWhat;
        std::function<void(ModelInfo&)> damage;
    };
    const std::vector<Case> cases = {
        {"more predictive components than Q2 values", [](ModelInfo& i) { i.miNumPredictiveComponents = 2; }},
        {"no Q2(cum) value", [](ModelInfo& i) { i.mQ2Cum = NCDataVector<float>(); }},
        {"a negative predictive count", [](ModelInfo& i) { i.miNumPredictiveComponents = -1; }},
        {"a negative orthogonal count", [](ModelInfo& i) { i.miNumXOrthogonal = -1; }},
        {"more X components from the residuals than orthogonal ones",
         [](ModelInfo& i) { i.miNumXOrthogonalSecondStage = i.miNumXOrthogonal + 1; }},
        {"a negative Y count from the residuals", [](ModelInfo& i) { i.miNumYOrthogonalSecondStage = -1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        c.damage(info);
        EXPECT_EQ(Message([&] { get.GetOPLSR2Q2Overview(5); }), "The description of model 5 is damaged.");
        info = kept;
    }
    EXPECT_EQ(get.GetOPLSR2Q2Overview(5)->mData.SizeColumns(), 3);
}

// ---- classification -------------------------------------------------------------------------------------

namespace
{
// A PLS-DA model of wine (model 6, two components) fitted on the rows whose
// number is not a multiple of 3, and its predictions of the other 59 rows
// with their observed class dummies.
class WineClassification : public ::testing::Test, public ModelTablesProject
{
public:
    // A form of the misclassification table, its reference and its columns.
    struct CountsCase
    {
        bool bCombinations;
        const char* szRef;
        std::vector<std::string> columns;
    };

protected:
    static constexpr int kDA = 6;

    WineClassification() : ModelTablesProject(false) {}
    GetProjectData Accessor() const { return GetProjectData(*mpProject); }

    void SetUp() override
    {
        mWine = CsvTable(std::filesystem::path(KR_TEST_DATA_DIR) / "modeltables" / "wine.csv");
        mWineRefs = ReadBlocks(std::filesystem::path(KR_TEST_DATA_DIR) / "modeltables" / "wine_references.txt");
        std::vector<int> fitted, predicted, x;
        for (int c = 1; c <= 13; ++c)
            x.push_back(c);
        for (int r = 1; r <= static_cast<int>(mWine.mRows.size()); ++r)
            (r % 3 ? fitted : predicted).push_back(r);
        CsvTable train;
        train.mNames = Part(mWine, 0, x).mNames;
        NCIntVector classes(static_cast<int>(fitted.size()));
        for (std::size_t i = 0; i < fitted.size(); ++i) {
            const auto& row = mWine.mRows[static_cast<std::size_t>(fitted[i] - 1)];
            train.mRowNames.push_back(mWine.mRowNames[static_cast<std::size_t>(fitted[i] - 1)]);
            train.mRows.emplace_back(row.begin(), row.begin() + 13);
            classes(static_cast<int>(i + 1)) = static_cast<int>(row[13]);
        }
        const auto pSet = AddDataSet(6, "wine", train, static_cast<int>(fitted.size()));
        Fit(kDA, 6, ModelTypeE::PLS_DA, {}, 2, &classes);
        // The new rows: X and the class dummies under the model's Y terms.
        const auto pModel = Accessor().GetMatrix().GetPredictiveModel(kDA);
        const ColumnTerms& yTerms = *pModel->GetYTerms();
        ASSERT_EQ(yTerms.Size(), 3);
        mDummyIDs = NCIntegralVector<unsigned int, 0u>(16);
        for (int c = 1; c <= 13; ++c)
            mDummyIDs(c) = pSet->GetVarIDs()[c];
        for (int k = 1; k <= 3; ++k)
            mDummyIDs(13 + k) = yTerms[k].GetMother(1);
        mWithDummies = mWine;
        for (auto& row : mWithDummies.mRows) {
            const int cls = static_cast<int>(row[13]);
            row.resize(13);
            for (int k = 1; k <= 3; ++k)
                row.push_back(cls == k ? 1.0f : 0.0f);
            mClasses.push_back(cls);
        }
        mColumns.resize(16);
        for (int c = 1; c <= 16; ++c)
            mColumns[static_cast<std::size_t>(c - 1)] = c;
        mPredicted = predicted;
        for (const int r : predicted)
            mNewClasses.push_back(mClasses[static_cast<std::size_t>(r - 1)]);
        mpNew = PredictRows(kDA, mWithDummies, mPredicted, mColumns, mDummyIDs, mNewClasses);
        ASSERT_NE(mpNew, nullptr);
    }

    const std::vector<std::vector<double>>& WineRef(const std::string& strName) const { return mWineRefs.at(strName); }

    // A misclassification table's counts against numpy's.
    static void ExpectCounts(const ProjectData& table, const std::vector<std::vector<double>>& ref,
                             const std::string& what)
    {
        ASSERT_EQ(table.mData.SizeRows(), static_cast<int>(ref.size())) << what;
        ASSERT_EQ(table.mData.SizeColumns(), static_cast<int>(ref[0].size())) << what;
        for (int i = 1; i <= table.mData.SizeRows(); ++i)
            for (int j = 1; j <= table.mData.SizeColumns(); ++j)
                EXPECT_EQ(table.mData[i][j],
                          static_cast<float>(ref[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)]))
                    << what << " row " << i << " column " << j;
    }

    // Under a limit below the missing value, rows without a score are still
    // no candidates of any class: the table of all rows is that of the
    // scored rows with the n unscored rows of class 1 among its members and
    // in "No class" (the column after the classes).
    static void ExpectUnscoredRowsInNoClass(const ProjectData& all, const ProjectData& scored, int n, int C,
                                            const std::string& what)
    {
        ASSERT_EQ(all.mData.SizeRows(), scored.mData.SizeRows()) << what;
        ASSERT_EQ(all.mData.SizeColumns(), scored.mData.SizeColumns()) << what;
        for (int i = 1; i <= all.mData.SizeRows(); ++i)
            for (int j = 1; j <= all.mData.SizeColumns(); ++j) {
                const bool bAdded = i == 1 && (j == 1 || j == C + 2);
                EXPECT_EQ(all.mData[i][j], scored.mData[i][j] + (bAdded ? static_cast<float>(n) : 0.0f))
                    << what << " row " << i << " column " << j;
            }
    }

    CsvTable mWine;
    std::map<std::string, std::vector<std::vector<double>>> mWineRefs;
    std::vector<int> mClasses;
    // The new rows with their class dummies, under these variables, and
    // the rows' classes.
    CsvTable mWithDummies;
    NCIntegralVector<unsigned int, 0u> mDummyIDs;
    std::vector<int> mColumns, mPredicted, mNewClasses;
    std::shared_ptr<const NCPredictions> mpNew;
};
} // namespace

TEST_F(WineClassification, ROCEqualsScikitLearn)
{
    const GetProjectData get(*mpProject, mpNew);
    for (int c = 1; c <= 3; ++c) {
        const Table t = get.GetROC(kDA, c);
        EXPECT_EQ(RowNames(*t), (std::vector<std::string>{"FPR", "TPR", "Threshold"}));
        const auto& ref = WineRef("roc_" + std::to_string(c));
        // The library's first point repeats the highest threshold at (0, 0).
        ASSERT_EQ(t->mData.SizeColumns(), static_cast<int>(ref[0].size()) + 1) << c;
        EXPECT_EQ(t->mData[1][1], 0.0f);
        EXPECT_EQ(t->mData[2][1], 0.0f);
        EXPECT_EQ(t->mData[3][1], t->mData[3][2]);
        for (int i = 1; i <= 3; ++i)
            for (std::size_t j = 0; j < ref[0].size(); ++j)
                EXPECT_NEAR(t->mData[i][static_cast<int>(j) + 2], ref[static_cast<std::size_t>(i - 1)][j], 1e-4)
                    << "class " << c << " row " << i << " point " << j + 2;
        // The area under the curve.
        double auc = 0.0;
        for (int j = 2; j <= t->mData.SizeColumns(); ++j)
            auc += (t->mData[1][j] - t->mData[1][j - 1]) * (t->mData[2][j] + t->mData[2][j - 1]) / 2.0;
        EXPECT_NEAR(auc, WineRef("auc_" + std::to_string(c))[0][0], 1e-5) << c;
        // Points are named by their threshold, under the class.
        std::ostringstream os;
        os.imbue(std::locale::classic());
        os << t->mData[3][2];
        EXPECT_EQ(ColumnNames(*t)[1], "Threshold = " + os.str());
        EXPECT_EQ(t->mColumnIDs.GetIDName(1, false).rfind("ROC class=", 0), 0u);
    }
    struct Case
    {
        int iModel, iYVar;
        std::string strMessage;
    };
    const std::vector<Case> refusals{
        {kDA, 0, "ROC for class 0, model 6, can not be calculated since the model only have 3 classes"},
        {kDA, 4, "ROC for class 4, model 6, can not be calculated since the model only have 3 classes"},
        {kDA, -1, "ROC for class -1, model 6, can not be calculated since the model only have 3 classes"},
        {9, 1, "Model 9 could not be loaded."},
    };
    for (const Case& c : refusals)
        EXPECT_EQ(Message([&] { get.GetROC(c.iModel, c.iYVar); }), c.strMessage);
}

// The class numbers and the Y count of a discriminant model's descriptor
// index its workset classes and the predicted dummies: a descriptor that
// holds fewer classes, or counts more Y variables than the model predicts,
// is refused with its reason instead of being read past its ends.
TEST_F(WineClassification, ROCAndMisclassificationRefuseADamagedDescription)
{
    const GetProjectData get(*mpProject, mpNew);
    ModelInfo& info = const_cast<ModelInfo&>(*mpProject->GetModelInfo(kDA));
    ASSERT_EQ(info.miNumYVariables, 3);
    ASSERT_EQ(info.mClassNumbers.Size(), 3);
    const ModelInfo kept = info;
    struct Case
    {
        const char* szWhat;
        std::function<void(ModelInfo&)> damage;
        std::function<void()> call;
        std::string strMessage;
    };
    const std::vector<Case> cases = {
        {"two workset classes", [](ModelInfo& i) { i.mClassNumbers.SetSize(2); }, [&] { get.GetROC(kDA, 3); },
         "Model 6 has 2 classes in its workset, not 3."},
        {"four Y variables counted", [](ModelInfo& i) { i.miNumYVariables = 4; }, [&] { get.GetROC(kDA, 4); },
         "Model 6 predicts 3 Y variables, not 4."},
        {"four classes counted", [](ModelInfo& i) { i.miNumYVariables = 4; },
         [&] { get.GetMissClassification(kDA, false, -99.0f); },
         "Model 6 counts 4 classes but predicts 3 Y variables."},
        {"two classes held", [](ModelInfo& i) { i.mClassNumbers.SetSize(2); },
         [&] { get.GetMissClassification(kDA, true, -99.0f); }, "Model 6 counts 3 classes but predicts 3 Y variables."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        c.damage(info);
        EXPECT_EQ(Message(c.call), c.strMessage);
        info = kept;
    }
    EXPECT_GT(get.GetROC(kDA, 3)->mData.SizeColumns(), 2);
}

TEST_F(WineClassification, ROCRefusesClassesWithoutMembersOrScores)
{
    // Only rows of classes 1 and 2 predicted: class 3 has no member there.
    std::vector<int> rows, classes, columns;
    for (int r = 3; r <= static_cast<int>(mWine.mRows.size()); r += 3)
        if (mClasses[static_cast<std::size_t>(r - 1)] != 3) {
            rows.push_back(r);
            classes.push_back(mClasses[static_cast<std::size_t>(r - 1)]);
        }
    for (int c = 1; c <= 13; ++c)
        columns.push_back(c);
    NCIntegralVector<unsigned int, 0u> ids(13);
    const auto pWine = mpProject->GetDataSet(6);
    ASSERT_NE(pWine, nullptr);
    for (int c = 1; c <= 13; ++c)
        ids(c) = pWine->GetVarIDs()[c];
    const auto pTwo = PredictRows(kDA, mWine, rows, columns, ids, classes);
    ASSERT_NE(pTwo, nullptr);
    const GetProjectData get(*mpProject, pTwo);
    EXPECT_NE(Message([&] { get.GetROC(kDA, 3); }).find("does not contain any observations that belong to class"),
              std::string::npos);
    // Classes 1 and 2 have both members and non-members: curves exist.
    EXPECT_GT(get.GetROC(kDA, 1)->mData.SizeColumns(), 2);
}

// New rows whose X values are all missing have no predicted dummy, so no
// score: they leave the totals of their side of the curve, so the curve is
// that of the rows that have one; a side left without any scored row is
// refused by name before a rate would divide by zero.
TEST_F(WineClassification, ROCWithoutScoresOfOneSideIsRefused)
{
    std::vector<int> columns(13);
    NCIntegralVector<unsigned int, 0u> ids(13);
    const auto pWine = mpProject->GetDataSet(6);
    ASSERT_NE(pWine, nullptr);
    for (int c = 1; c <= 13; ++c) {
        columns[static_cast<std::size_t>(c - 1)] = c;
        ids(c) = pWine->GetVarIDs()[c];
    }
    // The new rows with the X of the rows of these classes missing.
    const auto predictWithout = [&](const std::vector<int>& blanked) {
        CsvTable table = mWine;
        for (const int r : mPredicted) {
            const int cls = mClasses[static_cast<std::size_t>(r - 1)];
            if (std::find(blanked.begin(), blanked.end(), cls) != blanked.end())
                for (int c = 0; c < 13; ++c)
                    table.mRows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c)] = -99.0f;
        }
        return PredictRows(kDA, table, mPredicted, columns, ids, mNewClasses);
    };
    const auto pNoFirst = predictWithout({1});
    ASSERT_NE(pNoFirst, nullptr);
    {
        // The blanked rows have no prediction.
        const auto pSet = std::dynamic_pointer_cast<const PredictivePredictions>(pNoFirst);
        ASSERT_NE(pSet, nullptr);
        const NCDataMatrix<float> yPred = pSet->GetYPred(pSet->GetComponents(), TriState::Yes, TriState::Yes);
        for (std::size_t i = 0; i < mPredicted.size(); ++i) {
            if (mNewClasses[i] == 1) {
                ASSERT_EQ(yPred[static_cast<int>(i + 1)][1], -99.0f) << i;
            }
        }
    }
    const GetProjectData noFirst(*mpProject, pNoFirst);
    EXPECT_EQ(Message([&] { noFirst.GetROC(kDA, 1); }),
              "ROC cannot be calculated since every observation of class 1 in the predictionset lacks a score.");
    // Class 2 against the rest: the unscored rows of class 1 change nothing.
    std::vector<int> rows, classes;
    for (std::size_t i = 0; i < mPredicted.size(); ++i)
        if (mNewClasses[i] != 1) {
            rows.push_back(mPredicted[i]);
            classes.push_back(mNewClasses[i]);
        }
    const auto pWithout = PredictRows(kDA, mWine, rows, columns, ids, classes);
    ASSERT_NE(pWithout, nullptr);
    const Table withMissing = noFirst.GetROC(kDA, 2);
    const Table without = GetProjectData(*mpProject, pWithout).GetROC(kDA, 2);
    ASSERT_EQ(withMissing->mData.SizeColumns(), without->mData.SizeColumns());
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(Row(*withMissing, i), Row(*without, i)) << i;
    EXPECT_EQ(ColumnNames(*withMissing), ColumnNames(*without));

    const GetProjectData noOthers(*mpProject, predictWithout({2, 3}));
    EXPECT_EQ(Message([&] { noOthers.GetROC(kDA, 1); }),
              "ROC cannot be calculated since every observation outside class 1 in the predictionset lacks a "
              "score.");
}

TEST_F(WineClassification, MisclassificationEqualsNumpyCounts)
{
    const GetProjectData get(*mpProject, mpNew);
    const std::vector<CountsCase> cases{
        {false, "mis_simple", {"Members", "1", "2", "3", "No class (YPred <= 0)"}},
        {true,
         "mis_all",
         {"Members", "1", "2", "3", "No class (YPred <= 0.65)", "1 & 2", "1 & 3", "2 & 3", "1 & 2 & 3"}},
    };
    for (const CountsCase& c : cases) {
        const Table t = get.GetMissClassification(kDA, c.bCombinations, -99.0f);
        const auto names = ColumnNames(*t);
        EXPECT_EQ(names, c.columns);
        EXPECT_EQ(RowNames(*t), (std::vector<std::string>{"1", "2", "3", "No class"}));
        ExpectCounts(*t, WineRef(c.szRef), c.szRef);
    }
    std::string strCaption;
    get.GetMissClassificationCaption(kDA, strCaption);
    EXPECT_EQ(strCaption, "Misclassification Table for Model 6");
    EXPECT_EQ(Message([&] { get.GetMissClassification(9, false, -99.0f); }), "Model 9 could not be loaded.");
}

TEST_F(WineClassification, AScoreEqualToTheLimitIsNoCandidate)
{
    const GetProjectData get(*mpProject, mpNew);
    const auto pSet = std::dynamic_pointer_cast<const PredictivePredictions>(mpNew);
    ASSERT_NE(pSet, nullptr);
    const NCDataMatrix<float> yhat = pSet->GetYPred(pSet->GetComponents(), TriState::Yes, TriState::Yes);
    // The highest predicted dummy of all, in row k and column J.
    int k = 1, J = 1;
    for (int i = 1; i <= yhat.SizeRows(); ++i)
        for (int j = 1; j <= yhat.SizeColumns(); ++j)
            if (yhat[i][j] > yhat[k][J]) {
                k = i;
                J = j;
            }
    const float s = yhat[k][J];
    const int r = mNewClasses[static_cast<std::size_t>(k - 1)];
    // At the limit nothing is above it: every row counts in "No class".
    const Table at = get.GetMissClassification(kDA, false, s);
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << s;
    EXPECT_EQ(ColumnNames(*at).back(), "No class (YPred <= " + os.str() + ")");
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(at->mData[i][5], at->mData[i][1]) << i;
    // Just below it, that one score is the only candidate.
    const Table below = get.GetMissClassification(kDA, false, std::nextafter(s, -1.0f));
    for (int i = 1; i <= 4; ++i)
        for (int j = 2; j <= 5; ++j) {
            const float hit = i == r && j == J + 1 ? 1.0f : 0.0f;
            const float none = i == r ? at->mData[i][1] - 1.0f : at->mData[i][1];
            EXPECT_EQ(below->mData[i][j], j == 5 ? none : hit) << i << "," << j;
        }
}

// New rows of class 1 whose X values are all missing have no predicted
// dummy: whatever the limit, they are no candidate of any class.
TEST_F(WineClassification, RowsWithoutPredictedDummiesHaveNoClassWhateverTheLimit)
{
    CsvTable blanked = mWithDummies;
    std::vector<int> scored, scoredClasses;
    int nBlanked = 0;
    for (std::size_t i = 0; i < mPredicted.size(); ++i) {
        if (mNewClasses[i] != 1) {
            scored.push_back(mPredicted[i]);
            scoredClasses.push_back(mNewClasses[i]);
            continue;
        }
        ++nBlanked;
        for (std::size_t c = 0; c < 13; ++c)
            blanked.mRows[static_cast<std::size_t>(mPredicted[i] - 1)][c] = -99.0f;
    }
    ASSERT_GT(nBlanked, 0);
    const auto pAll = PredictRows(kDA, blanked, mPredicted, mColumns, mDummyIDs, mNewClasses);
    const auto pScored = PredictRows(kDA, mWithDummies, scored, mColumns, mDummyIDs, scoredClasses);
    ASSERT_NE(pAll, nullptr);
    ASSERT_NE(pScored, nullptr);
    const auto pSet = std::dynamic_pointer_cast<const PredictivePredictions>(pAll);
    ASSERT_NE(pSet, nullptr);
    const NCDataMatrix<float> yhat = pSet->GetYPred(pSet->GetComponents(), TriState::Yes, TriState::Yes);
    for (std::size_t i = 0; i < mPredicted.size(); ++i)
        for (int j = 1; j <= 3; ++j)
            ASSERT_EQ(yhat[static_cast<int>(i + 1)][j] == -99.0f, mNewClasses[i] == 1) << i << "," << j;
    const GetProjectData all(*mpProject, pAll), some(*mpProject, pScored);
    for (const bool bCombinations : {false, true})
        for (const float limit : {-1000.0f, std::nextafter(-99.0f, -100.0f), 0.0f}) {
            const std::string what =
                (bCombinations ? "all combinations, limit " : "simple, limit ") + std::to_string(limit);
            ExpectUnscoredRowsInNoClass(*all.GetMissClassification(kDA, bCombinations, limit),
                                        *some.GetMissClassification(kDA, bCombinations, limit), nBlanked, 3, what);
        }
}

TEST_F(WineClassification, ElevenClassesOnlyInTheSimpleForm)
{
    // A discriminant model of eleven classes, three rows each, predicting
    // its own rows.
    constexpr int kEleven = 7;
    CsvTable table;
    table.mNames = {"a", "b", "c"};
    NCIntVector classes(33);
    for (int r = 1; r <= 33; ++r) {
        const int c = (r - 1) / 3 + 1;
        table.mRowNames.push_back('e' + std::to_string(r));
        table.mRows.push_back({static_cast<float>(c) + 0.1f * static_cast<float>(r % 3), static_cast<float>(r % 4),
                               static_cast<float>(c * c % 7)});
        classes(r) = c;
    }
    const auto pSet = AddDataSet(kEleven, "eleven", table, 33);
    ASSERT_NO_FATAL_FAILURE(Fit(kEleven, kEleven, ModelTypeE::PLS_DA, {}, 1, &classes));
    ASSERT_EQ(mpProject->GetModelInfo(kEleven)->miNumYVariables, 11);
    std::vector<int> rows(33), rowClasses(33);
    for (int r = 1; r <= 33; ++r) {
        rows[static_cast<std::size_t>(r - 1)] = r;
        rowClasses[static_cast<std::size_t>(r - 1)] = classes[r];
    }
    NCIntegralVector<unsigned int, 0u> ids(3);
    for (int c = 1; c <= 3; ++c)
        ids(c) = pSet->GetVarIDs()[c];
    const auto pOwn = PredictRows(kEleven, table, rows, {1, 2, 3}, ids, rowClasses);
    ASSERT_NE(pOwn, nullptr);
    const GetProjectData get(*mpProject, pOwn);
    EXPECT_EQ(Message([&] { get.GetMissClassification(kEleven, true, -99.0f); }),
              "Model 7 has more than 10 classes.\nThe complete misclassification matrix with all class combinations "
              "can only be generated\nfor models with a maximum of 10 classes.");
    const Table simple = get.GetMissClassification(kEleven, false, -99.0f);
    ASSERT_EQ(simple->mData.SizeRows(), 12);
    ASSERT_EQ(simple->mData.SizeColumns(), 13);
    // Predicted without their dummies, the rows have no observed class.
    EXPECT_EQ(simple->mData[12][1], 33.0f);
    float hits = 0.0f;
    for (int j = 2; j <= 13; ++j)
        hits += simple->mData[12][j];
    EXPECT_EQ(hits, 33.0f);
}

TEST_F(WineClassification, ObservedDummiesAtTheEdgesOfMembership)
{
    // The first three new rows of class 1 observed as (1.00005, 0, 0) and
    // (1.0001, 0, 0) without a class in their records, and as (1, 1, 0); the
    // first new row of class 2 as (0, 0.9999, 0) without a class.
    CsvTable edges = mWithDummies;
    std::vector<int> classes = mNewClasses;
    struct Edge
    {
        int iClass, iNth;
        std::vector<float> dummies;
        int iRecord;
    };
    const std::vector<Edge> cases{
        {1, 0, {1.00005f, 0.0f, 0.0f}, 0},
        {1, 1, {1.0001f, 0.0f, 0.0f}, 0},
        {1, 2, {1.0f, 1.0f, 0.0f}, 1},
        {2, 0, {0.0f, 0.9999f, 0.0f}, 0},
    };
    for (const Edge& e : cases) {
        int seen = 0;
        for (std::size_t k = 0; k < mPredicted.size(); ++k)
            if (mNewClasses[k] == e.iClass && seen++ == e.iNth) {
                auto& row = edges.mRows[static_cast<std::size_t>(mPredicted[k] - 1)];
                std::copy(e.dummies.begin(), e.dummies.end(), row.begin() + 13);
                classes[k] = e.iRecord;
            }
    }
    const auto pEdges = PredictRows(kDA, edges, mPredicted, mColumns, mDummyIDs, classes);
    ASSERT_NE(pEdges, nullptr);
    const GetProjectData get(*mpProject, pEdges);
    for (int c = 1; c <= 3; ++c) {
        SCOPED_TRACE("class " + std::to_string(c));
        const Table t = get.GetROC(kDA, c);
        const auto& ref = WineRef("eroc_" + std::to_string(c));
        ASSERT_EQ(t->mData.SizeColumns(), static_cast<int>(ref[0].size()) + 1);
        for (int i = 1; i <= 3; ++i)
            for (std::size_t j = 0; j < ref[0].size(); ++j)
                EXPECT_NEAR(t->mData[i][static_cast<int>(j) + 2], ref[static_cast<std::size_t>(i - 1)][j], 1e-4)
                    << "row " << i << " point " << j + 2;
        double auc = 0.0;
        for (int j = 2; j <= t->mData.SizeColumns(); ++j)
            auc += (t->mData[1][j] - t->mData[1][j - 1]) * (t->mData[2][j] + t->mData[2][j - 1]) / 2.0;
        EXPECT_NEAR(auc, WineRef("eauc_" + std::to_string(c))[0][0], 1e-5);
    }
    // Counted by the last member dummy: the rows without one in "No class".
    ExpectCounts(*get.GetMissClassification(kDA, false, -99.0f), WineRef("emis_simple"), "emis_simple");
}

TEST_F(WineClassification, CVAnovaOfThreeClasses)
{
    // One group over the first two class columns; N = 119 centred rows,
    // G = 3 classes, two components below the threshold 119 / 3.
    const Table t = Accessor().GetManovaTable(kDA);
    EXPECT_EQ(ColumnNames(*t), (std::vector<std::string>{"Total corr.", "Regression", "Residual"}));
    const NCDataMatrix<float>& v = t->mData;
    EXPECT_EQ(v[2][1], 2.0f * 118.0f);
    EXPECT_EQ(v[2][2], 2.0f * 4.0f);
    EXPECT_EQ(v[2][3], 2.0f * 118.0f - 8.0f);
    // Each dummy scaled to unit variance holds N - 1 as its sum of squares.
    EXPECT_NEAR(v[1][1], 2.0 * 118.0, 1e-3);
    EXPECT_NEAR(v[1][2], v[1][1] - v[1][3], 1e-3);
    for (int j = 1; j <= 3; ++j) {
        EXPECT_FLOAT_EQ(v[3][j], v[1][j] / v[2][j]);
        EXPECT_FLOAT_EQ(v[6][j], std::sqrt(v[3][j]));
    }
    EXPECT_FLOAT_EQ(v[4][2], v[3][2] / v[3][3]);
    EXPECT_GE(v[5][2], 0.0f);
    EXPECT_LT(v[5][2], 1e-6f);
    EXPECT_EQ(v[4][1], -99.0f);
    EXPECT_EQ(v[5][3], -99.0f);
}

namespace
{
// The cache of a predictive model's own derived matrices (its cross-validated
// prediction errors among them).
struct PredictiveMatrixCache : PredictiveModel
{
    static MatrixCache& Of(const PredictiveModel& rModel)
    {
        return const_cast<MatrixCache&>(rModel.*&PredictiveMatrixCache::mMatrixCache);
    }
};
} // namespace

// A class column whose sum of squares is missing (every value of the column
// missing: its scaled observed values, or its cross-validated errors) makes
// the sum over the class columns missing, and so the mean squares, F and p
// built on it; the other sum stays.
TEST_F(WineClassification, CVAnovaOfAClassColumnWithoutValuesIsMissing)
{
    const auto pModel = Accessor().GetMatrix().GetPredictiveModel(kDA);
    const int A = pModel->GetComponents();
    const NCDataMatrix<float> Y0 = pModel->GetYResiduals(0, false, false, TriState::No);
    const NCDataMatrix<float> E = pModel->GetCVPredictionErrors(A, TriState::No, TriState::No);
    const struct
    {
        const char* what;
        bool bObserved; // the observed column, else the errors' column
    } cases[] = {{"observed", true}, {"cross-validated errors", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pModel->GetProjectionPart().ClearCache();
        NCDataMatrix<float> M = c.bObserved ? Y0 : E;
        for (int i = 1; i <= M.SizeRows(); ++i)
            M(i, 2, -99.0f);
        if (c.bObserved)
            pModel->GetProjectionPart().Cache().CacheMatrix(MatrixID(0, 0, MatrixID::RawYResiduals), M);
        else
            PredictiveMatrixCache::Of(*pModel).CacheMatrix(MatrixID(A, 0, MatrixID::CVPredictionErrors), M);
        ASSERT_EQ((c.bObserved ? pModel->GetYResiduals(0, false, false, TriState::No)
                               : pModel->GetCVPredictionErrors(A, TriState::No, TriState::No))
                      .GetNumColMisVal(2),
                  M.SizeRows());
        const Table t = Accessor().GetManovaTable(kDA);
        const NCDataMatrix<float>& v = t->mData;
        const int iMissing = c.bObserved ? 1 : 3, iKept = c.bObserved ? 3 : 1;
        for (const int iColumn : {iMissing, 2}) {
            for (const int iRow : {1, 3, 6})
                EXPECT_EQ(v[iRow][iColumn], -99.0f) << "row " << iRow << " column " << iColumn;
        }
        EXPECT_EQ(v[4][2], -99.0f);
        EXPECT_EQ(v[5][2], -99.0f);
        EXPECT_GT(v[1][iKept], 0.0f);
        EXPECT_FLOAT_EQ(v[3][iKept], v[1][iKept] / v[2][iKept]);
    }
    pModel->GetProjectionPart().ClearCache();
}

namespace
{
// Groups of PCA class models (two components each) in the wine project. The
// group of wine has one model per class over the rows of the discriminant
// model; the new rows are the other 59, each keeping its class in its own
// record, predicted by every fitted model of the group from the same records.
class WineClassModels : public WineClassification
{
protected:
    void SetUp() override
    {
        WineClassification::SetUp();
        RegisterBuiltInModelClasses({ModelTypeE::PCA_Class});
    }

    // A group over dataset iDataSet with these observation classes; its
    // models in ascending order.
    std::vector<int> MakeGroup(int iDataSet, const NCIntVector& classes)
    {
        std::shared_ptr<NCIntegralVector<int, -99>> pObservations;
        const auto pCreator = WorksetCreator::CreateNewWorkset(*mpProject, pObservations, {iDataSet}, {});
        WorksetSpec& ws = *pCreator->GetNewSpec();
        ws.SetClasses(&classes);
        EXPECT_TRUE(pCreator->Execute(false, false, nullptr));
        std::vector<int> numbers, group;
        EXPECT_TRUE(ProjectUtilities::GetModelGroupNumbers(*mpProject, ws.GetUniqueID(), numbers));
        for (const int m : numbers)
            if (m > 0)
                group.push_back(m);
        std::sort(group.begin(), group.end());
        return group;
    }

    // A group of three classes with its first nFitted models fitted: over
    // the rows of the discriminant model by default, or over another
    // dataset of wine's variables with its classes.
    void MakeWineGroup(int nFitted, int iDataSet = 6, const NCIntVector* pClasses = nullptr)
    {
        const auto pDA = mpProject->GetModelInfo(kDA);
        ASSERT_NE(pDA, nullptr);
        NCIntVector classes(pDA->mObservationClasses.Size());
        for (int i = 1; i <= classes.Size(); ++i)
            classes(i) = pDA->mObservationClasses[i];
        miGroupSet = iDataSet;
        mGroup = MakeGroup(iDataSet, pClasses ? *pClasses : classes);
        ASSERT_EQ(mGroup.size(), 3u);
        for (int j = 0; j < nFitted; ++j) {
            const int m = mGroup[static_cast<std::size_t>(j)];
            const auto pHeld = mpProject->GetModel(m);
            mModels[m] = pHeld;
            auto pModel = std::dynamic_pointer_cast<OnionModel>(pHeld);
            ASSERT_NE(pModel, nullptr);
            for (int a = 1; a <= 2; ++a)
                ASSERT_TRUE(pModel->NextComponent(nullptr, true, true));
            mpProject->ComponentsChanged(m);
        }
    }

    // The project's predictions of these rows by every fitted model of the
    // group: the 1-based rows of wine, new records keeping the classes
    // given, or the records given.
    void PredictByGroup(const std::vector<int>& rows, const std::vector<int>& classes,
                        ObservationInfoVector infos = ObservationInfoVector())
    {
        NCDataMatrix<float> values(static_cast<int>(rows.size()), 13);
        const bool bNewRecords = infos.Size() == 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const std::size_t src = static_cast<std::size_t>(rows[r] - 1);
            for (int c = 1; c <= 13; ++c)
                values(static_cast<int>(r + 1), c, mWine.mRows[src][static_cast<std::size_t>(c - 1)]);
            if (bNewRecords) {
                auto pInfo = std::make_unique<ObservationInfo>(std::vector<std::string>{'c' + mWine.mRowNames[src]},
                                                               mpProject->GenerateUniqueID());
                pInfo->SetObsInteger(classes[r]);
                infos.push_back(mpProject->GetObservations().Add(std::move(pInfo), nullptr));
            }
        }
        const auto pWine = mpProject->GetDataSet(miGroupSet);
        ASSERT_NE(pWine, nullptr);
        // The rows become the project's active prediction set; the tables
        // have the project predict it.
        auto pSet = std::make_shared<PredictionDataSource>("new wine", mpProject, values, pWine->GetVarIDs(), infos,
                                                           std::vector<int>{1}, std::vector<int>{1});
        mpProject->SavePredSet(pSet, -1, true, false);
        for (const int m : mGroup) {
            if (mpProject->IsModelFitted(m)) {
                ASSERT_NE(mpProject->GetPredictions(m, false), nullptr) << m;
            }
        }
    }

    // Every third row of wine, the rows the discriminant model predicts.
    void PredictNewRows()
    {
        std::vector<int> rows, classes;
        for (int r = 3; r <= static_cast<int>(mWine.mRows.size()); r += 3) {
            rows.push_back(r);
            classes.push_back(mClasses[static_cast<std::size_t>(r - 1)]);
        }
        PredictByGroup(rows, classes);
    }

    std::vector<int> mGroup;
    int miGroupSet = 6;
};
} // namespace

TEST_F(WineClassModels, ROCOfEachClassModelEqualsScikitLearn)
{
    ASSERT_NO_FATAL_FAILURE(MakeWineGroup(3));
    ASSERT_NO_FATAL_FAILURE(PredictNewRows());
    const GetProjectData get(*mpProject);
    for (int c = 1; c <= 3; ++c) {
        const int m = mGroup[static_cast<std::size_t>(c - 1)];
        SCOPED_TRACE("class " + std::to_string(c));
        ASSERT_EQ(mpProject->GetModelInfo(m)->miClassNumber, c);
        // The scores: the probability of membership of each new row.
        const NCDataVector<float> scores = mpProject->GetCachedPredictions(m)->GetPModXCombined(2);
        const auto& pmodx = WineRef("pmodx_" + std::to_string(c))[0];
        ASSERT_EQ(scores.Size(), static_cast<int>(pmodx.size()));
        for (int i = 1; i <= scores.Size(); ++i)
            EXPECT_NEAR(scores[i], pmodx[static_cast<std::size_t>(i - 1)],
                        1e-3 * pmodx[static_cast<std::size_t>(i - 1)] + 1e-12)
                << "row " << i;
        // The class model's own class, whatever Y variable is asked for.
        const Table t = get.GetROC(m, 0);
        const auto& ref = WineRef("croc_" + std::to_string(c));
        ASSERT_EQ(t->mData.SizeColumns(), static_cast<int>(ref[0].size()) + 1);
        EXPECT_EQ(t->mData[1][1], 0.0f);
        EXPECT_EQ(t->mData[2][1], 0.0f);
        EXPECT_EQ(t->mData[3][1], t->mData[3][2]);
        for (std::size_t j = 0; j < ref[0].size(); ++j) {
            const int col = static_cast<int>(j) + 2;
            EXPECT_NEAR(t->mData[1][col], ref[0][j], 1e-6) << "point " << col;
            EXPECT_NEAR(t->mData[2][col], ref[1][j], 1e-6) << "point " << col;
            EXPECT_NEAR(t->mData[3][col], ref[2][j], 1e-3 * ref[2][j] + 1e-12) << "point " << col;
        }
        double auc = 0.0;
        for (int j = 2; j <= t->mData.SizeColumns(); ++j)
            auc += (t->mData[1][j] - t->mData[1][j - 1]) * (t->mData[2][j] + t->mData[2][j - 1]) / 2.0;
        EXPECT_NEAR(auc, WineRef("cauc_" + std::to_string(c))[0][0], 1e-5);
        EXPECT_EQ(t->mColumnIDs.GetIDName(1, false), "ROC class=" + std::to_string(c));
        for (const int iYVar : {1, 3, 7, -5}) {
            const Table other = get.GetROC(m, iYVar);
            ASSERT_EQ(other->mData.SizeColumns(), t->mData.SizeColumns()) << iYVar;
            for (int i = 1; i <= 3; ++i)
                for (int j = 1; j <= t->mData.SizeColumns(); ++j)
                    EXPECT_EQ(other->mData[i][j], t->mData[i][j]) << iYVar;
        }
    }
}

TEST_F(WineClassModels, ROCOfWorksetRowsTakesTheirClassesFromTheWorkset)
{
    ASSERT_NO_FATAL_FAILURE(MakeWineGroup(3));
    // The fitted rows through their own records, which hold no class: only
    // the workset knows their classes.
    const auto pWine = mpProject->GetDataSet(6);
    ASSERT_NE(pWine, nullptr);
    const ObservationInfoVector records = pWine->GetObservationInfoVector();
    std::vector<int> rows, classes;
    std::map<int, int> members;
    for (int r = 1; r <= static_cast<int>(mWine.mRows.size()); ++r)
        if (r % 3) {
            rows.push_back(r);
            classes.push_back(0);
            ++members[mClasses[static_cast<std::size_t>(r - 1)]];
        }
    ASSERT_EQ(records.Size(), static_cast<int>(rows.size()));
    for (int i = 1; i <= records.Size(); ++i)
        ASSERT_EQ(records[i]->GetObsInteger(), 0);
    ASSERT_NO_FATAL_FAILURE(PredictByGroup(rows, classes, records));
    const GetProjectData get(*mpProject);
    const int n = static_cast<int>(rows.size());
    for (int c = 1; c <= 3; ++c) {
        SCOPED_TRACE("class " + std::to_string(c));
        const Table t = get.GetROC(mGroup[static_cast<std::size_t>(c - 1)], 0);
        // Every rate is a count of the class's rows, or of the others.
        const double P = members[c], N = n - P;
        for (int j = 1; j <= t->mData.SizeColumns(); ++j) {
            const double tp = t->mData[2][j] * P, fp = t->mData[1][j] * N;
            EXPECT_NEAR(tp, std::round(tp), 1e-3) << j;
            EXPECT_NEAR(fp, std::round(fp), 1e-3) << j;
        }
        const int last = t->mData.SizeColumns();
        EXPECT_EQ(t->mData[1][last], 1.0f);
        EXPECT_EQ(t->mData[2][last], 1.0f);
        // A model describes its own rows better than the others.
        double auc = 0.0;
        for (int j = 2; j <= last; ++j)
            auc += (t->mData[1][j] - t->mData[1][j - 1]) * (t->mData[2][j] + t->mData[2][j - 1]) / 2.0;
        EXPECT_GT(auc, 0.9);
    }
    // The misclassification table counts them by their workset classes.
    const Table mis = get.GetMissClassification(mGroup[0], false, -99.0f);
    for (int c = 1; c <= 3; ++c)
        EXPECT_EQ(mis->mData[c][1], static_cast<float>(members[c])) << c;
    EXPECT_EQ(mis->mData[4][1], 0.0f);
}

TEST_F(WineClassModels, ROCRefusesPredictionSetsOfOneClass)
{
    ASSERT_NO_FATAL_FAILURE(MakeWineGroup(3));
    // New rows of class 1 only, and one without a class.
    std::vector<int> rows, classes;
    for (int r = 3; r <= static_cast<int>(mWine.mRows.size()); r += 3)
        if (mClasses[static_cast<std::size_t>(r - 1)] == 1) {
            rows.push_back(r);
            classes.push_back(1);
        }
    rows.push_back(rows.front());
    classes.push_back(0);
    ASSERT_NO_FATAL_FAILURE(PredictByGroup(rows, classes));
    const GetProjectData get(*mpProject);
    EXPECT_EQ(Message([&] { get.GetROC(mGroup[0], 0); }),
              "ROC cannot be calculated since there are no negatives. This means that all observations either belong "
              "to class 1 or no class.");
    EXPECT_EQ(Message([&] { get.GetROC(mGroup[1], 2); }),
              "ROC cannot be calculated since the predictionset does not contain any observations that belong to "
              "class 2.");
    // The row without a class counts in no row of a class.
    const Table mis = get.GetMissClassification(mGroup[0], false, -99.0f);
    EXPECT_EQ(mis->mData[1][1], static_cast<float>(rows.size() - 1));
    EXPECT_EQ(mis->mData[2][1], 0.0f);
    EXPECT_EQ(mis->mData[3][1], 0.0f);
    EXPECT_EQ(mis->mData[4][1], 1.0f);
}

TEST_F(WineClassModels, MisclassificationOfTheGroupEqualsNumpyCounts)
{
    ASSERT_NO_FATAL_FAILURE(MakeWineGroup(3));
    ASSERT_NO_FATAL_FAILURE(PredictNewRows());
    const GetProjectData get(*mpProject);
    const std::vector<CountsCase> cases{
        {false, "cmis_simple", {"Members", "1", "2", "3", "No class (PModX+ <= 0)"}},
        {true,
         "cmis_all",
         {"Members", "1", "2", "3", "No class (PModX+ <= 0.1)", "1 & 2", "1 & 3", "2 & 3", "1 & 2 & 3"}},
    };
    // Every model of the group gives the group's table.
    for (const int m : mGroup)
        for (const CountsCase& c : cases) {
            SCOPED_TRACE(std::string(c.szRef) + " of model " + std::to_string(m));
            const Table t = get.GetMissClassification(m, c.bCombinations, -99.0f);
            EXPECT_EQ(ColumnNames(*t), c.columns);
            EXPECT_EQ(RowNames(*t), (std::vector<std::string>{"1", "2", "3", "No class"}));
            ExpectCounts(*t, WineRef(c.szRef), c.szRef);
            std::string strCaption;
            get.GetMissClassificationCaption(m, strCaption);
            EXPECT_EQ(strCaption, "Misclassification Table for Model " + std::to_string(mGroup[0]) + ", " +
                                      std::to_string(mGroup[1]) + ", " + std::to_string(mGroup[2]));
        }
    // A limit given is the one applied and named: nothing is above 1.
    const Table none = get.GetMissClassification(mGroup[1], false, 1.0f);
    EXPECT_EQ(ColumnNames(*none).back(), "No class (PModX+ <= 1)");
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(none->mData[i][5], none->mData[i][1]) << i;
        for (int j = 2; j <= 4; ++j)
            EXPECT_EQ(none->mData[i][j], 0.0f) << i;
    }
}

// New rows of class 1 whose X values are all missing have no PModX+ in any
// class model: whatever the limit, they are no candidate of any class.
TEST_F(WineClassModels, RowsWithoutPModXHaveNoClassWhateverTheLimit)
{
    ASSERT_NO_FATAL_FAILURE(MakeWineGroup(3));
    std::vector<int> rows, classes, scored, scoredClasses;
    for (int r = 3; r <= static_cast<int>(mWine.mRows.size()); r += 3) {
        const int cls = mClasses[static_cast<std::size_t>(r - 1)];
        rows.push_back(r);
        classes.push_back(cls);
        if (cls != 1) {
            scored.push_back(r);
            scoredClasses.push_back(cls);
        }
    }
    const int nBlanked = static_cast<int>(rows.size() - scored.size());
    ASSERT_GT(nBlanked, 0);
    const GetProjectData get(*mpProject);
    // The tables of the scored rows alone, then of every row with the X of
    // the rows of class 1 missing.
    std::vector<std::pair<std::string, Table>> expected;
    const std::vector<float> limits{-1000.0f, std::nextafter(-99.0f, -100.0f), 0.0f};
    ASSERT_NO_FATAL_FAILURE(PredictByGroup(scored, scoredClasses));
    for (const bool bCombinations : {false, true})
        for (const float limit : limits)
            expected.emplace_back((bCombinations ? "all combinations, limit " : "simple, limit ") +
                                      std::to_string(limit),
                                  get.GetMissClassification(mGroup[0], bCombinations, limit));
    const CsvTable wine = mWine;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (classes[i] == 1)
            for (std::size_t c = 0; c < 13; ++c)
                mWine.mRows[static_cast<std::size_t>(rows[i] - 1)][c] = -99.0f;
    ASSERT_NO_FATAL_FAILURE(PredictByGroup(rows, classes));
    mWine = wine;
    for (const int m : mGroup) {
        const NCDataVector<float> scores = mpProject->GetCachedPredictions(m)->GetPModXCombined(2);
        ASSERT_EQ(scores.Size(), static_cast<int>(rows.size()));
        for (int i = 1; i <= scores.Size(); ++i)
            ASSERT_EQ(scores[i] == -99.0f, classes[static_cast<std::size_t>(i - 1)] == 1) << m << ", row " << i;
    }
    std::size_t k = 0;
    for (const bool bCombinations : {false, true})
        for (const float limit : limits) {
            const auto& [what, pScored] = expected[k++];
            ExpectUnscoredRowsInNoClass(*get.GetMissClassification(mGroup[0], bCombinations, limit), *pScored, nBlanked,
                                        3, what);
        }
}

TEST_F(WineClassModels, MisclassificationCountsOnlyTheFittedModels)
{
    // The model of class 3 is not fitted: its rows belong to no modelled class.
    ASSERT_NO_FATAL_FAILURE(MakeWineGroup(2));
    ASSERT_NO_FATAL_FAILURE(PredictNewRows());
    ASSERT_FALSE(mpProject->IsModelFitted(mGroup[2]));
    const GetProjectData get(*mpProject);
    for (const int m : mGroup) {
        SCOPED_TRACE(m);
        const Table t = get.GetMissClassification(m, false, -99.0f);
        EXPECT_EQ(ColumnNames(*t), (std::vector<std::string>{"Members", "1", "2", "No class (PModX+ <= 0)"}));
        EXPECT_EQ(RowNames(*t), (std::vector<std::string>{"1", "2", "No class"}));
        ExpectCounts(*t, WineRef("cmis_two"), "cmis_two");
    }
    // The caption lists the whole group, fitted or not.
    std::string strCaption;
    get.GetMissClassificationCaption(mGroup[2], strCaption);
    EXPECT_EQ(strCaption, "Misclassification Table for Model " + std::to_string(mGroup[0]) + ", " +
                              std::to_string(mGroup[1]) + ", " + std::to_string(mGroup[2]));
}

TEST_F(WineClassModels, EqualScoresCountForTheLowerClass)
{
    // Classes 1 and 2 hold the same rows (the fitted rows of wine's class 1),
    // so their models give every new row the same score; class 3 its rows.
    CsvTable twins;
    twins.mNames.assign(mWine.mNames.begin(), mWine.mNames.begin() + 13);
    std::vector<int> classes;
    for (const int c : {1, 2, 3})
        for (int r = 1; r <= static_cast<int>(mWine.mRows.size()); ++r) {
            const std::size_t src = static_cast<std::size_t>(r - 1);
            if (r % 3 == 0 || mClasses[src] != (c == 3 ? 3 : 1))
                continue;
            twins.mRowNames.push_back('c' + std::to_string(c) + mWine.mRowNames[src]);
            twins.mRows.emplace_back(mWine.mRows[src].begin(), mWine.mRows[src].begin() + 13);
            classes.push_back(c);
        }
    const int n = static_cast<int>(classes.size());
    AddDataSet(8, "twins", twins, n);
    NCIntVector workset(n);
    for (int i = 1; i <= n; ++i)
        workset(i) = classes[static_cast<std::size_t>(i - 1)];
    ASSERT_NO_FATAL_FAILURE(MakeWineGroup(3, 8, &workset));
    ASSERT_NO_FATAL_FAILURE(PredictNewRows());
    const NCDataVector<float> one = mpProject->GetCachedPredictions(mGroup[0])->GetPModXCombined(2);
    const NCDataVector<float> two = mpProject->GetCachedPredictions(mGroup[1])->GetPModXCombined(2);
    ASSERT_EQ(one.Size(), 59);
    for (int i = 1; i <= one.Size(); ++i)
        ASSERT_EQ(one[i], two[i]) << i;
    const GetProjectData get(*mpProject);
    // Simple form: class 1 wins every tie, class 2 never wins.
    const Table simple = get.GetMissClassification(mGroup[1], false, -99.0f);
    float first = 0.0f;
    for (int i = 1; i <= 4; ++i) {
        first += simple->mData[i][2];
        EXPECT_EQ(simple->mData[i][3], 0.0f) << i;
    }
    EXPECT_GT(first, 0.0f);
    // All-combinations form: a row above the limit for one of the twins is
    // above it for both, so it counts in a set holding both, never alone.
    const Table all = get.GetMissClassification(mGroup[1], true, -99.0f);
    ASSERT_EQ(ColumnNames(*all)[5], "1 & 2");
    float both = 0.0f;
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(all->mData[i][2], 0.0f) << i;
        EXPECT_EQ(all->mData[i][3], 0.0f) << i;
        EXPECT_EQ(all->mData[i][7], 0.0f) << i; // 1 & 3
        EXPECT_EQ(all->mData[i][8], 0.0f) << i; // 2 & 3
        both += all->mData[i][6] + all->mData[i][9];
    }
    EXPECT_GT(both, 0.0f);
}

TEST_F(WineClassModels, GroupsWithoutFittedModelsOrWithMoreThanTenClasses)
{
    // Groups of 10 and of 11 classes, three rows each, none fitted.
    for (const int nClasses : {10, 11}) {
        SCOPED_TRACE(nClasses);
        CsvTable table;
        table.mNames = {"a", "b", "c"};
        NCIntVector classes(3 * nClasses);
        for (int r = 1; r <= 3 * nClasses; ++r) {
            table.mRowNames.push_back('r' + std::to_string(r));
            table.mRows.push_back({static_cast<float>(r), static_cast<float>(r % 4), static_cast<float>(r % 7)});
            classes(r) = (r - 1) / 3 + 1;
        }
        const int iDataSet = 10 + nClasses;
        AddDataSet(iDataSet, "classes" + std::to_string(nClasses), table, 3 * nClasses);
        const std::vector<int> group = MakeGroup(iDataSet, classes);
        ASSERT_EQ(static_cast<int>(group.size()), nClasses);
        const GetProjectData get(*mpProject);
        const std::string strNone = "There are no observation classes. Misclassification could not be calculated.";
        EXPECT_EQ(Message([&] { get.GetMissClassification(group[0], false, -99.0f); }), strNone);
        const std::string strAll = Message([&] { get.GetMissClassification(group[0], true, -99.0f); });
        if (nClasses == 10)
            EXPECT_EQ(strAll, strNone);
        else
            EXPECT_EQ(strAll, "Model " + std::to_string(group[0]) +
                                  " has more than 10 classes.\nThe complete misclassification matrix with all class "
                                  "combinations can only be generated\nfor models with a maximum of 10 classes.");
    }
}

// The all-combinations table has 2^C columns whatever the kind of the class
// models: a group of eleven OPLS or O2PLS class models is refused by the
// ten-class limit as a group of PCA or PLS class models is, before its
// classes are looked for.
TEST_F(WineClassModels, TheTenClassLimitHoldsForClassModelsOfEveryKind)
{
    CsvTable table;
    table.mNames = {"a", "b", "c"};
    NCIntVector classes(33);
    for (int r = 1; r <= 33; ++r) {
        table.mRowNames.push_back('r' + std::to_string(r));
        table.mRows.push_back({static_cast<float>(r), static_cast<float>(r % 4), static_cast<float>(r % 7)});
        classes(r) = (r - 1) / 3 + 1;
    }
    AddDataSet(31, "eleven", table, 33);
    const std::vector<int> group = MakeGroup(31, classes);
    ASSERT_EQ(group.size(), 11u);
    const GetProjectData get(*mpProject);
    const std::string strLimit = "Model " + std::to_string(group[0]) +
                                 " has more than 10 classes.\nThe complete misclassification matrix with all class "
                                 "combinations can only be generated\nfor models with a maximum of 10 classes.";
    for (const unsigned int uType : {0x401u, 0x402u, 0x408u, 0x410u}) {
        SCOPED_TRACE(uType);
        for (const int m : group) {
            ModelInfo& info = const_cast<ModelInfo&>(*mpProject->GetModelInfo(m));
            info.meModelType = static_cast<std::uint16_t>(uType);
        }
        EXPECT_EQ(Message([&] { get.GetMissClassification(group[0], true, -99.0f); }), strLimit);
        EXPECT_EQ(Message([&] { get.GetMissClassification(group[0], false, -99.0f); }),
                  "There are no observation classes. Misclassification could not be calculated.");
    }
}

// ---- workset correlation --------------------------------------------------------------------------------

namespace
{
// A progress that asks to stop once it has been set to its second value.
struct StopAtSecondRow : QuietProgress
{
    bool IsBreakPressed() override { return miValues >= 2; }
    bool SetValue(float) override { return ++miValues < 2; }
    int miValues = 0;
};

NCProgressFactory::ProgressPtr StopAtSecondRowFactory(const std::string&, float, float, bool, bool, bool,
                                                      const std::string&)
{
    return std::make_unique<StopAtSecondRow>();
}
} // namespace

TEST_F(ModelTables, WorksetCorrelationEqualsNumpyAndR)
{
    struct Case
    {
        std::vector<std::pair<int, int>> missing; // (row, column), 0-based
        const char* szRef;
    };
    const std::vector<Case> cases{{{}, "corr_linnerud"}, {{{3, 4}, {9, 1}}, "corr_missing"}};
    int iModel = 20;
    for (const Case& c : cases) {
        ++iModel;
        CsvTable linnerud(std::filesystem::path(KR_TEST_DATA_DIR) / "modeltables" / "linnerud.csv");
        for (const auto& [r, col] : c.missing)
            linnerud.mRows[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)] = -99.0f;
        AddDataSet(iModel, "linnerud" + std::to_string(iModel), linnerud, 20);
        Fit(iModel, iModel, ModelTypeE::PLS, {4, 5, 6}, 1);
        const Table t = Accessor().GetWSCorrelation(iModel);
        const std::vector<std::string> names{"Chins", "Situps", "Jumps", "Weight", "Waist", "Pulse"};
        EXPECT_EQ(RowNames(*t), names);
        EXPECT_EQ(ColumnNames(*t), names);
        const auto& ref = mRefs.at(c.szRef);
        for (int i = 1; i <= 6; ++i)
            for (int j = 1; j <= 6; ++j)
                EXPECT_NEAR(t->mData[i][j], ref[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)], 1e-5)
                    << c.szRef << " " << i << "," << j;
    }
    // A PCA model has X terms only.
    const Table pca = Accessor().GetWSCorrelation(kPCA);
    ASSERT_EQ(pca->mData.SizeRows(), 10);
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(pca->mData[i][i], 1.0f);
        for (int j = 1; j <= 10; ++j)
            EXPECT_EQ(pca->mData[i][j], pca->mData[j][i]);
    }
    EXPECT_EQ(Message([&] { Accessor().GetWSCorrelation(99); }), "Model 99 does not exist.");
}

TEST_F(ModelTables, WorksetCorrelationCancelKeepsTheRestMissing)
{
    const auto previous = NCProgressFactory::SetFactory(&StopAtSecondRowFactory);
    const Table t = Accessor().GetWSCorrelation(kPCA);
    NCProgressFactory::SetFactory(previous);
    // Row 1 was computed before the stop at row 2; the rest stays -99.
    for (int j = 2; j <= 10; ++j) {
        EXPECT_NE(t->mData[1][j], -99.0f) << j;
        EXPECT_EQ(t->mData[j][1], t->mData[1][j]) << j;
    }
    for (int i = 2; i <= 10; ++i)
        for (int j = 2; j <= 10; ++j)
            EXPECT_EQ(t->mData[i][j], i == j ? 1.0f : -99.0f) << i << "," << j;
}

namespace
{
// FNV-1a over the bits of every cell, row by row.
std::uint64_t CellHash(const NCDataMatrix<float>& m)
{
    std::uint64_t h = 14695981039346656037ull;
    for (int i = 1; i <= m.SizeRows(); ++i)
        for (int j = 1; j <= m.SizeColumns(); ++j) {
            std::uint32_t bits = 0;
            const float v = m[i][j];
            std::memcpy(&bits, &v, sizeof bits);
            for (int b = 0; b < 4; ++b) {
                h ^= (bits >> (8 * b)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    return h;
}

// Gasoline's 60 rows and 42 variables, with about one cell in ten missing
// when asked; variables 3 and 4 then share no observation.
CsvTable GasolineWithHoles(const CsvTable& gasoline, bool bHoles)
{
    CsvTable t = gasoline;
    if (!bHoles)
        return t;
    for (std::size_t r = 0; r < t.mRows.size(); ++r)
        for (std::size_t c = 0; c < t.mRows[r].size(); ++c)
            if ((r * 7 + c * 13) % 10 == 0 || (c == 3 && r < 30) || (c == 4 && r >= 30))
                t.mRows[r][c] = -99.0f;
    return t;
}
} // namespace

// The bits of the whole matrix, complete and with missing values, are the
// ones recorded from the one-threaded computation, for any thread count.
TEST_F(ModelTables, WorksetCorrelationThreadCountKeepsTheRecordedBits)
{
    struct Case
    {
        bool bHoles;
        std::uint64_t hash;
    };
    const std::vector<Case> cases{{false, 0x4654326b872c1415ull}, {true, 0x6d814357378548edull}};
    int iModel = 30;
    for (const Case& c : cases) {
        ++iModel;
        AddDataSet(iModel, "holes" + std::to_string(iModel), GasolineWithHoles(mGasoline, c.bHoles), 60);
        Fit(iModel, iModel, ModelTypeE::PLS, {1}, 1);
        cv_test::ForEachThreadCount({1, 2, 8}, [&](int threads) {
            const Table t = Accessor().GetWSCorrelation(iModel);
            ASSERT_EQ(t->mData.SizeRows(), 42);
            // With holes, the pair without common observations is -99.
            EXPECT_EQ(t->mData[3][4] == -99.0f, c.bHoles);
            EXPECT_EQ(CellHash(t->mData), c.hash) << "holes " << c.bHoles << ", threads " << threads;
        });
    }
}

// A cancel is seen on the calling thread between rows: for any thread count
// the rows before it are complete, with the bits of the whole computation,
// and every other pair stays -99.
TEST_F(ModelTables, WorksetCorrelationCancelIsTheSameForAnyThreadCount)
{
    AddDataSet(33, "holes33", GasolineWithHoles(mGasoline, true), 60);
    Fit(33, 33, ModelTypeE::PLS, {1}, 1);
    const Table whole = Accessor().GetWSCorrelation(33);
    cv_test::ForEachThreadCount({1, 2, 8}, [&](int threads) {
        const auto previous = NCProgressFactory::SetFactory(&StopAtSecondRowFactory);
        const Table t = Accessor().GetWSCorrelation(33);
        NCProgressFactory::SetFactory(previous);
        for (int i = 1; i <= 42; ++i)
            for (int j = 1; j <= 42; ++j) {
                const bool bDone = i == j || i == 1 || j == 1;
                EXPECT_EQ(t->mData[i][j], bDone ? whole->mData[i][j] : -99.0f)
                    << threads << " threads, " << i << "," << j;
            }
    });
}

namespace
{
// The caption, range and values a correlation's progress is given.
struct ProgressRecord
{
    std::string strCaption;
    float fMin = -1, fMax = -1;
    std::vector<float> values;
};
ProgressRecord* gpRecord = nullptr;

struct RecordingProgress : QuietProgress
{
    bool SetValue(float f) override
    {
        gpRecord->values.push_back(f);
        return true;
    }
};

NCProgressFactory::ProgressPtr RecordingFactory(const std::string& strCaption, float fMin, float fMax, bool, bool, bool,
                                                const std::string&)
{
    gpRecord->strCaption = strCaption;
    gpRecord->fMin = fMin;
    gpRecord->fMax = fMax;
    return std::make_unique<RecordingProgress>();
}
} // namespace

// The progress runs from 0 to the number of variables M and is set at every
// row up to M, at every (M / 100)-th row from 200 variables on.
TEST_F(ModelTables, WorksetCorrelationProgressReachesTheLastRow)
{
    int iModel = 40;
    for (const int M : {10, 199, 200}) {
        ++iModel;
        CsvTable wide;
        for (int c = 1; c <= M; ++c)
            wide.mNames.push_back('v' + std::to_string(c));
        for (int r = 1; r <= 6; ++r) {
            wide.mRowNames.push_back('o' + std::to_string(r));
            std::vector<float> row;
            for (int c = 1; c <= M; ++c)
                row.push_back(static_cast<float>((r * 7 + c * 3) % 11) + 0.1f * static_cast<float>(c % 5));
            wide.mRows.push_back(row);
        }
        AddDataSet(iModel, "wide" + std::to_string(iModel), wide, 6);
        Fit(iModel, iModel, ModelTypeE::PCA_X, {}, 0);
        ProgressRecord record;
        gpRecord = &record;
        const auto previous = NCProgressFactory::SetFactory(&RecordingFactory);
        const Table t = Accessor().GetWSCorrelation(iModel);
        NCProgressFactory::SetFactory(previous);
        gpRecord = nullptr;
        ASSERT_EQ(t->mData.SizeRows(), M);
        EXPECT_EQ(record.strCaption, "Calculating correlation");
        EXPECT_EQ(record.fMin, 0.0f);
        EXPECT_EQ(record.fMax, static_cast<float>(M));
        const int step = M > 199 ? M / 100 : 1;
        std::vector<float> expected;
        for (int i = 1; i <= M; ++i)
            if (i % step == 0)
                expected.push_back(static_cast<float>(i));
        EXPECT_EQ(record.values, expected) << M << " variables";
    }
}

// ---- PLS-tree list --------------------------------------------------------------------------------------

TEST_F(ModelTables, PLSTreeListOfAModelWithoutSplits)
{
    const Table t = Accessor().GetPLSTreeList(kPLS);
    EXPECT_EQ(RowNames(*t), (std::vector<std::string>{"Cut", "Parent model", "Observations", "T Split", "Y Min",
                                                      "Y Max", "Y Average", "Y Std"}));
    EXPECT_EQ(ColumnNames(*t), std::vector<std::string>{"M1"});
    EXPECT_EQ(t->mColumnIDs.GetIDName(1, false), "Model");
    double mean = 0.0;
    for (int r = 0; r < kFitted; ++r)
        mean += mGasoline.mRows[static_cast<std::size_t>(r)][0];
    mean /= kFitted;
    const std::vector<float> expected{1.0f, -99.0f, 50.0f, -99.0f, -99.0f, -99.0f};
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(t->mData[i][1], expected[static_cast<std::size_t>(i - 1)]) << i;
    EXPECT_NEAR(t->mData[7][1], mean, 1e-4 * std::fabs(mean));
    EXPECT_GT(t->mData[8][1], 0.0f);
    EXPECT_EQ(Message([&] { Accessor().GetPLSTreeList(42); }), "Model 42 does not exist.");
}

namespace
{
// A catalogue that translates every text into "<text>".
class BracketingCatalogue : public boost::locale::message_format<char>
{
public:
    const char* get(int, const char*, const char* id) const override
    {
        std::string& text = mTexts[id];
        text = std::string("<") + id + ">";
        return text.c_str();
    }
    const char* get(int domain, const char* context, const char* id, int) const override
    {
        return get(domain, context, id);
    }
    int domain(const std::string&) const override { return 0; }
    const char* convert(const char* msg, std::string&) const override { return msg; }

private:
    mutable std::map<std::string, std::string> mTexts;
};
} // namespace

// Under a catalogue that translates everything, the rows are translated and
// the header of the model columns stays "Model".
TEST_F(ModelTables, PLSTreeListHeaderIsNotTranslated)
{
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new BracketingCatalogue));
    std::string strHeader, strColumnsHeader;
    std::vector<std::string> rows;
    try {
        const Table t = Accessor().GetPLSTreeList(kPLS);
        strHeader = t->mColumnIDs.GetIDName(1, false);
        rows = RowNames(*t);
        strColumnsHeader = Accessor().GetPLSTreeListColumnIDs(kPLS).GetIDName(1, false);
    } catch (...) {
        std::locale::global(previous);
        throw;
    }
    std::locale::global(previous);
    EXPECT_EQ(strHeader, "Model");
    EXPECT_EQ(strColumnsHeader, "Model");
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0], "<Cut>");
    EXPECT_EQ(rows[1], "<Parent model>");
}
