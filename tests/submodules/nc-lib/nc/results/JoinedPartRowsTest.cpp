// The parts of joined variable-wise rows read alone, on gasoline: an OPLS
// model fitted by the O2PLS method (one predictive and two orthogonal
// components in X, octane in Y) and the PLS model of the same data. The
// so(corr) part of the poso(corr) table is the model's own so(corr) rows,
// picked by the list as every variable-wise table picks them, and the Y
// columns of the joined table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/model/O2PLSModel.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/util/MissingValue.h"

#include "submodules/nc-lib/nc/project/ModelTablesProject.h"
#include "ResultTableText.h"

using namespace ProjectTest;

namespace
{
using List = GetProjectData::IntegerList;

class JoinedPartRows : public ::testing::Test, public ModelTablesProject
{
protected:
    static constexpr int kOPLS = 3;

    JoinedPartRows() { Fit(kOPLS, 1, ModelTypeE::OPLS, {1}, 2); }

    GetProjectData Accessor() const { return GetProjectData(*mpProject); }
};

TEST_F(JoinedPartRows, SCorrIsTheModelsOwnRowsAndTheYPartOfTheJoinedTable)
{
    const auto pModel = std::dynamic_pointer_cast<const NCO2PLSModel>(mModels.at(kOPLS));
    ASSERT_NE(pModel, nullptr);
    const NCDataMatrix<float> own = pModel->GetSCorr();
    ASSERT_EQ(own.SizeRows(), 2) << "one row per X-side orthogonal component";
    ASSERT_EQ(own.SizeColumns(), 1) << "one column per Y term";
    const GetProjectData accessor = Accessor();
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();

    // Every list form: all rows, listed in order with a repeat, and a
    // component the model lacks (a row of -99 in its place).
    const List reversed{2, 1, 2};
    const List beyond{1, 3};
    const struct
    {
        const char* what;
        const List* pList;
        std::vector<int> rows; // 0: a row of -99
    } cases[] = {{"all", nullptr, {1, 2}}, {"reversed", &reversed, {2, 1, 2}}, {"beyond", &beyond, {1, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pPart = matrix.GetSCorrMatrix(kOPLS, c.pList, nullptr);
        ASSERT_EQ(pPart->SizeRows(), static_cast<int>(c.rows.size()));
        ASSERT_EQ(pPart->SizeColumns(), own.SizeColumns());
        for (int r = 1; r <= pPart->SizeRows(); ++r) {
            const int k = c.rows[static_cast<std::size_t>(r - 1)];
            for (int j = 1; j <= own.SizeColumns(); ++j)
                EXPECT_EQ((*pPart)[r][j], k == 0 ? NCMissing::kMis : own[k][j]) << r << ", " << j;
        }
        // The joined table holds the part as its last (Y) columns, bit for
        // bit, in both layers.
        const auto pJoined = accessor.GetPoSCorr(kOPLS, c.pList);
        const auto pJoinedMatrix =
            matrix.GetVariableMatrix(ResultCatalogue::Variable::PoSCorr, kOPLS, c.pList, TriState::No);
        ASSERT_EQ(pJoined->mData.SizeRows(), pPart->SizeRows());
        ASSERT_GT(pJoined->mData.SizeColumns(), own.SizeColumns());
        const int offset = pJoined->mData.SizeColumns() - own.SizeColumns();
        for (int r = 1; r <= pPart->SizeRows(); ++r)
            for (int j = 1; j <= own.SizeColumns(); ++j) {
                EXPECT_EQ(pJoined->mData[r][offset + j], (*pPart)[r][j]) << r << ", " << j;
                EXPECT_EQ((*pJoinedMatrix)[r][offset + j], (*pPart)[r][j]) << r << ", " << j;
            }
    }

    // A given model replaces the lookup by number.
    const auto pGiven = matrix.GetSCorrMatrix(99, nullptr, pModel);
    ASSERT_EQ(pGiven->SizeRows(), own.SizeRows());
    for (int r = 1; r <= own.SizeRows(); ++r)
        EXPECT_EQ((*pGiven)[r][1], own[r][1]) << r;
}

TEST_F(JoinedPartRows, SCorrRefusesAsItsJoinedRowDoes)
{
    const GetProjectData accessor = Accessor();
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    for (const int iModel : {kPLS, kPCA, 99}) {
        const std::string strPart = Message([&] { matrix.GetSCorrMatrix(iModel, nullptr, nullptr); });
        EXPECT_NE(strPart, "no error") << iModel;
        EXPECT_EQ(strPart, Message([&] { accessor.GetPoSCorr(iModel, nullptr); })) << iModel;
    }
    EXPECT_EQ(Message([&] { matrix.GetSCorrMatrix(kPLS, nullptr, nullptr); }), "Model 1 is not an OPLS model");
}
} // namespace
