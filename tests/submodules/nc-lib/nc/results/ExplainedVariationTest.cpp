// Explained variation per variable (R2VX, S2VX, MPow, Q2VX and the Y
// tables): the linnerud project's PCA and PLS models against numpy and
// scikit-learn (tests/fixtures/vars/gen_linnerud_explained.py), component
// lists, the term tables, the stored Q2 rows, the lookups, and an OPLS
// model of R pls's gasoline data whose first component starts after its
// orthogonal components.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PCAModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "nc/results/RowIDs.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Precondition.h"

#include "submodules/nc-lib/nc/model/StreamEdit.h"
#include "submodules/nc-lib/nc/project/LinnerudProject.h"
#include "submodules/nc-lib/nc/project/ModelTablesProject.h"
#include "ResultTableText.h"

using namespace ProjectTest;

namespace
{
using List = GetProjectData::IntegerList;
using Table = std::unique_ptr<ProjectData>;
using Getter = std::function<Table(const GetProjectData&, const List*)>;

const std::vector<std::string> kXNames{"Chins", "Situps", "Jumps"};
const std::vector<std::string> kYNames{"Weight", "Waist", "Pulse"};

class ExplainedVariation : public ::testing::Test, public LinnerudProject
{
protected:
    ExplainedVariation() : mExplained("linnerud_explained.txt") {}

    GetProjectData Accessor() const { return GetProjectData(*mpProject); }

    const ProjectionModel& Model(int iModel) const { return *mModels.at(iModel); }

    Reference mExplained;
};

// Values within 1e-4 of the reference, relative to it above 1.
void ExpectNear(const std::vector<float>& row, const std::vector<double>& ref, const std::string& what)
{
    ASSERT_EQ(row.size(), ref.size()) << what;
    for (std::size_t i = 0; i < ref.size(); ++i)
        EXPECT_NEAR(row[i], ref[i], 1e-4 * std::max(1.0, std::fabs(ref[i]))) << what << " item " << i + 1;
}

std::vector<std::string> ComponentNames(const std::string& strPrefix, const std::string& strSuffix,
                                        const std::vector<int>& comps)
{
    std::vector<std::string> names;
    for (const int c : comps)
        names.push_back(strPrefix + "[" + std::to_string(c) + "]" + strSuffix);
    return names;
}
} // namespace

// Every component table of both models equals numpy of the formulas, rows
// named after the model and component, columns the block's terms.
TEST_F(ExplainedVariation, TablesOfBothModelsEqualNumpy)
{
    struct Case
    {
        int iModel;
        const char* szRef;
        Getter get;
        const char* szPrefix;
        const char* szSuffix;
        int iFirst;
        const std::vector<std::string>* pColumns;
    };
    const std::vector<Case> cases{
        {kPCA, "pca_r2vx", [](auto& g, auto p) { return g.GetR2VX(kPCA, p); }, "M1.R2VX", "", 1, &kXNames},
        {kPCA, "pca_r2vxcum", [](auto& g, auto p) { return g.GetR2VXCum(kPCA, p); }, "M1.R2VX", "(cum)", 1, &kXNames},
        {kPCA, "pca_s2vx", [](auto& g, auto p) { return g.GetS2VX(kPCA, p); }, "M1.S2VX", "", 0, &kXNames},
        {kPCA, "pca_r2vxadj", [](auto& g, auto p) { return g.GetR2VXAdj(kPCA, p); }, "M1.R2VXAdj", "", 1, &kXNames},
        {kPCA, "pca_r2vxadjcum", [](auto& g, auto p) { return g.GetR2VXAdjCum(kPCA, p); }, "M1.R2VXAdj", "(cum)", 1,
         &kXNames},
        {kPCA, "pca_mpow", [](auto& g, auto p) { return g.GetMPowX(kPCA, p); }, "M1.MPow", "", 1, &kXNames},
        {kPLS, "pls_r2vx", [](auto& g, auto p) { return g.GetR2VX(kPLS, p); }, "M2.R2VX", "", 1, &kXNames},
        {kPLS, "pls_r2vxcum", [](auto& g, auto p) { return g.GetR2VXCum(kPLS, p); }, "M2.R2VX", "(cum)", 1, &kXNames},
        {kPLS, "pls_s2vx", [](auto& g, auto p) { return g.GetS2VX(kPLS, p); }, "M2.S2VX", "", 0, &kXNames},
        {kPLS, "pls_r2vxadj", [](auto& g, auto p) { return g.GetR2VXAdj(kPLS, p); }, "M2.R2VXAdj", "", 1, &kXNames},
        {kPLS, "pls_r2vxadjcum", [](auto& g, auto p) { return g.GetR2VXAdjCum(kPLS, p); }, "M2.R2VXAdj", "(cum)", 1,
         &kXNames},
        {kPLS, "pls_mpow", [](auto& g, auto p) { return g.GetMPowX(kPLS, p); }, "M2.MPow", "", 1, &kXNames},
        {kPLS, "pls_r2vy", [](auto& g, auto p) { return g.GetR2VY(kPLS, p); }, "M2.R2VY", "", 1, &kYNames},
        {kPLS, "pls_r2vycum", [](auto& g, auto p) { return g.GetR2VYCum(kPLS, p); }, "M2.R2VY", "(cum)", 1, &kYNames},
        {kPLS, "pls_s2vy", [](auto& g, auto p) { return g.GetS2VY(kPLS, p); }, "M2.S2VY", "", 0, &kYNames},
        {kPLS, "pls_r2vyadj", [](auto& g, auto p) { return g.GetR2VYAdj(kPLS, p); }, "M2.R2VYAdj", "", 1, &kYNames},
        {kPLS, "pls_r2vyadjcum", [](auto& g, auto p) { return g.GetR2VYAdjCum(kPLS, p); }, "M2.R2VYAdj", "(cum)", 1,
         &kYNames},
    };
    for (const Case& c : cases) {
        const auto pTable = c.get(Accessor(), nullptr);
        const auto& ref = mExplained.mBlocks.at(c.szRef);
        std::vector<int> comps;
        for (int a = c.iFirst; a <= 2; ++a)
            comps.push_back(a);
        EXPECT_EQ(RowNames(*pTable), ComponentNames(c.szPrefix, c.szSuffix, comps)) << c.szRef;
        EXPECT_EQ(ColumnNames(*pTable), *c.pColumns) << c.szRef;
        ASSERT_EQ(pTable->mData.SizeRows(), static_cast<int>(ref.size())) << c.szRef;
        for (int i = 1; i <= pTable->mData.SizeRows(); ++i)
            ExpectNear(Row(*pTable, i), ref[static_cast<std::size_t>(i - 1)],
                       std::string(c.szRef) + " row " + std::to_string(i));
    }
}

// The per-component rows of R2VX, R2VY and the adjusted pairs add up to
// the cumulative rows (no value is missing in linnerud).
TEST_F(ExplainedVariation, PerComponentRowsSumToTheCumulativeRows)
{
    struct Case
    {
        const char* szName;
        Getter perComponent;
        Getter cumulative;
    };
    const std::vector<Case> cases{
        {"R2VX PCA", [](auto& g, auto p) { return g.GetR2VX(kPCA, p); },
         [](auto& g, auto p) { return g.GetR2VXCum(kPCA, p); }},
        {"R2VX PLS", [](auto& g, auto p) { return g.GetR2VX(kPLS, p); },
         [](auto& g, auto p) { return g.GetR2VXCum(kPLS, p); }},
        {"R2VXAdj PLS", [](auto& g, auto p) { return g.GetR2VXAdj(kPLS, p); },
         [](auto& g, auto p) { return g.GetR2VXAdjCum(kPLS, p); }},
        {"R2VY", [](auto& g, auto p) { return g.GetR2VY(kPLS, p); },
         [](auto& g, auto p) { return g.GetR2VYCum(kPLS, p); }},
        {"R2VYAdj", [](auto& g, auto p) { return g.GetR2VYAdj(kPLS, p); },
         [](auto& g, auto p) { return g.GetR2VYAdjCum(kPLS, p); }},
    };
    for (const Case& c : cases) {
        const auto pPer = c.perComponent(Accessor(), nullptr);
        const auto pCum = c.cumulative(Accessor(), nullptr);
        for (int k = 1; k <= 3; ++k) {
            double sum = 0.0;
            for (int a = 1; a <= 2; ++a) {
                sum += pPer->mData[a][k];
                EXPECT_NEAR(sum, pCum->mData[a][k], 1e-5) << c.szName << " a=" << a << " k=" << k;
            }
        }
    }
}

// Lists keep their order and repeats; component 0 and components outside
// the model give their rows as the tables define them; an empty list gives
// no rows where the table is filled by cell and is refused where it is
// filled by appending rows.
TEST_F(ExplainedVariation, ComponentListsComponentZeroAndComponentsOutsideTheModel)
{
    const List list{2, 0, 1, 3, -1};
    const std::vector<float> miss(3, -99.0f), zero(3, 0.0f);
    struct Case
    {
        const char* szName;
        Getter get;
        std::string strPrefix;
        std::string strSuffix;
        // Expected row for component 0: "zero", "miss" or "s2" (row 0 of S2).
        const char* szAtZero;
    };
    const std::vector<Case> cases{
        {"R2VX", [](auto& g, auto p) { return g.GetR2VX(kPLS, p); }, "M2.R2VX", "", "miss"},
        {"R2VXCum", [](auto& g, auto p) { return g.GetR2VXCum(kPLS, p); }, "M2.R2VX", "(cum)", "zero"},
        {"R2VXAdj", [](auto& g, auto p) { return g.GetR2VXAdj(kPLS, p); }, "M2.R2VXAdj", "", "zero"},
        {"R2VXAdjCum", [](auto& g, auto p) { return g.GetR2VXAdjCum(kPLS, p); }, "M2.R2VXAdj", "(cum)", "zero"},
        {"S2VX", [](auto& g, auto p) { return g.GetS2VX(kPLS, p); }, "M2.S2VX", "", "s2x"},
        {"MPow", [](auto& g, auto p) { return g.GetMPowX(kPLS, p); }, "M2.MPow", "", "zero"},
        {"R2VY", [](auto& g, auto p) { return g.GetR2VY(kPLS, p); }, "M2.R2VY", "", "miss"},
        {"R2VYCum", [](auto& g, auto p) { return g.GetR2VYCum(kPLS, p); }, "M2.R2VY", "(cum)", "zero"},
        {"R2VYAdj", [](auto& g, auto p) { return g.GetR2VYAdj(kPLS, p); }, "M2.R2VYAdj", "", "zero"},
        {"R2VYAdjCum", [](auto& g, auto p) { return g.GetR2VYAdjCum(kPLS, p); }, "M2.R2VYAdj", "(cum)", "zero"},
        {"S2VY", [](auto& g, auto p) { return g.GetS2VY(kPLS, p); }, "M2.S2VY", "", "s2y"},
    };
    const auto pS2X = Accessor().GetS2VX(kPLS, nullptr);
    const auto pS2Y = Accessor().GetS2VY(kPLS, nullptr);
    for (const Case& c : cases) {
        const auto pAll = c.get(Accessor(), nullptr);
        const int iOffset = pAll->mData.SizeRows() == 3 ? 1 : 0; // S2 tables start at component 0
        const auto pTable = c.get(Accessor(), &list);
        EXPECT_EQ(RowNames(*pTable), ComponentNames(c.strPrefix, c.strSuffix, {2, 0, 1, 3, -1})) << c.szName;
        ASSERT_EQ(pTable->mData.SizeRows(), 5) << c.szName;
        EXPECT_EQ(Row(*pTable, 1), Row(*pAll, 2 + iOffset)) << c.szName;
        EXPECT_EQ(Row(*pTable, 3), Row(*pAll, 1 + iOffset)) << c.szName;
        const std::string atZero = c.szAtZero;
        const std::vector<float> zeroRow = atZero == "zero"   ? zero
                                           : atZero == "miss" ? miss
                                           : atZero == "s2x"  ? Row(*pS2X, 1)
                                                              : Row(*pS2Y, 1);
        EXPECT_EQ(Row(*pTable, 2), zeroRow) << c.szName;
        EXPECT_EQ(Row(*pTable, 4), miss) << c.szName;
        EXPECT_EQ(Row(*pTable, 5), miss) << c.szName;

        const List empty;
        const bool bByCell = std::string(c.szName).find("Adj") == std::string::npos &&
                             std::string(c.szName).find("S2") == std::string::npos && std::string(c.szName) != "MPow";
        if (bByCell) {
            const auto pEmpty = c.get(Accessor(), &empty);
            EXPECT_EQ(pEmpty->mData.SizeRows(), 0) << c.szName;
            EXPECT_EQ(pEmpty->mColumnIDs.Size(), 3) << c.szName;
        } else {
            EXPECT_EQ(Message([&] { c.get(Accessor(), &empty); }), "Could not create data.") << c.szName;
        }
    }
    // S2VX of component 0 is each variable's initial variance: 1 after unit
    // variance scaling.
    for (const float v : Row(*pS2X, 1))
        EXPECT_NEAR(v, 1.0f, 1e-5f);
}

// The term tables are the transposed component tables, their rows named
// from the terms under the alias picked when read; terms may come in any
// order, and a term outside the block keeps a row of -99.
TEST_F(ExplainedVariation, TermTablesAreTheTransposedComponentTables)
{
    const ColumnTerms& xTerms = *Model(kPLS).GetXTerms();
    const ColumnTerms& yTerms = *Model(kPLS).GetPredictiveModel()->GetYTerms();
    ColumnTerms xPicked;
    xPicked.AppendTerm(xTerms[3]);
    xPicked.AppendTerm(yTerms[1]);
    xPicked.AppendTerm(xTerms[1]);
    ColumnTerms yPicked;
    yPicked.AppendTerm(yTerms[2]);
    yPicked.AppendTerm(xTerms[2]);
    struct Case
    {
        const char* szFormat; // "%s" for the term's name
        std::function<Table(const GetProjectData&, const ColumnTerms*)> byTerm;
        Getter byComponent;
        const ColumnTerms* pPicked;
        std::vector<int> positions; // of the picked terms in the block, 0: outside
        const std::vector<std::string>* pNames;
    };
    const std::vector<Case> cases{
        {"M2.R2VX(%s)",
         [](auto& g, auto t) { return g.GetR2VXPerComponent(kPLS, t); },
         [](auto& g, auto p) { return g.GetR2VX(kPLS, p); },
         &xPicked,
         {3, 0, 1},
         &kXNames},
        {"M2.R2VX(%s)(cum)",
         [](auto& g, auto t) { return g.GetR2VXCumPerComponent(kPLS, t); },
         [](auto& g, auto p) { return g.GetR2VXCum(kPLS, p); },
         &xPicked,
         {3, 0, 1},
         &kXNames},
        {"M2.R2VXAdj(%s)(cum)",
         [](auto& g, auto t) { return g.GetR2VXAdjCumPerComponent(kPLS, t); },
         [](auto& g, auto p) { return g.GetR2VXAdjCum(kPLS, p); },
         &xPicked,
         {3, 0, 1},
         &kXNames},
        {"M1.Q2VX(%s)",
         [](auto& g, auto t) { return g.GetQ2VXPerComponent(kPCA, t); },
         [](auto& g, auto p) { return g.GetQ2VX(kPCA, p); },
         &xPicked,
         {3, 0, 1},
         &kXNames},
        {"M1.Q2VX(%s)(cum)",
         [](auto& g, auto t) { return g.GetQ2VXCumPerComponent(kPCA, t); },
         [](auto& g, auto p) { return g.GetQ2VXCum(kPCA, p); },
         &xPicked,
         {3, 0, 1},
         &kXNames},
        {"M2.R2VY(%s)",
         [](auto& g, auto t) { return g.GetR2VYPerComponent(kPLS, t); },
         [](auto& g, auto p) { return g.GetR2VY(kPLS, p); },
         &yPicked,
         {2, 0},
         &kYNames},
        {"M2.R2VY(%s)(cum)",
         [](auto& g, auto t) { return g.GetR2VYCumPerComponent(kPLS, t); },
         [](auto& g, auto p) { return g.GetR2VYCum(kPLS, p); },
         &yPicked,
         {2, 0},
         &kYNames},
        {"M2.R2VYAdj(%s)(cum)",
         [](auto& g, auto t) { return g.GetR2VYAdjCumPerComponent(kPLS, t); },
         [](auto& g, auto p) { return g.GetR2VYAdjCum(kPLS, p); },
         &yPicked,
         {2, 0},
         &kYNames},
        {"M2.Q2VY(%s)",
         [](auto& g, auto t) { return g.GetQ2VYPerComponent(kPLS, t); },
         [](auto& g, auto p) { return g.GetQ2VY(kPLS, p); },
         &yPicked,
         {2, 0},
         &kYNames},
        {"M2.Q2VY(%s)(cum)",
         [](auto& g, auto t) { return g.GetQ2VYCumPerComponent(kPLS, t); },
         [](auto& g, auto p) { return g.GetQ2VYCum(kPLS, p); },
         &yPicked,
         {2, 0},
         &kYNames},
    };
    auto named = [](const std::string& strFormat, const std::string& strTerm) {
        std::string s = strFormat;
        return s.replace(s.find("%s"), 2, strTerm);
    };
    for (const Case& c : cases) {
        const auto pByComponent = c.byComponent(Accessor(), nullptr);
        // All the block's terms without a list.
        const auto pAll = c.byTerm(Accessor(), nullptr);
        std::vector<std::string> names;
        for (const auto& n : *c.pNames)
            names.push_back(named(c.szFormat, n));
        EXPECT_EQ(RowNames(*pAll), names) << c.szFormat;
        EXPECT_EQ(ColumnNames(*pAll), (std::vector<std::string>{"Comp[1]", "Comp[2]"})) << c.szFormat;
        ASSERT_EQ(pAll->mData.SizeRows(), 3) << c.szFormat;
        for (int t = 1; t <= 3; ++t)
            for (int a = 1; a <= 2; ++a)
                EXPECT_EQ(pAll->mData[t][a], pByComponent->mData[a][t]) << c.szFormat << " " << t << "," << a;
        // Picked terms.
        const auto pPicked = c.byTerm(Accessor(), c.pPicked);
        ASSERT_EQ(pPicked->mData.SizeRows(), static_cast<int>(c.positions.size())) << c.szFormat;
        for (std::size_t i = 0; i < c.positions.size(); ++i) {
            const int t = static_cast<int>(i) + 1, k = c.positions[i];
            for (int a = 1; a <= 2; ++a)
                EXPECT_EQ(pPicked->mData[t][a], k == 0 ? -99.0f : pByComponent->mData[a][k]) << c.szFormat;
        }
    }
}

// The stored Q2 rows: the model's own tables, rows picked by the list
// (-99 outside the stored components, under the listed number); the
// cumulative rows follow from the per-component rows for the PLS kinds.
TEST_F(ExplainedVariation, Q2TablesPickTheStoredRows)
{
    const auto& pca = dynamic_cast<const NCPCModel&>(Model(kPCA));
    const auto& pls = *Model(kPLS).GetPredictiveModel();
    ASSERT_GT(Model(kPCA).GetCVRounds(), 0);
    ASSERT_NE(pca.GetQ2V(), nullptr);
    ASSERT_NE(pls.GetQ2VY(), nullptr);
    struct Case
    {
        const char* szPrefix;
        const char* szSuffix;
        Getter get;
        const NCDataMatrix<float>* pStored;
        const std::vector<std::string>* pColumns;
    };
    const std::vector<Case> cases{
        {"M1.Q2VX", "", [](auto& g, auto p) { return g.GetQ2VX(kPCA, p); }, pca.GetQ2V(), &kXNames},
        {"M1.Q2VX", "(cum)", [](auto& g, auto p) { return g.GetQ2VXCum(kPCA, p); }, pca.GetQ2VCum(), &kXNames},
        {"M2.Q2VY", "", [](auto& g, auto p) { return g.GetQ2VY(kPLS, p); }, pls.GetQ2VY(), &kYNames},
        {"M2.Q2VY", "(cum)", [](auto& g, auto p) { return g.GetQ2VYCum(kPLS, p); }, pls.GetQ2VYCum(), &kYNames},
    };
    const List list{2, 0, 3, 1};
    for (const Case& c : cases) {
        const auto pAll = c.get(Accessor(), nullptr);
        EXPECT_EQ(RowNames(*pAll), ComponentNames(c.szPrefix, c.szSuffix, {1, 2}));
        EXPECT_EQ(ColumnNames(*pAll), *c.pColumns);
        ASSERT_EQ(pAll->mData.SizeRows(), 2);
        for (int a = 1; a <= 2; ++a)
            for (int k = 1; k <= 3; ++k)
                EXPECT_EQ(pAll->mData[a][k], (*c.pStored)[a][k]) << c.szPrefix << c.szSuffix;
        const auto pListed = c.get(Accessor(), &list);
        EXPECT_EQ(RowNames(*pListed), ComponentNames(c.szPrefix, c.szSuffix, {2, 0, 3, 1}));
        EXPECT_EQ(Row(*pListed, 1), Row(*pAll, 2));
        EXPECT_EQ(Row(*pListed, 2), std::vector<float>(3, -99.0f));
        EXPECT_EQ(Row(*pListed, 3), std::vector<float>(3, -99.0f));
        EXPECT_EQ(Row(*pListed, 4), Row(*pAll, 1));
        const List empty;
        EXPECT_EQ(c.get(Accessor(), &empty)->mData.SizeRows(), 0);
    }
    // Q2VY(cum) = 1 - min(1 - Q2VY, 1.1) (1 - previous cumulative row).
    const auto pQ = Accessor().GetQ2VY(kPLS, nullptr);
    const auto pCum = Accessor().GetQ2VYCum(kPLS, nullptr);
    for (int k = 1; k <= 3; ++k) {
        double prev = 0.0;
        for (int a = 1; a <= 2; ++a) {
            const double expected = 1.0 - std::min(1.0 - pQ->mData[a][k], 1.1) * (1.0 - prev);
            EXPECT_NEAR(pCum->mData[a][k], expected, 1e-5) << a << "," << k;
            prev = pCum->mData[a][k];
        }
    }
}

// Lookups: the kind of model each table needs, -1 only for MPow (the
// active model, named with its own number).
TEST_F(ExplainedVariation, LookupsAndTheActiveModel)
{
    struct Case
    {
        std::function<void(const GetProjectData&)> call;
        std::string message;
    };
    const std::vector<Case> cases{
        {[](const GetProjectData& g) { g.GetR2VX(-1, nullptr); }, "Model -1 does not exist."},
        {[](const GetProjectData& g) { g.GetS2VX(7, nullptr); }, "Model 7 does not exist."},
        {[](const GetProjectData& g) { g.GetQ2VX(kPLS, nullptr); }, "Model 2 is not a PC model."},
        {[](const GetProjectData& g) { g.GetQ2VXCumPerComponent(kPLS, nullptr); }, "Model 2 is not a PC model."},
        {[](const GetProjectData& g) { g.GetR2VY(kPCA, nullptr); }, "Model 1 is not a PLS model."},
        {[](const GetProjectData& g) { g.GetS2VY(kPCA, nullptr); }, "Model 1 is not a PLS model."},
        {[](const GetProjectData& g) { g.GetQ2VYCum(kPCA, nullptr); }, "Model 1 is not a PLS model."},
        {[](const GetProjectData& g) { g.GetR2VYPerComponent(-1, nullptr); }, "Model -1 does not exist."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Message([&] { c.call(Accessor()); }), c.message);
    mpProject->SetActiveModel(kPLS, false);
    const auto pActive = Accessor().GetMPowX(-1, nullptr);
    EXPECT_EQ(RowNames(*pActive), (std::vector<std::string>{"M2.MPow[1]", "M2.MPow[2]"}));
    const auto pPLS = Accessor().GetMPowX(kPLS, nullptr);
    const auto pMatrix = Accessor().GetMatrix().GetMPowXMatrix(-1, nullptr, nullptr);
    ASSERT_EQ(pMatrix->SizeRows(), 2);
    for (int a = 1; a <= 2; ++a) {
        EXPECT_EQ(Row(*pActive, a), Row(*pPLS, a));
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ((*pMatrix)[a][k], pPLS->mData[a][k]);
    }
}

namespace
{
// R pls's gasoline data: an OPLS model of octane with one predictive and
// two orthogonal components, a PCA model without cross-validation and one
// without components.
struct GasolineModels : public ModelTablesProject
{
    static constexpr int kOPLS = 1, kPCANoCV = 2, kEmpty = 3;

    GasolineModels() : ModelTablesProject(false)
    {
        AddDataSet(1, "gasoline", mGasoline, kFitted);
        Fit(kOPLS, 1, ModelTypeE::OPLS, {1}, 2);
        Fit(kPCANoCV, 1, ModelTypeE::PCA_X, {}, 0);
        auto pModel = std::dynamic_pointer_cast<OnionModel>(mModels.at(kPCANoCV));
        NCModelOptions options = pModel->GetModelOptions();
        options.mbCrossValidate = false;
        pModel->SetModelOptions(&options);
        for (int a = 1; a <= 2; ++a)
            EXPECT_TRUE(pModel->NextComponent(nullptr, true, true));
        mpProject->ComponentsChanged(kPCANoCV);
        Fit(kEmpty, 1, ModelTypeE::PCA_X, {}, 0);
    }
};
} // namespace

// Component 1 of an OPLS model explains what it adds to the orthogonal
// components: per-component rows sum to the cumulative row less the share
// of the orthogonal components. Its R2VY of component 0 is 0 and its Q2
// rows carry no mark.
TEST(ExplainedVariationOPLS, FirstComponentStartsAfterTheOrthogonalComponents)
{
    GasolineModels project;
    const GetProjectData g(*project.mpProject);
    const auto pModel = std::dynamic_pointer_cast<const NCO2PLSModel>(project.mModels.at(GasolineModels::kOPLS));
    ASSERT_NE(pModel, nullptr);
    ASSERT_EQ(pModel->GetComponents(), 1);
    const int K = pModel->SizeXTerms();
    const auto pR2 = g.GetR2VX(GasolineModels::kOPLS, nullptr);
    const auto pCum = g.GetR2VXCum(GasolineModels::kOPLS, nullptr);
    ASSERT_EQ(pR2->mData.SizeRows(), 1);
    ASSERT_EQ(pR2->mData.SizeColumns(), K);
    // The residual after the two orthogonal components alone.
    const NCDataMatrix<float> E = pModel->GetRawXResiduals(0, pModel->GetXSideOrthogonalComponents(), 0);
    const NCDataMatrix<float>& SS = pModel->GetSSVarX();
    int nChecked = 0;
    for (int k = 1; k <= K; ++k) {
        // The table equals the model's own value cell by cell.
        EXPECT_EQ(pR2->mData[1][k], pModel->GetR2VX(1, k)) << k;
        const double ss0 = SS[1][k], so = static_cast<double>(E.GetColumnSS(k, 0));
        if (ss0 <= 0)
            continue;
        EXPECT_NEAR(pR2->mData[1][k], pCum->mData[1][k] - (ss0 - so) / ss0, 1e-4) << k;
        ++nChecked;
    }
    EXPECT_EQ(nChecked, K);
    const List zero{0, 1};
    const auto pR2VY = g.GetR2VY(GasolineModels::kOPLS, &zero);
    EXPECT_EQ(Row(*pR2VY, 1), std::vector<float>{0.0f});
    EXPECT_EQ(RowNames(*g.GetQ2VY(GasolineModels::kOPLS, nullptr)), std::vector<std::string>{"M1.Q2VY[1]"});
    EXPECT_EQ(RowNames(*g.GetQ2VYCum(GasolineModels::kOPLS, nullptr)), std::vector<std::string>{"M1.Q2VY[1](cum)"});
    // S2VX counts the orthogonal components' degrees of freedom from
    // component 1 on.
    const auto pS2 = g.GetS2VX(GasolineModels::kOPLS, nullptr);
    const int N = GasolineModels::kFitted;
    for (int k = 1; k <= K; ++k)
        EXPECT_NEAR(pS2->mData[2][k], SS[2][k] / (N - 1 - 1 - 2), 1e-5 * std::max(1.0f, SS[2][k])) << k;
}

// Models without cross-validation and without components.
TEST(ExplainedVariationOPLS, ModelsWithoutCrossValidationOrComponents)
{
    GasolineModels project;
    const GetProjectData g(*project.mpProject);
    const int K = static_cast<int>(project.mGasoline.mNames.size());
    // No Q2VX table: the row names are made, the values are not.
    EXPECT_EQ(Message([&] { g.GetQ2VX(GasolineModels::kPCANoCV, nullptr); }), "Could not create data.");
    EXPECT_EQ(g.GetR2VX(GasolineModels::kPCANoCV, nullptr)->mData.SizeRows(), 2);
    // The term tables have no stored values to show.
    const auto pTerms = g.GetQ2VXPerComponent(GasolineModels::kPCANoCV, nullptr);
    ASSERT_EQ(pTerms->mData.SizeColumns(), 2);
    for (int t = 1; t <= pTerms->mData.SizeRows(); ++t)
        EXPECT_EQ(Row(*pTerms, t), std::vector<float>(2, -99.0f));

    // No components: no rows where filled by cell, refused where appended,
    // S2VX the initial variances alone; term tables one row per term and
    // no column.
    const int iEmpty = GasolineModels::kEmpty;
    EXPECT_EQ(g.GetR2VX(iEmpty, nullptr)->mData.SizeRows(), 0);
    EXPECT_EQ(g.GetR2VXCum(iEmpty, nullptr)->mColumnIDs.Size(), K);
    EXPECT_EQ(Message([&] { g.GetR2VXAdj(iEmpty, nullptr); }), "Could not create data.");
    EXPECT_EQ(Message([&] { g.GetMPowX(iEmpty, nullptr); }), "Could not create data.");
    const auto pS2 = g.GetS2VX(iEmpty, nullptr);
    EXPECT_EQ(RowNames(*pS2), std::vector<std::string>{"M3.S2VX[0]"});
    const auto pS2Fitted = g.GetS2VX(GasolineModels::kPCANoCV, nullptr);
    EXPECT_EQ(Row(*pS2, 1), Row(*pS2Fitted, 1));
    const auto pByTerm = g.GetR2VXCumPerComponent(iEmpty, nullptr);
    EXPECT_EQ(pByTerm->mData.SizeRows(), K);
    EXPECT_EQ(pByTerm->mData.SizeColumns(), 0);
}

// A predictive model without cross-validation refuses its Q2 tables with
// the model's own error.
TEST(ExplainedVariationOPLS, PredictiveModelWithoutCrossValidationRefusesQ2)
{
    ModelTablesProject project(false);
    project.AddDataSet(1, "gasoline", project.mGasoline, ModelTablesProject::kFitted);
    project.Fit(1, 1, ModelTypeE::PLS, {1}, 0);
    auto pModel = std::dynamic_pointer_cast<OnionModel>(project.mModels.at(1));
    NCModelOptions options = pModel->GetModelOptions();
    options.mbCrossValidate = false;
    pModel->SetModelOptions(&options);
    ASSERT_TRUE(pModel->NextComponent(nullptr, true, true));
    project.mpProject->ComponentsChanged(1);
    const GetProjectData g(*project.mpProject);
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { g.GetQ2VY(1, nullptr); }, [&] { g.GetQ2VYCum(1, nullptr); },
             [&] { g.GetQ2VYPerComponent(1, nullptr); }, [&] { g.GetQ2VYCumPerComponent(1, nullptr); }})
        EXPECT_EQ(Message(call), "The model is not cross-validated!");
    // Y variation is still there.
    EXPECT_EQ(g.GetR2VY(1, nullptr)->mData.SizeRows(), 1);
}

// An OPLS model of the older kind counts its orthogonal components among its
// components: its Q2VY and leverage rows mark each component predictive
// ("P") or orthogonal ("O"), its other rows carry no mark, and the progressions,
// which only the newer kind stores, refuse it.
TEST(ExplainedVariationOPLS, OlderKindMarksItsQ2VYRowsAndHasNoProgressions)
{
    ModelTablesProject project(false);
    project.AddDataSet(1, "gasoline", project.mGasoline, ModelTablesProject::kFitted);
    project.Fit(5, 1, ModelTypeE::OPLSPre12, {1}, 3);
    const GetProjectData g(*project.mpProject);
    const std::vector<std::string> marked{"M5.Q2VY[1]P", "M5.Q2VY[2]O", "M5.Q2VY[3]O"};
    EXPECT_EQ(RowNames(*g.GetQ2VY(5, nullptr)), marked);
    EXPECT_EQ(RowNames(*g.GetQ2VYCum(5, nullptr)),
              (std::vector<std::string>{"M5.Q2VY[1](cum)P", "M5.Q2VY[2](cum)O", "M5.Q2VY[3](cum)O"}));
    const List some{3, 1};
    EXPECT_EQ(RowNames(*g.GetQ2VY(5, &some)), (std::vector<std::string>{"M5.Q2VY[3]O", "M5.Q2VY[1]P"}));
    EXPECT_EQ(RowNames(*g.GetR2VY(5, nullptr)), (std::vector<std::string>{"M5.R2VY[1]", "M5.R2VY[2]", "M5.R2VY[3]"}));
    // The leverages mark their components too; modelling power does not.
    EXPECT_EQ(RowNames(*g.GetOLevX(5, nullptr)),
              (std::vector<std::string>{"M5.OLevX[1]P", "M5.OLevX[2]O", "M5.OLevX[3]O"}));
    EXPECT_EQ(RowNames(*g.GetOLevY(5, &some)), (std::vector<std::string>{"M5.OLevY[3]O", "M5.OLevY[1]P"}));
    EXPECT_EQ(RowNames(*g.GetMPowX(5, nullptr)), (std::vector<std::string>{"M5.MPow[1]", "M5.MPow[2]", "M5.MPow[3]"}));
    for (const auto& call :
         std::vector<std::function<void()>>{[&] { g.GetQ2CumProgression(5); }, [&] { g.GetR2CumProgression(5); },
                                            [&] { g.GetRMSEcvProgression(5, nullptr); }})
        EXPECT_EQ(Message(call), "Model 5 is not an OPLS model");
}

// A stored PLS model whose X sums of squares were written for one term
// fewer than its X block holds (a table the model still reads) has no
// explained variation for the last term: its R2VX tables, by component and
// by term, stop at the table's own index check instead of showing values
// for the terms it covers and -99 for the one it does not.
TEST(ExplainedVariationStored, SumsOfSquaresNarrowerThanTheXTermsFailTheIndexCheck)
{
    ModelTablesProject project(false);
    project.AddDataSet(1, "gasoline", project.mGasoline, ModelTablesProject::kFitted);
    project.Fit(1, 1, ModelTypeE::PLS, {1}, 2);
    const auto pModel = std::dynamic_pointer_cast<ProjectionModel>(project.mModels.at(1));
    ASSERT_NE(pModel, nullptr);
    const int K = pModel->SizeXTerms();
    const GetProjectData g(*project.mpProject);
    const std::vector<std::function<Table()>> calls{
        [&] { return g.GetR2VX(1, nullptr); }, [&] { return g.GetR2VXCum(1, nullptr); },
        [&] { return g.GetR2VXPerComponent(1, nullptr); }, [&] { return g.GetR2VXCumPerComponent(1, nullptr); }};
    // With the whole table every X term has its values.
    for (const auto& call : calls) {
        const Table pTable = call();
        const int nCells = pTable->mData.SizeRows() * pTable->mData.SizeColumns();
        ASSERT_EQ(nCells, 2 * K);
        EXPECT_EQ(pTable->mData.GetNumMisVal(), 0);
    }

    const NCDataMatrix<float>& SS = pModel->GetSSVarX();
    ASSERT_EQ(SS.SizeColumns(), K);
    NCDataMatrix<float> narrow(SS.SizeRows(), K - 1);
    for (int r = 1; r <= SS.SizeRows(); ++r)
        for (int k = 1; k < K; ++k)
            narrow(r, k, SS[r][k]);
    std::ostringstream table(std::ios::binary);
    ASSERT_TRUE(WriteToStream(narrow, table));
    ASSERT_TRUE(StreamEdit::ReadWithItem(static_cast<UStreamBase&>(*pModel), 28, 7, table.str()));
    ASSERT_EQ(pModel->GetComponents(), 2);
    ASSERT_EQ(pModel->SizeXTerms(), K);
    ASSERT_EQ(pModel->GetSSVarX().SizeColumns(), K - 1);
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_THROW(calls[i](), PreconditionViolation) << "call " << i + 1;
}
