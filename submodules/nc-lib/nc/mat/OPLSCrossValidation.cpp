/*
 * Cross-validates an OPLS model by fitting one core per group on the rows outside that group and
 * predicting the rows inside it. Each round goes through the groups in order: split the rows, fit
 * or extend the core, match its signs to group 0, store its matrices in mData and write its
 * predictions into the shared result matrices. Q2 is computed once the last group is done, because
 * it needs the predicted rows of all groups. mData is what carries the cores from one round to the
 * next; it can be written to a stream, read back and given to the second constructor to continue
 * from there.
 */
#include "nc/mat/OPLSCrossValidation.h"

#include <algorithm>

#include <cstdint>
#include <istream>
#include <ostream>

#include "dvstream/BinaryIO.h"
#include "dvstream/StreamDirectory.h"
#include "nc/mat/CrossValidation.h"
#include "nc/mat/O2PLSDetail.h"
#include "nc/mat/OPLSPrediction.h"
#include "nc/mat/opls.h"
#include "nc/util/MissingValue.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

namespace
{
using FMatrix = NCDataMatrix<float>;
using FVector = NCDataVector<float>;
using NCMissing::kMis;
using NCMissing::kMisDouble;
using NCMissing::kMisInt;
using IVector = NCIntegralVector<int, kMisInt>;
// Sums of squares below this count as zero in CalculateQ2, which keeps the overall Q2 from
// dividing by a vanishing total.
constexpr long double kTiny = 1.1754943508222875e-37L;

// Turns a false return of a progress call into an exception. When it is thrown inside the group
// loop, mData already holds this round's matrices for the earlier groups, while CalculateQ2 has
// not run, so the Q2 values are still those from before the round.
void CancelUnless(bool bGoOn)
{
    if (!bGoOn)
        throw CancelException(ExceptionMessage("OPLS cross-validation aborted."));
}

// Scalar product of two weight rows; SaveModelMatrices uses nothing but its sign.
long double RowDot(const FVector& a, const FVector& b)
{
    return a * b;
}
} // namespace

// ---- OPLSCrossvalidationData ----------------------------------------------------------------

OPLSCrossvalidationData::OPLSCrossvalidationData(int G, const NCDataMatrix<float>& Y)
    : mWLists(static_cast<size_t>(G)),
      mPLists(static_cast<size_t>(G)),
      mCLists(static_cast<size_t>(G)),
      mWo(static_cast<size_t>(G)),
      mPo(static_cast<size_t>(G)),
      mCo(static_cast<size_t>(G)),
      mSSY(Y.SizeColumns(), 0.0f)
{
    // Uses the same column sum of squares, with the same 0.0L argument, as PRESS in CalculateQ2,
    // so the two can be set against each other in a ratio.
    for (int k = 1; k <= Y.SizeColumns(); ++k)
        mSSY(k, static_cast<float>(Y.GetColumnSS(k, 0.0L)));
}

void OPLSCrossvalidationData::clear()
{
    mWLists.clear();
    mPLists.clear();
    mCLists.clear();
    mWo.clear();
    mPo.clear();
    mCo.clear();
    mSSY.Clear();
}

namespace
{
using MatrixList = std::vector<NCDataMatrix<float>>;

// The count is stored in 32 bits, the width that ReadList and ReadListOfLists read back.
bool WriteCount(std::size_t n, std::ostream& os)
{
    const std::uint32_t count = static_cast<std::uint32_t>(n);
    return WriteFourBytes(&count, 1, os);
}

bool WriteList(const MatrixList& list, std::ostream& os)
{
    if (!WriteCount(list.size(), os))
        return false;
    for (const auto& M : list)
        os << M;
    // Stream errors persist, so one check after the loop covers a failure at an earlier matrix
    // too.
    return os.good();
}

// Reads a count and that many matrices. The count is not trusted for
// allocation: matrices are appended one by one while the stream holds them.
bool ReadList(MatrixList& rList, std::istream& is)
{
    std::uint32_t count = 0;
    if (!ReadFourBytes(&count, 1, is))
        return false;
    rList.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        NCDataMatrix<float> M;
        is >> M;
        // Checked after each matrix, so a count larger than the stream's content ends at the first
        // matrix that cannot be read.
        if (!is.good())
            return false;
        rList.push_back(M);
    }
    return true;
}

// Replaces rLists once the outer count has been read. A failure part-way leaves the lists read so
// far in place; ReLoad then clears them.
bool ReadListOfLists(std::vector<MatrixList>& rLists, std::istream& is)
{
    std::uint32_t count = 0;
    if (!ReadFourBytes(&count, 1, is))
        return false;
    rLists.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        MatrixList list;
        if (!ReadList(list, is))
            return false;
        rLists.push_back(std::move(list));
    }
    return true;
}
} // namespace

bool OPLSCrossvalidationData::UnLoad(std::ostream& os) const
{
    OutputStreamDirectory dir(os, 11);
    // Ids are handed out in sequence: 1 to 3 for the lists of lists (W, P, C), 4 to 6 for the
    // orthogonal lists and 7 for mSSY. ReLoad counts the same way, so a change of order here must
    // be made there as well.
    std::uint16_t id = 1;
    for (const auto* pLists : {&mWLists, &mPLists, &mCLists}) {
        std::ostream& out = dir.GetOutput(id++);
        WriteCount(pLists->size(), out);
        for (const MatrixList& list : *pLists)
            WriteList(list, out);
    }
    for (const auto* pList : {&mWo, &mPo, &mCo})
        WriteList(*pList, dir.GetOutput(id++));
    dir.GetOutput(id) << mSSY;
    dir.Close();
    return os.good();
}

// Either fills the object with a consistent set or, when a part is absent, unreadable or of the
// wrong length, leaves it empty and returns false.
bool OPLSCrossvalidationData::ReLoad(std::istream& is)
{
    clear();
    InputStreamDirectory dir(is);
    bool bOk = dir.IsOpen();
    std::uint16_t id = 1;
    for (auto* pLists : {&mWLists, &mPLists, &mCLists}) {
        // Once bOk is false no further input is requested, and the remaining steps just carry the
        // failure down to the final check.
        std::istream* in = bOk ? dir.GetInput(id++) : nullptr;
        bOk = in != nullptr && ReadListOfLists(*pLists, *in);
    }
    for (auto* pList : {&mWo, &mPo, &mCo}) {
        std::istream* in = bOk ? dir.GetInput(id++) : nullptr;
        bOk = in != nullptr && ReadList(*pList, *in);
    }
    if (bOk) {
        std::istream* in = dir.GetInput(id);
        bOk = in != nullptr && static_cast<bool>(*in >> mSSY);
    }
    // The rounds index all six lists with the same group number, so each must have one entry per
    // group.
    const std::size_t G = mWLists.size();
    bOk = bOk && mPLists.size() == G && mCLists.size() == G && mWo.size() == G && mPo.size() == G && mCo.size() == G;
    dir.Close();
    if (!bOk) {
        clear();
        return false;
    }
    return is.good();
}

// ---- OPLSCrossValidation ----------------------------------------------------------------------

OPLSCrossValidation::OPLSCrossValidation(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pY, int A, int G,
                                         NCProgress* pProgress, NCIntegralVector<int, kMisInt>* pGroups)
    : mX(*pX), mY(*pY), miNumPredictive(A)
{
    CheckCVGroupCount(G);
    DV_PRECONDITION(pX->SizeRows() == pY->SizeRows());
    // There can be no more groups than rows: G = 7 with 5 rows gives 5 groups. SetUpResults,
    // SetGroups and the size of mData depend on this value, so it has to be settled first.
    miNumGroups = std::min(G, pX->SizeRows());
    mData = OPLSCrossvalidationData(miNumGroups, mY);
    SetUpResults();
    mGroupTrainSS = FVector(miNumGroups, kMis);
    SetGroups(pGroups);
    RunRound(pProgress, true);
}

// Continues from stored matrices without fitting anything. The results set up here stay missing
// until NextComponent runs a round, and mGroupTrainSS is not filled, since that happens in the
// first round of the other constructor.
OPLSCrossValidation::OPLSCrossValidation(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pY,
                                         const OPLSCrossvalidationData* pData, NCIntegralVector<int, kMisInt>* pGroups)
    : mX(*pX), mY(*pY), mData(*pData)
{
    // The next two lines take the group count from the outer list and the number of predictive
    // components from group 0's first weight matrix, so neither may be empty.
    DV_PRECONDITION(!mData.mWLists.empty() && !mData.mWLists.front().empty());
    miNumGroups = static_cast<int>(mData.mWLists.size());
    miNumPredictive = mData.mWLists.front().front().SizeRows();
    SetUpResults();
    SetGroups(pGroups);
}

// Needs miNumGroups and miNumPredictive. Everything starts as missing, so an observation that has
// not been predicted is skipped in Q2 instead of counting as a prediction of zero.
void OPLSCrossValidation::SetUpResults()
{
    const int N = mX.SizeRows();
    mYPredCV = FMatrix(N, mY.SizeColumns(), kMis);
    mGroupResidualSS = FVector(miNumGroups, kMis);
    mTCV = FMatrix(miNumPredictive, N, kMis);
    mToCV = FVector(N, kMis);
    // One matrix per predictive component, with groups as rows and observations as columns. The
    // lower bound of 0 stops a negative count from turning into a huge size_t.
    mGroupT.assign(static_cast<size_t>(std::max(miNumPredictive, 0)), FMatrix(miNumGroups, N, kMis));
    mGroupTo = FMatrix(miNumGroups, N, kMis);
    mQ2PerY = FVector(mY.SizeColumns(), kMis);
}

// Group numbers run from 0 to miNumGroups - 1, while positions in the vector start at 1. Given
// groups are checked against the number of rows and that range.
void OPLSCrossValidation::SetGroups(NCIntegralVector<int, kMisInt>* pGroups)
{
    if (pGroups != nullptr) {
        mCVGroups = *pGroups;
        DV_PRECONDITION_MSG(mCVGroups.size() == mX.SizeRows(), "mCVGroups.size() == pX->SizeRows()");
        // An observation outside every round would never be predicted.
        for (int l = 1; l <= mCVGroups.size(); ++l)
            DV_PRECONDITION_MSG(mCVGroups[l] >= 0 && mCVGroups[l] < miNumGroups,
                                "mCVGroups[ix] >= 0 && mCVGroups[ix] < miNumGroups");
    } else {
        mCVGroups = GetDeafultCVGroupsVector(mX.SizeRows(), miNumGroups);
    }
}

void OPLSCrossValidation::NextComponent(NCProgress* pProgress)
{
    RunRound(pProgress, false);
}

void OPLSCrossValidation::RunRound(NCProgress* pProgress, bool bFirst)
{
    if (pProgress != nullptr)
        pProgress->SetRangeInternal(0.0f, static_cast<float>(miNumGroups));
    FMatrix XTrain, YTrain, XTest;
    IVector testPositions, trainPositions;
    for (int g = 0; g < miNumGroups; ++g) {
        if (pProgress != nullptr)
            CancelUnless(pProgress->PushSubRangeInternal(static_cast<float>(g), g + 0.95f, std::string()));
        // The matrices and position vectors are reused, and refilled completely for each group.
        GetGroupMatrices(mX, mY, g, XTrain, YTrain, XTest, testPositions, trainPositions);
        CheckCVTrainingRows(XTrain.SizeRows(), g);
        const size_t ix = static_cast<size_t>(g);
        std::unique_ptr<NCOPLS> pCore;
        if (bFirst) {
            pCore = std::make_unique<NCOPLS>(&XTrain, &YTrain, miNumPredictive, 200);
            pCore->NextComponent(pProgress);
        } else {
            // Later rounds rebuild the group's core from the matrices that the previous round, or
            // the loaded data, left in mData, and then extend it.
            pCore =
                std::make_unique<NCOPLS>(&XTrain, &YTrain, &mData.mWLists[ix], &mData.mPLists[ix], &mData.mCLists[ix],
                                         &mData.mWo[ix], &mData.mPo[ix], &mData.mCo[ix], miNumPredictive, 200);
            pCore->NextComponent(nullptr);
        }
        if (pProgress != nullptr)
            CancelUnless(pProgress->PopSubRange());
        if (bFirst) {
            mGroupTrainSS(g + 1, static_cast<float>(YTrain.GetSS()));
            mGroupT.resize(static_cast<size_t>(pCore->mT.SizeRows()), FMatrix(miNumGroups, mX.SizeRows(), kMis));
        }
        // Must come before SaveGroupResults: it may flip signs inside the core, and the scores and
        // predictions stored next are taken from that core.
        SaveModelMatrices(*pCore, g);
        SaveGroupResults(*pCore, XTest, testPositions, trainPositions, g);
    }
    CalculateQ2();
    if (pProgress != nullptr)
        CancelUnless(pProgress->SetValueInternal(static_cast<float>(miNumGroups)));
}

// The limit changes just above 100 rows: 100 rows give 0.05, 101 rows give 0.
float OPLSCrossValidation::GetQ2Lim() const
{
    return mX.SizeRows() <= 100 ? 0.05f : 0.0f;
}

// The position vectors map a row of a split matrix back to its row in X. With groups 0, 1, 0, 1
// and g = 1, the test positions are 2, 4 and the training positions 1, 3, so training row 2 is
// observation 3. The left-out Y rows are not collected, because CalculateQ2 compares against mY
// directly.
void OPLSCrossValidation::GetGroupMatrices(const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y, int g,
                                           NCDataMatrix<float>& rXTrain, NCDataMatrix<float>& rYTrain,
                                           NCDataMatrix<float>& rXTest, NCIntegralVector<int, kMisInt>& rTestPositions,
                                           NCIntegralVector<int, kMisInt>& rTrainPositions) const
{
    rXTrain.Clear();
    rYTrain.Clear();
    rXTest.Clear();
    std::vector<int> test, train;
    for (int l = 1; l <= X.SizeRows(); ++l) {
        if (mCVGroups[l] == g) {
            rXTest.InsertRow(rXTest.SizeRows() + 1, X[l]);
            test.push_back(l);
        } else {
            rXTrain.InsertRow(rXTrain.SizeRows() + 1, X[l]);
            rYTrain.InsertRow(rYTrain.SizeRows() + 1, Y[l]);
            train.push_back(l);
        }
    }
    const auto fill = [](IVector& v, const std::vector<int>& src) {
        v = IVector(static_cast<int>(src.size()), 0);
        for (size_t i = 0; i < src.size(); ++i)
            v(static_cast<int>(i) + 1) = src[i];
    };
    fill(rTestPositions, test);
    fill(rTrainPositions, train);
}

// A component's sign is arbitrary, since negating both weights and scores leaves their product
// unchanged. Group 0 is therefore the reference, which makes scores from different groups
// comparable; it has to be saved first in each round.
void OPLSCrossValidation::SaveModelMatrices(NCOPLS& rCore, int g)
{
    const size_t ix = static_cast<size_t>(g);
    // A core fits no more predictive components than its training rows
    // allow, so group 0 may have fewer than this group: only the components
    // both have are compared, the others keep their sign.
    if (g > 0 && !mData.mWLists[0].empty()) {
        // Group 0 was saved earlier in this round, so its last weight matrix is the current one. A
        // row (0.6, 0.8) there against (-0.6, -0.8) here gives -1, and the component is negated; a
        // product of 0 leaves it alone.
        const size_t last = mData.mWLists[0].size() - 1;
        const FMatrix& r = mData.mWLists[0][last];
        if (last < rCore.mWMatrices.size()) {
            const FMatrix& c = rCore.mWMatrices[last];
            for (int i = 1; i <= std::min(r.SizeRows(), c.SizeRows()); ++i)
                if (RowDot(c[i], r[i]) < 0)
                    rCore.NegatePredictiveComp(i);
        }
        // Just the newest orthogonal component is compared, as the earlier ones were matched in
        // their own rounds before being stored.
        const int j = mData.mWo[0].SizeRows();
        if (rCore.mWo.SizeRows() > 0 && j > 0 && j <= rCore.mWo.SizeRows() && RowDot(rCore.mWo[j], mData.mWo[0][j]) < 0)
            rCore.NegateOComp(j);
    }
    mData.mWLists[ix] = rCore.mWMatrices;
    mData.mPLists[ix] = rCore.mPMatrices;
    mData.mCLists[ix] = rCore.mCMatrices;
    if (rCore.mWo.SizeRows() > 0) {
        mData.mWo[ix] = rCore.mWo;
        mData.mPo[ix] = rCore.mPo;
        mData.mCo[ix] = rCore.mCo;
    }
}

void OPLSCrossValidation::SaveGroupResults(NCOPLS& rCore, NCDataMatrix<float>& rXTest,
                                           const NCIntegralVector<int, kMisInt>& rTestPositions,
                                           const NCIntegralVector<int, kMisInt>& rTrainPositions, int g)
{
    mGroupResidualSS(g + 1, static_cast<float>(rCore.GetYResiduals().GetSS()));
    const int A = static_cast<int>(mGroupT.size());
    const int nOrth = rCore.mTo.SizeRows();
    // Column s of the core's scores belongs to observation l. Row g + 1 gets the training scores
    // here and the predicted scores of the left-out rows below.
    for (int s = 1; s <= rTrainPositions.size(); ++s) {
        const int l = rTrainPositions[s];
        for (int a = 1; a <= std::min(A, rCore.mT.SizeRows()); ++a)
            mGroupT[static_cast<size_t>(a - 1)](g + 1, l, rCore.mT[a][s]);
        if (nOrth > 0)
            mGroupTo(g + 1, l, rCore.mTo[nOrth][s]);
    }
    if (rXTest.SizeRows() == 0)
        return;
    // The left-out rows are taken through as many orthogonal components as the core has, so their
    // scores and predictions match the core's current state.
    NCOPLSPred pred(&rXTest, &rCore);
    for (int k = 0; k < nOrth; ++k)
        pred.CalcNextComponent();
    for (int s = 1; s <= rTestPositions.size(); ++s) {
        const int l = rTestPositions[s];
        for (int a = 1; a <= std::min(A, pred.mT.SizeRows()); ++a) {
            const float t = pred.mT[a][s];
            mGroupT[static_cast<size_t>(a - 1)](g + 1, l, t);
            // mTCV keeps the row count from SetUpResults, whereas mGroupT is resized to what the
            // cores fitted, so the index is checked separately.
            if (a <= mTCV.SizeRows())
                mTCV(a, l, t);
        }
        if (pred.mTo.SizeRows() > 0) {
            const float to = pred.mTo[pred.mTo.SizeRows()][s];
            mGroupTo(g + 1, l, to);
            // Each observation is in exactly one group, so this is written at most once per round
            // and ends up holding the newest orthogonal component's score.
            mToCV(l, to);
        }
        for (int m = 1; m <= mY.SizeColumns(); ++m)
            mYPredCV(l, m, pred.mPredictedY[s][m]);
    }
}

void OPLSCrossValidation::CalculateQ2()
{
    const int M = mY.SizeColumns();
    // R := Y - the cross-validated prediction, element by element; PRESS of
    // a column is its sum of squares (missing values skipped, -99 for a
    // column without any value).
    const NCDataMatrix<float> R = mY - mYPredCV;
    long double pressSum = 0, ssSum = 0;
    // Tells "nothing predicted" apart from a PRESS of zero. Without it, a total of 10 with no
    // predictions would give (10 - 0) / 10 = 1, a perfect Q2. With a PRESS of 4 the overall value
    // is 0.6, and with 12 it is -0.2.
    bool bAnyPress = false;
    for (int k = 1; k <= M; ++k) {
        const long double press = R.GetColumnSS(k, 0.0L);
        const bool bAny = press != kMisDouble;
        // A column beyond the end of mSSY is treated as having no sum of squares.
        const float ssy = k <= mData.mSSY.Size() ? mData.mSSY[k] : kMis;
        if (bAny) {
            pressSum += press;
            bAnyPress = true;
        }
        if (ssy != kMis)
            ssSum += ssy;
        // A column without any cross-validated prediction has no Q2.
        float q2 = kMis;
        if (!bAny)
            q2 = kMis;
        else if (pressSum < kTiny)
            q2 = 1.0f;
        else if (bAny && ssy != kMis && ssy != 0.0f)
            q2 = static_cast<float>((ssy - press) / ssy);
        mQ2PerY(k, q2);
    }
    if (M > 0 && !bAnyPress)
        mfQ2 = kMis; // nothing was predicted
    else
        mfQ2 = (M == 0 || ssSum < kTiny) ? 1.0f : static_cast<float>((ssSum - pressSum) / ssSum);
}
