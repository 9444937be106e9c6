// Batch evolution models over PCA, PLS and OPLS: the factory, fits that keep
// the bits of the plain model, batch lookups, alignment of result vectors,
// the raw maturity and the "BATCHMODEL" record.
#include "utl/Precondition.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>
#include <type_traits>
#include <vector>

#include "BatchTestSupport.h"
#include "StreamEdit.h"
#include "XYTestProject.h"
#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/BatchModel.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/PredictionModelCalculations.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PCAModel.h"
#include "nc/model/PLSModel.h"
#include "nc/util/NCError.h"
#include "nc/workset/BatchPreProcessSegment.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/PSPipe.h"
#include "utl/Precondition.h"

namespace kr_test_BatchModelTest
{

namespace
{
constexpr float kMis = -99.0f;

using BatchTest::BatchCollection;
using BatchTest::Bytes;

// Three batches of 6, 5 and 7 observations; every batch runs its maturity
// from 0 to 10 with its own sampling. X: two columns, Y: the maturity.
struct BatchData
{
    std::shared_ptr<XYProject> p = std::make_shared<XYProject>();
    NCDataMatrix<float> values; // X columns then the maturity: the dataset
    NCIntegralVector<unsigned int, 0u> ids;
    std::shared_ptr<BatchCollection> pData;

    explicit BatchData(unsigned int uType, const std::vector<int>& lengths = {6, 5, 7})
    {
        const int nBatches = static_cast<int>(lengths.size());
        int N = 0;
        for (int n : lengths)
            N += n;
        auto& obs = p->GetObservations();
        obs.AddSecondaryID("$Batch");
        obs.SetRawBatchID(2);
        ids = p->AddNumberedVariables(3);
        p->mVarIDs = ids;
        NCDataMatrix<float> X(N, 2), Y(N, 1);
        values = NCDataMatrix<float>(N, 3);
        int r = 0;
        for (int b = 0; b < nBatches; ++b)
            for (int i = 0; i < lengths[static_cast<size_t>(b)]; ++i) {
                ++r;
                const float m = 10.0f * static_cast<float>(i) / static_cast<float>(lengths[static_cast<size_t>(b)] - 1);
                const float x1 = std::sin(0.3f * m + static_cast<float>(b)) + 0.1f * static_cast<float>(r % 3);
                const float x2 = 0.5f * m - 0.2f * static_cast<float>(b) + 0.05f * static_cast<float>(r % 4);
                X(r, 1, x1);
                X(r, 2, x2);
                Y(r, 1, m);
                values(r, 1, x1);
                values(r, 2, x2);
                values(r, 3, m);
                p->mObs.push_back(p->AddObservation({'o' + std::to_string(r), 'B' + std::to_string(b + 1)}));
            }
        p->mX = Centre(X);
        p->mY = Centre(Y);
        pData = BatchTest::AttachBatchData(*p, uType, values);
    }
    static NCDataMatrix<float> Centre(const NCDataMatrix<float>& M)
    {
        NCDataMatrix<float> C = M;
        for (int j = 1; j <= M.SizeColumns(); ++j) {
            const float mean = static_cast<float>(M.GetColumnMean(j));
            for (int i = 1; i <= M.SizeRows(); ++i)
                C(i, j, M[i][j] - mean);
        }
        return C;
    }
    std::shared_ptr<ProjectionModel> Fit(std::shared_ptr<ProjectionModel> pModel, int A) const
    {
        pModel->LoadWSData();
        if (auto* pO2 = dynamic_cast<NCO2PLSModel*>(pModel.get())) {
            pO2->Fit(nullptr, A, 1, 0, 0, 0);
            return pModel;
        }
        auto& onion = dynamic_cast<OnionModel&>(*pModel);
        for (int a = 1; a <= A; ++a)
            EXPECT_TRUE(onion.NextComponent(nullptr, true, true)) << a;
        return pModel;
    }
    std::shared_ptr<ProjectionModel> FitBatch(unsigned int uType, int A) const
    {
        return Fit(NCBatchModel::Create(1, uType, p, nullptr), A);
    }
};

const NCBatchModel& Batch(const std::shared_ptr<ProjectionModel>& p)
{
    return dynamic_cast<const NCBatchModel&>(*p);
}

template <class V>
auto ToStd(const V& v)
{
    std::vector<std::decay_t<decltype(v[1])>> out;
    for (int i = 1; i <= v.Size(); ++i)
        out.push_back(v[i]);
    return out;
}

std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const NCError& e) {
        return e.GetInvariantText();
    }
    return "no error";
}

} // namespace

TEST(NCBatchModel, CreateChoosesTheInnerModelByTheKindByte)
{
    BatchData d(1);
    struct Case
    {
        unsigned int uType;
        int iKind; // 1 PCA, 2 PLS, 3 OPLS
    };
    for (const Case c : {Case{1, 1}, Case{257, 1}, Case{1025, 1}, Case{2, 2}, Case{4, 2}, Case{1282, 2}, Case{8, 3},
                         Case{1288, 3}, Case{16, 3}}) {
        SCOPED_TRACE(c.uType);
        const auto pModel = NCBatchModel::Create(1, c.uType, d.p, nullptr);
        ASSERT_NE(dynamic_cast<NCBatchModel*>(pModel.get()), nullptr);
        EXPECT_EQ(dynamic_cast<NCPCModel*>(pModel.get()) != nullptr, c.iKind == 1);
        EXPECT_EQ(dynamic_cast<NCPLSModel*>(pModel.get()) != nullptr, c.iKind == 2);
        EXPECT_EQ(dynamic_cast<NCO2PLSModel*>(pModel.get()) != nullptr, c.iKind == 3);
        EXPECT_EQ(pModel->shared_from_this(), pModel) << "the object is owned through the returned pointer";
        EXPECT_EQ(Batch(pModel).GetModelNumber(), 1);
        EXPECT_NE(Batch(pModel).GetBatchAligner(), nullptr);
        const auto pPredictive = pModel->GetPredictiveModel();
        EXPECT_EQ(pPredictive == nullptr, c.iKind == 1) << "a PCA model predicts no Y";
        if (pPredictive) {
            EXPECT_FALSE(pPredictive.owner_before(pModel) || pModel.owner_before(pPredictive))
                << "shares ownership of the whole object";
        }
    }
    // The project asks only for the kinds above; any other is an internal
    // error naming its check and source.
    for (unsigned int uType : {32u, 1024u, 0u}) {
        try {
            NCBatchModel::Create(1, uType, d.p, nullptr);
            ADD_FAILURE() << uType;
        } catch (const PreconditionViolation& e) {
            EXPECT_EQ(e.Condition(), "not implemented batch model type") << uType;
            EXPECT_EQ(e.Source(), "nc/model/BatchModel") << uType;
        } catch (...) {
            ADD_FAILURE() << uType;
        }
    }
}

// What loading the data of a PLS batch model over d, which reads its
// maturity, raises: a broken condition or an error's text; "read" when it
// reads.
std::string MaturityReadFailure(const BatchData& d)
{
    const auto pModel = NCBatchModel::Create(1, 2u, d.p, nullptr);
    try {
        pModel->LoadWSData();
        (void)Batch(pModel).GetBatchYVarDS();
    } catch (const PreconditionViolation& e) {
        return e.Condition();
    } catch (const NCInternalError& e) {
        return e.Why(std::locale::classic());
    }
    return "read";
}

TEST(NCBatchModel, TheMaturityIsTheOneYTermOfTheModel)
{
    // A Y block of two terms: the model's maturity is not defined.
    BatchData d(2u);
    NCDataMatrix<float> Y = d.p->mY;
    Y.ConcatColumns(d.p->mY);
    d.p->mY = Y;
    d.p->mVarIDs = NCIntegralVector<unsigned int, 0u>({d.ids[1], d.ids[2], d.ids[3], d.ids[2]});
    EXPECT_EQ(MaturityReadFailure(d), "pColumnTerms->Size() == 1");
}

// A lagged maturity term: its values are not the maturity column, so no
// alignment may read that column for it.
TEST(NCBatchModel, ALaggedMaturityIsAnInternalError)
{
    BatchData d(2u);
    d.p->mYLags = {TermLagInfo(1.0)};
    const std::string strFailure = MaturityReadFailure(d);
    EXPECT_NE(strFailure.find("The Y block of model 1 is not the maturity variable alone."), std::string::npos)
        << strFailure;
}

TEST(NCBatchModel, FitsKeepTheBitsOfThePlainModel)
{
    for (unsigned int uType : {1u, 2u}) {
        SCOPED_TRACE(uType);
        BatchData d(uType);
        const auto pBatch = d.FitBatch(uType, 2);
        std::shared_ptr<ProjectionModel> pPlain;
        if (uType == 1)
            pPlain = d.Fit(NCPCModel::Create(1, d.p, nullptr), 2);
        else
            pPlain = d.Fit(NCPLSModel::Create(1, d.p, nullptr, false), 2);
        const auto T = pBatch->GetT(), Tp = pPlain->GetT();
        ASSERT_EQ(T.SizeRows(), Tp.SizeRows());
        ASSERT_EQ(T.SizeColumns(), Tp.SizeColumns());
        for (int a = 1; a <= T.SizeRows(); ++a)
            for (int i = 1; i <= T.SizeColumns(); ++i)
                EXPECT_EQ(T[a][i], Tp[a][i]);
        // Through the interface part the same answers.
        EXPECT_EQ(Batch(pBatch).GetComponents(), 2);
        EXPECT_EQ(Batch(pBatch).SizeObservations(), 18);
        EXPECT_EQ(Batch(pBatch).GetT()[2][5], T[2][5]);
    }
}

TEST(NCBatchModel, RawMaturityIsTheDatasetColumnAtTheModelRows)
{
    BatchData d(2);
    const auto pModel = d.FitBatch(2, 1);
    const auto y = Batch(pModel).GetBatchYVarDS();
    ASSERT_EQ(y.Size(), 18);
    for (int i = 1; i <= 18; ++i)
        EXPECT_EQ(y[i], d.values[i][3]) << i;
    const auto Y = pModel->GetYVariables(true, true);
    ASSERT_EQ(Y.SizeRows(), 18);
    EXPECT_EQ(Y[4][1], d.values[4][3]);
    d.p->mDataContainers.clear();
    EXPECT_EQ(Batch(pModel).GetBatchYVarDS()[4], y[4]) << "kept in the matrix cache";
}

// A maturity missing at every observation gives no grid: the load is
// refused with its reason, for every inner model, and the aligner keeps the
// grid of the last load that had a maturity.
TEST(NCBatchModel, AMaturityMissingThroughoutLoadsAnEmptyGridAndAlignsOntoNoPoints)
{
    for (const unsigned int uType : {1u, 2u, 8u}) {
        SCOPED_TRACE(uType);
        BatchData d(uType);
        const auto pModel = d.FitBatch(uType, 1);
        ASSERT_GT(Batch(pModel).GetBatchAligner()->GetTimeMaturityVector()->Size(), 1);

        for (int i = 1; i <= d.values.SizeRows(); ++i)
            d.values(i, 3, kMis);
        // The dataset holds its own copy of the values: made again from these.
        auto pData = std::make_shared<BatchCollection>(d.values, d.p->mObs, d.ids, *d.p, 0, 1, "DS1");
        pData->mpInfo = d.pData->mpInfo;
        d.p->mDataContainers[1] = pData;
        EXPECT_EQ(ErrorOf([&] { pModel->LoadWSData(); }), "no error");
        const NCDataVector<float>* pAfter = Batch(pModel).GetBatchAligner()->GetTimeMaturityVector();
        ASSERT_NE(pAfter, nullptr);
        EXPECT_EQ(pAfter->Size(), 0);
        // One row per batch, no grid point: nothing to average.
        NCDataVector<float> v(18, 1.0f), avg(4, 0.0f), sd(4, 0.0f);
        const auto A = Batch(pModel).Align(v, avg, sd);
        EXPECT_EQ(A.SizeRows(), 3);
        EXPECT_EQ(A.SizeColumns(), 0);
        EXPECT_EQ(avg.Size(), 0);
        EXPECT_EQ(sd.Size(), 0);

        // A model that never had a maturity loads the empty grid alike.
        auto pNew = NCBatchModel::Create(1, uType, d.p, nullptr);
        EXPECT_EQ(ErrorOf([&] { pNew->LoadWSData(); }), "no error");
        ASSERT_NE(Batch(pNew).GetBatchAligner()->GetTimeMaturityVector(), nullptr);
        EXPECT_EQ(Batch(pNew).GetBatchAligner()->GetTimeMaturityVector()->Size(), 0);
    }
}

// The aligned values of a linear function of maturity are that function of
// the grid: linear interpolation reproduces it at every grid point.
TEST(NCBatchModel, AlignedLinearTrajectoriesAndTheirAverages)
{
    for (unsigned int uType : {1u, 2u}) {
        SCOPED_TRACE(uType);
        BatchData d(uType);
        const auto pModel = d.FitBatch(uType, 1);
        const NCDataVector<float>* pGrid = Batch(pModel).GetBatchAligner()->GetTimeMaturityVector();
        ASSERT_NE(pGrid, nullptr);
        const int G = pGrid->Size();
        ASSERT_GT(G, 1);
        NCDataVector<float> v(18);
        double sum = 0;
        for (int i = 1; i <= 18; ++i) {
            v(i, 2.0f * d.values[i][3] + 1.0f);
            sum += v[i];
        }
        NCDataVector<float> avg, sd;
        const auto A = Batch(pModel).Align(v, avg, sd);
        ASSERT_EQ(A.SizeRows(), 3);
        ASSERT_EQ(A.SizeColumns(), G);
        ASSERT_EQ(avg.Size(), G);
        ASSERT_EQ(sd.Size(), G);
        for (int b = 1; b <= 3; ++b)
            for (int g = 1; g <= G; ++g)
                EXPECT_NEAR(A[b][g], 2.0f * (*pGrid)[g] + 1.0f, 1e-4f) << b << "," << g;
        for (int g = 1; g <= G; ++g) {
            if (uType == 1) {
                EXPECT_NEAR(avg[g], sum / 18, 1e-5) << "a PCA model's average is the mean of the values";
                EXPECT_EQ(avg[g], avg[1]);
                EXPECT_EQ(sd[g], sd[1]);
            } else {
                EXPECT_NEAR(avg[g], 2.0f * (*pGrid)[g] + 1.0f, 1e-4f);
                EXPECT_NEAR(sd[g], 0.0f, 1e-4f);
            }
        }
    }
}

// Names and positions use the numbering of the batches in use, as the batch
// indexes do: a batch of the information that is not in use is skipped.
TEST(NCBatchModel, BatchLookupsShareOneNumbering)
{
    BatchData d(2);
    auto pInfo = std::make_shared<BatchInfoVector>(*d.pData->mpInfo);
    auto pUnused = std::make_shared<BatchInfo>(*pInfo->mvecBatches[0]);
    pUnused->SetName("Z0");
    pUnused->SetUsed(false);
    pInfo->mvecBatches.insert(pInfo->mvecBatches.begin(), pUnused);
    d.pData->mpInfo = pInfo;
    const auto pModel = d.FitBatch(2, 1);
    const auto& m = Batch(pModel);
    const auto idx = m.GetBatchIndexes();
    ASSERT_EQ(idx.Size(), 3);
    EXPECT_EQ(idx[1], 1);
    EXPECT_EQ(idx[3], 3);
    EXPECT_EQ(m.GetBatchName(1), "B1");
    EXPECT_EQ(m.GetBatchName(3), "B3");
    EXPECT_EQ(m.GetBatchIndex("b2"), 2) << "letter case ignored";
    EXPECT_EQ(m.GetBatchIndex("Z0"), -1) << "not in use";
    EXPECT_EQ(m.GetBatchIndex("nope"), -1);
    EXPECT_EQ(m.GetBatchIndex(nullptr), -1);
    EXPECT_THROW(m.GetBatchName(0), NCError);
    EXPECT_THROW(m.GetBatchName(4), NCError);
}

TEST(NCBatchModel, RecordRoundTripAndRefusedVersions)
{
    for (unsigned int uType : {1u, 2u, 8u}) {
        SCOPED_TRACE(uType);
        BatchData d(uType);
        const auto pModel = d.FitBatch(uType, uType == 8 ? 1 : 2);
        const std::string bytes = Bytes(*pModel);
        const auto pos = bytes.find("BATCHMODEL");
        ASSERT_NE(pos, std::string::npos);

        auto pBack = NCBatchModel::Create(1, uType, d.p, nullptr);
        ASSERT_TRUE(StreamEdit::ReadBytes(bytes, static_cast<UStreamBase&>(*pBack)));
        EXPECT_EQ(Bytes(*pBack), bytes) << "byte-exact";
        const auto* pGrid = Batch(pBack).GetBatchAligner()->GetTimeMaturityVector();
        ASSERT_NE(pGrid, nullptr);
        EXPECT_EQ(pGrid->Size(), Batch(pModel).GetBatchAligner()->GetTimeMaturityVector()->Size());
        if (uType == 1) {
            ASSERT_NE(pBack->GetYTerms(), nullptr);
            EXPECT_EQ(pBack->SizeYTerms(), 1);
            EXPECT_EQ(pBack->GetYVariables(false, false)[3][1], d.p->mY[3][1]);
        } else {
            EXPECT_EQ(pBack->SizeYTerms(), 1) << "from the inner model";
        }

        // The stored version follows the tag; version 1 is refused.
        std::string old = bytes;
        size_t v = pos + 10;
        while (v < old.size() && old[v] != 2)
            ++v;
        ASSERT_LT(v, pos + 16);
        old[v] = 1;
        auto pOld = NCBatchModel::Create(1, uType, d.p, nullptr);
        EXPECT_FALSE(StreamEdit::ReadBytes(old, static_cast<UStreamBase&>(*pOld)));
        std::string other = bytes;
        other[pos] = 'X';
        auto pOther = NCBatchModel::Create(1, uType, d.p, nullptr);
        EXPECT_FALSE(StreamEdit::ReadBytes(other, static_cast<UStreamBase&>(*pOther)));
    }
}

// The batch model's own directory follows the inner model: the first
// directory of capacity 3 whose end is the end of the bytes.
std::size_t BatchModelDirectory(const std::string& bytes)
{
    return StreamEdit::FindClosingDirectory(bytes, 3);
}

TEST(NCBatchModel, RecordDirectoryHoldsTheAlignerAndThePCAModelsYCopies)
{
    for (unsigned int uType : {1u, 2u, 8u}) {
        SCOPED_TRACE(uType);
        BatchData d(uType);
        const auto pModel = d.FitBatch(uType, uType == 8 ? 1 : 2);
        const std::string bytes = Bytes(*pModel);
        const StreamEdit::Record record = StreamEdit::Split(bytes, BatchModelDirectory(bytes));
        std::vector<int> ids;
        for (const auto& item : record.mItems)
            ids.push_back(item.first);
        EXPECT_EQ(ids, uType == 1 ? (std::vector<int>{1, 5, 6}) : (std::vector<int>{1}))
            << "items 5 and 6 only for a PCA-based model; 2 to 4 never";

        // Without the aligner the read fails.
        StreamEdit::Record noAligner = record;
        noAligner.mItems.erase(1);
        auto pNoAligner = NCBatchModel::Create(1, uType, d.p, nullptr);
        EXPECT_FALSE(StreamEdit::ReadBytes(noAligner.Write(), static_cast<UStreamBase&>(*pNoAligner)));

        // Items with other numbers are passed over; the stream ends past the
        // directory (a PCA-based record has no room left for one).
        if (uType != 1) {
            StreamEdit::Record extra = record;
            extra.mItems[2] = StreamEdit::Item(std::string("\x07\x00\x00\x00", 4));
            auto pExtra = NCBatchModel::Create(1, uType, d.p, nullptr);
            ASSERT_TRUE(StreamEdit::ReadBytes(extra.Write(), static_cast<UStreamBase&>(*pExtra)));
            EXPECT_EQ(Bytes(*pExtra), bytes);
        }

        // Within one stream pass the record is written and read once.
        {
            auto& rStream = static_cast<UStreamBase&>(*pModel);
            std::ostringstream os(std::ios::binary);
            rStream.UStreamableReset();
            ASSERT_TRUE(rStream.UStreamableStartWrite(os));
            const auto nOnce = os.str().size();
            ASSERT_TRUE(rStream.UStreamableStartWrite(os));
            rStream.UStreamableReset();
            EXPECT_EQ(os.str().size(), nOnce);
            EXPECT_EQ(os.str(), bytes);

            auto pTwice = NCBatchModel::Create(1, uType, d.p, nullptr);
            auto& rTwice = static_cast<UStreamBase&>(*pTwice);
            std::istringstream is(bytes + bytes, std::ios::binary);
            rTwice.UStreamableReset();
            ASSERT_TRUE(rTwice.UStreamableStartRead(is));
            ASSERT_TRUE(rTwice.UStreamableStartRead(is));
            rTwice.UStreamableReset();
            EXPECT_EQ(static_cast<std::size_t>(is.tellg()), bytes.size()) << "the second call reads nothing";
        }

        if (uType == 1) {
            // A PCA-based record without its Y copies reads with none: the
            // copies the object held are released.
            StreamEdit::Record noY = record;
            noY.mItems.erase(5);
            noY.mItems.erase(6);
            auto pNoY = NCBatchModel::Create(1, uType, d.p, nullptr);
            ASSERT_TRUE(StreamEdit::ReadBytes(bytes, static_cast<UStreamBase&>(*pNoY)));
            ASSERT_NE(pNoY->GetYTerms(), nullptr);
            ASSERT_TRUE(StreamEdit::ReadBytes(noY.Write(), static_cast<UStreamBase&>(*pNoY)));
            EXPECT_EQ(pNoY->GetYTerms(), nullptr);
            EXPECT_EQ(pNoY->SizeYTerms(), 0);
        }
    }
}

// A stored model whose aligner has no grid reads back with none and aligns
// onto no point: one row of no column per batch, nothing to average.
TEST(NCBatchModel, AStoredAlignerWithoutAGridAlignsOntoNoPoints)
{
    for (unsigned int uType : {1u, 2u, 8u}) {
        SCOPED_TRACE(uType);
        BatchData d(uType);
        const auto pModel = d.FitBatch(uType, 1);
        const std::string bytes = Bytes(*pModel);
        StreamEdit::Record record = StreamEdit::Split(bytes, BatchModelDirectory(bytes));
        BatchAligner none;
        ASSERT_EQ(none.GetTimeMaturityVector(), nullptr);
        record.mItems[1] = StreamEdit::Item(Bytes(none));
        auto pBack = NCBatchModel::Create(1, uType, d.p, nullptr);
        ASSERT_TRUE(StreamEdit::ReadBytes(record.Write(), static_cast<UStreamBase&>(*pBack)));
        EXPECT_EQ(Batch(pBack).GetBatchAligner()->GetTimeMaturityVector(), nullptr);

        NCDataVector<float> v(18, 1.0f), avg(4, 0.0f), sd(4, 0.0f);
        NCDataMatrix<float> A(1, 1, 0.0f);
        EXPECT_EQ(ErrorOf([&] { A = Batch(pBack).Align(v, avg, sd); }), "no error");
        EXPECT_EQ(A.SizeRows(), 3);
        EXPECT_EQ(A.SizeColumns(), 0);
        EXPECT_EQ(avg.Size(), 0);
        EXPECT_EQ(sd.Size(), 0);
        // The fitted model itself aligns onto its grid.
        const auto fitted = Batch(pModel).Align(v, avg, sd);
        EXPECT_EQ(fitted.SizeColumns(), Batch(pModel).GetBatchAligner()->GetTimeMaturityVector()->Size());
        EXPECT_GT(fitted.SizeColumns(), 1);
    }
}

TEST(NCBatchModel, AlignedScoresAreCachedPerComponent)
{
    BatchData d(2);
    const auto pModel = d.FitBatch(2, 2);
    const auto& m = Batch(pModel);
    const NCDataVector<float>* pAvg = m.GetAlignedTAverage(1); // before any GetAlignedT
    const NCDataMatrix<float>* pT = m.GetAlignedT(1);
    EXPECT_EQ(m.GetAlignedT(1), pT);
    EXPECT_EQ(m.GetAlignedTAverage(1), pAvg);
    NCDataVector<float> avg, sd;
    const auto direct = m.Align(pModel->GetT()[1], avg, sd);
    ASSERT_EQ(pT->SizeRows(), direct.SizeRows());
    for (int b = 1; b <= direct.SizeRows(); ++b)
        for (int g = 1; g <= direct.SizeColumns(); ++g)
            EXPECT_EQ((*pT)[b][g], direct[b][g]);
    for (int g = 1; g <= avg.Size(); ++g)
        EXPECT_EQ((*pAvg)[g], avg[g]);
    // Components outside 1..A, and orthogonal scores of a PLS model.
    for (int i : {0, 3, -1})
        EXPECT_EQ(ErrorOf([&] { m.GetAlignedT(i); }), "Component out of range.") << i;
    EXPECT_EQ(ErrorOf([&] { m.GetAlignedTo(1); }), "Component out of range.");
    EXPECT_EQ(ErrorOf([&] { m.GetAlignedDModX(3, TriState::Default, TriState::Default); }), "Component out of range.");
    // Clearing the caches drops the entries.
    pModel->ClearCache();
    EXPECT_NE(m.GetAlignedT(2), nullptr);
}

TEST(NCBatchModel, AlignedDModXIsRecomputedInPlaceForOtherSwitches)
{
    BatchData d(2);
    const auto pModel = d.FitBatch(2, 2);
    const auto& m = Batch(pModel);
    // One component of two X columns leaves a residual.
    const auto* pNorm = m.GetAlignedDModX(1, TriState::Yes, TriState::No);
    const NCDataMatrix<float> normalised = *pNorm;
    const auto* pAbs = m.GetAlignedDModX(1, TriState::No, TriState::No);
    EXPECT_EQ(pAbs, pNorm) << "one entry per component";
    int differ = 0;
    for (int b = 1; b <= normalised.SizeRows(); ++b)
        for (int g = 1; g <= normalised.SizeColumns(); ++g)
            differ += normalised[b][g] != (*pNorm)[b][g] ? 1 : 0;
    EXPECT_GT(differ, 0) << "the earlier pointer shows the absolute DModX";
    NCDataVector<float> avg, sd;
    const auto direct =
        m.Align(dynamic_cast<const OnionModel&>(*pModel).GetDModX(1, TriState::No, TriState::No), avg, sd);
    EXPECT_EQ((*pAbs)[2][3], direct[2][3]);
    // The options' defaults (both on) resolve to the cached switches.
    const auto* pBoth = m.GetAlignedDModX(1, TriState::Yes, TriState::Yes);
    EXPECT_EQ(m.GetAlignedDModXAverage(1, TriState::Default, TriState::Default),
              m.GetAlignedDModXAverage(1, TriState::Yes, TriState::Yes));
    EXPECT_EQ(m.GetAlignedDModX(1, TriState::Default, TriState::Default), pBoth);
    EXPECT_NE(m.GetAlignedDModX(0, TriState::Default, TriState::Default), nullptr) << "component 0 is served";
}

TEST(NCBatchModel, AlignedPredictedMaturityAndOrthogonalScores)
{
    {
        BatchData d(1);
        const auto pModel = d.FitBatch(1, 2);
        const auto& m = Batch(pModel);
        EXPECT_EQ(m.GetAlignedYPred(1, TriState::Default, TriState::Default), nullptr);
        EXPECT_EQ(m.GetAlignedYPredAverage(1, TriState::Default, TriState::Default), nullptr);
        EXPECT_EQ(m.GetAlignedYPredStdDev(1, TriState::Default, TriState::Default), nullptr);
        EXPECT_EQ(ErrorOf([&] { m.GetAlignedTo(1); }), "Component out of range.");
        const auto* pSd = m.GetAlignedTStdDev(1);
        for (int g = 2; g <= pSd->Size(); ++g)
            EXPECT_EQ((*pSd)[g], (*pSd)[1]) << "constant for a PCA model";
    }
    {
        BatchData d(2);
        const auto pModel = d.FitBatch(2, 2);
        const auto& m = Batch(pModel);
        const auto* pY = m.GetAlignedYPred(2, TriState::Yes, TriState::Yes);
        NCDataVector<float> avg, sd;
        const auto Y = dynamic_cast<const NCPLSModel&>(*pModel).GetYPred(2, TriState::Yes, TriState::Yes);
        NCDataVector<float> first(Y.SizeRows());
        for (int k = 1; k <= Y.SizeRows(); ++k)
            first(k, Y[k][1]);
        const auto direct = m.Align(first, avg, sd);
        EXPECT_EQ((*pY)[3][2], direct[3][2]);
        EXPECT_EQ((*m.GetAlignedYPredStdDev(2, TriState::Yes, TriState::Yes))[2], sd[2]);
    }
    {
        BatchData d(8);
        const auto pModel = d.FitBatch(8, 1); // one predictive, one orthogonal component
        const auto& m = Batch(pModel);
        const auto& o2 = dynamic_cast<const NCO2PLSModel&>(*pModel);
        ASSERT_EQ(o2.GetXSideOrthogonalComponents(), 1);
        const auto* pTo = m.GetAlignedTo(1);
        EXPECT_EQ(m.GetAlignedT(2), pTo) << "orthogonal scores share the score cache above A";
        EXPECT_EQ(m.GetAlignedToStdDev(1), m.GetAlignedTStdDev(2));
        NCDataVector<float> avg, sd;
        const auto direct = m.Align(o2.GetTo()[1], avg, sd);
        EXPECT_EQ((*pTo)[1][3], direct[1][3]);
        EXPECT_EQ(ErrorOf([&] { m.GetAlignedTo(2); }), "Component out of range.");
        EXPECT_EQ(ErrorOf([&] { m.GetAlignedT(3); }), "Component out of range.");
        EXPECT_THROW(m.GetAlignedYPred(0, TriState::Default, TriState::Default), NCError);
        EXPECT_NE(m.GetAlignedYPred(1, TriState::Default, TriState::Default), nullptr);
    }
}

// Against scipy: float(a (R - 1) / (R - a)) * f.isf(alpha, a, R - a), R the
// batch runs; -99 when a + 1 >= R.
TEST(NCBatchModel, T2LimitCountsBatchRuns)
{
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/batchmodel/t2crit.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream is(line);
        int a = 0, R = 0;
        float alpha = 0;
        double limit = 0;
        is >> a >> R >> alpha >> limit;
        SCOPED_TRACE(line);
        BatchData d(2, std::vector<int>(static_cast<size_t>(R), 4));
        const auto pModel = NCBatchModel::Create(1, 2, d.p, nullptr);
        pModel->LoadWSData();
        const auto& m = Batch(pModel);
        EXPECT_NEAR(m.GetT2Crit(a, alpha), limit, 1e-4 * limit);
        EXPECT_EQ(m.GetT2Crit(R - 1, alpha), kMis);
        EXPECT_EQ(m.GetT2Crit(R, alpha), kMis);
        ++cases;
    }
    EXPECT_GT(cases, 0);
}

TEST(NCBatchModel, FoundAsTheBatchModelOfItsNumber)
{
    // The object decides, not the descriptor's batch flag: each kind is found
    // with the flag clear and set, as the one batch evolution model object.
    for (unsigned int uType : {1u, 2u, 8u}) {
        SCOPED_TRACE(uType);
        BatchData d(2);
        const auto pModel = d.FitBatch(uType, 1);
        d.p->mModels[1] = pModel;
        const auto pExpected = std::dynamic_pointer_cast<const NCBatchModel>(pModel);
        ASSERT_TRUE(pExpected);
        for (bool bFlag : {false, true}) {
            auto info = *d.p->GetModelInfo(1);
            info.mbIsBatchModel = bFlag;
            d.p->AddModelInfo(info);
            const std::shared_ptr<const NCBatchModel> pFound = ModelUtilities::GetBatchModel(*d.p, 1);
            EXPECT_EQ(pFound, pExpected) << "flag " << bFlag;
        }
    }
}

// The explained-X rule of PLS batch evolution models, K = 100 and N = 200
// unless a case says otherwise.
TEST(NCBatchModel, PLSComponentsAreJudgedByExplainedX)
{
    struct Case
    {
        int A, K, N;
        float r2x, cum1, cum2;
        int verdict;
    };
    const Case cases[] = {
        {1, 100, 200, 0.5f, 0.0f, 0.0f, 8},     // RB1: the first component
        {3, 3, 200, 0.1f, 0.5f, 0.4f, 4},       // N3: A reaches K
        {10, 18, 200, 0.1f, 0.5f, 0.4f, 10},    // NB1: A > K / 2
        {16, 100, 200, 0.1f, 0.5f, 0.4f, 10},   // NB1: A > 15
        {5, 100, 9, 0.1f, 0.5f, 0.4f, 10},      // NB1: A > N / 2
        {2, 100, 200, 0.01f, 0.60f, 0.0f, 8},   // RB1: A <= 3, R2Xcum below 0.85
        {4, 100, 200, 0.04f, 0.80f, 0.70f, 9},  // RB2
        {4, 100, 200, 0.02f, 0.90f, 0.88f, 3},  // NS
        {3, 100, 200, 0.08f, 0.85f, 0.80f, 8},  // RB1: 0.85 reached exactly, R2X above 0.07
        {5, 100, 200, 0.06f, 0.90f, 0.86f, 8},  // RB1: R2Xcum(A - 2) reached, R2X above 0.05
        {6, 100, 200, 0.06f, 0.90f, 0.86f, 3},  // NS: beyond the small-A rules
        {6, 100, 200, 0.031f, 0.84f, 0.80f, 9}, // RB2
    };
    for (const Case& c : cases)
        EXPECT_EQ(NCBatchModel::PLSSignificance(c.A, c.K, c.N, c.r2x, c.cum1, c.cum2), c.verdict)
            << "A=" << c.A << " K=" << c.K << " N=" << c.N << " R2X=" << c.r2x << " cum1=" << c.cum1;
}

// Unaligned batch T2: each observation judged against the training score
// trajectory at its own maturity. The first observation of every batch lies
// on the first grid point (the median start), so its T2 is its standardised
// square against that column's mean and deviation.
TEST(NCBatchModel, BatchT2OfObservationsPlacedOnTheGrid)
{
    BatchData d(2);
    const auto pModel = d.FitBatch(2, 1);
    const auto& m = Batch(pModel);
    const std::vector<NCDataMatrix<float>> TVec{*m.GetAlignedT(1)};
    const PredictionModelCalculations& pmc = *pModel;
    const NCDataMatrix<float> bt2 = pmc.GetBT2(&m, 1, TVec, TVec, false, nullptr);
    ASSERT_EQ(bt2.SizeRows(), 1);
    ASSERT_EQ(bt2.SizeColumns(), 18);
    ASSERT_EQ((*m.GetBatchAligner()->GetTimeMaturityVector())[1], 0.0f);
    const NCDataMatrix<float>& A = TVec[0];
    double mean = 0, ss = 0;
    for (int b = 1; b <= 3; ++b)
        mean += A[b][1] / 3.0;
    for (int b = 1; b <= 3; ++b)
        ss += (A[b][1] - mean) * (A[b][1] - mean);
    const double var = ss / 2;
    const auto T = pModel->GetT();
    for (int k : {1, 7, 12}) {
        const double dev = T[1][k] - mean;
        EXPECT_NEAR(bt2[1][k], dev * dev / var, 1e-4 * (1 + dev * dev / var)) << k;
    }

    // A component beyond the scores, or beyond the training trajectories,
    // breaks the preconditions, as on the aligned road.
    const int nScores = T.SizeRows();
    const std::vector<NCDataMatrix<float>> many(static_cast<std::size_t>(nScores) + 1, TVec[0]);
    EXPECT_THROW(pmc.GetBT2(&m, nScores + 1, many, many, false, nullptr), PreconditionViolation);
    EXPECT_THROW(pmc.GetBT2(&m, 2, TVec, TVec, false, nullptr), PreconditionViolation);
    EXPECT_EQ(pmc.GetBT2(&m, 1, TVec, many, false, nullptr)[1][7], bt2[1][7]);

    // The T2 range table of the flagged batch model is that batch T2.
    d.p->mModels[1] = pModel;
    auto info = *d.p->GetModelInfo(1);
    info.mbIsBatchModel = true;
    d.p->AddModelInfo(info);
    const auto pRow = ModelUtilities::GetT2RangeMatrix(*d.p, 1, 1, 1, nullptr);
    ASSERT_EQ(pRow->SizeColumns(), 18);
    for (int k = 1; k <= 18; ++k)
        EXPECT_EQ((*pRow)[1][k], bt2[1][k]) << k;
}

namespace
{
// The batch data with batch b's maturity moved by 3 b, a batch
// preprocessing segment of the given treatment in the Y pipe (with master
// values when given) and the dataset made again from the moved values.
void MoveAndTreat(BatchData& d, int iTreatment, const NCDataVector<float>* pMaster)
{
    int r = 0;
    const int lengths[] = {6, 5, 7};
    for (int b = 0; b < 3; ++b)
        for (int i = 0; i < lengths[b]; ++i) {
            ++r;
            d.values(r, 3, d.values[r][3] + 3.0f * static_cast<float>(b + 1));
        }
    auto pData = std::make_shared<BatchCollection>(d.values, d.p->mObs, d.ids, *d.p, 0, 1, "DS1");
    pData->mpInfo = d.pData->mpInfo;
    d.p->mDataContainers[1] = pData;
    auto bx = std::make_unique<BlockPipe>(*d.p), by = std::make_unique<BlockPipe>(*d.p);
    if (iTreatment >= 0)
        by->AddPipeSegment(std::make_unique<BatchPreProcessSegment>(d.p, nullptr, iTreatment, pMaster));
    d.p->mPipes[1] = PSPipe::Create(*d.p, std::move(bx), std::move(by), 1, 0, nullptr);
}
} // namespace

// The maturity goes through the Y pipe's batch preprocessing: shifted, every
// batch starts at 0 again.
TEST(NCBatchModel, TreatedMaturityComesFromTheBatchPreprocessing)
{
    BatchData d(2);
    MoveAndTreat(d, BatchYVarTreatment::SHIFTED, nullptr);
    const auto pModel = d.FitBatch(2, 1);
    const auto& m = Batch(pModel);
    const auto raw = m.GetBatchYVarDS();
    const auto treated = m.GetBatchYVarTreated();
    ASSERT_EQ(treated.Size(), 18);
    const int firsts[] = {1, 7, 12};
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(treated[firsts[b]], 0.0f) << "each batch shifted to start at 0";
    for (int i = 1; i <= 18; ++i) {
        const float offset = i < 7 ? 3.0f : (i < 12 ? 6.0f : 9.0f);
        EXPECT_EQ(raw[i], d.values[i][3]);
        EXPECT_NEAR(treated[i], raw[i] - offset, 1e-5f) << i;
    }
    EXPECT_EQ(m.GetYVarTreatment().miTreatment, BatchYVarTreatment::SHIFTED);
    EXPECT_EQ(m.GetMasterMaturity(), nullptr) << "no master values";
    // The reported Y in data units is the treated maturity.
    const auto Y = pModel->GetYVariables(true, true);
    ASSERT_EQ(Y.SizeColumns(), 1);
    EXPECT_EQ(Y[9][1], treated[9]);
    // The grid spans the treated maturity.
    const auto* pGrid = m.GetBatchAligner()->GetTimeMaturityVector();
    EXPECT_EQ((*pGrid)[1], 0.0f);
    EXPECT_LE((*pGrid)[pGrid->Size()], 10.0f + 1e-5f);
}

TEST(NCBatchModel, MasterMaturityIsTheGridAndTheTreatmentDefaultsToNone)
{
    {
        BatchData d(2);
        NCDataVector<float> master(6);
        for (int i = 1; i <= 6; ++i)
            master(i, 2.0f * static_cast<float>(i));
        MoveAndTreat(d, BatchYVarTreatment::SHIFTED, &master);
        const auto pModel = d.FitBatch(2, 1);
        const auto& m = Batch(pModel);
        const auto pMaster = m.GetMasterMaturity();
        ASSERT_NE(pMaster, nullptr);
        const auto* pGrid = m.GetBatchAligner()->GetTimeMaturityVector();
        ASSERT_EQ(pGrid->Size(), pMaster->Size());
        for (int g = 1; g <= pGrid->Size(); ++g)
            EXPECT_EQ((*pGrid)[g], (*pMaster)[g]) << g;
        EXPECT_NE(m.GetMasterMaturity().get(), pMaster.get()) << "a new copy each time";
    }
    {
        // Without the segment: the raw maturity, a treatment without steps
        // whose ends are the median start and end.
        BatchData d(2);
        MoveAndTreat(d, -1, nullptr);
        const auto pModel = d.FitBatch(2, 1);
        const auto& m = Batch(pModel);
        const auto raw = m.GetBatchYVarDS(), treated = m.GetBatchYVarTreated();
        for (int i = 1; i <= 18; ++i)
            EXPECT_EQ(treated[i], raw[i]);
        const BatchYVarTreatment& t = m.GetYVarTreatment();
        EXPECT_EQ(t.miTreatment, 0);
        EXPECT_EQ(t.mfStartPoint, 6.0f) << "median of the starts 3, 6, 9";
        EXPECT_EQ(t.mfEndPoint, 16.0f) << "median of the ends 13, 16, 19";
        EXPECT_EQ(&m.GetYVarTreatment(), &t) << "kept";
        EXPECT_FALSE(m.GetBatchAligner()->IsFlatEnd()) << "the options' default";
    }
    {
        // No pipe at all: the model cannot be read.
        BatchData d(2);
        const auto pModel = d.FitBatch(2, 1);
        d.p->mPipes.clear();
        pModel->ClearCache();
        EXPECT_EQ(ErrorOf([&] { Batch(pModel).GetBatchYVarTreated(); }),
                  "The model could not be read. You need to re-create the model.");
        EXPECT_EQ(ErrorOf([&] { Batch(pModel).GetMasterMaturity(); }),
                  "The model could not be read. You need to re-create the model.");
    }
}

// Rows of batch results aligned by ModelUtilities: per segment, per batch,
// by a list with average and deviation rows; a repeated batch in the list of
// batch T2 gets its row each time.
TEST(NCBatchModel, AlignMatrixRowsAndRepeatedBatchesInBatchT2)
{
    for (unsigned int uType : {1u, 2u}) {
        SCOPED_TRACE(uType);
        BatchData d(uType);
        const auto pModel = d.FitBatch(uType, 2);
        const auto& m = Batch(pModel);
        const NCDataVector<float> t1 = pModel->GetT()[1];
        const auto segments = ModelUtilities::GetAlignMatrix(*d.p, m, t1, nullptr, nullptr, nullptr, nullptr, true);
        const auto& aligned = *m.GetAlignedT(1);
        ASSERT_EQ(segments.SizeRows(), 3);
        for (int b = 1; b <= 3; ++b)
            for (int g = 1; g <= aligned.SizeColumns(); ++g)
                EXPECT_EQ(segments[b][g], aligned[b][g]);
        const ModelUtilities::IntegerList rows = {3, -1, 1, 0};
        NCStringVector names;
        const auto listed = ModelUtilities::GetAlignMatrix(*d.p, m, t1, &rows, "t1", &names, nullptr, false);
        ASSERT_EQ(listed.SizeRows(), 4);
        EXPECT_EQ(listed[1][2], aligned[3][2]);
        EXPECT_EQ(listed[3][2], aligned[1][2]);
        EXPECT_EQ(listed[2][2], (*m.GetAlignedTAverage(1))[2]);
        EXPECT_EQ(listed[4][2], (*m.GetAlignedTStdDev(1))[2]);
        ASSERT_EQ(names.Size(), 4);
        EXPECT_EQ(names[1], "t1: B3");
        const ModelUtilities::IntegerList positive = {2, 2};
        const auto twice = ModelUtilities::GetAlignMatrix(*d.p, m, t1, &positive, nullptr, nullptr, nullptr, false);
        ASSERT_EQ(twice.SizeRows(), 2);
        EXPECT_EQ(twice[2][3], aligned[2][3]);
        const ModelUtilities::IntegerList beyond = {4};
        EXPECT_THROW(ModelUtilities::GetAlignMatrix(*d.p, m, t1, &beyond, nullptr, nullptr, nullptr, false),
                     NCInternalError);

        const auto TVec = ModelUtilities::GetAlignedTVectorWithPhaseIterations(*d.p, 2, m);
        const PredictionModelCalculations& pmc = *pModel;
        const IntegerList repeated = {2, 1, 2};
        const auto bt2 = pmc.GetBT2Range(&m, 1, 2, TVec, TVec, true, &repeated);
        ASSERT_EQ(bt2.SizeRows(), 3);
        for (int g = 1; g <= bt2.SizeColumns(); ++g) {
            if (uType == 2) {
                // Batch T2 of a PLS batch model: a batch fills the first
                // list position that names it.
                EXPECT_NE(bt2[1][g], kMis);
                EXPECT_EQ(bt2[3][g], kMis) << "a repeated batch fills its first position only";
            } else {
                // The aligned T2 range of a PCA batch model: a row per position.
                EXPECT_EQ(bt2[3][g], bt2[1][g]) << "the repeated batch gets its row again";
            }
        }
    }
}

namespace
{
// The results of a fitted batch model seen with a treated maturity that is
// missing throughout.
class MaturityMissingThroughout : public ModelPredictionBase
{
public:
    explicit MaturityMissingThroughout(const NCBatchModel& m) : mrModel(m) {}
    const ObservationInfoVector& GetObservationInfoVector() const override
    {
        return mrModel.GetObservationInfoVector();
    }
    std::shared_ptr<ModelProject> GetProject() const override { return mrModel.GetProject(); }
    int SizeObservations() const override { return mrModel.SizeObservations(); }
    int GetComponents() const override { return mrModel.GetComponents(); }
    int SizeXTerms() const override { return mrModel.SizeXTerms(); }
    const ColumnTerms* GetXTerms() const override { return mrModel.GetXTerms(); }
    int GetModelNumber() const override { return mrModel.GetModelNumber(); }
    NCDataMatrix<float> GetT() const override { return mrModel.GetT(); }
    const BatchAligner* GetBatchAligner() const override { return mrModel.GetBatchAligner(); }
    NCDataVector<float> GetBatchYVarTreated() const override
    {
        return NCDataVector<float>(mrModel.SizeObservations(), kMis);
    }

private:
    const NCBatchModel& mrModel;
};

// The kind and the invariant text of what f throws: "NCInternalError: ..."
// for an internal error, "NCError: ..." for any other library error.
std::string KindAndText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const NCInternalError& e) {
        return "NCInternalError: " + e.GetInvariantText();
    } catch (const NCError& e) {
        return "NCError: " + e.GetInvariantText();
    }
    return "no error";
}

// The batch data as dataset 1 of the project (values and summary), its
// maturity in the Y block without treatment, with the given maturity column.
void AddMaturityDataset(BatchData& d, const NCDataVector<float>& maturity)
{
    for (int i = 1; i <= d.values.SizeRows(); ++i)
        d.values(i, 3, maturity[i]);
    NCIntegralVector<unsigned int, 0u> obsIDs(static_cast<int>(d.p->mObs.size()));
    for (int i = 1; i <= obsIDs.Size(); ++i)
        obsIDs(i) = d.p->mObs[i]->GetUniqueID();
    AddSummary(d.p, 1, "DS1", NCDataContainerBase::eBatch, UNIQUEID_UNKNOWN, obsIDs, d.ids);
    auto* pMaturity = const_cast<VariableInfo*>(d.p->GetVariables().GetVariableInfo(d.ids[3]));
    ASSERT_NE(pMaturity, nullptr);
    pMaturity->SetBlock(VariableInfo::Y_BLOCK);
    pMaturity->SetTreatment(0);
    ObservationInfoVector rows = d.p->mObs;
    auto ids = d.ids;
    d.p->mDataSets[1] = NCDataSet::Create(std::static_pointer_cast<DatasetProjectServices>(d.p), "DS1", 1, &d.values,
                                          std::move(rows), &ids, {1}, {1}, nullptr);
}
// The same with the maturity 1, 2, ... counting the rows.
void AddCountingMaturityDataset(BatchData& d)
{
    NCDataVector<float> maturity(d.values.SizeRows());
    for (int i = 1; i <= maturity.Size(); ++i)
        maturity(i, static_cast<float>(i));
    AddMaturityDataset(d, maturity);
}
} // namespace

// A batch number beyond the batches of the results and results whose
// maturity is missing throughout break invariants of the alignment: internal
// errors, not errors of the caller's data.
TEST(NCBatchModel, AlignmentOfBatchesThatDoNotExistOrOfNoMaturityIsAnInternalError)
{
    BatchData d(2);
    const auto pModel = d.FitBatch(2, 1);
    const auto& m = Batch(pModel);
    const NCDataVector<float> t1 = pModel->GetT()[1];
    for (const ModelUtilities::IntegerList& rows :
         {ModelUtilities::IntegerList{4}, ModelUtilities::IntegerList{2, 9}}) {
        EXPECT_EQ(
            KindAndText([&] { ModelUtilities::GetAlignMatrix(*d.p, m, t1, &rows, nullptr, nullptr, nullptr, false); }),
            "NCInternalError: Internal error in ModelUtilities::GetAlignMatrix.\niPhaseIxBegin > 0")
            << rows.back();
    }
    // Values of another length than the observations cannot be aligned.
    const int N = t1.Size();
    for (const int n : {N - 1, N + 1}) {
        NCDataVector<float> other(n, 0.5f);
        for (int i = 1; i <= std::min(n, N); ++i)
            other(i, t1[i]);
        for (const bool bNoRearrange : {true, false})
            EXPECT_EQ(
                KindAndText([&] {
                    ModelUtilities::GetAlignMatrix(*d.p, m, other, nullptr, nullptr, nullptr, nullptr, bNoRearrange);
                }),
                "NCInternalError: Internal error in ModelUtilities::GetAlignMatrix.\n" + std::to_string(n) +
                    " values and " + std::to_string(N) + " maturities for " + std::to_string(N) + " observations.")
                << n << " " << bNoRearrange;
    }
    const MaturityMissingThroughout missing(m);
    for (const bool bNoRearrange : {true, false})
        EXPECT_EQ(KindAndText([&] {
                      ModelUtilities::GetAlignMatrix(*d.p, missing, t1, nullptr, nullptr, nullptr, nullptr,
                                                     bNoRearrange);
                  }),
                  "NCInternalError: Internal error in ModelUtilities::GetAlignMatrix.\noY.GetNumMisVal() < oY.Size()")
            << bNoRearrange;
}

// The aligner of a dataset phase is built whatever the maturity holds: one
// missing throughout gives an aligner with an empty grid.
TEST(NCBatchModel, AlignerOfADatasetPhaseWhoseMaturityIsMissingThroughout)
{
    BatchData d(2);
    AddMaturityDataset(d, NCDataVector<float>(d.values.SizeRows(), kMis));
    std::unique_ptr<BatchAligner> pAligner;
    EXPECT_EQ(KindAndText([&] { pAligner = ModelUtilities::GetBatchAligner(*d.p, 1, 0); }), "no error");
    ASSERT_NE(pAligner, nullptr);
    const NCDataVector<float>* pGrid = pAligner->GetTimeMaturityVector();
    ASSERT_NE(pGrid, nullptr);
    EXPECT_EQ(pGrid->Size(), 0) << "no present maturity, no grid point";
    // The aligner a batch model's own maturity of that kind would get.
    const NCDataVector<float> none(d.values.SizeRows(), kMis);
    const NCIntVector runs{1, 7, 12};
    BatchAligner direct;
    direct.Init(&none, &runs, false, false);
    EXPECT_EQ(pGrid->Size(), direct.GetTimeMaturityVector()->Size());
    EXPECT_EQ(pAligner->IsFlatEnd(), direct.IsFlatEnd());
}

namespace
{
// The results of a fitted batch model seen without the model's aligner and
// not as a batch model: the results of a plain model.
class WithoutAligner : public MaturityMissingThroughout
{
public:
    explicit WithoutAligner(const NCBatchModel& m) : MaturityMissingThroughout(m), mrModel(m) {}
    const BatchAligner* GetBatchAligner() const override { return nullptr; }
    NCDataVector<float> GetBatchYVarTreated() const override { return mrModel.GetBatchYVarTreated(); }

private:
    const NCBatchModel& mrModel;
};

// The same results with the model's aligner, still not as a batch model.
class PlainWithAligner : public WithoutAligner
{
public:
    explicit PlainWithAligner(const NCBatchModel& m) : WithoutAligner(m), mrModel(m) {}
    const BatchAligner* GetBatchAligner() const override { return mrModel.GetBatchAligner(); }

private:
    const NCBatchModel& mrModel;
};
} // namespace

// Results that have no aligner cannot be aligned, and a source that is no
// batch model aligns no more components than it has scores for: both are
// refused with their reason.
TEST(NCBatchModel, ResultsWithoutAnAlignerOrBeyondTheScoresAreRefused)
{
    BatchData d(2);
    const auto pModel = d.FitBatch(2, 1);
    const auto& m = Batch(pModel);
    const NCDataVector<float> t1 = pModel->GetT()[1];
    const WithoutAligner plain(m);
    for (const bool bNoRearrange : {true, false})
        EXPECT_EQ(KindAndText([&] {
                      ModelUtilities::GetAlignMatrix(*d.p, plain, t1, nullptr, nullptr, nullptr, nullptr, bNoRearrange);
                  }),
                  "NCError: Model " + std::to_string(m.GetModelNumber()) + " is not a batch model.")
            << bNoRearrange;

    const PlainWithAligner aligned(m);
    std::vector<NCDataMatrix<float>> TVec;
    ASSERT_EQ(KindAndText([&] { TVec = ModelUtilities::GetAlignedTVectorWithPhaseIterations(*d.p, 1, aligned); }),
              "no error");
    ASSERT_EQ(TVec.size(), 1u);
    const auto segments = ModelUtilities::GetAlignMatrix(*d.p, m, t1, nullptr, nullptr, nullptr, nullptr, true);
    ASSERT_EQ(TVec[0].SizeRows(), segments.SizeRows());
    ASSERT_EQ(TVec[0].SizeColumns(), segments.SizeColumns());
    for (int r = 1; r <= segments.SizeRows(); ++r)
        for (int g = 1; g <= segments.SizeColumns(); ++g)
            EXPECT_EQ(TVec[0][r][g], segments[r][g]);
    EXPECT_EQ(KindAndText([&] { ModelUtilities::GetAlignedTVectorWithPhaseIterations(*d.p, 2, aligned); }),
              "NCError: Component out of range.");
}

// The aligner of a dataset phase: none for a phase without observations in
// the dataset; a dataset whose summary is listed but whose data cannot be
// loaded is refused with its reason.
TEST(NCBatchModel, AlignerOfAPhaseWithoutObservationsOrOfADatasetNotLoaded)
{
    BatchData d(2);
    AddCountingMaturityDataset(d);
    std::unique_ptr<BatchAligner> pAligner;
    ASSERT_EQ(KindAndText([&] { pAligner = ModelUtilities::GetBatchAligner(*d.p, 1, 0); }), "no error");
    EXPECT_NE(pAligner, nullptr);
    ASSERT_EQ(KindAndText([&] { pAligner = ModelUtilities::GetBatchAligner(*d.p, 1, 3); }), "no error");
    EXPECT_EQ(pAligner, nullptr) << "no observation of phase 3";

    d.p->mDataSets.erase(1);
    EXPECT_EQ(KindAndText([&] { ModelUtilities::GetBatchAligner(*d.p, 1, 0); }),
              "NCError: Dataset 1 could not be loaded.");
}

// A dataset whose data lack the maturity column its summary names: the read
// of the column is an internal error, and nothing is aligned.
TEST(NCBatchModel, AnAlignerOfDataWithoutTheMaturityColumnIsAnInternalError)
{
    BatchData d(2);
    AddCountingMaturityDataset(d);
    NCDataMatrix<float> xOnly(d.values.SizeRows(), 2);
    for (int i = 1; i <= xOnly.SizeRows(); ++i)
        for (int c = 1; c <= 2; ++c)
            xOnly(i, c, d.values[i][c]);
    NCIntegralVector<unsigned int, 0u> xIDs(2);
    xIDs(1) = d.ids[1];
    xIDs(2) = d.ids[2];
    ObservationInfoVector rows = d.p->mObs;
    d.p->mDataSets[1] = NCDataSet::Create(std::static_pointer_cast<DatasetProjectServices>(d.p), "DS1", 1, &xOnly,
                                          std::move(rows), &xIDs, {1}, {1}, nullptr);
    std::unique_ptr<BatchAligner> pAligner;
    EXPECT_THROW(pAligner = ModelUtilities::GetBatchAligner(*d.p, 1, 0), PreconditionViolation);
    EXPECT_EQ(pAligner, nullptr);
}

// The batch T2 range of a prediction set aligns the predictions' own scores
// beside the model's: predictions of the workset rows give the model's
// range, and predictions whose maturity is missing throughout cannot be
// aligned (an internal error, as for any such source).
TEST(NCBatchModel, T2RangeOfPredictionsAlignsThePredictionsScores)
{
    BatchData d(2);
    const auto pModel = d.FitBatch(2, 1);
    d.p->mModels[1] = pModel;
    auto info = *d.p->GetModelInfo(1);
    info.mbIsBatchModel = true;
    d.p->AddModelInfo(info);
    const auto pModelRow = ModelUtilities::GetT2RangeMatrix(*d.p, 1, 1, 1, nullptr);

    // The workset rows with their maturity in data units, as the model sees it.
    NCDataMatrix<float> maturity(d.values.SizeRows(), 1);
    for (int i = 1; i <= maturity.SizeRows(); ++i)
        maturity(i, 1, d.values[i][3]);
    const auto pWorkset = d.p->Data(d.p->mX, maturity, d.p->mObs);
    const auto pPredictions = pModel->Predict(pWorkset.get(), "workset");
    ASSERT_NE(pPredictions, nullptr);
    std::unique_ptr<NCDataMatrix<float>> pRow;
    ASSERT_EQ(KindAndText([&] { pRow = ModelUtilities::GetT2RangePSMatrix(*d.p, 1, 1, *pPredictions); }), "no error");
    ASSERT_EQ(pRow->SizeColumns(), pModelRow->SizeColumns());
    for (int k = 1; k <= pRow->SizeColumns(); ++k)
        EXPECT_NEAR((*pRow)[1][k], (*pModelRow)[1][k], 1e-4 * (1 + std::fabs((*pModelRow)[1][k]))) << k;

    const auto pNoMaturity =
        d.p->Data(d.p->mX, NCDataMatrix<float>(d.p->mY.SizeRows(), d.p->mY.SizeColumns(), kMis), d.p->mObs);
    const auto pUnaligned = pModel->Predict(pNoMaturity.get(), "no maturity");
    ASSERT_NE(pUnaligned, nullptr);
    EXPECT_EQ(KindAndText([&] { ModelUtilities::GetT2RangePSMatrix(*d.p, 1, 1, *pUnaligned); }),
              "NCInternalError: Internal error in ModelUtilities::GetAlignMatrix.\noY.GetNumMisVal() < oY.Size()");
}

// The runs of the model's observations are kept with the aligned results:
// found again after the caches are emptied or when the project's batch
// series changes; the scores aligned run by run are each batch's own
// resampling.
TEST(NCBatchModel, RunsAreKeptWithTheAlignedResultsAndFollowTheSeries)
{
    BatchData d(2);
    const auto pModel = d.FitBatch(2, 2);
    const auto& m = Batch(pModel);
    const auto pRuns = m.GetRunBeginnings();
    ASSERT_NE(pRuns, nullptr);
    EXPECT_EQ(ToStd(pRuns->runs), (std::vector<int>{1, 7, 12}));
    EXPECT_EQ(ToStd(pRuns->batches), (std::vector<int>{1, 7, 12}));
    EXPECT_EQ(m.GetRunBeginnings(), pRuns) << "kept";

    const NCDataVector<float> t1 = pModel->GetT()[1];
    const NCDataVector<float> maturity = m.GetBatchYVarTreated();
    const BatchAligner& aligner = *m.GetBatchAligner();
    const NCDataMatrix<float>& runs = *m.GetAlignedTRuns(1);
    ASSERT_EQ(runs.SizeRows(), 3);
    const std::vector<int> begs{1, 7, 12, 19};
    for (int b = 1; b <= 3; ++b) {
        NCDataVector<float> own(aligner.GetTimeMaturityVector()->Size());
        const int first = begs[static_cast<size_t>(b) - 1];
        aligner.Align(t1.GetBuffer() + first, maturity.GetBuffer() + first, begs[static_cast<size_t>(b)] - first, own);
        EXPECT_EQ(ToStd(runs[b]), ToStd(own)) << "batch " << b;
    }

    // Each observation a batch of its own under the first identifier.
    d.p->GetObservations().SetRawBatchID(1);
    const auto pSingles = m.GetRunBeginnings();
    EXPECT_NE(pSingles, pRuns);
    EXPECT_EQ(pSingles->runs.Size(), 18);
    d.p->GetObservations().SetRawBatchID(2);
    EXPECT_EQ(ToStd(m.GetRunBeginnings()->runs), (std::vector<int>{1, 7, 12}));
    pModel->ClearCache();
    EXPECT_NE(m.GetRunBeginnings(), pRuns) << "found again after the caches are emptied";
}
} // namespace kr_test_BatchModelTest
