// The OPLS model of older releases: members, component kinds, the active
// matrices for a number of components, residuals, coefficients, streaming.
#include "nc/model/OPLSModel.h"

#include <algorithm>
#include <cstdint>
#include <istream>
#include <map>
#include <ostream>

#include "dvstream/BinaryIO.h"
#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/mat/opls.h"
#include "nc/mat/pls.h"
#include "nc/model/ModelProject.h"
#include "nc/model/OPLSPredictions.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

// Any stored version below 2 is read as version 1; the reader refuses newer ones.
DV_USTREAMABLE_DEFINE_DATA(NCOPLSModel, 1, "OPLS");

namespace
{
using NCMissing::kMis;
// Marks the cross-validation item in the stream; the reader rejects the record if it differs.
const char kCVDataTag[] = "OPLSCVD";

using MatrixList = NCOPLSModel::MatrixList;

// Writes a 32-bit count and then the matrices, the layout that ReadList expects.
void WriteList(const MatrixList& list, std::ostream& os)
{
    const std::uint32_t n = static_cast<std::uint32_t>(list.size());
    WriteFourBytes(&n, 1, os);
    for (const auto& M : list)
        os << M;
}

// Matrices are appended one by one while the stream holds them: the stored
// count is never trusted to size anything.
void ReadList(MatrixList& rList, std::istream& is)
{
    std::uint32_t n = 0;
    if (!StreamRecord::ReadCount(is, n, 8))
        throw DvStreamError(ExceptionMessage("Error when reading from stream."));
    rList.clear();
    // A matrix that cannot be read throws, so a caller never goes on with a shortened list.
    for (std::uint32_t i = 0; i < n; ++i) {
        NCDataMatrix<float> M;
        if (!(is >> M))
            throw DvStreamError(ExceptionMessage("Error when reading from stream."));
        rList.push_back(std::move(M));
    }
}

// Turns an absent directory item into an exception. Items fetched through here are mandatory,
// while the optional cache item is asked for with GetInput directly.
std::istream& Required(InputStreamDirectory& dir, std::uint16_t id)
{
    std::istream* p = dir.GetInput(id);
    if (!p)
        throw DvStreamError(ExceptionMessage("ReadFromStreamDir failed."));
    return *p;
}

// The SSY-after-component cache, the directory's last item: a u32 count and
// int/float pairs. The cache is optional, so damage to it costs only the
// cache: a count the item cannot hold or a short pair ends the read, the
// pairs read so far stay (a repeated key keeps its first value) and the
// stream is left good for the rest of the record. Pairs are never read past
// the end of the item.
void ReadSSYCache(std::istream& is, const InputStreamDirectory& dir, std::map<int, float>& rCache)
{
    std::uint32_t n = 0;
    if (ReadFourBytes(&n, 1, is)) {
        const std::streamoff start = is.tellg();
        const std::uint64_t end = dir.GetEndOffset();
        std::uint64_t left = n;
        // A pair takes 8 bytes, so a stored count of 100 with 20 bytes left in the item is cut to
        // 2. If the position is unknown the count stands, and the loop ends at the first failed
        // read.
        if (start >= 0 && end >= static_cast<std::uint64_t>(start))
            left = std::min<std::uint64_t>(left, (end - static_cast<std::uint64_t>(start)) / 8);
        for (std::uint64_t i = 0; i < left; ++i) {
            std::int32_t key = 0;
            float v = 0;
            if (!ReadFourBytes(&key, 1, is) || !ReadFourBytes(&v, 1, is))
                break;
            rCache.emplace(key, v);
        }
    }
    // Resets the fail and end-of-file bits that a short read sets; otherwise later reads from the
    // stream would fail as well.
    is.clear();
}

// Row k of each matrix of the list, one row per list entry; -99 for an
// entry without a matrix. A matrix without row k, or whose row has another
// width, contradicts the model: an internal error.
NCDataMatrix<float> RowsOf(const std::vector<const NCDataMatrix<float>*>& list, int k, int iColumns)
{
    // Filled with missing first, so that a null entry needs no handling of its own; list entry g
    // becomes row g + 1.
    NCDataMatrix<float> M(static_cast<int>(list.size()), iColumns, kMis);
    for (std::size_t g = 0; g < list.size(); ++g)
        if (list[g])
            M.SetRow(static_cast<int>(g) + 1, (*list[g])[k]);
    return M;
}

// Score summary of one row: max, min, mean, SS about the mean.
void RowSummary(const NCDataVector<float>& t, float& rMax, float& rMin, float& rMean, float& rSS)
{
    rMax = rMin = rMean = rSS = kMis;
    // An empty row differs from an all-missing one: its sum of squares is 0, while the all-missing
    // row leaves all four results missing.
    if (t.Size() == 0) {
        rSS = 0.0f;
        return;
    }
    if (t.GetNumMisVal() >= t.Size())
        return;
    const long double m = t.GetMean();
    // A genuine mean equal to the missing marker is moved slightly off it, or readers would take
    // it for missing.
    rMean = m == kMis ? -99.00001f : static_cast<float>(m);
    long double ss = 0;
    for (int i = 1; i <= t.Size(); ++i) {
        if (t[i] == kMis)
            continue;
        // The first present value replaces the marker. Comparing with the marker itself would go
        // wrong: as -99 it would win the minimum against ordinary scores.
        rMax = rMax == kMis ? t[i] : std::max(rMax, t[i]);
        rMin = rMin == kMis ? t[i] : std::min(rMin, t[i]);
        // For the scores 1, 2 and 3 the mean is 2 and the sum is 1 + 0 + 1 = 2.
        ss += (t[i] - m) * (t[i] - m);
    }
    rSS = static_cast<float>(ss);
}
} // namespace

std::shared_ptr<NCOPLSModel> NCOPLSModel::Create(int iModelNumber, std::shared_ptr<ModelProject> pProject,
                                                 const NCModelOptions* pOptions)
{
    return std::shared_ptr<NCOPLSModel>(new NCOPLSModel(iModelNumber, std::move(pProject), pOptions));
}

NCOPLSModel::NCOPLSModel(int iModelNumber, std::shared_ptr<ModelProject> pProject, const NCModelOptions* pOptions)
    : NCPLSModel(iModelNumber, std::move(pProject), pOptions, false)
{}

NCOPLSModel::~NCOPLSModel() = default;

void NCOPLSModel::Clear()
{
    // The core is constructed with the addresses of matrices cleared below, so it goes before they
    // are emptied.
    mpOPLS.reset();
    for (auto* p : {&mWMatrices, &mPMatrices, &mCMatrices, &mTMatrices, &mUMatrices, &mToCVSets, &mCVPredictionErrors})
        p->clear();
    mTCVSetsByLevel.clear();
    for (auto* p : {&mWo, &mPo, &mCo, &mTo, &mUo, &mX, &mY})
        *p = NCDataMatrix<float>();
    mCVData.clear();
    mSSYVPredictive = NCDataVector<float>();
    // A refit starts its predictive sums of squares afresh: left in place
    // they would gain a second set of entries.
    mSSXPredictive = NCDataVector<float>();
    mSSYPredictive = NCDataVector<float>();
    miPredictiveComponents = 0;
    mSSYAfterCompCache.clear();
    NCPLSModel::Clear();
}

// Splits a total of n components into predictive and orthogonal ones, the predictive ones counting
// first. The level is the number of orthogonal components and serves as index into the per-level
// matrix lists. With 4 computed components and 3 orthogonal rows, A is 1: n = 3 gives level 2, one
// predictive and two orthogonal, and n = 1 gives level 0 with no orthogonal one.
void NCOPLSModel::SizeCompTypes(int n, int& rLevel, int& rPredictive, int& rOrthogonal) const
{
    const int A = miComputedComponents - mWo.SizeRows();
    if (n > A) {
        rLevel = rOrthogonal = n - A;
        rPredictive = A;
    } else {
        rLevel = rOrthogonal = 0;
        rPredictive = n;
    }
}

int NCOPLSModel::SizePredictiveComponents() const
{
    // Together with SizeOrthogonalComponents this splits the current count: with 2 predictive
    // components, a current count of 5 gives 2 and 3, and a current count of 1 gives 1 and 0.
    return std::min(miNumComponents, miPredictiveComponents);
}

int NCOPLSModel::SizeOrthogonalComponents() const
{
    return std::max(0, miNumComponents - miPredictiveComponents);
}

void NCOPLSModel::SetNumberOfComponents(int n)
{
    // Stepping down into the predictive block goes straight to 0: with 2 predictive components and
    // 4 current ones, a request for 1 becomes 0. A request above the current count is passed on
    // unchanged.
    if (n < miPredictiveComponents && n != miNumComponents)
        n = n < miNumComponents ? 0 : n;
    NCPLSModel::SetNumberOfComponents(n);
}

void NCOPLSModel::PrivateSetNumberOfComponents(int n, bool bNoSave)
{
    // Matrices come first: if they cannot be formed, the exception leaves before the base class
    // records the new count.
    SetComponent(n);
    NCPLSModel::PrivateSetNumberOfComponents(n, bNoSave);
}

void NCOPLSModel::LoadXY() const
{
    // Both matrices are fetched on first need and then kept; Clear empties them, so the next call
    // loads them again.
    if (mX.SizeRows() > 0 && mY.SizeRows() > 0)
        return;
    GetWSData(mX, mY, *ProjectionModel::GetProject(), miModelNumber);
}

int NCOPLSModel::CorePredictive() const
{
    // Predictive rows in the core's level without orthogonal components, or 0 when there is no
    // core or it has no matrices. The residual getters use it to tell whether the core's own
    // residuals describe the requested count.
    return !mpOPLS || mpOPLS->mWMatrices.empty() ? 0 : mpOPLS->mWMatrices.front().SizeRows();
}

void NCOPLSModel::RebuildCore() const
{
    // Without computed components there are no matrices to build a core from, so the workset data
    // is loaded instead. LoadWSData is not const, hence the cast.
    if (miComputedComponents == 0) {
        const_cast<NCOPLSModel*>(this)->LoadWSData();
        return;
    }
    // Must precede the construction, which passes the addresses of mX and mY.
    LoadXY();
    mpOPLS = std::make_unique<NCOPLS>(&mX, &mY, &mWMatrices, &mPMatrices, &mCMatrices, &mWo, &mPo, &mCo, -1, 200);
}

void NCOPLSModel::GetOPLSObject() const
{
    if (!mpOPLS)
        RebuildCore();
}

void NCOPLSModel::ModelObjectZeroComponentInit(const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y)
{
    mpOPLS = std::make_unique<NCOPLS>(&X, &Y, -1, mModelOptions.miMaxIterations);
    // Kept as members so that LoadXY finds them and does not fetch the workset again.
    mX = X;
    mY = Y;
}

// Assembles the rows for n components: the predictive rows of the matching level, then the first
// orthogonal rows. The predictive part differs from level to level, so it cannot be taken from
// level 0 for every n. With one predictive component, n = 3 gives row 1 of level 2 followed by
// orthogonal rows 1 and 2.
NCDataMatrix<float> NCOPLSModel::GetModelMatrix(int n, const MatrixList& rLevels,
                                                const NCDataMatrix<float>& rOrth) const
{
    // This result has no column width; SetComponent builds its own empty matrices for n = 0 for
    // that reason.
    if (n <= 0)
        return {};
    int level = 0, pred = 0, orth = 0;
    SizeCompTypes(n, level, pred, orth);
    DV_PRECONDITION(level < static_cast<int>(rLevels.size()));
    const NCDataMatrix<float>& L = rLevels[static_cast<size_t>(level)];
    DV_PRECONDITION(pred <= L.SizeRows() && orth <= rOrth.SizeRows());
    // Even without predictive rows the width is kept, so that the orthogonal rows fit when
    // inserted.
    NCDataMatrix<float> M = pred > 0 ? L.GetRowSubMatrix(1, pred) : NCDataMatrix<float>(0, L.SizeColumns());
    for (int k = 1; k <= orth; ++k)
        M.InsertRow(M.SizeRows() + 1, rOrth[k]);
    return M;
}

// Peels one component after another off the data M and records what is left, in total and per
// variable. Both results end with n + 1 entries, where entry k + 1 belongs to k components. Entry
// 1, the sum of squares before any component, is not written here and must already be present.
void NCOPLSModel::CalcSS(const NCDataMatrix<float>& M, const NCDataMatrix<float>& L, const NCDataMatrix<float>& T,
                         NCDataVector<float>& rSS, NCDataMatrix<float>& rSSV, int n)
{
    NCDataMatrix<float> E = M;
    // For n = 2 and five values, two are removed from position 4 on, leaving three; a shorter
    // vector is padded with missing values.
    if (rSS.Size() > n + 1)
        rSS.RemoveValues(n + 2, rSS.Size() - n - 1);
    else if (rSS.Size() < n + 1)
        rSS.InsertValues(rSS.Size() + 1, n + 1 - rSS.Size(), kMis);
    if (rSSV.SizeRows() > n + 1)
        rSSV.RemoveRows(n + 2, rSSV.SizeRows() - n - 1);
    else if (rSSV.SizeRows() < n + 1)
        rSSV.InsertRows(rSSV.SizeRows() + 1, n + 1 - rSSV.SizeRows());
    for (int k = 1; k <= n; ++k) {
        E.AddVprimV(T[k], L[k], -1.0f);
        double total = 0;
        for (int j = 1; j <= E.SizeColumns(); ++j) {
            float s = 0.0f;
            // A column with no present value gets a missing sum rather than 0, which would look
            // like a perfect fit. It is also left out of the total.
            if (E.SizeRows() > 0)
                s = E.GetNumColMisVal(j) >= E.SizeRows() ? kMis : static_cast<float>(E.GetColumnSS(j, 0));
            rSSV(k + 1, j, s);
            if (s != kMis)
                total += s;
        }
        rSS(k + 1, static_cast<float>(total));
    }
}

// Makes n the active component count for the matrices, score statistics, cross-validation sets and
// sums of squares. It does not set miNumComponents; that is left to the base class call that
// follows in PrivateSetNumberOfComponents.
void NCOPLSModel::SetComponent(int n)
{
    LoadXY();
    int level = 0, pred = 0, orth = 0;
    SizeCompTypes(n, level, pred, orth);
    // Everything is formed aside first: stored parts that contradict the
    // model stop here with the model as it was, not half set to n.
    NCDataMatrix<float> P, W, C, U, T;
    if (n == 0) {
        // With no components the matrices have no rows but keep their widths: variables for the
        // loadings and weights, observations for the scores.
        P = NCDataMatrix<float>(0, mX.SizeColumns());
        W = NCDataMatrix<float>(0, mX.SizeColumns());
        C = NCDataMatrix<float>(0, mY.SizeColumns());
        T = NCDataMatrix<float>(0, mX.SizeRows());
        U = NCDataMatrix<float>(0, mX.SizeRows());
    } else {
        P = GetModelMatrix(n, mPMatrices, mPo);
        W = GetModelMatrix(n, mWMatrices, mWo);
        C = GetModelMatrix(n, mCMatrices, mCo);
        U = GetModelMatrix(n, mUMatrices, mUo);
        T = GetModelMatrix(n, mTMatrices, mTo);
    }

    NCDataVector<float> tMax(n, kMis), tMin(n, kMis), tMean(n, kMis), tSS(n, kMis);
    for (int k = 1; k <= n && k <= T.SizeRows(); ++k) {
        float mx = 0, mn = 0, mean = 0, ss = 0;
        RowSummary(T[k], mx, mn, mean, ss);
        tMax(k, mx);
        tMin(k, mn);
        tMean(k, mean);
        tSS(k, ss);
    }

    // A level fitted without cross-validation has no sets: those of another
    // count would pass for its own.
    const bool bCVSets = !mTCVSetsByLevel.empty();
    std::unique_ptr<MatrixVector> tcv, wcv, pcv, ccv;
    // If other levels have sets but this one does not, the four pointers stay null and replace the
    // previous sets further down.
    if (bCVSets && level < static_cast<int>(mTCVSetsByLevel.size())) {
        tcv = std::make_unique<MatrixVector>();
        const MatrixList& byPred = mTCVSetsByLevel[static_cast<size_t>(level)];
        // A component whose run left no score set has none; the others
        // keep their places.
        for (int k = 1; k <= pred; ++k)
            tcv->push_back(k <= static_cast<int>(byPred.size())
                               ? std::make_shared<NCDataMatrix<float>>(byPred[static_cast<size_t>(k - 1)])
                               : nullptr);
        // Orthogonal component k reads element k, not k - 1 as for the predictive sets, so element
        // 0 is passed over.
        for (int k = 1; k <= orth; ++k)
            tcv->push_back(k < static_cast<int>(mToCVSets.size())
                               ? std::make_shared<NCDataMatrix<float>>(mToCVSets[static_cast<size_t>(k)])
                               : nullptr);
        // Loading sets: row g of set k is row k of group g's matrix.
        auto sets = [&](const std::vector<MatrixList>& perGroup, const MatrixList& orthPerGroup, int iCols) {
            // Regroups matrices stored per cross-validation group into one matrix per component.
            // Seven groups with one predictive and two orthogonal components give three matrices
            // of seven rows, the predictive one first.
            auto out = std::make_unique<MatrixVector>();
            std::vector<const NCDataMatrix<float>*> lv, ov;
            for (std::size_t g = 0; g < perGroup.size(); ++g) {
                // A group without this level adds a null entry instead of being skipped. Its row
                // is then missing and the rows of later groups keep their numbers.
                lv.push_back(level < static_cast<int>(perGroup[g].size()) ? &perGroup[g][static_cast<size_t>(level)]
                                                                          : nullptr);
                ov.push_back(g < orthPerGroup.size() ? &orthPerGroup[g] : nullptr);
            }
            for (int k = 1; k <= pred; ++k)
                out->push_back(std::make_shared<NCDataMatrix<float>>(RowsOf(lv, k, iCols)));
            for (int k = 1; k <= orth; ++k)
                out->push_back(std::make_shared<NCDataMatrix<float>>(RowsOf(ov, k, iCols)));
            return out;
        };
        wcv = sets(mCVData.mWLists, mCVData.mWo, mX.SizeColumns());
        pcv = sets(mCVData.mPLists, mCVData.mPo, mX.SizeColumns());
        ccv = sets(mCVData.mCLists, mCVData.mCo, mY.SizeColumns());
    }

    NCDataVector<float> ssX = mSSX, ssY = mSSY;
    NCDataMatrix<float> ssVarX = mSSVarX, ssVarY = mSSVarY;
    // CalcSS writes into these four. They are unlinked first so that the members stay untouched if
    // a later step throws.
    ssX.ForceUnlink();
    ssY.ForceUnlink();
    ssVarX.ForceUnlink();
    ssVarY.ForceUnlink();
    // X and Y are deflated with the same scores T, X through the loadings P and Y through C.
    CalcSS(mX, P, T, ssX, ssVarX, n);
    CalcSS(mY, C, T, ssY, ssVarY, n);

    // From here the finished parts replace the members; whatever could contradict the model has
    // been formed above.
    mP = std::move(P);
    mW = std::move(W);
    mC = std::move(C);
    mU = std::move(U);
    mT = std::move(T);
    mTMax = std::move(tMax);
    mTMin = std::move(tMin);
    mTMean = std::move(tMean);
    mTSS = std::move(tSS);
    // When no level has any sets, the members keep what they hold; otherwise they are replaced,
    // possibly by null.
    if (bCVSets) {
        mpTCVSets = std::move(tcv);
        mpWCVSets = std::move(wcv);
        mpPCVSets = std::move(pcv);
        mpCCVSets = std::move(ccv);
    }
    mSSX = std::move(ssX);
    mSSY = std::move(ssY);
    mSSVarX = std::move(ssVarX);
    mSSVarY = std::move(ssVarY);
    mSSXCentered = mSSX;
    // Detached from mSSX, so that a later change to one does not reach the other.
    mSSXCentered.ForceUnlink();
    // Entry n + 1 is the sum after n components. A value already in the cache, such as one read
    // from a stream, is kept.
    if (mSSYAfterCompCache.count(n) == 0 && n + 1 <= mSSY.Size())
        mSSYAfterCompCache[n] = mSSY[n + 1];

    mEigenValues = NCDataVector<float>(n, kMis);
    const float K = static_cast<float>(std::min(mX.SizeColumns(), mX.SizeRows()));
    // The eigenvalue is K times the share of the X variation that component k takes away. With K =
    // 10, a total of 100 and 60 left after the first component, it is 10 * 40 / 100 = 4. A zero or
    // missing total leaves it missing and avoids the division.
    for (int k = 1; k <= n; ++k)
        if (mSSX[1] != kMis && mSSX[1] != 0 && mSSX[k] != kMis && mSSX[k + 1] != kMis)
            mEigenValues(k, K * (mSSX[k] - mSSX[k + 1]) / mSSX[1]);
    // Cached residuals were formed from the matrices just replaced, so they must not survive the
    // change.
    ClearCache();
}

float NCOPLSModel::GetSSYAfterComp(int n) const
{
    if (n == 0)
        return GetSSY(0);
    // Nothing is known beyond the computed components, so the answer is missing rather than an
    // error.
    if (n > miComputedComponents)
        return kMis;
    if (const auto it = mSSYAfterCompCache.find(n); it != mSSYAfterCompCache.end())
        return it->second;
    GetOPLSObject();
    LoadXY();
    // The matrices for n are assembled separately, so the active component count stays as it is.
    const NCDataMatrix<float> C = GetModelMatrix(n, mCMatrices, mCo), T = GetModelMatrix(n, mTMatrices, mTo);
    NCDataMatrix<float> E = mY;
    for (int k = 1; k <= n; ++k)
        E.AddVprimV(T[k], C[k], -1.0f);
    const float ss = static_cast<float>(E.GetSS());
    mSSYAfterCompCache[n] = ss;
    return ss;
}

// ---- residuals, coefficients, predictions -----------------------------------------------------------

NCDataMatrix<float> NCOPLSModel::GetRawXResiduals(int n) const
{
    LoadXY();
    if (n == 0)
        return mX;
    // The core's own residuals fit only when n covers all computed components and equals its
    // predictive count, that is, when no orthogonal component is included.
    if (n == miComputedComponents && mpOPLS && n == CorePredictive())
        return mpOPLS->GetXResiduals();
    const MatrixID id(n, 0, MatrixID::RawXResiduals);
    if (const auto p = Cache().GetCachedMatrix(id))
        return *p;
    // mT and mP hold rows for the active count only, so a larger n stops here.
    DV_PRECONDITION(n <= mT.SizeRows() && n <= mP.SizeRows());
    NCDataMatrix<float> E = mX;
    for (int k = 1; k <= n; ++k)
        E.AddVprimV(mT[k], mP[k], -1.0f);
    // Only the residuals of the active count are cached; those for a smaller n are computed on
    // each call.
    if (n == miNumComponents)
        ProjectionModel::mMatrixCache.CacheMatrix(id, E);
    return E;
}

NCDataMatrix<float> NCOPLSModel::GetRawYResiduals(int n) const
{
    LoadXY();
    if (n == 0)
        return mY;
    // The same three ways as for X: the core, the cache, or deflating the data, here with C in
    // place of P.
    if (n == miComputedComponents && mpOPLS && n == CorePredictive())
        return mpOPLS->GetYResiduals();
    const MatrixID id(n, 0, MatrixID::RawYResiduals);
    if (const auto p = Cache().GetCachedMatrix(id))
        return *p;
    DV_PRECONDITION(n <= mT.SizeRows() && n <= mC.SizeRows());
    NCDataMatrix<float> F = mY;
    for (int k = 1; k <= n; ++k)
        F.AddVprimV(mT[k], mC[k], -1.0f);
    if (n == miNumComponents)
        ProjectionModel::mMatrixCache.CacheMatrix(id, F);
    return F;
}

// Coefficients for fewer components need the matrices of another level, so the model is switched
// to n and back during the call. Although const, the method thus changes shared state and clears
// the matrix cache; nothing else may use the model meanwhile.
NCDataMatrix<float> NCOPLSModel::GetRawCoefficients(int n) const
{
    auto* self = const_cast<NCOPLSModel*>(this);
    const int iBefore = miNumComponents;
    if (n < iBefore)
        self->PrivateSetNumberOfComponents(n, true);
    // Runs after the return value has been computed, and also when something below throws, so the
    // caller finds the former component count again.
    scope_exit restore([&] {
        if (miNumComponents != iBefore)
            self->PrivateSetNumberOfComponents(iBefore, true);
    });
    int level = 0, pred = 0, orth = 0;
    SizeCompTypes(n, level, pred, orth);
    // Orthogonal rows first, the predictive block after them.
    auto reorder = [&](const NCDataMatrix<float>& M) {
        // With one predictive component and n = 3 the rows come out in the order 2, 3, 1. P, W and
        // C must all be reordered alike, as their rows belong together.
        NCDataMatrix<float> R(0, M.SizeColumns());
        for (int k = pred + 1; k <= n; ++k)
            R.InsertRow(R.SizeRows() + 1, M[k]);
        for (int k = 1; k <= pred; ++k)
            R.InsertRow(R.SizeRows() + 1, M[k]);
        return R;
    };
    DV_PRECONDITION(n <= mW.SizeRows() && n <= mP.SizeRows() && n <= mC.SizeRows());
    return NCPLS::GetRegressionCoefficients(reorder(mP), reorder(mW), reorder(mC));
}

NCDataMatrix<float> NCOPLSModel::GetRawCVPredictionErrors(int n) const
{
    LoadXY();
    // Below the full predictive block no prediction error is stored; Y itself is returned, as if
    // nothing had been predicted.
    if (n < miPredictiveComponents)
        return mY;
    // Element 0 belongs to the predictive components alone and each further element to one more
    // orthogonal component: with 1 predictive component, n = 3 reads element 2.
    const int i = n - miPredictiveComponents;
    if (i < 0 || i >= static_cast<int>(mCVPredictionErrors.size()))
        throw NCError(ExceptionMessage("Can not calculate cross validated prediction errors.\nNo cross validated model "
                                       "parameters are available."));
    return mCVPredictionErrors[static_cast<size_t>(i)];
}

bool NCOPLSModel::ValidateModel(NCDataMatrix<float>&, NCDataMatrix<float>&, NCDataMatrix<float>&, NCDataVector<float>&,
                                NCDataVector<float>&, int, const NCIntegralVector<unsigned int, 0u>*, bool) const
{
    throw NCError(ExceptionMessage("Validate model is not supported by OPLS."));
}

int NCOPLSModel::GetSignificance()
{
    // Every component's verdict is recorded when it is added.
    throw NCInternalError("NCOPLSModel::GetSignificance");
}

std::shared_ptr<NCPredictions> NCOPLSModel::Predict(PSData* pData, const char* szName) const
{
    auto pProject = ProjectionModel::GetProject();
    // The predictions receive shared ownership of the model, so the model must itself be held by a
    // shared pointer; otherwise shared_from_this throws.
    auto pSelf = std::static_pointer_cast<const NCOPLSModel>(shared_from_this());
    return NCOPLSPredictions::Create(pSelf, pData, mCVData, miModelNumber, std::move(pProject), &mModelOptions, szName);
}

// ---- streaming -------------------------------------------------------------------------------------------

bool NCOPLSModel::UStreamableWrite(std::ostream& os)
{
    // The record has 19 items, numbered 0 to 18. UStreamableRead fetches them by the same numbers,
    // so an item cannot be moved or renumbered on one side only.
    OutputStreamDirectory dir(os, 19);
    const MatrixList* lists[] = {&mWMatrices, &mPMatrices, &mCMatrices, &mTMatrices, &mUMatrices};
    for (std::uint16_t i = 0; i < 5; ++i)
        WriteList(*lists[i], dir.GetOutput(i));
    {
        std::ostream& o = dir.GetOutput(5);
        // A list of lists: the number of levels, then one counted matrix list per level.
        const std::uint32_t n = static_cast<std::uint32_t>(mTCVSetsByLevel.size());
        WriteFourBytes(&n, 1, o);
        for (const auto& l : mTCVSetsByLevel)
            WriteList(l, o);
    }
    WriteList(mToCVSets, dir.GetOutput(6));
    const NCDataMatrix<float>* orth[] = {&mWo, &mPo, &mCo, &mTo, &mUo};
    for (std::uint16_t i = 0; i < 5; ++i)
        dir.GetOutput(static_cast<std::uint16_t>(7 + i)) << *orth[i];
    WriteList(mCVPredictionErrors, dir.GetOutput(12));
    {
        std::ostream& o = dir.GetOutput(13);
        // The length leaves out the terminating zero and is therefore 7; the tag, a version and
        // the data follow.
        const std::uint16_t len = sizeof(kCVDataTag) - 1, version = 1;
        WriteTwoBytes(&len, 1, o);
        o.write(kCVDataTag, len);
        WriteTwoBytes(&version, 1, o);
        mCVData.UnLoad(o);
    }
    dir.GetOutput(14) << mSSYVPredictive;
    dir.GetOutput(15) << mSSXPredictive;
    dir.GetOutput(16) << mSSYPredictive;
    WriteToStreamDir(static_cast<std::int32_t>(miPredictiveComponents), dir, 17);
    {
        std::ostream& o = dir.GetOutput(18);
        // Written as the last item, which lets the reader measure by the end of the directory how
        // many pairs can be present.
        const std::uint32_t n = static_cast<std::uint32_t>(mSSYAfterCompCache.size());
        WriteFourBytes(&n, 1, o);
        for (const auto& [k, v] : mSSYAfterCompCache) {
            // Copied to a type of fixed width, because exactly four bytes are written.
            const std::int32_t key = k;
            WriteFourBytes(&key, 1, o);
            WriteFourBytes(&v, 1, o);
        }
    }
    // The directory is closed before the stream state is returned, so that a failure while closing
    // is reported too.
    dir.Close();
    return os.good();
}

bool NCOPLSModel::UStreamableRead(std::istream& is)
{
    if (MyStreamableData.GetUStreamVersionNumber() >= 2)
        return false;
    // Has to come before the bases are read: it also clears the base class, and would wipe what
    // they had just loaded.
    Clear();
    if (!UStreamableReadBases(is))
        return false;
    // Everything is read into locals, checked, and only then moved into the members. Bad input
    // shows up either as false or as an exception from ReadList and Required; in both cases the
    // OPLS members remain cleared.
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) -> bool {
        MatrixList lists[5];
        for (std::uint16_t i = 0; i < 5; ++i)
            ReadList(lists[i], Required(dir, i));
        std::vector<MatrixList> tcv;
        {
            std::istream& in = Required(dir, 5);
            std::uint32_t n = 0;
            if (!StreamRecord::ReadCount(in, n, 4))
                return false;
            for (std::uint32_t i = 0; i < n; ++i) {
                MatrixList l;
                ReadList(l, in);
                tcv.push_back(std::move(l));
            }
        }
        MatrixList toCV, cvErrors;
        ReadList(toCV, Required(dir, 6));
        NCDataMatrix<float> orth[5];
        for (std::uint16_t i = 0; i < 5; ++i)
            if (!(Required(dir, static_cast<std::uint16_t>(7 + i)) >> orth[i]))
                return false;
        ReadList(cvErrors, Required(dir, 12));
        OPLSCrossvalidationData cvData;
        {
            std::istream& in = Required(dir, 13);
            std::uint16_t len = 0, version = 0;
            // The length is compared before a string is sized by it, so a damaged value cannot
            // cause a large allocation.
            if (!ReadTwoBytes(&len, 1, in) || len != sizeof(kCVDataTag) - 1)
                return false;
            std::string tag(len, '\0');
            in.read(tag.data(), len);
            if (!in || tag != kCVDataTag || !ReadTwoBytes(&version, 1, in) || !cvData.ReLoad(in))
                return false;
        }
        NCDataVector<float> ssyv, ssx, ssy;
        if (!(Required(dir, 14) >> ssyv) || !(Required(dir, 15) >> ssx) || !(Required(dir, 16) >> ssy))
            return false;
        std::int32_t A = 0;
        ReadFromStreamDir(A, dir, 17, true);
        std::map<int, float> cache;
        // The only item that may be absent; the cache is then empty and GetSSYAfterComp computes
        // values when asked.
        if (std::istream* in = dir.GetInput(18))
            ReadSSYCache(*in, dir, cache);
        dir.Close();

        // The stored lists must agree with each other and with the
        // computed components: one level per orthogonal component plus one,
        // equal orthogonal row counts, A predictive rows per level.
        const int nOrth = orth[1].SizeRows();
        const std::size_t levels = lists[0].size();
        const int computed = miComputedComponents;
        bool bOk = A >= 0 && orth[0].SizeRows() == nOrth && orth[2].SizeRows() == nOrth;
        if (computed > 0) {
            // With A = 1 and two orthogonal rows, W, P and C must have exactly 3 levels, and
            // between 1 and 3 components may be computed. The score lists and orthogonal score
            // matrices may be longer than needed, but not shorter.
            bOk = bOk && levels == static_cast<std::size_t>(nOrth) + 1 && lists[1].size() == levels &&
                  lists[2].size() == levels && lists[3].size() >= levels && lists[4].size() >= levels &&
                  computed <= A + nOrth && computed >= std::min(A, 1) && orth[3].SizeRows() >= nOrth &&
                  orth[4].SizeRows() >= nOrth;
            // Each level must supply all A predictive rows, since GetModelMatrix takes its leading
            // rows from whichever level it is asked for.
            for (std::size_t l = 0; bOk && l < levels; ++l)
                for (const MatrixList* p : {&lists[0], &lists[1], &lists[2], &lists[3], &lists[4]})
                    bOk = bOk && (*p)[l].SizeRows() >= A;
        }
        // Fewer score sets than predictive components are accepted, and SetComponent puts a null
        // in the gap; more than A would contradict the model.
        for (std::size_t l = 0; bOk && l < tcv.size(); ++l)
            bOk = tcv[l].size() <= static_cast<std::size_t>(A);
        if (!bOk)
            return false;

        // No check follows from here on, so the members are either all taken over or not touched
        // at all by this block.
        mWMatrices = std::move(lists[0]);
        mPMatrices = std::move(lists[1]);
        mCMatrices = std::move(lists[2]);
        mTMatrices = std::move(lists[3]);
        mUMatrices = std::move(lists[4]);
        mTCVSetsByLevel = std::move(tcv);
        mToCVSets = std::move(toCV);
        mWo = orth[0];
        mPo = orth[1];
        mCo = orth[2];
        mTo = orth[3];
        mUo = orth[4];
        mCVPredictionErrors = std::move(cvErrors);
        mCVData = std::move(cvData);
        mSSYVPredictive = ssyv;
        mSSXPredictive = ssx;
        mSSYPredictive = ssy;
        miPredictiveComponents = A;
        mSSYAfterCompCache = std::move(cache);
        return true;
    });
}
