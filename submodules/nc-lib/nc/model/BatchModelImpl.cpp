// The batch evolution model over the PCA, PLS and OPLS model classes: the
// factory, batch lookups, alignment of one result vector, the raw maturity,
// the caches and the "BATCHMODEL" stream.
#include "nc/model/BatchModelImpl.h"

#include <algorithm>
#include <atomic>
#include <type_traits>
#include <vector>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/mat/kernels/BlockThreads.h"
#include "nc/mat/kernels/HelperTeam.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/model/BatchT2.h"
#include "nc/model/ModelProject.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PCAModel.h"
#include "nc/model/PLSModel.h"
#include "nc/model/PredictionModelCalculations.h"
#include "nc/model/ProjectionLimits.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/BatchPreProcessSegment.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"
#include "utl/Precondition.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisInt;
// The record number 2 belongs to the layout written by UStreamableStartWrite. UStreamableStartRead
// compares the stored number with a literal 2 of its own, so a change of the layout has to touch
// both places.
UStreamableData gBatchModelRecord(2, "BATCHMODEL");

// The observations of one piece of the maturity read.
constexpr int kMaturityPiece = 4096;

// pY[k] = *cell(k) for the observations k = 1..n, in pieces of 4,096 on
// the caller's team, else on threads started for the call (a team's idle
// members would spin on a loaded machine against the ones reading); the
// number of missing values read, or -1 when match(k) fails for some k,
// checked for each piece before its cells are read. Each cell lies in a row
// buffer of its own: the cell a few observations on is fetched ahead, so
// that the cache misses overlap, and the row handle that leads to it
// (row(k)) farther ahead still, so that finding the cell to fetch does not
// wait for a miss either.
template <class Match, class Row, class Cell>
int ReadCells(int n, float* pY, const Match& match, const Row& row, const Cell& cell)
{
    constexpr int kAhead = 16;
    constexpr int kRowAhead = 64;
    constexpr int kPiece = kMaturityPiece;
    // Rounded up, so a short last piece still counts: 10,000 observations give 3 pieces, 1..4096,
    // 4097..8192 and 8193..10000. With n = 0 there are no pieces, nothing is read, and the result
    // is 0 missing values rather than -1.
    const int nPieces = (n + kPiece - 1) / kPiece;
    const int nThreads = nPieces > 1 ? NCMultiThreading::ThreadingControl::GetNumberOfThreads() : 1;
    // One counter per piece, written by whichever thread reads that piece, so the counts need
    // neither a lock nor an atomic; they are summed after the team has finished.
    std::vector<int> missing(static_cast<size_t>(std::max(nPieces, 0)), 0);
    std::atomic<bool> bMatch(true);
    NCBlockThreads::ForEachBlockOnTeam(nThreads, nPieces, [&](int p) {
        const int k0 = p * kPiece + 1, k1 = std::min(n, k0 + kPiece - 1);
        for (int k = k0; k <= k1; ++k)
            if (!match(k)) {
                // A failing piece leaves its part of pY unwritten while other pieces may go on to
                // fill theirs. After a result of -1 the contents of pY are therefore unusable as a
                // whole, and RawMaturity reads everything again.
                bMatch = false;
                return;
            }
        int m = 0;
        for (int k = k0; k <= k1; ++k) {
            // Both look-aheads stop at the end of the piece, so neither row() nor cell() is asked
            // for an observation beyond n, and match() has already held for the ones they are
            // asked about. The last 64 observations of a piece get no row fetch and the last 16 no
            // cell fetch.
            if (k + kRowAhead <= k1)
                __builtin_prefetch(row(k + kRowAhead));
            if (k + kAhead <= k1)
                __builtin_prefetch(cell(k + kAhead));
            const float v = *cell(k);
            pY[k] = v;
            m += v == kMis ? 1 : 0;
        }
        missing[static_cast<size_t>(p)] = m;
    });
    if (!bMatch)
        return -1;
    int total = 0;
    for (const int m : missing)
        total += m;
    return total;
}

// The key of a model's maturity vector (kind BatchYVarDS or
// BatchYVarTreated) among the cache's objects: kept as the vector itself, it
// needs no 1 x N matrix around it, whose N column counts would be made and
// counted on every cold call.
MatrixCache::ObjectKey MaturityKey(int iModel, int iKind)
{
    return {iKind, iModel};
}

// The cast is unchecked: it relies on CacheMaturity storing nothing but float vectors under keys
// of these two kinds. A null result means a miss, and the caller then computes the vector.
std::shared_ptr<const NCDataVector<float>> CachedMaturity(const MatrixCache& rCache, int iModel, int iKind)
{
    return std::static_pointer_cast<const NCDataVector<float>>(rCache.GetCachedObject(MaturityKey(iModel, iKind)));
}

// Hands the same pointer back, so the caller's result stays alive whatever the cache does with its
// own reference. The size passed along is that of the values alone: 10,000 observations count as
// 40,000 bytes.
std::shared_ptr<const NCDataVector<float>> CacheMaturity(MatrixCache& rCache, int iModel, int iKind,
                                                         std::shared_ptr<const NCDataVector<float>> p)
{
    rCache.CacheObject(MaturityKey(iModel, iKind), p, sizeof(float) * static_cast<size_t>(p->Size()));
    return p;
}
} // namespace

// ---- construction -------------------------------------------------------------------------------------

template <class M>
NCBatchModelImpl<M>::NCBatchModelImpl(int iModelNumber, std::shared_ptr<ModelProject> pProject,
                                      const NCModelOptions* pOptions)
    : M(iModelNumber, std::move(pProject), pOptions)
{}

// NCPLSModel takes a fourth constructor argument that the general constructor above does not pass.
// The specialisation has to be declared before Create, whose new-expression would otherwise
// instantiate the general one.
template <>
NCBatchModelImpl<NCPLSModel>::NCBatchModelImpl(int iModelNumber, std::shared_ptr<ModelProject> pProject,
                                               const NCModelOptions* pOptions)
    : NCPLSModel(iModelNumber, std::move(pProject), pOptions, false)
{}

template <class M>
NCBatchModelImpl<M>::~NCBatchModelImpl()
{
    InternalClear();
}

std::shared_ptr<ProjectionModel> NCBatchModel::Create(int iModelNumber, unsigned int uCombinedType,
                                                      std::shared_ptr<ModelProject> pProject,
                                                      const NCModelOptions* pOptions)
{
    // Only the low byte selects the class, and the order of the tests matters. The first is a bit
    // test, the next two are exact comparisons: 0x108 gives 8 and so an NCO2PLSModel, 10 (8 + 2)
    // does too, while 3 matches none of them and ends in the failed precondition.
    const unsigned int uKind = uCombinedType & 0xFFu;
    if (uKind & (8u | 16u))
        return std::shared_ptr<ProjectionModel>(
            new NCBatchModelImpl<NCO2PLSModel>(iModelNumber, std::move(pProject), pOptions));
    if (uKind == 2u || uKind == 4u)
        return std::shared_ptr<ProjectionModel>(
            new NCBatchModelImpl<NCPLSModel>(iModelNumber, std::move(pProject), pOptions));
    if (uKind == 1u)
        return std::shared_ptr<ProjectionModel>(
            new NCBatchModelImpl<NCPCModel>(iModelNumber, std::move(pProject), pOptions));
    // The project asks only for the kinds above (it tests the stored type
    // before it calls), so any other kind is a caller's broken invariant.
    DvPreconditionFailed("not implemented batch model type", "nc/model/BatchModel", __func__);
}

// Decided by the type M at compile time. A PCA model has no Y block in its base class, so this
// answer selects whether the Y terms and Y data come from mpYTerms and mpYData or from M.
template <class M>
bool NCBatchModelImpl<M>::IsPCABased() const
{
    return std::is_base_of_v<NCPCModel, M>;
}

// ---- Y --------------------------------------------------------------------------------------------------

template <class M>
int NCBatchModelImpl<M>::SizeYTerms() const
{
    if (mpYTerms)
        return mpYTerms->Size();
    return IsPCABased() ? 0 : M::SizeYTerms();
}

// For a PCA-based model the result is null until LoadData or a stream read has set mpYTerms. The
// pointer belongs to the model and dangles once either of them replaces the terms.
template <class M>
const ColumnTerms* NCBatchModelImpl<M>::GetYTerms() const
{
    return IsPCABased() ? mpYTerms.get() : M::GetYTerms();
}

template <class M>
NCDataMatrix<float> NCBatchModelImpl<M>::GetYVariables(bool bUnscaled, bool bBackTransformed) const
{
    if (!IsPCABased()) {
        // With both switches on, the maturity comes from the dataset by way of
        // GetBatchYVarTreated, as an N x 1 matrix. Any other combination is left to the base
        // class.
        if (bUnscaled && bBackTransformed) {
            const NCDataVector<float> y = GetBatchYVarTreated();
            NCDataMatrix<float> Y(y.Size(), 1);
            for (int i = 1; i <= y.Size(); ++i)
                Y(i, 1, y[i]);
            return Y;
        }
        return M::GetYVariables(bUnscaled, bBackTransformed);
    }
    if (!mpYData)
        throw NCError(ExceptionMessage("Model {1} holds no Y data.") % GetModelNumber());
    // The back-piping below changes the matrix it is given, so it works on this local one and
    // mpYData keeps the values as they were loaded.
    NCDataMatrix<float> Y = *mpYData;
    if (bUnscaled || bBackTransformed)
        PredictionModelCalculations::BackPipeVariables(Y, GetProject(), BlockE::Y, GetModelNumber(), mpYTerms.get(),
                                                       bUnscaled, bBackTransformed);
    return Y;
}

template <class M>
NCDataVector<float> NCBatchModelImpl<M>::GetBatchYVarDS() const
{
    return *RawMaturity();
}

// Finds the column of the single Y term in the model's dataset and reads it in the order of the
// model's observations. It first tries the case where table and model share their leading rows,
// then falls back to a search for each observation's row. The result is cached per model and
// shared as const, so a caller that wants to change it must copy it, as GetBatchYVarTreated does.
template <class M>
std::shared_ptr<const NCDataVector<float>> NCBatchModelImpl<M>::RawMaturity() const
{
    if (auto pCached = CachedMaturity(ProjectionModel::mMatrixCache, GetModelNumber(), MatrixID::BatchYVarDS))
        return pCached;
    const auto pProject = GetProject();
    // The model's table is a compound dataset without values; its full form
    // holds them. A project that keeps no full form may hand out a table
    // that holds its values itself.
    std::shared_ptr<const NCFullDataContainerBase> pData = pProject->GetFullModelDataContainer(GetModelNumber());
    if (!pData)
        pData =
            std::dynamic_pointer_cast<const NCFullDataContainerBase>(pProject->GetModelDataContainer(GetModelNumber()));
    if (!pData)
        throw NCError(ExceptionMessage("Dataset could not be loaded."));
    // The read below takes one column as it stands, so the Y block must be exactly one term of
    // first order without lags. A squared or cross term would need a product of columns.
    const ColumnTerms* pTerms = GetYTerms();
    DV_PRECONDITION_MSG(pTerms && pTerms->Size() == 1, "pColumnTerms->Size() == 1");
    DV_PRECONDITION_MSG((*pTerms)[1].GetTermOrder() == 1, "rTerm.GetTermOrder() == 1");
    // A lagged term's values are not the column read below.
    if ((*pTerms)[1].HasLags())
        throw NCInternalError("NCBatchModelImpl::GetBatchYVarDS",
                              ExceptionMessage("The Y block of model {1} is not the maturity variable alone.") %
                                  GetModelNumber());
    const auto varIDs = pData->GetVarIDs();
    const int c = varIDs.Find((*pTerms)[1].GetMother(1), NCIntegralVector<unsigned int, 0u>::Unsorted);
    if (c < 1)
        throw NCError(ExceptionMessage("The maturity variable of model {1} is not in its dataset.") % GetModelNumber());
    const NCDataMatrix<float> values = pData->GetData(false, nullptr);
    const auto& dataObs = pData->GetObservationInfoVector();
    const auto& modelObs = GetObservationInfoVector();
    const int N = modelObs.Size();
    // Every cell written by the read (a piece whose check fails is read
    // again below), first touched by the thread that reads its piece.
    NCDataVector<float> y(N, NCDataVector<float>::Unfilled{});
    float* pY = y.GetBuffer();
    // Where the table's first rows are the model's observations themselves,
    // row k is observation k's (what the walk below finds): each piece
    // checks its own as it reads them.
    int missing = -1;
    // The size test comes first because the lambdas index both the observation vector and the
    // table up to N. The match compares the observation pointers themselves; observations that are
    // equal by unique ID but are different objects go to the walk below.
    if (dataObs.Size() >= N && values.SizeRows() >= N)
        missing = ReadCells(
            N, pY, [&](int k) { return dataObs[k] == modelObs[k]; }, [&](int k) { return &values[k]; },
            [&](int k) { return values[k].GetBuffer() + c; });
    if (missing < 0) {
        // The table's row of each model observation first, then the values.
        std::vector<int> rows;
        rows.reserve(static_cast<size_t>(N));
        // One pass through the table, looking for the next model observation still without a row.
        // Table a, b, c, d and model a, c, d give the rows 1, 3, 4. A model in the order c, a
        // finds c at row 3 and never meets a again, so it ends in the error. The test on
        // rows.size() also keeps modelObs[k] within 1..N.
        for (int r = 1; r <= dataObs.Size() && static_cast<int>(rows.size()) < N; ++r) {
            const int k = static_cast<int>(rows.size()) + 1;
            if (dataObs[r] == modelObs[k] || dataObs[r]->GetUniqueID() == modelObs[k]->GetUniqueID())
                rows.push_back(r);
        }
        if (static_cast<int>(rows.size()) < N)
            throw NCError(ExceptionMessage("The observations of model {1} are not in its dataset in model order.") %
                          GetModelNumber());
        // The rows were collected in ascending order, so the last one is the largest and testing
        // it covers them all.
        if (!rows.empty() && rows.back() > values.SizeRows())
            throw NCInternalError("NCBatchModelImpl::GetBatchYVarDS",
                                  ExceptionMessage("The dataset of model {1} holds fewer rows than observations.") %
                                      GetModelNumber());
        missing = ReadCells(
            N, pY, [](int) { return true; }, [&](int k) { return &values[rows[static_cast<size_t>(k) - 1]]; },
            [&](int k) { return values[rows[static_cast<size_t>(k) - 1]].GetBuffer() + c; });
    }
    // The values went in through the raw buffer, which does not update the vector's count of
    // missing values. The count gathered during the read is set here, before the vector is shared
    // as const.
    y.SetNumMisVal(missing);
    return CacheMaturity(ProjectionModel::mMatrixCache, GetModelNumber(), MatrixID::BatchYVarDS,
                         std::make_shared<const NCDataVector<float>>(std::move(y)));
}

// The X variables turned round: K rows of N values, row c holding term c over all observations.
// The second key of the cache entry tells the four switch combinations apart: 1 for neither, 2 for
// unscaled, 3 for back-transformed, 4 for both.
template <class M>
std::shared_ptr<const NCDataMatrix<float>> NCBatchModelImpl<M>::GetXVariablesByTerm(bool bUnscaled,
                                                                                    bool bBackTransformed) const
{
    // Beside the observation-major table of GetXVariables (second key 0).
    const MatrixID id(GetModelNumber(), 1 + (bUnscaled ? 1 : 0) + (bBackTransformed ? 2 : 0), MatrixID::XVariables);
    if (auto pCached = ProjectionModel::mMatrixCache.GetCachedMatrix(id))
        return pCached;
    const NCDataMatrix<float> X = M::GetXVariables(bUnscaled, bBackTransformed, TriState::No, TriState::No);
    const int N = X.SizeRows(), K = X.SizeColumns();
    // Each column its own buffer, written directly, then counted.
    std::vector<NCDataVector<float>> columns;
    // Reserved in full so that the vector does not reallocate while the buffer pointers of its
    // elements are being collected.
    columns.reserve(static_cast<size_t>(K));
    std::vector<float*> buffers;
    for (int c = 1; c <= K; ++c)
        buffers.push_back(columns.emplace_back(N).GetBuffer());
    for (int i = 1; i <= N; ++i) {
        const float* pRow = X[i].GetBuffer();
        for (int c = 1; c <= K; ++c)
            buffers[static_cast<size_t>(c) - 1][i] = pRow[c];
    }
    NCDataMatrix<float> byTerm(K, N);
    for (int c = 1; c <= K; ++c) {
        // Writing through the raw pointers bypassed the missing count, so it is taken here, before
        // the column becomes a row of the result.
        columns[static_cast<size_t>(c) - 1].RecountMisVal();
        byTerm.SetRow(c, columns[static_cast<size_t>(c) - 1]);
    }
    return ProjectionModel::mMatrixCache.CacheMatrix(id, byTerm);
}

// Looks up the batch pre-processing segment of the first Y variable. Null means that the maturity
// goes untreated, which callers handle; a model without a pipe is an error instead. The returned
// pointer shares ownership of the whole pipe, so it may outlive the local pPipe.
template <class M>
std::shared_ptr<const BatchPreProcessSegment> NCBatchModelImpl<M>::MaturitySegment() const
{
    const auto pPipe = GetProject()->GetPSPipe(GetModelNumber());
    if (!pPipe)
        throw NCError(ExceptionMessage("The model could not be read. You need to re-create the model."));
    const auto* pSegment = dynamic_cast<const BatchPreProcessSegment*>(
        pPipe->GetPipeSegment(typeid(BatchPreProcessSegment), BlockE::Y, 1));
    if (!pSegment)
        return nullptr;
    // The segment lives as long as the pipe that holds it.
    return std::shared_ptr<const BatchPreProcessSegment>(pPipe, pSegment);
}

template <class M>
NCDataVector<float> NCBatchModelImpl<M>::GetBatchYVarTreated() const
{
    const int iModel = GetModelNumber();
    if (const auto pCached = CachedMaturity(ProjectionModel::mMatrixCache, iModel, MatrixID::BatchYVarTreated))
        return *pCached;
    auto pRaw = RawMaturity();
    const auto pSegment = MaturitySegment();
    // Untreated, the raw maturity itself.
    if (!pSegment)
        return *CacheMaturity(ProjectionModel::mMatrixCache, iModel, MatrixID::BatchYVarTreated, std::move(pRaw));
    // The raw vector is shared with the cache under its own kind, and Forward works in place;
    // without the copy the raw maturity would turn into the treated one for later callers.
    NCDataVector<float> maturity = *pRaw;
    pSegment->Forward(maturity, &GetObservationInfoVector(), nullptr, -1);
    return *CacheMaturity(ProjectionModel::mMatrixCache, iModel, MatrixID::BatchYVarTreated,
                          std::make_shared<const NCDataVector<float>>(std::move(maturity)));
}

// Found on the first call and kept in mpYVarTreatment. The reference stays good as long as that
// pointer is not replaced; LoadData resets it when it has to build the aligner itself.
template <class M>
const BatchYVarTreatment& NCBatchModelImpl<M>::GetYVarTreatment() const
{
    if (mpYVarTreatment)
        return *mpYVarTreatment;
    if (const auto pSegment = MaturitySegment()) {
        mpYVarTreatment = std::make_shared<const BatchYVarTreatment>(pSegment->GetTreatment());
        return *mpYVarTreatment;
    }
    // Batch worksets carry the segment; without it the maturity goes
    // untreated, its common start and end the batches' medians.
    auto pTreatment = std::make_shared<BatchYVarTreatment>(0);
    // Takes the raw maturity and not the treated one, since the treatment being set up here is
    // derived from the values before treatment.
    pTreatment->Initialize(GetBatchYVarDS(), *PhaseBeginnings(), nullptr);
    mpYVarTreatment = std::move(pTreatment);
    return *mpYVarTreatment;
}

// Null when there is no segment or the segment holds no align values; LoadData then derives the
// grid from the batches' own maturity. Otherwise the caller owns a copy that does not depend on
// the pipe.
template <class M>
std::unique_ptr<NCDataVector<float>> NCBatchModelImpl<M>::GetMasterMaturity() const
{
    const auto pSegment = MaturitySegment();
    if (!pSegment || !pSegment->GetAlignValues())
        return nullptr;
    return std::make_unique<NCDataVector<float>>(*pSegment->GetAlignValues());
}

// ---- batches --------------------------------------------------------------------------------------------

template <class M>
const BatchInfoVector* NCBatchModelImpl<M>::GetBatchInfoVector() const
{
    // The batch information is copied on first use, so the returned pointer belongs to the model
    // and does not depend on how long the data container lives.
    if (!mpBatchInfo) {
        const auto pData = GetProject()->GetModelDataContainer(GetModelNumber());
        if (!pData)
            throw NCError(ExceptionMessage("Dataset could not be loaded."));
        const auto pInfo = pData->GetBatchInfoVector();
        if (!pInfo)
            throw NCError(ExceptionMessage("The dataset of model {1} holds no batches.") % GetModelNumber());
        mpBatchInfo = std::make_unique<BatchInfoVector>(*pInfo);
    }
    return mpBatchInfo.get();
}

template <class M>
NCIntegralVector<int, kMisInt> NCBatchModelImpl<M>::GetBatchIndexes() const
{
    const auto pProject = GetProject();
    if (pProject->GetObservations().GetRawBatchID() < 1)
        throw NCError(ExceptionMessage("The observations of model {1} carry no batches.") % GetModelNumber());
    return BatchUtilities::GetBatchIndexes(pProject->GetObservations(), GetObservationInfoVector(),
                                           *GetBatchInfoVector());
}

// Names and positions both count the batches in use, as GetBatchIndexes does.
template <class M>
std::string NCBatchModelImpl<M>::GetBatchName(int ix) const
{
    // Two numberings meet here: ix is a position among the model's batches, and indexes[ix] is the
    // position in the list of names. With indexes {2, 5}, batch 2 has the fifth name.
    // GetBatchIndex goes the other way: the fifth name gives 2, and the third gives -1 although it
    // is in the list.
    const auto indexes = GetBatchIndexes();
    if (ix < 1 || ix > indexes.Size())
        throw NCError(ExceptionMessage("Batch {1} is out of range.") % ix);
    const auto pNames = BatchUtilities::GetBatchNames(*GetBatchInfoVector(), true);
    return (*pNames)[indexes[ix]];
}

template <class M>
int NCBatchModelImpl<M>::GetBatchIndex(const char* szName) const
{
    if (!szName)
        return -1;
    const auto pNames = BatchUtilities::GetBatchNames(*GetBatchInfoVector(), true);
    const int d = pNames->FindString(szName, false, 1);
    if (d < 1)
        return -1;
    const auto indexes = GetBatchIndexes();
    for (int i = 1; i <= indexes.Size(); ++i)
        if (indexes[i] == d)
            return i;
    return -1;
}

// ---- alignment ------------------------------------------------------------------------------------------

template <class M>
std::unique_ptr<NCIntegralVector<int, kMisInt>> NCBatchModelImpl<M>::PhaseBeginnings() const
{
    auto p = BatchUtilities::GetPhaseBeginnings(GetProject()->GetObservations(), GetObservationInfoVector());
    if (!p)
        throw NCError(ExceptionMessage("The observations of model {1} carry no batches.") % GetModelNumber());
    return p;
}

// The run and batch beginnings are kept together with the three raw series numbers they were
// derived from, and are found again when one of those differs. New observations under the same
// series numbers would go unnoticed, which is why LoadData drops the entry itself.
template <class M>
std::shared_ptr<const NCBatchModel::RunBeginnings> NCBatchModelImpl<M>::GetRunBeginnings() const
{
    const auto pProject = GetProject();
    const NCObservations& rObservations = pProject->GetObservations();
    const int iBatch = rObservations.GetRawBatchID(), iPhase = rObservations.GetRawPhaseID(),
              iIteration = rObservations.GetRawPhaseIterationID();
    {
        std::lock_guard<std::mutex> lock(mRunsMutex);
        if (mpRuns && mpRuns->iBatchSeries == iBatch && mpRuns->iPhaseSeries == iPhase &&
            mpRuns->iIterationSeries == iIteration)
            return mpRuns;
    }
    // Computed outside the lock, so a slow search does not hold up other threads. Two threads may
    // both do the work; each returns its own complete object and the later one stays in mpRuns.
    // Since readers hold a shared pointer, replacing or resetting mpRuns does not take the
    // beginnings from under them.
    const auto pBegs = PhaseBeginnings();
    const auto pBatchBegs = BatchBeginnings(rObservations, GetObservationInfoVector(), pBegs.get());
    if (!pBatchBegs)
        throw NCError(ExceptionMessage("The observations of model {1} carry no batches.") % GetModelNumber());
    auto pRuns = std::make_shared<RunBeginnings>();
    pRuns->runs = *pBegs;
    pRuns->batches = *pBatchBegs;
    pRuns->iBatchSeries = iBatch;
    pRuns->iPhaseSeries = iPhase;
    pRuns->iIterationSeries = iIteration;
    std::lock_guard<std::mutex> lock(mRunsMutex);
    mpRuns = pRuns;
    return pRuns;
}

// For callers that have no use for the aligned rows of the single runs, which AlignRuns also
// delivers.
template <class M>
NCDataMatrix<float> NCBatchModelImpl<M>::Align(const NCDataVector<float>& values, NCDataVector<float>& rAverage,
                                               NCDataVector<float>& rStdDev) const
{
    NCDataMatrix<float> runs;
    return AlignRuns(values, runs, rAverage, rStdDev);
}

template <class M>
NCDataMatrix<float> NCBatchModelImpl<M>::AlignRuns(const NCDataVector<float>& values, NCDataMatrix<float>& rRuns,
                                                   NCDataVector<float>& rAverage, NCDataVector<float>& rStdDev) const
{
    // The maturity read and the resampling each spread over threads from a
    // few thousand values on: one team serves both, decided by the size
    // alone. It is the team the process keeps between calls (resting in
    // between): seven threads started for each call cost about 0.3 ms of
    // the calling thread's time, and more in their late first jobs, where
    // the whole call at eight threads takes about 1 ms without them.
    const int nTeam = values.Size() > kMaturityPiece ? NCMultiThreading::ThreadingControl::GetNumberOfThreads() : 1;
    NCDataMatrix<float> result;
    NCBlockThreads::RunWithKeptTeam(nTeam, [&] { result = AlignRunsHere(values, rRuns, rAverage, rStdDev); });
    return result;
}

template <class M>
NCDataMatrix<float> NCBatchModelImpl<M>::AlignRunsHere(const NCDataVector<float>& values, NCDataMatrix<float>& rRuns,
                                                       NCDataVector<float>& rAverage,
                                                       NCDataVector<float>& rStdDev) const
{
    // The shared pointer is held for the whole call because pBegs points into its object; another
    // thread may reset mpRuns in the meantime.
    const auto pRuns = GetRunBeginnings();
    const NCIntegralVector<int, kMisInt>* pBegs = &pRuns->runs;
    const int N = SizeObservations();
    // An aligner without a grid (a stored one may have none) aligns onto no
    // point: one row of no column per batch.
    const NCDataVector<float>* pGrid = moAligner.GetTimeMaturityVector();
    // Checked before the alignment, which gets bare buffers and the one length N for both values
    // and maturity and so could not notice a shorter vector.
    if (values.Size() != N)
        throw NCInternalError("NCBatchModelImpl::Align",
                              ExceptionMessage("{1} values for {2} observations.") % values.Size() % N);
    const NCDataVector<float> maturity = GetBatchYVarTreated();
    const int G = pGrid ? pGrid->Size() : 0;
    // A has the runs as its rows. The rearranged result puts the phases and iterations of a batch
    // together in one row, while the caller gets A itself as rRuns.
    const NCDataMatrix<float> A = moAligner.AlignRuns(values.GetBuffer(), maturity.GetBuffer(), N, *pBegs);
    const bool bPCA = IsPCABased();
    NCDataMatrix<float> result =
        RearrangeAlignedToPhaseIterations(A, nullptr, nullptr, pRuns->runs, pRuns->batches, values, bPCA);
    rRuns = A;
    // One value per column of the rearranged result, missing until set below. Outside the PCA
    // branch the first G columns are filled, and any beyond them stay missing.
    rAverage = NCDataVector<float>(result.SizeColumns(), kMis);
    rStdDev = NCDataVector<float>(result.SizeColumns(), kMis);
    NCDataVector<float> means, deviations;
    // A PCA-based model gets one mean and one deviation over all observations before alignment,
    // repeated along the whole grid: the values 1, 2, 3, 6 give an average of 3 in every column.
    // The other models get a mean and a deviation per grid point, taken over the aligned runs.
    if (bPCA) {
        // One storage block for the N one-value rows.
        NCDataMatrix<float> column(N, 1, kMis, NCDataMatrix<float>::OneBlock{});
        for (int i = 1; i <= N; ++i)
            column(i, 1, values[i]);
        BatchT2::ColumnMeansAndDeviations(column, means, deviations);
        rAverage.SetAllValues(means[1]);
        rStdDev.SetAllValues(deviations[1]);
    } else {
        BatchT2::ColumnMeansAndDeviations(A, means, deviations);
        for (int c = 1; c <= G; ++c) {
            rAverage(c, means[c]);
            rStdDev(c, deviations[c]);
        }
    }
    return result;
}

// ---- aligned results -----------------------------------------------------------------------------------

namespace
{
// Marked noreturn so that functions and lambdas with a result may end in this call without a
// return statement, as the one in TEntry does.
[[noreturn]] void ThrowComponentOutOfRange()
{
    throw NCError(ExceptionMessage("Component out of range."));
}
} // namespace

template <class M>
int NCBatchModelImpl<M>::OrthogonalComponents() const
{
    // The branch is chosen at compile time, so the base-class method is not looked up in models
    // that lack it.
    if constexpr (std::is_base_of_v<NCO2PLSModel, M>)
        return M::GetXSideOrthogonalComponents();
    else
        return 0;
}

// Keeps at most one result per component; the two switches are not part of the key but are
// compared with those the entry was made for. Asking in turn for normalized and plain DModX of
// component 2 therefore aligns anew each time, and a pointer from the first request then shows the
// second result. Copy the values if both are needed at once. Entries sit behind unique_ptr, so
// adding components does not move them.
template <class M>
const typename NCBatchModelImpl<M>::CacheStruct&
NCBatchModelImpl<M>::Entry(AlignedCache& rCache, int iComponent, bool bOption1, bool bOption2,
                           const std::function<NCDataVector<float>()>& fSource) const
{
    auto it = rCache.find(iComponent);
    if (it != rCache.end() && it->second->mbOption1 == bOption1 && it->second->mbOption2 == bOption2)
        return *it->second;
    // fSource is called on a miss only, which spares a hit the cost of computing the vector.
    // Everything is built in fresh first, so an exception from the source or the alignment leaves
    // the existing entry as it was.
    const NCDataVector<float> source = fSource();
    CacheStruct fresh;
    fresh.mbOption1 = bOption1;
    fresh.mbOption2 = bOption2;
    fresh.moAligned = AlignRuns(source, fresh.moRuns, fresh.moAverage, fresh.moStdDev);
    // An entry made for other switches is refilled in place, so that the
    // pointers handed out for it show the new result.
    if (it == rCache.end())
        it = rCache.emplace(iComponent, std::make_unique<CacheStruct>()).first;
    *it->second = std::move(fresh);
    return *it->second;
}

template <class M>
const typename NCBatchModelImpl<M>::CacheStruct& NCBatchModelImpl<M>::TEntry(int iComponent) const
{
    // Scores share one key range: 1..A are the ordinary components and the orthogonal ones follow.
    // With A = 3 and two orthogonal components, key 5 reads GetTo()[2] and key 6 is refused.
    // Scores have no switches, so both options are passed as false.
    const int A = GetComponents();
    if (iComponent < 1 || iComponent > A + OrthogonalComponents())
        ThrowComponentOutOfRange();
    return Entry(moAlignedTCache, iComponent, false, false, [&] {
        if (iComponent <= A)
            return M::GetT()[iComponent];
        if constexpr (std::is_base_of_v<NCO2PLSModel, M>)
            return M::GetTo()[iComponent - A];
        ThrowComponentOutOfRange();
    });
}

// The pointer leads into the cache entry and is not the caller's to delete. It holds until
// InternalClear empties the caches, which Clear, ClearCache, a stream read and the destructor all
// do. The same goes for the other aligned results.
template <class M>
const NCDataMatrix<float>* NCBatchModelImpl<M>::GetAlignedT(int iComponent) const
{
    return &TEntry(iComponent).moAligned;
}

template <class M>
const NCDataVector<float>* NCBatchModelImpl<M>::GetAlignedTAverage(int iComponent) const
{
    return &TEntry(iComponent).moAverage;
}

template <class M>
const NCDataVector<float>* NCBatchModelImpl<M>::GetAlignedTStdDev(int iComponent) const
{
    return &TEntry(iComponent).moStdDev;
}

template <class M>
const NCDataMatrix<float>* NCBatchModelImpl<M>::GetAlignedTRuns(int iComponent) const
{
    return &TEntry(iComponent).moRuns;
}

// Orthogonal scores share the score cache under the keys above A; models
// without orthogonal components refuse every component.
template <class M>
int NCBatchModelImpl<M>::OrthogonalKey(int iComponent) const
{
    // The range is tested before the shift by the number of components: without the test,
    // orthogonal component 0 would become key A and quietly return the last ordinary score.
    if (iComponent < 1 || iComponent > OrthogonalComponents())
        ThrowComponentOutOfRange();
    return GetComponents() + iComponent;
}

template <class M>
const NCDataMatrix<float>* NCBatchModelImpl<M>::GetAlignedTo(int iComponent) const
{
    return GetAlignedT(OrthogonalKey(iComponent));
}

template <class M>
const NCDataVector<float>* NCBatchModelImpl<M>::GetAlignedToAverage(int iComponent) const
{
    return GetAlignedTAverage(OrthogonalKey(iComponent));
}

template <class M>
const NCDataVector<float>* NCBatchModelImpl<M>::GetAlignedToStdDev(int iComponent) const
{
    return GetAlignedTStdDev(OrthogonalKey(iComponent));
}

template <class M>
const typename NCBatchModelImpl<M>::CacheStruct&
NCBatchModelImpl<M>::DModXEntry(int iComponent, TriState::State eNormalized, TriState::State eWeighted) const
{
    // Component 0 is accepted here, unlike for the scores: a residual distance exists for the
    // model without components too.
    if (iComponent < 0 || iComponent > GetComponents())
        ThrowComponentOutOfRange();
    const auto& options = M::GetModelOptions();
    // The switches are resolved before the lookup, so a request that leaves them to the model
    // options and one that states the same values outright share an entry.
    const bool bNormalized = TriState::Resolve(eNormalized, options.mbNormalizedDModX);
    const bool bWeighted = TriState::Resolve(eWeighted, options.mbDModXWeighted);
    // Mind the order: the base-class method takes weighted before normalized, the reverse of this
    // class. Both have the same type, so the compiler would not report a swap.
    return Entry(moAlignedDModXCache, iComponent, bNormalized, bWeighted,
                 [&] { return M::GetDModX(iComponent, eWeighted, eNormalized); });
}

template <class M>
const NCDataMatrix<float>* NCBatchModelImpl<M>::GetAlignedDModX(int iComponent, TriState::State eNormalized,
                                                                TriState::State eWeighted) const
{
    return &DModXEntry(iComponent, eNormalized, eWeighted).moAligned;
}

template <class M>
const NCDataVector<float>* NCBatchModelImpl<M>::GetAlignedDModXAverage(int iComponent, TriState::State eNormalized,
                                                                       TriState::State eWeighted) const
{
    return &DModXEntry(iComponent, eNormalized, eWeighted).moAverage;
}

template <class M>
const NCDataVector<float>* NCBatchModelImpl<M>::GetAlignedDModXStdDev(int iComponent, TriState::State eNormalized,
                                                                      TriState::State eWeighted) const
{
    return &DModXEntry(iComponent, eNormalized, eWeighted).moStdDev;
}

// PCA models predict no Y and get null, which the three accessors below pass on to their callers.
// For the others component 0 is allowed, and the options supply the switches left open; the
// unscaled default is the negation of mbKeepScaled.
template <class M>
const typename NCBatchModelImpl<M>::CacheStruct*
NCBatchModelImpl<M>::YPredEntry(int iComponent, TriState::State eUnscaled, TriState::State eBackTransformed) const
{
    if constexpr (std::is_base_of_v<NCPCModel, M>) {
        return nullptr;
    } else {
        if (iComponent < 0 || iComponent > GetComponents())
            ThrowComponentOutOfRange();
        const auto& options = M::GetModelOptions();
        const bool bUnscaled = TriState::Resolve(eUnscaled, !options.mbKeepScaled);
        const bool bBack = TriState::Resolve(eBackTransformed, options.mbBackTransform);
        return &Entry(moAlignedYPredCache, iComponent, bUnscaled, bBack, [&] {
            const NCDataMatrix<float> Y = M::GetYPred(iComponent, eUnscaled, eBackTransformed);
            // AlignRuns takes a single vector, and the Y block is the maturity alone, so the first
            // column is used. A prediction without columns yields a vector of missing values of
            // the same length.
            NCDataVector<float> first(Y.SizeRows());
            for (int k = 1; k <= Y.SizeRows(); ++k)
                first(k, Y.SizeColumns() > 0 ? Y[k][1] : kMis);
            return first;
        });
    }
}

template <class M>
const NCDataMatrix<float>* NCBatchModelImpl<M>::GetAlignedYPred(int iComponent, TriState::State eUnscaled,
                                                                TriState::State eBackTransformed) const
{
    const CacheStruct* p = YPredEntry(iComponent, eUnscaled, eBackTransformed);
    return p ? &p->moAligned : nullptr;
}

template <class M>
const NCDataVector<float>* NCBatchModelImpl<M>::GetAlignedYPredAverage(int iComponent, TriState::State eUnscaled,
                                                                       TriState::State eBackTransformed) const
{
    const CacheStruct* p = YPredEntry(iComponent, eUnscaled, eBackTransformed);
    return p ? &p->moAverage : nullptr;
}

template <class M>
const NCDataVector<float>* NCBatchModelImpl<M>::GetAlignedYPredStdDev(int iComponent, TriState::State eUnscaled,
                                                                      TriState::State eBackTransformed) const
{
    const CacheStruct* p = YPredEntry(iComponent, eUnscaled, eBackTransformed);
    return p ? &p->moStdDev : nullptr;
}

// The limit counts batch runs, not observations.
template <class M>
float NCBatchModelImpl<M>::GetT2Crit(int a, float p) const
{
    const auto pLengths = BatchUtilities::GetPhaseLength(GetProject()->GetObservations(), GetObservationInfoVector());
    const int R = pLengths ? pLengths->Size() : 0;
    // Too few runs for the limit give a missing value: with 10 runs, 8 components still get a
    // limit and 9 do not. Observations without phase lengths count as 0 runs and end here as well.
    if (a + 1 >= R)
        return kMis;
    return ProjectionLimits::T2Crit(a, R, p);
}

// ---- data and caches ------------------------------------------------------------------------------------

template <class M>
void NCBatchModelImpl<M>::LoadData(const PSData& rData)
{
    // The base class goes first: the steps below ask for the observations and, in PLS and OPLS
    // models, for the Y terms that it loads.
    M::LoadData(rData);
    // New observations: their runs are found again.
    {
        std::lock_guard<std::mutex> lock(mRunsMutex);
        mpRuns.reset();
    }
    // The PCA base does not keep the Y block, so it is stored here. This must come before
    // GetBatchYVarTreated below, which finds the maturity column through mpYTerms.
    if (IsPCABased()) {
        const BlockData* pY = rData.GetYBlock();
        if (!pY)
            throw NCError(ExceptionMessage("The data of batch model {1} hold no maturity.") % GetModelNumber());
        mpYData = std::make_unique<NCDataMatrix<float>>(pY->mMatrix);
        mpYTerms = std::make_unique<ColumnTerms>(pY->mColumnTerms);
    }
    // Called before the aligner is looked at, so data whose observations carry no batches are
    // refused even when a ready aligner comes with them.
    const auto pBegs = PhaseBeginnings();
    // An aligner delivered with the data is taken over as it is; the grid is not worked out again
    // from the maturity.
    if (const BatchAligner* pAligner = rData.GetBatchAligner()) {
        moAligner = *pAligner;
        return;
    }
    // Dropped so that GetYVarTreatment below derives the treatment from the newly loaded data
    // rather than returning the earlier one.
    mpYVarTreatment.reset();
    const NCDataVector<float> maturity = GetBatchYVarTreated();
    const auto pMaster = GetMasterMaturity();
    const bool bFlatEnd = M::GetModelOptions().mbSecondLateFlag;
    // A master maturity takes precedence and supplies the grid by itself. Without one the grid
    // comes from the treated maturity of all runs, with a median start and end if the treatment
    // has its NORMALIZED bit set.
    if (pMaster) {
        moAligner.Init(*pMaster, bFlatEnd);
        return;
    }
    const bool bMedianStartEnd = (GetYVarTreatment().miTreatment & BatchYVarTreatment::NORMALIZED) != 0;
    moAligner.Init(&maturity, pBegs.get(), bMedianStartEnd, bFlatEnd);
}

// The first rule that applies decides, so the order is part of the result. With K = 20, N = 100, A
// = 3, r2xCum1 = 0.86 and r2xCum2 = 0.80, an r2x of 0.08 gives 8, while 0.06 passes every rule and
// gives 3. With A = 6, r2xCum1 = 0.70 and r2x = 0.04 the answer is 9.
int NCBatchModel::PLSSignificance(int A, int K, int N, float r2x, float r2xCum1, float r2xCum2)
{
    // The comparisons run in double, where a float keeps its rounding: 0.07f is slightly above
    // 0.07 and so passes x > 0.07, and 0.85f passes c1 >= 0.85.
    const double x = r2x, c1 = r2xCum1, c2 = r2xCum2;
    if (A >= std::min(K, N))
        return 4; // N3
    // Integer division rounds the halves down: with K = 5 the bound is 2, so a third component
    // already falls under this rule.
    if (A > N / 2 || A > K / 2 || A > 15)
        return 10; // NB1
    if (A < 2)
        return 8; // RB1
    if (A <= 4 && c1 >= 0.85 && x > 0.07)
        return 8;
    if (A >= 3 && A <= 5 && c2 >= 0.85 && x > 0.05)
        return 8;
    if (A <= 3 && c1 < 0.85)
        return 8;
    if (c1 < 0.85 && x > 0.03)
        return 9; // RB2
    return 3;     // NS
}

template <class M>
int NCBatchModelImpl<M>::GetSignificance()
{
    // The test is for NCPLSModel exactly, so OPLS and PCA models keep the rule of their base
    // class. The cumulative value before the first component counts as 0: for A = 2 the arguments
    // are cum(1) and 0.
    if constexpr (std::is_same_v<M, NCPLSModel>) {
        const int A = GetComponents();
        const auto cum = [&](int a) { return a >= 1 ? M::GetR2XCum(a) : 0.0f; };
        return PLSSignificance(A, SizeXTerms(), SizeObservations(), M::GetR2X(A), cum(A - 1), cum(A - 2));
    } else {
        return M::GetSignificance();
    }
}

// Drops what can be computed again: the run beginnings and the aligned results. The aligner, the Y
// data and the Y terms stay, since they are part of the model and go to the stream. It is const
// because ClearCache is.
template <class M>
void NCBatchModelImpl<M>::InternalClear() const
{
    {
        std::lock_guard<std::mutex> lock(mRunsMutex);
        mpRuns.reset();
    }
    moAlignedTCache.clear();
    moAlignedDModXCache.clear();
    moAlignedYPredCache.clear();
}

template <class M>
void NCBatchModelImpl<M>::Clear()
{
    InternalClear();
    M::Clear();
}

template <class M>
void NCBatchModelImpl<M>::ClearCache() const
{
    InternalClear();
    M::ClearCache();
}

// ---- stream ---------------------------------------------------------------------------------------------

template <class M>
bool NCBatchModelImpl<M>::UStreamableStartWrite(std::ostream& os)
{
    // A repeated call within one pass writes nothing and reports success; UStreamableReset arms
    // the model again for the next pass. The flag is shared with reading, so a reset is needed
    // between the two as well.
    if (mbStreamed)
        return true;
    mbStreamed = true;
    // The order is record, base-class part, then the directory, and reading follows the same
    // order. Entries 5 and 6 are written if the model holds its own Y data and terms; their
    // absence on reading means null.
    if (!gBatchModelRecord.Write(os) || !M::UStreamableStartWrite(os))
        return false;
    return StreamRecord::WriteDirectory(os, 3, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(moAligner, dir, 1);
        if (mpYData)
            WriteToStreamDir(*mpYData, dir, 5);
        if (mpYTerms)
            WriteToStreamDir(*mpYTerms, dir, 6);
    });
}

template <class M>
bool NCBatchModelImpl<M>::UStreamableStartRead(std::istream& is)
{
    if (mbStreamed)
        return true;
    mbStreamed = true;
    std::uint16_t nStored = 0;
    if (!gBatchModelRecord.Check(is, nStored))
        return false;
    // The aligned results belong to the aligner about to be replaced, so they go before anything
    // new is read.
    InternalClear();
    if (!M::UStreamableStartRead(is))
        return false;
    // Version 1 belongs to projects that are converted as a whole first.
    if (nStored != 2)
        return false;
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        // The entries are read into locals and moved into the members at the end, so a failure
        // among them does not leave a new aligner beside old Y data. Missing entries 5 or 6 set
        // the members to null and do not keep earlier contents.
        BatchAligner aligner;
        ReadFromStreamDir(aligner, dir, 1, true);
        std::unique_ptr<NCDataMatrix<float>> pY;
        std::unique_ptr<ColumnTerms> pTerms;
        if (dir.GetInput(5)) {
            pY = std::make_unique<NCDataMatrix<float>>();
            ReadFromStreamDir(*pY, dir, 5, true);
        }
        if (dir.GetInput(6)) {
            pTerms = std::make_unique<ColumnTerms>();
            ReadFromStreamDir(*pTerms, dir, 6, true);
        }
        moAligner = aligner;
        mpYData = std::move(pY);
        mpYTerms = std::move(pTerms);
        return true;
    });
}

template <class M>
void NCBatchModelImpl<M>::UStreamableReset()
{
    mbStreamed = false;
    M::UStreamableReset();
}

// The template's members are defined in this source file, so they exist for the types instantiated
// here. These are the three that Create can build; a further model class needs a line here as well
// as a branch there.
template class NCBatchModelImpl<NCPCModel>;
template class NCBatchModelImpl<NCPLSModel>;
template class NCBatchModelImpl<NCO2PLSModel>;
