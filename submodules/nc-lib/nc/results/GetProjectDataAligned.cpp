// Batch-aligned result tables: the alignment of per-observation values onto
// the maturity grid of a batch evolution model, the selection of batch rows,
// the aligned column identifiers, and the aligned scores, T2, DModX and
// maturity of a model's batches and of its prediction set's batches.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/DatasetText.h"
#include "nc/dataset/Variables.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/O2PLSPredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataAlignedDetail.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelType.h"
#include "utl/Locales.h"

using Matrix = GetProjectDataMatrix::Matrix;
using IntegerList = GetProjectDataMatrix::IntegerList;

namespace
{
using NCMissing::kMisInt;
using NCMissing::kMissing;

// Marked noreturn so that a caller can go on after its check without a return of its own:
// AsBatchModel dereferences the pointer right after calling this.
[[noreturn]] void ThrowModelError(const char* szText, int iModel)
{
    throw NCError(ExceptionMessage(szText) % iModel);
}

// Row r of a matrix as a vector; NCError for a row the matrix lacks.
NCDataVector<float> RowOf(const Matrix& M, int r)
{
    // Components count from 1, and the check comes before M[r] is read, so component 0 or one past
    // the last row ends in an error instead of an access outside the matrix.
    if (r < 1 || r > M.SizeRows())
        throw NCError(ExceptionMessage("Component out of range."));
    return M[r];
}

} // namespace

namespace GetProjectDataAlignedDetail
{
// The grid written once per phase iteration.
Matrix RepeatedGrid(const NCDataVector<float>& grid, int iIterations)
{
    // Lays the copies side by side in a single row, with iteration k (from 0) filling columns k *
    // n + 1 to k * n + n. A grid of 0, 10, 20 with two iterations gives 0, 10, 20, 0, 10, 20.
    // GetAlignedIDs builds its columns in the same order, so a change here needs the same change
    // there.
    const int n = grid.Size();
    // A count below one is treated as one, so the grid appears at least once.
    Matrix M(1, std::max(iIterations, 1) * n, kMissing);
    for (int k = 0; k < std::max(iIterations, 1); ++k)
        for (int j = 1; j <= n; ++j)
            M(1, k * n + j, grid[j]);
    return M;
}

// Reads the name from the identifier series that holds the batch ID. Without such a series, or
// without an observation, the name is empty, which GetAlignedIDs also uses as its entry for the
// average and the standard deviation.
std::string BatchName(const NCObservations& rObservations, const ObservationInfo* pObs)
{
    const int iSeries = rObservations.GetRawBatchID();
    return iSeries > 0 && pObs ? pObs->GetUserID(iSeries) : std::string();
}

// Derives the segments from the observations themselves, for callers that have no stored run
// beginnings. The phase beginnings are found first because the search for batch beginnings takes
// them as input.
Segments FindSegments(const NCObservations& rObservations, const ObservationInfoVector& rObs)
{
    const auto pSeg = BatchUtilities::GetPhaseBeginnings(rObservations, rObs);
    const auto pBatch = NCBatchModel::BatchBeginnings(rObservations, rObs, pSeg.get());
    if (!pBatch || !pSeg)
        throw NCError(ExceptionMessage("The observations carry no batches."));
    return SegmentsOf(*pSeg, *pBatch);
}

// Matches each batch to the phase run it starts with and counts the runs up to the next batch.
// With runs starting at 1, 5, 9, 13, 17 and batches at 1 and 13, firstSeg becomes 1 and 4,
// segCount 3 and 2, and maxIter 3. Both inputs hold observation indices and must ascend.
Segments SegmentsOf(const NCIntegralVector<int, kMisInt>& runs, const NCIntegralVector<int, kMisInt>& batches)
{
    Segments s;
    const auto* pSeg = &runs;
    const auto* pBatch = &batches;
    for (int i = 1; i <= pSeg->Size(); ++i)
        s.segBeg.push_back((*pSeg)[i]);
    std::size_t p = 0;
    // The position p is kept from one batch to the next and never moves back, so a single pass
    // over the runs serves all batches. This is why the batch beginnings have to be in ascending
    // order.
    for (int b = 1; b <= pBatch->Size(); ++b) {
        while (p < s.segBeg.size() && s.segBeg[p] < (*pBatch)[b])
            ++p;
        // A batch beginning that is not also a run beginning would leave the batch without a first
        // run to count from, so it is refused rather than rounded to the next run.
        if (p >= s.segBeg.size() || s.segBeg[p] != (*pBatch)[b])
            throw NCError(ExceptionMessage("A batch does not begin a phase segment."));
        s.batchBeg.push_back((*pBatch)[b]);
        // Stored counting from 1, while p counts from 0; readers of firstSeg have to subtract one
        // again before they index segBeg.
        s.firstSeg.push_back(static_cast<int>(p) + 1);
    }
    for (std::size_t b = 0; b < s.firstSeg.size(); ++b) {
        // The last batch has no successor, so its runs end one past the last run: with five runs
        // the end is 6, and a last batch starting at run 4 gets 6 - 4 = 2 runs.
        const int next = b + 1 < s.firstSeg.size() ? s.firstSeg[b + 1] : static_cast<int>(s.segBeg.size()) + 1;
        s.segCount.push_back(next - s.firstSeg[b]);
        s.maxIter = std::max(s.maxIter, next - s.firstSeg[b]);
    }
    return s;
}

// The text starts with a space because Prefix appends it directly to the quantity's name. It is
// looked up for translation under its own context, so the suffix depends on the language in use.
std::string Aligned()
{
    return dv3::pgettext<char>("Batch aligned data", " (Aligned)");
}

// Accepts the batch numbers 1 to nBatches and also -1 and 0, which GetBatches reads as the average
// and the standard deviation. With five batches, -1, 0, 5 passes and 6 is refused. A null list
// means no selection and passes; duplicates pass as well.
void CheckBatchList(const IntegerList* pBatches, int nBatches)
{
    if (!pBatches)
        return;
    for (int b : *pBatches)
        if (b < -1 || b > nBatches)
            throw NCError(ExceptionMessage("Batch index not found."));
}

// A model without model info counts as not being of the PCA kind, so the caller gets false and not
// an error.
bool IsPCAKind(const NCProject& rProject, int iModel)
{
    const auto pInfo = rProject.GetModelInfo(iModel);
    return pInfo && ModelTypeE::Kind(pInfo->meModelType) == ModelTypeE::PCA;
}
} // namespace GetProjectDataAlignedDetail

using namespace GetProjectDataAlignedDetail;

// ---- lookups ------------------------------------------------------------------------------------------

const NCBatchModel& GetProjectDataMatrix::AsBatchModel(const ProjectionModel& rModel) const
{
    // The cast is made on the pointer because a failed reference cast would throw std::bad_cast,
    // while the null result here leads to an error that names the model. The returned reference is
    // to the caller's own object and lives no longer than that.
    const auto* p = dynamic_cast<const NCBatchModel*>(&rModel);
    if (!p)
        ThrowModelError("Model {1} is not a batch model.", rModel.GetModelNumber());
    return *p;
}

std::shared_ptr<const NCBatchModel> GetProjectDataMatrix::GetNCBatchModel(int iModel) const
{
    return ModelUtilities::GetBatchModel(mrProject, iModel);
}

// ---- alignment --------------------------------------------------------------------------------------

Matrix GetProjectDataMatrix::GetBatches(const Matrix& rAligned, const IntegerList& rList,
                                        const NCDataVector<float>* pAverage, const NCDataVector<float>* pStdDev) const
{
    // Builds the result in the order of the list, one row per entry. The list 3, -1, 3 gives batch
    // 3, the average and batch 3 again, so duplicates and order are kept and the rows stay in step
    // with the list.
    const int C = rAligned.SizeColumns();
    // Starting from missing values lets the loop simply skip what it cannot fill: a statistic that
    // was not supplied or an index outside the aligned matrix leaves its row missing, yet the row
    // is still there.
    Matrix result(static_cast<int>(rList.size()), C, kMissing);
    int i = 0;
    for (int v : rList) {
        ++i;
        // The special entries are -1 for the average and 0 for the standard deviation; real
        // batches start at 1, so the two cannot collide with a batch number.
        if (v == -1 || v == 0) {
            const NCDataVector<float>* pStat = v == -1 ? pAverage : pStdDev;
            if (!pStat)
                continue;
            // The statistic may be shorter or longer than the matrix is wide. Surplus values are
            // dropped, and columns beyond its end stay missing.
            for (int j = 1; j <= std::min(C, pStat->Size()); ++j)
                result(i, j, (*pStat)[j]);
        } else if (v >= 1 && v <= rAligned.SizeRows()) {
            result.SetRow(i, rAligned[v]);
        }
    }
    return result;
}

// Checks the selection first and leaves the alignment itself to ModelUtilities. Supplied
// observations take the place of the source's own, both for counting the batches and for aligning.
// The score and distance methods pass no names, because AlignedTable gets the row names separately
// through GetRowNames.
Matrix GetProjectDataMatrix::GetAlignMatrix(const ModelPredictionBase& rSource, const NCDataVector<float>& rValues,
                                            const IntegerList* pBatches, const char* szPrefix, NCStringVector* pNames,
                                            const ObservationInfoVector* pObs, bool bRaw) const
{
    const ObservationInfoVector& obs = pObs ? *pObs : rSource.GetObservationInfoVector();
    // Without a list only observations without batches are refused here.
    if (pBatches || mrProject.GetObservations().GetRawBatchID() < 1)
        CheckBatchList(pBatches, static_cast<int>(FindSegments(mrProject.GetObservations(), obs).batchBeg.size()));
    return ModelUtilities::GetAlignMatrix(mrProject, rSource, rValues, pBatches, szPrefix, pNames, pObs, bRaw);
}

// Counts batches in the same way as GetAlignMatrix does, so a list accepted there for the same
// observations is accepted here too. Without a list nothing is checked before the names are made.
void GetProjectDataMatrix::GetRowNames(const ObservationInfoVector& rObs, const IntegerList* pBatches,
                                       const char* szPrefix, NCStringVector& rNames) const
{
    if (pBatches)
        CheckBatchList(pBatches, static_cast<int>(FindSegments(mrProject.GetObservations(), rObs).batchBeg.size()));
    ModelUtilities::GetRowNames(mrProject, rObs, pBatches, szPrefix, &rNames);
}

std::vector<Matrix> GetProjectDataMatrix::GetAlignedTVectorWithPhaseIterations(int A,
                                                                               const ModelPredictionBase& rSource) const
{
    return ModelUtilities::GetAlignedTVectorWithPhaseIterations(mrProject, A, rSource);
}

// ---- column identifiers -----------------------------------------------------------------------------

namespace GetProjectDataAlignedDetail
{
// Makes one identifier per grid point and phase iteration, each carrying the names of the batches
// that reach that iteration. If three batches have 2, 1 and 2 runs and the grid has 10 points,
// there are 20 columns, and columns 11 to 20 name only the first and third batch.
ColumnIDs::AlignmentVector GetAlignedIDs(int iPhase, const NCObservations& rObservations,
                                         const NCDataVector<float>& grid, const ObservationInfoVector& rObs,
                                         const IntegerList* pBatches, const Segments* pSegments)
{
    // Segments passed in are used as they are and must belong to rObs, since their beginnings
    // index into it. Without them they are derived from the observations, which costs a pass over
    // the whole set.
    const Segments s = pSegments ? *pSegments : FindSegments(rObservations, rObs);
    const int N = static_cast<int>(s.batchBeg.size());
    std::set<std::string> selected;
    if (pBatches) {
        for (int b : *pBatches) {
            // This test has to come before the lookup below, where b - 1 indexes batchBeg.
            if (b > N)
                throw NCError(ExceptionMessage("Batch index not found."));
            // The average and the standard deviation enter the set as an empty name. A list of
            // only -1 and 0 therefore leaves the set non-empty, and the columns do not fall back
            // to naming all batches; an empty list does fall back, just as no list does.
            selected.insert(b < 1 ? std::string() : BatchName(rObservations, rObs[s.batchBeg[b - 1U]]));
        }
    }
    std::vector<std::set<std::string>> perIteration;
    for (int i = 0; i < N; ++i) {
        const int t = s.firstSeg[static_cast<std::size_t>(i)];
        const int nIter = s.segCount[static_cast<std::size_t>(i)];
        // Grows to the largest run count among the batches. That is also how maxIter is formed,
        // which keeps the indexing by iteration in the loop further down within bounds.
        if (static_cast<int>(perIteration.size()) < nIter)
            perIteration.resize(static_cast<std::size_t>(nIter));
        for (int k = 0; k < nIter; ++k) {
            // Here t counts from 1 and k from 0, so run t + k is found at t + k - 1 in segBeg. For
            // a batch whose first run is 4, its second iteration (k = 1) reads segBeg[4], the
            // fifth run.
            const std::string strName = BatchName(rObservations, rObs[s.segBeg[static_cast<std::size_t>(t + k) - 1]]);
            // The names go into a set, so they come out sorted and without repeats, not in the
            // order of the batches or of the list.
            if (selected.empty() || selected.count(strName) != 0)
                perIteration[static_cast<std::size_t>(k)].insert(strName);
        }
    }
    const int n = grid.Size();
    ColumnIDs::AlignmentVector objects;
    objects.reserve(static_cast<std::size_t>(s.maxIter) * static_cast<std::size_t>(n));
    // Iterations form the outer loop and grid points the inner one, which matches the column
    // layout of RepeatedGrid. Swapping the loops would put the wrong maturity over the values.
    for (int k = 0; k < s.maxIter; ++k) {
        const std::vector<std::string> names(perIteration[static_cast<std::size_t>(k)].begin(),
                                             perIteration[static_cast<std::size_t>(k)].end());
        for (int j = 1; j <= n; ++j)
            objects.emplace_back(iPhase, grid[j], names, k);
    }
    return objects;
}

// Gives null for a variable that is not a date/time variable, so the result serves both as the
// test and as the format information handed to ColumnIDs.
const DateTimeVariableInfo* DateTimeOf(const NCProject& rProject, unsigned int uVariable)
{
    return dynamic_cast<const DateTimeVariableInfo*>(rProject.GetVariables().GetVariableInfo(uVariable));
}

// A model without a data container gives an empty list, which a caller cannot tell apart from a
// container that uses no variables.
std::vector<int> UsedVarAliases(const NCProject& rProject, int iModel)
{
    const auto pContainer = rProject.GetModelDataContainer(iModel);
    return pContainer ? pContainer->GetUsedVarAliases() : std::vector<int>();
}

// Reads the phase from the first observation alone, so the result speaks for the whole set only if
// all its observations belong to one phase. An empty set gives 0.
int PhaseOf(const ObservationInfoVector& rObs)
{
    return rObs.Size() > 0 ? rObs[1]->GetObsInteger() : 0;
}
} // namespace GetProjectDataAlignedDetail

// Builds the columns for a model's own batches. They must agree in number and order with the
// aligned values, which is why both rest on the model's aligner grid and its runs.
ColumnIDs GetProjectData::GetAlignedColumnIDs(int iModel, const IntegerList* pBatches) const
{
    const auto pModel = mMatrix.GetNCBatchModel(iModel);
    const BatchAligner* pAligner = pModel->GetBatchAligner();
    // Both the aligner and its grid are tested here because the grid is dereferenced below to
    // build the columns.
    if (!pAligner || !pAligner->GetTimeMaturityVector())
        throw NCError(
            ExceptionMessage("The Time/Maturity variable could not be read. You need to re-create the model."));
    const ObservationInfoVector& obs = pModel->GetObservationInfoVector();
    // The model keeps the runs of its observations.
    const auto pRuns = pModel->GetRunBeginnings();
    // Using the kept runs saves deriving them from the observations again. They are indices into
    // the model's observations, so obs must come from the same model.
    const Segments segments = SegmentsOf(pRuns->runs, pRuns->batches);
    const auto objects = GetAlignedIDs(PhaseOf(obs), mrProject.GetObservations(), *pAligner->GetTimeMaturityVector(),
                                       obs, pBatches, &segments);
    const DateTimeVariableInfo* pDateTime = nullptr;
    const ColumnTerms* pY = pModel->GetYTerms();
    // The maturity is shown as a date only when the model's data are untreated and its first Y
    // variable is a date/time variable. In all other cases the pointer stays null.
    if (IsUntreated(iModel) && pY && pY->Size() > 0)
        pDateTime = DateTimeOf(mrProject, (*pY)[1].GetMother(1));
    return ColumnIDs(objects, mrProject, pAligner->IsIncreasing(), iModel, 0, pDateTime);
}

// The prediction set has batches of its own, so observations and aligner come from the predictions
// and not from the model. No segments are passed, so GetAlignedIDs derives them, and the columns
// carry no date/time information.
ColumnIDs GetProjectData::GetAlignedPSColumnIDs(int iModel, const IntegerList* pBatches) const
{
    const auto pPred = mMatrix.GetBatchPredictions(iModel, nullptr);
    const BatchAligner* pAligner = pPred->GetBatchAligner();
    if (!pAligner || !pAligner->GetTimeMaturityVector())
        throw NCError(
            ExceptionMessage("The Time/Maturity variable could not be read. You need to re-create the model."));
    const ObservationInfoVector& obs = pPred->GetObservationInfoVector();
    const auto objects =
        GetAlignedIDs(PhaseOf(obs), mrProject.GetObservations(), *pAligner->GetTimeMaturityVector(), obs, pBatches);
    return ColumnIDs(objects, mrProject, pAligner->IsIncreasing(), iModel, 0, nullptr);
}

// ---- scores, T2, DModX and maturity: matrices ---------------------------------------------------------

ResultCatalogue::DistanceFrom GetProjectDataMatrix::GetAlignedFrom(ResultCatalogue::AlignedDistance e, int iModel,
                                                                   std::shared_ptr<const NCBatchModel>& rpModel) const
{
    // Fills one side only: the predictions, or the model seen as a projection model. In the first
    // case rpModel is left as the caller passed it, and callers rely on it still being null to
    // tell the two apart.
    ResultCatalogue::DistanceFrom from;
    // The aligned row does not hold the source itself; it refers to the distance row, which does.
    // Hence the double lookup.
    if (ResultCatalogue::Row(ResultCatalogue::Row(e).eDistance).eSource ==
        ResultCatalogue::DistanceSource::Predictions) {
        from.pPredictions = GetBatchPredictions(iModel, nullptr);
        return from;
    }
    rpModel = GetNCBatchModel(iModel);
    // The result shares ownership with rpModel, so either of them keeps the model alive. It is
    // null if the batch model is not a projection model.
    from.pProjection = std::dynamic_pointer_cast<const ProjectionModel>(rpModel);
    return from;
}

// Takes one of two routes. If the catalogue row can read stored trajectories, the model's matrix
// is returned or has rows picked from it by GetBatches; otherwise the distance per observation is
// fetched and aligned now.
Matrix GetProjectDataMatrix::GetAlignedDistanceMat(ResultCatalogue::AlignedDistance e, int iModel, int iComponent,
                                                   TriState::State eNormalized, TriState::State eWeighted,
                                                   const IntegerList* pBatches) const
{
    const ResultCatalogue::AlignedDistanceRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::DistanceRow& distance = ResultCatalogue::Row(row.eDistance);
    std::shared_ptr<const NCBatchModel> pModel;
    const ResultCatalogue::DistanceFrom from = GetAlignedFrom(e, iModel, pModel);
    // This branch dereferences pModel, which is set only for sources other than the predictions. A
    // catalogue row with getStored must therefore have the model as its source.
    if (row.getStored) {
        // The model keeps trajectories of its own components only; the
        // distances computed per observation leave the component to their
        // source.
        if (iComponent < 0 || iComponent > ResultCatalogue::LimitOf(row, from))
            throw NCError(ExceptionMessage("Component out of range."));
        const Matrix* pStored = row.getStored(*pModel, iComponent, eNormalized, eWeighted);
        // Having no stored trajectory is not an error: the caller gets an empty matrix, even if it
        // asked for certain batches.
        if (!pStored)
            return {};
        if (!pBatches)
            return *pStored;
        // GetBatches would turn an unknown batch into a row of missing values, so the list is
        // checked first to make it an error.
        CheckBatchList(pBatches, pStored->SizeRows());
        return GetBatches(*pStored, *pBatches, row.getStoredAverage(*pModel, iComponent, eNormalized, eWeighted),
                          row.getStoredStdDev(*pModel, iComponent, eNormalized, eWeighted));
    }
    // The model and the predictions share a base class that supplies the observations and the
    // aligner, so one call serves both. When pModel is null, GetAlignedFrom has filled in the
    // predictions.
    const ModelPredictionBase& source = pModel ? static_cast<const ModelPredictionBase&>(*pModel) : *from.pPredictions;
    // The weighted state goes before the normalized state here, the reverse of the getStored calls
    // above. Both have the same type, so the compiler would not notice a swap.
    return GetAlignMatrix(source, distance.get(from, iComponent, eWeighted, eNormalized), pBatches, nullptr, nullptr,
                          nullptr, false);
}

// Model scores are read from stored trajectories where the row has them and are aligned on request
// otherwise; prediction scores are always aligned on request. The first two cases return from
// within the switch, and the O2PLS predictions are handled after it.
Matrix GetProjectDataMatrix::GetAlignedScoreMat(ResultCatalogue::AlignedScore e, int iModel, int iComponent,
                                                const IntegerList* pBatches) const
{
    const ResultCatalogue::AlignedScoreRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::ObservationRow& observation = ResultCatalogue::Row(row.eObservation);
    switch (observation.eSource) {
    case ResultCatalogue::Source::Model: {
        // The row's family is looked up first where it is not the batch model's.
        ResultCatalogue::Model model;
        // The order decides which error a caller sees when both lookups would fail, so the two
        // should not be swapped.
        if (observation.eFamily == ResultCatalogue::Family::O2PLS)
            model = GetCatalogueModel(observation.eFamily, iModel, {});
        const auto pModel = GetNCBatchModel(iModel);
        if (!model.pO2PLS)
            model.pProjection = std::dynamic_pointer_cast<const ProjectionModel>(pModel);
        if (row.getStored) {
            ResultCatalogue::DistanceFrom from;
            from.pProjection = model.pProjection;
            // Scores start at component 1, whereas the stored distances also accept 0.
            if (iComponent < 1 || iComponent > row.getLimit(from))
                throw NCError(ExceptionMessage("Component out of range."));
            const Matrix* pStored = row.getStored(*pModel, iComponent);
            if (!pStored)
                return {};
            if (!pBatches)
                return *pStored;
            CheckBatchList(pBatches, pStored->SizeRows());
            return GetBatches(*pStored, *pBatches, row.getStoredAverage(*pModel, iComponent),
                              row.getStoredStdDev(*pModel, iComponent));
        }
        // The catalogue gives a matrix with one row per component and one value per observation;
        // RowOf picks the component and refuses one that is not there.
        return GetAlignMatrix(*pModel, RowOf(observation.get(model, TriState::No), iComponent), pBatches, nullptr,
                              nullptr, nullptr, false);
    }
    case ResultCatalogue::Source::Predictions: {
        const auto pPred = GetBatchPredictions(iModel, nullptr);
        // The braces fill two places, batch predictions first and O2PLS predictions second. Here
        // the second stays empty; for the O2PLS source below it is the other way round.
        return GetAlignMatrix(*pPred, RowOf(observation.getPredictions({pPred, {}}), iComponent), pBatches, nullptr,
                              nullptr, nullptr, false);
    }
    case ResultCatalogue::Source::O2PLSPredictions:
        break;
    }
    const auto pPred = GetO2PLSPredictions(iModel);
    // O2PLS predictions can be had without a batch aligner, and without one there is no grid to
    // align to, so the model is refused before any values are read.
    if (!pPred->GetBatchAligner())
        ThrowModelError("Model {1} is not a batch model.", iModel);
    return GetAlignMatrix(*pPred, RowOf(observation.getPredictions({{}, pPred}), iComponent), pBatches, nullptr,
                          nullptr, nullptr, false);
}

Matrix GetProjectDataMatrix::GetAlignedTMat(int iModel, int iComponent, const IntegerList* pBatches) const
{
    return GetAlignedScoreMat(ResultCatalogue::AlignedScore::T, iModel, iComponent, pBatches);
}

Matrix GetProjectDataMatrix::GetAlignedDModXMat(int iModel, int iComponent, TriState::State eNormalized,
                                                TriState::State eWeighted, const IntegerList* pBatches) const
{
    return GetAlignedDistanceMat(ResultCatalogue::AlignedDistance::DModX, iModel, iComponent, eNormalized, eWeighted,
                                 pBatches);
}

// T2 has no normalized or weighted choice to offer its callers, so both states are passed as the
// default.
Matrix GetProjectDataMatrix::GetAlignedT2Mat(int iModel, int iComponent, const IntegerList* pBatches) const
{
    return GetAlignedDistanceMat(ResultCatalogue::AlignedDistance::T2, iModel, iComponent, TriState::Default,
                                 TriState::Default, pBatches);
}

Matrix GetProjectDataMatrix::GetAlignedTOMat(int iModel, int iComponent, const IntegerList* pBatches) const
{
    return GetAlignedScoreMat(ResultCatalogue::AlignedScore::To, iModel, iComponent, pBatches);
}

// Gives a single row as wide as the aligned values: the grid length times the largest number of
// iterations. A grid of 10 points and a batch with three runs give 30 columns. Batches with fewer
// runs do not shorten it.
Matrix GetProjectDataMatrix::GetAlignedTimeMat(int iModel) const
{
    const auto pModel = GetNCBatchModel(iModel);
    const BatchAligner* pAligner = pModel->GetBatchAligner();
    if (!pAligner || !pAligner->GetTimeMaturityVector())
        throw NCError(
            ExceptionMessage("The Time/Maturity variable could not be read. You need to re-create the model."));
    const Segments s = FindSegments(mrProject.GetObservations(), pModel->GetObservationInfoVector());
    return RepeatedGrid(*pAligner->GetTimeMaturityVector(), s.maxIter);
}

Matrix GetProjectDataMatrix::GetAlignedTPSMat(int iModel, int iComponent, const IntegerList* pBatches) const
{
    return GetAlignedScoreMat(ResultCatalogue::AlignedScore::TPS, iModel, iComponent, pBatches);
}

Matrix GetProjectDataMatrix::GetAlignedT2PSMat(int iModel, int iComponent, const IntegerList* pBatches) const
{
    return GetAlignedDistanceMat(ResultCatalogue::AlignedDistance::T2PS, iModel, iComponent, TriState::Default,
                                 TriState::Default, pBatches);
}

Matrix GetProjectDataMatrix::GetAlignedDModXPSMat(int iModel, int iComponent, TriState::State eNormalized,
                                                  TriState::State eWeighted, const IntegerList* pBatches) const
{
    return GetAlignedDistanceMat(ResultCatalogue::AlignedDistance::DModXPS, iModel, iComponent, eNormalized, eWeighted,
                                 pBatches);
}

Matrix GetProjectDataMatrix::GetAlignedTOPSMat(int iModel, int iComponent, const IntegerList* pBatches) const
{
    return GetAlignedScoreMat(ResultCatalogue::AlignedScore::ToPS, iModel, iComponent, pBatches);
}

// Repeats the grid of the predictions' aligner as often as the prediction set's batches need. The
// width can therefore differ from GetAlignedTimeMat for the same model, as when only the predicted
// batches repeat the phase.
Matrix GetProjectDataMatrix::GetAlignedTimePSMat(int iModel) const
{
    const auto pPred = GetBatchPredictions(iModel, nullptr);
    const BatchAligner* pAligner = pPred->GetBatchAligner();
    if (!pAligner->GetTimeMaturityVector())
        throw NCError(
            ExceptionMessage("The Time/Maturity variable could not be read. You need to re-create the model."));
    const Segments s = FindSegments(mrProject.GetObservations(), pPred->GetObservationInfoVector());
    return RepeatedGrid(*pAligner->GetTimeMaturityVector(), s.maxIter);
}

// ---- scores, T2, DModX and maturity: tables ---------------------------------------------------------

namespace
{
// Builds names such as M3.T[2] for component 2 of model 3, followed by the aligned suffix. With a
// null component the brackets are left out, as for the maturity rows.
std::string Prefix(const char* szQuantity, int iModel, const int* pComponent)
{
    std::string s = 'M' + std::to_string(iModel) + "." + szQuantity;
    if (pComponent)
        s += '[' + std::to_string(*pComponent) + "]";
    return s + Aligned();
}
} // namespace

// Puts names, columns and values together. The values must have been made with the same list and
// observations, because the row names are generated anew here and are matched to the value rows by
// position only.
std::unique_ptr<ProjectData> GetProjectData::AlignedTable(const ObservationInfoVector& rObs,
                                                          const IntegerList* pBatches, const std::string& strPrefix,
                                                          const Matrix& values, const ColumnIDs& columns) const
{
    NCStringVector names;
    mMatrix.GetRowNames(rObs, pBatches, strPrefix.c_str(), names);
    // Plain rows show their names as they stand: batch names once more
    // literally.
    for (int i = 1; i <= names.Size(); ++i) {
        std::string strName = names[i];
        // Removes one sign of each doubled pair and searches on behind the one that stays, so that
        // it is not paired again: 5%% becomes 5%, and four signs become two.
        for (std::size_t pos = strName.find("%%"); pos != std::string::npos; pos = strName.find("%%", pos + 1))
            strName.erase(pos, 1);
        names(i, strName);
    }
    const RowIDs rows(names, mrProject, nullptr, nullptr, nullptr);
    return std::make_unique<ProjectData>(rows, columns, values);
}

// Chooses the observations and the column builder to match the source of the scores: the model's
// own for model scores, those of the prediction set for the other two. The component is part of
// the row name in each case.
std::unique_ptr<ProjectData> GetProjectData::GetAlignedScoreQuantity(ResultCatalogue::AlignedScore e, int iModel,
                                                                     int iComponent, const IntegerList* pBatches) const
{
    const ResultCatalogue::AlignedScoreRow& row = ResultCatalogue::Row(e);
    const std::string strPrefix = Prefix(row.szName, iModel, &iComponent);
    switch (ResultCatalogue::Row(row.eObservation).eSource) {
    case ResultCatalogue::Source::Model: {
        // The values first: their source (an OPLS model for the orthogonal
        // scores) is looked up before the batch model is.
        const Matrix values = mMatrix.GetAlignedScoreMat(e, iModel, iComponent, pBatches);
        const auto pModel = mMatrix.GetNCBatchModel(iModel);
        return AlignedTable(pModel->GetObservationInfoVector(), pBatches, strPrefix, values,
                            GetAlignedColumnIDs(iModel, pBatches));
    }
    case ResultCatalogue::Source::Predictions: {
        const auto pPred = mMatrix.GetBatchPredictions(iModel, nullptr);
        // An unknown batch in the list is reported while the values are made, before any names or
        // columns are built.
        const Matrix values = mMatrix.GetAlignedScoreMat(e, iModel, iComponent, pBatches);
        return AlignedTable(pPred->GetObservationInfoVector(), pBatches, strPrefix, values,
                            GetAlignedPSColumnIDs(iModel, pBatches));
    }
    case ResultCatalogue::Source::O2PLSPredictions:
        break;
    }
    const auto pPred = mMatrix.GetO2PLSPredictions(iModel);
    const Matrix values = mMatrix.GetAlignedScoreMat(e, iModel, iComponent, pBatches);
    // The names come from the O2PLS predictions but the columns from the batch predictions of the
    // same model, so both have to describe the same prediction set.
    return AlignedTable(pPred->GetObservationInfoVector(), pBatches, strPrefix, values,
                        GetAlignedPSColumnIDs(iModel, pBatches));
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedT(int iModel, int iComponent, const IntegerList* pBatches) const
{
    return GetAlignedScoreQuantity(ResultCatalogue::AlignedScore::T, iModel, iComponent, pBatches);
}

// Resolves the source itself, since it needs the observations for the row names, and
// GetAlignedDistanceMat then resolves it again for the values. The normalized and weighted states
// affect the values only; they do not show in the row names, so tables that differ just in these
// carry the same names.
std::unique_ptr<ProjectData> GetProjectData::GetAlignedDistanceQuantity(ResultCatalogue::AlignedDistance e, int iModel,
                                                                        int iComponent, TriState::State eNormalized,
                                                                        TriState::State eWeighted,
                                                                        const IntegerList* pBatches) const
{
    const ResultCatalogue::AlignedDistanceRow& row = ResultCatalogue::Row(e);
    std::shared_ptr<const NCBatchModel> pModel;
    const ResultCatalogue::DistanceFrom from = mMatrix.GetAlignedFrom(e, iModel, pModel);
    // For rows flagged in the catalogue, a distance fitted by O2PLS is not tied to a single
    // component, so the name then leaves out the bracketed number. The component is still passed
    // on for the values.
    const bool bComponent = !(row.bNoComponentOnO2PLS && ResultCatalogue::FittedByO2PLS(from));
    const Matrix values = mMatrix.GetAlignedDistanceMat(e, iModel, iComponent, eNormalized, eWeighted, pBatches);
    // A set pPredictions means that pModel was never filled, so this branch has to return before
    // the model's observations are used below.
    if (from.pPredictions)
        return AlignedTable(from.pPredictions->GetObservationInfoVector(), pBatches,
                            Prefix(row.szName, iModel, bComponent ? &iComponent : nullptr), values,
                            GetAlignedPSColumnIDs(iModel, pBatches));
    return AlignedTable(pModel->GetObservationInfoVector(), pBatches,
                        Prefix(row.szName, iModel, bComponent ? &iComponent : nullptr), values,
                        GetAlignedColumnIDs(iModel, pBatches));
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedT2(int iModel, int iComponent, const IntegerList* pBatches) const
{
    return GetAlignedDistanceQuantity(ResultCatalogue::AlignedDistance::T2, iModel, iComponent, TriState::Default,
                                      TriState::Default, pBatches);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedTO(int iModel, int iComponent, const IntegerList* pBatches) const
{
    return GetAlignedScoreQuantity(ResultCatalogue::AlignedScore::To, iModel, iComponent, pBatches);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedDModX(int iModel, int iComponent, TriState::State eNormalized,
                                                             TriState::State eWeighted,
                                                             const IntegerList* pBatches) const
{
    return GetAlignedDistanceQuantity(ResultCatalogue::AlignedDistance::DModX, iModel, iComponent, eNormalized,
                                      eWeighted, pBatches);
}

// The table has one row, identified by the maturity variable itself rather than by a batch. That
// variable is the first one of the first Y term, the same one GetAlignedColumnIDs examines for
// dates.
std::unique_ptr<ProjectData> GetProjectData::GetAlignedTimeMaturity(int iModel) const
{
    const auto pModel = mMatrix.GetNCBatchModel(iModel);
    const Matrix values = mMatrix.GetAlignedTimeMat(iModel);
    const ColumnTerms* pY = pModel->GetYTerms();
    // The first Y term is read just below, so a model without Y terms has to be refused here.
    if (!pY || pY->Size() < 1)
        throw NCError(
            ExceptionMessage("The Time/Maturity variable could not be read. You need to re-create the model."));
    const NCIntegralVector<unsigned int, 0u> ids(1, (*pY)[1].GetMother(1));
    // One flag for the one variable in ids. It follows the same untreated condition that lets
    // GetAlignedColumnIDs use the date/time variable, so row and columns agree.
    const std::vector<bool> decode{IsUntreated(iModel)};
    const std::string strName = Prefix("Time/Maturity", iModel, nullptr);
    const RowIDs rows(ids, RowIDs::TimeMaturity, mrProject, {}, strName.c_str(), &decode);
    // With no batch list, the columns name all batches that reach each iteration.
    return std::make_unique<ProjectData>(rows, GetAlignedColumnIDs(iModel, nullptr), values);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedTPS(int iModel, int iComponent,
                                                           const IntegerList* pBatches) const
{
    return GetAlignedScoreQuantity(ResultCatalogue::AlignedScore::TPS, iModel, iComponent, pBatches);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedT2PS(int iModel, int iComponent,
                                                            const IntegerList* pBatches) const
{
    return GetAlignedDistanceQuantity(ResultCatalogue::AlignedDistance::T2PS, iModel, iComponent, TriState::Default,
                                      TriState::Default, pBatches);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedTOPS(int iModel, int iComponent,
                                                            const IntegerList* pBatches) const
{
    return GetAlignedScoreQuantity(ResultCatalogue::AlignedScore::ToPS, iModel, iComponent, pBatches);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedDModXPS(int iModel, int iComponent, TriState::State eNormalized,
                                                               TriState::State eWeighted,
                                                               const IntegerList* pBatches) const
{
    return GetAlignedDistanceQuantity(ResultCatalogue::AlignedDistance::DModXPS, iModel, iComponent, eNormalized,
                                      eWeighted, pBatches);
}

// The row is identified by plain text only. Unlike GetAlignedTimeMaturity, it refers to no
// variable, so it needs no Y terms and no decoding flag.
std::unique_ptr<ProjectData> GetProjectData::GetAlignedTimeMaturityPS(int iModel) const
{
    const Matrix values = mMatrix.GetAlignedTimePSMat(iModel);
    const std::string strName = Prefix("TimeMaturityPS", iModel, nullptr);
    return std::make_unique<ProjectData>(RowIDs(strName.c_str(), mrProject), GetAlignedPSColumnIDs(iModel, nullptr),
                                         values);
}
