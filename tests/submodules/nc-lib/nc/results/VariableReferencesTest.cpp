// Variable-wise results of PLS models of R pls's gasoline (octane on 41 NIR
// wavelengths, three components) and oliveoil (six sensory scores on five
// chemical measures, two components) against scikit-learn, numpy and R's
// pls package (tests/fixtures/vars/gen_gasoline_oliveoil_vars.py):
// loadings, weights, coefficients in every unit, VIP and the explained
// variation per variable.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/model/PredictiveModel.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"

#include "submodules/nc-lib/nc/project/ModelTablesProject.h"
#include "ResultTableText.h"

namespace kr_test_VariableReferencesTest
{

using namespace ProjectTest;

namespace
{
using Rows = std::vector<std::vector<double>>;
using Table = std::unique_ptr<ProjectData>;

struct Dataset
{
    const char* szName;
    std::filesystem::path csv;
    std::vector<int> yColumns;
    int A;
};

const std::vector<Dataset>& Datasets()
{
    static const std::vector<Dataset> sets{
        {"gasoline", std::filesystem::path(KR_TEST_DATA_DIR) / "capi" / "gasoline.csv", {1}, 3},
        {"oliveoil", std::filesystem::path(KR_TEST_DATA_DIR) / "vars" / "oliveoil.csv", {6, 7, 8, 9, 10, 11}, 2},
    };
    return sets;
}

// The dataset's PLS model (model 1) over all its rows, every column scaled
// to unit variance.
struct ReferenceModel : ModelTablesProject
{
    explicit ReferenceModel(const Dataset& set)
        : ModelTablesProject(false),
          mTable(set.csv),
          mRefs(ReadBlocks(std::filesystem::path(KR_TEST_DATA_DIR) / "vars" / "gasoline_oliveoil_vars.txt")),
          mstrPrefix(std::string(set.szName) + "_")
    {
        AddDataSet(1, set.szName, mTable, static_cast<int>(mTable.mRows.size()));
        Fit(1, 1, ModelTypeE::PLS, set.yColumns, set.A);
    }

    const Rows& Ref(const std::string& strName) const { return mRefs.at(mstrPrefix + strName); }

    CsvTable mTable;
    std::map<std::string, Rows> mRefs;
    std::string mstrPrefix;
};

// Every row of the table against the reference's rows.
void ExpectTable(const ProjectData& table, const Rows& ref, bool bSign, double rtol, const std::string& what)
{
    ASSERT_EQ(table.mData.SizeRows(), static_cast<int>(ref.size())) << what;
    for (int i = 1; i <= table.mData.SizeRows(); ++i)
        ExpectRow(Row(table, i), ref[static_cast<std::size_t>(i - 1)], bSign, rtol, what + " row " + std::to_string(i));
}

std::vector<float> Tail(const std::vector<float>& row)
{
    return std::vector<float>(row.begin() + 1, row.end());
}
} // namespace

// Loadings, weights, W* and Y weights equal scikit-learn's up to sign;
// p(corr) equals numpy's correlations of the columns with the scores.
TEST(VariableReferences, LoadingsAndWeightsEqualScikitLearn)
{
    for (const Dataset& set : Datasets()) {
        const ReferenceModel m(set);
        const GetProjectData g(*m.mpProject);
        const std::vector<std::pair<const char*, std::function<Table()>>> cases{
            {"p", [&] { return g.GetP(1, nullptr, TriState::No); }},
            {"w", [&] { return g.GetW(1, nullptr, TriState::No); }},
            {"wstar", [&] { return g.GetWStar(1, nullptr, TriState::No); }},
            {"c", [&] { return g.GetC(1, nullptr); }},
            {"pcorr", [&] { return g.GetPCorr(1, nullptr); }},
        };
        for (const auto& [szRef, get] : cases)
            ExpectTable(*get(), m.Ref(szRef), true, 1e-4, std::string(set.szName) + " " + szRef);
    }
}

// Coefficients: the scaled and centred ones equal x_rotations_ @
// y_loadings_.T; those in data units equal coef_ with intercept_ (centred
// X) and R's coefficients with their intercept (X as it is).
TEST(VariableReferences, CoefficientsEqualScikitLearnAndR)
{
    for (const Dataset& set : Datasets()) {
        const ReferenceModel m(set);
        const GetProjectData g(*m.mpProject);
        const std::string name = set.szName;
        const auto pCS = g.GetCoefficientsCenterdScaled(1, set.A, nullptr, TriState::No, TriState::No);
        const auto pRaw = g.GetCoefficients(1, set.A, nullptr, TriState::No);
        const auto pCentred = g.GetCoefficientsCenterd(1, set.A, nullptr, TriState::No);
        const Rows& cs = m.Ref("coefcs");
        const Rows& raw = m.Ref("coefraw");
        const Rows& r = m.Ref("rcoef");
        const std::vector<double>& intercept = m.Ref("intercept")[0];
        ASSERT_EQ(pCS->mData.SizeRows(), static_cast<int>(cs.size())) << name;
        for (int y = 1; y <= pCS->mData.SizeRows(); ++y) {
            const std::size_t i = static_cast<std::size_t>(y - 1);
            const std::string what = name + " response " + std::to_string(y);
            ExpectRow(Tail(Row(*pCS, y)), cs[i], false, 1e-4, what + " CoeffCS");
            ExpectRow(Tail(Row(*pRaw, y)), raw[i], false, 1e-4, what + " Coeff");
            ExpectRow(Row(*pRaw, y), r[i], false, 1e-4, what + " Coeff against R");
            std::vector<double> centred{intercept[i]};
            centred.insert(centred.end(), raw[i].begin(), raw[i].end());
            ExpectRow(Row(*pCentred, y), centred, false, 1e-4, what + " CoeffC");
        }
    }
}

// Rotated coefficients of a single response: B (B'B)^-1 of numpy.
TEST(VariableReferences, RotatedCoefficientsEqualNumpy)
{
    const ReferenceModel m(Datasets()[0]);
    const GetProjectData g(*m.mpProject);
    const auto pRot = g.GetCoefficientsRotated(1, 3, nullptr, TriState::No, PredictiveModel::CoeffCS);
    ASSERT_EQ(pRot->mData.SizeRows(), 1);
    ExpectRow(Tail(Row(*pRot, 1)), m.Ref("coefrot")[0], false, 1e-4, "CoeffRot");
}

// VIP equals sqrt(K sum w^2 S / sum S); its squares add up to K.
TEST(VariableReferences, VipEqualsNumpyAndItsSquaresSumToK)
{
    for (const Dataset& set : Datasets()) {
        const ReferenceModel m(set);
        const GetProjectData g(*m.mpProject);
        const auto pVIP = g.GetVIP(1, nullptr, TriState::No);
        ExpectTable(*pVIP, m.Ref("vip"), false, 1e-4, std::string(set.szName) + " VIP");
        for (int a = 1; a <= pVIP->mData.SizeRows(); ++a) {
            const std::vector<float> row = Row(*pVIP, a);
            const double ss = std::inner_product(row.begin(), row.end(), row.begin(), 0.0);
            EXPECT_NEAR(ss, static_cast<double>(row.size()), 1e-3 * row.size()) << set.szName << " " << a;
        }
    }
}

// R2VX, R2VY, S2VX, S2VY, their adjusted values and MPow equal numpy of
// the residuals.
TEST(VariableReferences, ExplainedVariationEqualsNumpy)
{
    for (const Dataset& set : Datasets()) {
        const ReferenceModel m(set);
        const GetProjectData g(*m.mpProject);
        using Member = Table (GetProjectData::*)(int, const GetProjectData::IntegerList*) const;
        const std::vector<std::pair<const char*, Member>> cases{
            {"r2vx", &GetProjectData::GetR2VX},
            {"r2vxcum", &GetProjectData::GetR2VXCum},
            {"s2vx", &GetProjectData::GetS2VX},
            {"r2vxadj", &GetProjectData::GetR2VXAdj},
            {"r2vxadjcum", &GetProjectData::GetR2VXAdjCum},
            {"mpow", &GetProjectData::GetMPowX},
            {"r2vy", &GetProjectData::GetR2VY},
            {"r2vycum", &GetProjectData::GetR2VYCum},
            {"s2vy", &GetProjectData::GetS2VY},
            {"r2vyadj", &GetProjectData::GetR2VYAdj},
            {"r2vyadjcum", &GetProjectData::GetR2VYAdjCum},
        };
        for (const auto& [szRef, get] : cases)
            ExpectTable(*(g.*get)(1, nullptr), m.Ref(szRef), false, 1e-4, std::string(set.szName) + " " + szRef);
    }
}
} // namespace kr_test_VariableReferencesTest
