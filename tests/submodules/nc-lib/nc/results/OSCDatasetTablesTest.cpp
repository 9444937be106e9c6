// The OSC tables addressed by the number of the dataset an OSC filter made
// from the gasoline spectra: rows in list order, columns of the filter's
// variables and observations, and the refusals (no filtered dataset, a
// filter without OSC, components outside the filter).
#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <string>
#include <vector>

#include "submodules/nc-lib/nc/project/GasolineProject.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/mat/scale.h"
#include "nc/mat/transform.h"
#include "nc/mat/yopls.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/SNVModel.h"
#include "nc/spectral/oscmodel.h"
#include "nc/util/NCError.h"

namespace
{
using namespace GasolineFixture;

// Two OSC components of octane on the first 50 spectra, a chain of one
// filter written as dataset 2.
std::shared_ptr<OSCModel> WriteOSC(GasolineProject& g)
{
    NCDataMatrix<float> X(kFitted, kCols), Y(kFitted, 1);
    for (int r = 1; r <= kFitted; ++r) {
        for (int c = 1; c <= kCols; ++c)
            X(r, c, g.mX[r][c]);
        Y(r, 1, g.mOctane[r][1]);
    }
    NCScale sx(kCols), sy(1);
    for (int k = 1; k <= kCols; ++k)
        sx.SetType(k, NCScale::Center);
    sy.SetType(1, NCScale::UnitVariance);
    auto pOSC = OSCModel::Create(g.mpProject, X, Y, NCStringVector(kCols), NCStringVector(1), NCStringVector(kFitted),
                                 NCTransform(), NCTransform(), sx, sy, -1);
    for (int a = 1; a <= 2; ++a)
        pOSC->NextComponent();
    EXPECT_EQ(g.Write("osc", ChainedSModel::Create(g.mpProject, ChainedSModel::Members{pOSC}, {1}), 1, kCols), 2);
    return pOSC;
}

template <class F>
std::string ExceptionText(F f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.GetInvariantText();
    }
    return "no error";
}
} // namespace

TEST(OSCDatasetTables, TablesOfTheFilterBehindADatasetNumber)
{
    GasolineProject g;
    const auto pFitted = WriteOSC(g);
    const GetProjectData data(*g.mpProject);
    const NCYOrthogonalPLS& core = pFitted->GetOSC();

    const std::list<int> order{2, 1, 2};
    const auto scores = data.GetOSCScores(2, &order);
    EXPECT_EQ(*scores->mRowIDs.GetNames(1), (std::vector<std::string>{"OSC.t[2]", "OSC.t[1]", "OSC.t[2]"}));
    ASSERT_EQ(scores->mData.SizeColumns(), kFitted);
    ASSERT_EQ(scores->mColumnIDs.Size(), kFitted);
    for (int k = 1; k <= kFitted; k += 7) {
        EXPECT_FLOAT_EQ(scores->mData[1][k], (*core.mpT)[2][k]) << k;
        EXPECT_FLOAT_EQ(scores->mData[2][k], (*core.mpT)[1][k]) << k;
        EXPECT_EQ(scores->mData[3][k], scores->mData[1][k]) << k;
    }
    EXPECT_EQ(scores->mColumnIDs.GetName(1, 1), "o1");

    const auto loadings = data.GetOSCP(2, nullptr);
    ASSERT_EQ(loadings->mData.SizeRows(), 2);
    ASSERT_EQ(loadings->mColumnIDs.Size(), kCols);
    EXPECT_EQ(loadings->mColumnIDs.GetName(1, 1), "nm900");
    EXPECT_EQ(loadings->mColumnIDs.GetName(kCols, 1), "nm1700");
    EXPECT_FLOAT_EQ(loadings->mData[2][100], (*core.mpP)[2][100]);
    EXPECT_FLOAT_EQ(data.GetOSCW(2, nullptr)->mData[1][5], (*core.mpW)[1][5]);
    const NCDataMatrix<float> ws = core.GetWStarPrim();
    EXPECT_FLOAT_EQ(data.GetOSCWStar(2, nullptr)->mData[2][300], ws[2][300]);
    EXPECT_EQ(data.GetOSCPColumnIDs(2, nullptr).Size(), kCols);
    EXPECT_EQ(data.GetOSCScoresColumnIDs(2, nullptr).Size(), kFitted);

    const auto overview = data.GetOSCOverView(2, nullptr);
    ASSERT_EQ(overview->mData.SizeRows(), 2);
    for (int c = 1; c <= 2; ++c)
        EXPECT_FLOAT_EQ(overview->mData[c][1], pFitted->GetRemainingSS(c) * 100.0f / pFitted->GetRemainingSS(0));
    EXPECT_EQ(data.GetOSCOverViewColumnIDs().Size(), 3);
    // The overview's columns need no filter: three named statistics under
    // their own header, of no model.
    for (const ColumnIDs& columns : {data.GetOSCOverViewColumnIDs(), overview->mColumnIDs}) {
        EXPECT_EQ(columns.GetSource(), ColumnIDs::String);
        EXPECT_EQ(columns.GetHeader(), "OSC Overview");
        EXPECT_EQ(columns.GetModel(), 0);
        ASSERT_EQ(columns.Size(), 3);
        EXPECT_EQ(*columns.GetNames(1), (std::vector<std::string>{"Remaining SS (%)", "Y-Angle", "Eigenvalue"}));
    }
    EXPECT_EQ(*overview->mRowIDs.GetNames(1), (std::vector<std::string>{"Comp[1]", "Comp[2]"}));
    const std::list<int> none;
    EXPECT_EQ(data.GetOSCP(2, &none)->mData.SizeRows(), 0);

    // The matrix layer, looked up or with the filter given.
    const auto pFilter = g.mpProject->GetSpectralFilter(
        std::dynamic_pointer_cast<const NCDataSetInfo>(g.mpProject->GetDataSetInfo(2))->GetSourceID(), true);
    EXPECT_EQ((*data.GetMatrix().GetOSCWMatrix(2, &order, nullptr))[1][3], (*core.mpW)[2][3]);
    EXPECT_EQ((*data.GetMatrix().GetOSCPMatrix(0, &order, pFilter))[2][3], (*core.mpP)[1][3]);

    // No filtered dataset behind the number; a filter without OSC; components
    // outside 1..rows.
    for (const int iNumber : {0, -1, 1, 9})
        EXPECT_EQ(ExceptionText([&] { data.GetOSCP(iNumber, nullptr); }), "Not a OSC dataset") << iNumber;
    EXPECT_EQ(ExceptionText([&] { data.GetOSCScoresColumnIDs(0, pFitted); }), "Not a OSC dataset");
    // Given its OSC part, a column builder needs only a dataset behind the
    // number: the unfiltered one will do.
    for (const int iNumber : {-1, 9})
        EXPECT_EQ(ExceptionText([&] { data.GetOSCPColumnIDs(iNumber, pFitted); }), "Not a OSC dataset") << iNumber;
    const ColumnIDs observations = data.GetOSCScoresColumnIDs(1, pFitted);
    EXPECT_EQ(observations.GetSource(), ColumnIDs::ObsDS);
    ASSERT_EQ(observations.Size(), kFitted);
    EXPECT_EQ(observations.GetName(1, 1), "o1");
    EXPECT_EQ(observations.GetName(kFitted, 1), scores->mColumnIDs.GetName(kFitted, 1));
    EXPECT_EQ(ExceptionText([&] { data.GetMatrix().GetOSCOverViewMatrix(1, nullptr, nullptr); }), "Not a OSC dataset");
    ASSERT_EQ(g.Write("snv",
                      ChainedSModel::Create(g.mpProject, ChainedSModel::Members{SNVModel::Create(g.mpProject)}, {1}), 1,
                      kCols),
              3);
    EXPECT_EQ(ExceptionText([&] { data.GetOSCOverView(3, nullptr); }),
              "Could not read the OSC model.\nThe project does not have an OSC model or the file is corrupt.");
    for (const std::list<int>& bad : {std::list<int>{0}, std::list<int>{1, 3}, std::list<int>{-2}}) {
        EXPECT_THROW(data.GetOSCW(2, &bad), NCError);
        EXPECT_THROW(data.GetOSCOverView(2, &bad), NCError);
        EXPECT_THROW(data.GetMatrix().GetOSCScoresMatrix(2, &bad, nullptr), NCError);
    }
}
