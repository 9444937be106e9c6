// Batch results of models and prediction sets: row names, phase lengths,
// values aligned onto the maturity grid, T2 ranges, the aligner of a dataset
// phase and X observations interpolated at given maturities.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DatasetText.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/dataset.h"
#include "nc/mat/DataVectorUtilities.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelProject.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/ModelWalk.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/O2PLSPredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/BatchPreProcessSegment.h"
#include "nc/workset/BatchYVarTreatment.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/WSSpec.h"
#include "utl/Locales.h"

namespace ModelUtilities
{
namespace
{
// The batch name of an observation: its identifier in the batch series.
std::string BatchName(const NCObservations& rObservations, const ObservationInfo* pObs)
{
    // Without a batch series, or without an observation, the name is empty.
    const int iSeries = rObservations.GetRawBatchID();
    return iSeries > 0 && pObs ? pObs->GetUserID(iSeries) : std::string();
}

// "<prefix>: <batch>", the batch name's "%" doubled.
std::string BatchRowName(const std::string& strPrefix, std::string strBatch)
{
    // Inserting moves the found sign one place on, so the search resumes two places later, behind
    // the pair. "5%A" becomes "5%%A"; resuming any earlier would find the same sign again and
    // never end.
    for (std::size_t pos = strBatch.find('%'); pos != std::string::npos; pos = strBatch.find('%', pos + 2))
        strBatch.insert(pos, 1, '%');
    return DatasetText::Fill("%1%: %2%", {strPrefix, strBatch});
}
} // namespace

namespace
{
// GetRowNames with the batches' beginnings among rObs found already (null
// without a batch series).
void RowNamesOfBatches(const NCObservations& rObservations, const ObservationInfoVector& rObs,
                       const BatchUtilities::IntVector* pBeginnings, const IntegerList* pRows, const char* szPrefix,
                       NCStringVector* pNames)
{
    // Null beginnings count as zero batches, so a request for all rows gives no names and a
    // request for a numbered batch throws.
    const int iBatches = pBeginnings ? pBeginnings->Size() : 0;
    const std::string strPrefix = szPrefix ? szPrefix : "";
    auto batchRow = [&](int b) {
        if (b > iBatches)
            throw NCInternalError("GetRowNames");
        return BatchRowName(strPrefix, BatchName(rObservations, rObs[(*pBeginnings)[b]]));
    };
    *pNames = NCStringVector();
    // Without a row list there is one name for each batch in order, and no average or deviation
    // rows.
    if (!pRows) {
        for (int b = 1; b <= iBatches; ++b)
            pNames->InsertStrings(pNames->Size() + 1, 1, batchRow(b));
        return;
    }
    const bool bIterations = rObservations.GetRawPhaseIterationID() > 0;
    for (int iRow : *pRows) {
        std::string strName;
        // Row numbers double as codes: -1 is the average, a positive number is a batch, and what
        // remains, such as 0 or -2, is the standard deviation. The wording changes when the
        // project has a phase iteration series.
        if (iRow == -1)
            strName = strPrefix + dv3::pgettext<char>("Average", bIterations ? " (Avg Batch)" : " (Avg)");
        else if (iRow > 0)
            strName = batchRow(iRow);
        else
            strName = strPrefix + dv3::pgettext<char>("Average", bIterations ? " (Std. Dev. Batch)" : " (Std. Dev.)");
        pNames->InsertStrings(pNames->Size() + 1, 1, strName);
    }
}
} // namespace

// Finds the batch beginnings among rObs and leaves the naming to RowNamesOfBatches, which callers
// holding the beginnings can use directly to avoid a second search. A null pNames makes the call
// do nothing.
void GetRowNames(const ModelProject& rProject, const ObservationInfoVector& rObs, const IntegerList* pRows,
                 const char* szPrefix, NCStringVector* pNames)
{
    if (!pNames)
        return;
    const NCObservations& rObservations = rProject.GetObservations();
    const auto pBeginnings = BatchUtilities::GetBatchBeginnings(rObservations, rObs);
    RowNamesOfBatches(rObservations, rObs, pBeginnings.get(), pRows, szPrefix, pNames);
}

// Maps each batch name to the lengths of its phase segments, in workset order. Lengths count the
// observations the workset includes, not those of the whole container. The map is emptied first,
// so a missing container, project or set of beginnings leaves it empty.
void GetPhaseLengths(const WorksetSpec& rWorkset, std::map<std::string, std::vector<int>>& rLengths)
{
    rLengths.clear();
    const auto pContainer = rWorkset.GetDataContainer();
    const auto pProject = rWorkset.GetProject();
    if (!pContainer || !pProject)
        return;
    const ObservationInfoVector& rAll = pContainer->GetObservationInfoVector();
    ObservationInfoVector obs;
    // The workset holds 1-based positions into the container's observations; one outside that
    // range is an internal error.
    for (int i : rWorkset.GetObservations()) {
        if (i < 1 || i > rAll.Size())
            throw NCInternalError("GetPhaseLengths");
        obs.push_back(rAll[i]);
    }
    const NCObservations& rObservations = std::as_const(*pProject).GetObservations();
    const auto pBeginnings = BatchUtilities::GetPhaseBeginnings(rObservations, obs);
    if (!pBeginnings)
        return;
    const int n = pBeginnings->Size();
    // The loop has no step of its own, because the inner loop moves k past a whole batch. With
    // beginnings 1, 11, 31 and 40 observations, where the first two segments belong to batch A and
    // the third to B, A gets {10, 20} and B gets {10}.
    for (int k = 1; k <= n;) {
        const std::string strBatch = BatchName(rObservations, obs[(*pBeginnings)[k]]);
        // A batch name that comes back after another batch keeps the lengths of its first run; the
        // later segments are passed over.
        if (rLengths.count(strBatch) != 0) {
            ++k;
            continue;
        }
        std::vector<int>& rList = rLengths[strBatch];
        for (; k <= n && BatchName(rObservations, obs[(*pBeginnings)[k]]) == strBatch; ++k) {
            // A segment ends where the next one begins, and the last one ends just behind the last
            // observation.
            const int iEnd = k < n ? (*pBeginnings)[k + 1] : obs.Size() + 1;
            rList.push_back(iEnd - (*pBeginnings)[k]);
        }
    }
}

// Tells whether batch-level data made from the old workset's model can be carried over to the new
// workset. Any difference that would change the layout of those data answers false: terms,
// excluded phases, or the phase lengths of an existing batch. The length comparison comes last
// because it has to go through all the observations.
bool CanBatchLevelBeUpdated(const ModelProject& rProject, const WorksetSpec& rOld, const WorksetSpec& rNew)
{
    const auto pOldContainer = rOld.GetDataContainer();
    const auto pNewContainer = rNew.GetDataContainer();
    if (!pOldContainer || !pNewContainer || !pOldContainer->IsObservationLevelBatch() ||
        !pNewContainer->IsObservationLevelBatch())
        return false;
    const auto pInfo = rProject.GetModelInfo(rOld.GetModelNumber());
    if (!pInfo || !pInfo->mbIsBatchModel)
        return false;
    // Batch-level data made from the model's group.
    bool bHasBatchLevel = false;
    // A batch-level dataset belongs to the model when its source ID is the model's workset ID.
    // Without one there is nothing to update.
    Walk::ForEachDataset(rProject, [&](int iD) {
        bHasBatchLevel = bHasBatchLevel || ((Walk::DataType(rProject, iD) & NCDataContainerBase::eBatchLevel) != 0 &&
                                            Walk::SourceID(rProject, iD) == pInfo->muWorksetID);
    });
    if (!bHasBatchLevel)
        return false;
    // In a project with phases the new workset must be the mother workset, and for a class model
    // the old one must be too.
    if (rProject.HasPhases()) {
        if (!rNew.IsMotherWorkset())
            return false;
        if (ModelTypeE::WorksetType(pInfo->meModelType) == ModelTypeE::Class && !rOld.IsMotherWorkset())
            return false;
    }
    const int nX = rOld.SizeX(-1);
    if (rNew.SizeX(-1) != nX)
        return false;
    const auto sameTerm = [&](int ix) {
        const ModelTerm* pOld = rOld.GetModelTerm(ix);
        const ModelTerm* pNew = rNew.GetModelTerm(ix);
        return pOld && pNew && *pOld == *pNew;
    };
    // Terms are compared position by position, so the same X terms in a different order count as a
    // change.
    for (int ix = 1; ix <= nX; ++ix)
        if (!sameTerm(ix))
            return false;
    // The single Y term sits directly behind the X terms, at nX + 1. This check must pass before
    // the next statement, which uses the new term without a null test.
    if (rOld.SizeY(-1) != 1 || rNew.SizeY(-1) != 1 || !sameTerm(nX + 1))
        return false;
    const NCUIntVector& yMothers = rNew.GetModelTerm(nX + 1)->GetMotherVariables();
    if (yMothers.Size() > 0 && !rNew.GetAlignByBatch(yMothers[1]).empty())
        return false;
    const NCIntVector& oldPhases = rOld.GetExcludedPhases();
    // One shared buffer means equal lists and saves the comparison. Otherwise order counts, so {2,
    // 3} and {3, 2} differ.
    const NCIntVector& newPhases = rNew.GetExcludedPhases();
    if (oldPhases.Size() != newPhases.Size() || (oldPhases.GetBuffer() != newPhases.GetBuffer() &&
                                                 !std::equal(oldPhases.begin(), oldPhases.end(), newPhases.begin())))
        return false;
    // New batches may come; the old ones must keep every phase length.
    std::map<std::string, std::vector<int>> oldLengths, newLengths;
    GetPhaseLengths(rOld, oldLengths);
    GetPhaseLengths(rNew, newLengths);
    // The loop runs over the old batches, so an added batch is never looked at. A batch going from
    // {10, 20} to {10, 21}, or missing from the new workset, is refused.
    for (const auto& [strBatch, lengths] : oldLengths) {
        const auto it = newLengths.find(strBatch);
        if (it == newLengths.end() || it->second != lengths)
            return false;
    }
    return true;
}
} // namespace ModelUtilities

namespace
{
using NCMissing::kMis;

// A model without info counts as not PCA.
bool IsPCAKind(const ModelProject& rProject, int iModel)
{
    const auto pInfo = rProject.GetModelInfo(iModel);
    return pInfo && ModelTypeE::Kind(pInfo->meModelType) == ModelTypeE::PCA;
}

std::unique_ptr<NCDataMatrix<float>> AsOneRow(const NCDataVector<float>& v)
{
    auto pRow = std::make_unique<NCDataMatrix<float>>(1, v.Size());
    for (int i = 1; i <= v.Size(); ++i)
        (*pRow)(1, i, v[i]);
    return pRow;
}
} // namespace

// Aligns one value per observation onto the maturity grid of the source's aligner. The
// observations are cut into phase segments, each segment becomes a row with one column per grid
// point, and the rows are then rearranged into batches, averages or deviations as pBatches asks.
// With bNoRearrange the result keeps one row per segment.
NCDataMatrix<float> ModelUtilities::GetAlignMatrix(const ModelProject& rProject, const ModelPredictionBase& rSource,
                                                   const NCDataVector<float>& values, const IntegerList* pBatches,
                                                   const char* szPrefix, NCStringVector* pNames,
                                                   const ObservationInfoVector* pObs, bool bNoRearrange)
{
    const BatchAligner* pAligner = rSource.GetBatchAligner();
    if (!pAligner || !pAligner->GetTimeMaturityVector())
        throw NCError(ExceptionMessage("Model {1} is not a batch model.") % rSource.GetModelNumber());
    const ObservationInfoVector& obs = pObs ? *pObs : rSource.GetObservationInfoVector();
    const NCDataVector<float> maturity = rSource.GetBatchYVarTreated();
    const int N = obs.Size();
    // Segments are handed to the aligner as raw pointers with a length, so vectors of unequal size
    // would be read past their end or pair values with the wrong maturities.
    if (maturity.Size() != N || values.Size() != N)
        throw NCInternalError("ModelUtilities::GetAlignMatrix",
                              ExceptionMessage("{1} values and {2} maturities for {3} observations.") % values.Size() %
                                  maturity.Size() % N);
    // The callers align the results of sources with a present maturity (one
    // missing throughout leaves a batch model an empty grid: nothing to align).
    if (maturity.GetNumMisVal() >= maturity.Size())
        throw NCInternalError("ModelUtilities::GetAlignMatrix", ExceptionMessage("oY.GetNumMisVal() < oY.Size()"));
    const NCObservations& rObservations = rProject.GetObservations();
    // A batch evolution model keeps the runs of its own observations.
    std::shared_ptr<const NCBatchModel::RunBeginnings> pRuns;
    std::unique_ptr<BatchUtilities::IntVector> pPhaseBegs, pBatchBegs;
    const auto* pBatchModel = dynamic_cast<const NCBatchModel*>(&rSource);
    const auto pSourceProject = rSource.GetProject();
    // The stored runs are positions in the model's own observations. They fit only if obs is that
    // very object, compared by address, and the project's observations are the same too; otherwise
    // the beginnings are found anew.
    if (pBatchModel && &obs == &rSource.GetObservationInfoVector() && pSourceProject &&
        &std::as_const(*pSourceProject).GetObservations() == &rObservations) {
        pRuns = pBatchModel->GetRunBeginnings();
    } else {
        pPhaseBegs = BatchUtilities::GetPhaseBeginnings(rObservations, obs);
        pBatchBegs = NCBatchModel::BatchBeginnings(rObservations, obs, pPhaseBegs.get());
        if (!pPhaseBegs || !pBatchBegs)
            throw NCError(ExceptionMessage("The observations of model {1} carry no batches.") %
                          rSource.GetModelNumber());
    }
    // P holds the first observation of each phase segment and B that of each batch. Both are
    // references into pRuns or the two local vectors, which must therefore live until the function
    // ends.
    const auto& P = pRuns ? pRuns->runs : *pPhaseBegs;
    const auto& B = pRuns ? pRuns->batches : *pBatchBegs;
    const int nP = P.Size(), nB = B.Size();

    // Averages and deviations are asked for by row numbers of 0 or below and are drawn from all
    // batches, so one such number is enough to align every segment.
    bool bAllSegments = !pBatches || bNoRearrange;
    if (pBatches)
        for (int b : *pBatches)
            bAllSegments = bAllSegments || b <= 0;
    // The segments to align, in order: every segment, or those of each
    // listed batch in list order.
    std::vector<int> segments;
    if (bAllSegments) {
        for (int s = 1; s <= nP; ++s)
            segments.push_back(s);
    } else {
        for (int b : *pBatches) {
            // The callers list batches of the source: a number beyond them
            // begins no segment.
            int s = 1;
            // Looks for the segment that begins where batch b begins. With P = 1, 11, 31, 41, B =
            // 1, 31 and N = 50, batch 2 begins at segment 3 and ends before 51, giving segments 3
            // and 4. Testing b against nB first keeps B[b] within its bounds.
            while (b <= nB && s <= nP && P[s] != B[b])
                ++s;
            if (b > nB || s > nP)
                throw NCInternalError("ModelUtilities::GetAlignMatrix", ExceptionMessage("iPhaseIxBegin > 0"));
            const int iEnd = b < nB ? B[b + 1] : N + 1;
            for (; s <= nP && P[s] < iEnd; ++s)
                segments.push_back(s);
        }
    }

    const int G = pAligner->GetTimeMaturityVector()->Size();
    NCDataMatrix<float> aligned(static_cast<int>(segments.size()), G, kMis);
    NCDataVector<float> row(G, kMis);
    int r = 0;
    for (int s : segments) {
        const int iBegin = P[s], iEnd = s < nP ? P[s + 1] : N + 1;
        // The offset is the same 1-based number that indexes the observations, and the end is
        // exclusive: a segment from 11 up to but not including 31 is passed with offset 11 and
        // length 20.
        pAligner->Align(values.GetBuffer() + iBegin, maturity.GetBuffer() + iBegin, iEnd - iBegin, row);
        aligned.SetRow(++r, row);
    }
    // This return comes before the names are filled, so pNames is left untouched when rows are not
    // rearranged.
    if (bNoRearrange)
        return aligned;
    // Without a batch list and with one segment per batch, the rows already are the batches in
    // order. Otherwise the first list passed tells which batches the aligned rows cover, null for
    // all of them, and the second which rows are wanted.
    if (pBatches || nP != nB)
        aligned =
            NCBatchModel::RearrangeAlignedToPhaseIterations(aligned, bAllSegments ? nullptr : pBatches, pBatches, P, B,
                                                            values, IsPCAKind(rProject, rSource.GetModelNumber()));
    if (pNames)
        RowNamesOfBatches(rObservations, obs, &B, pBatches, szPrefix, pNames);
    return aligned;
}

// Gives one matrix for each component from 1 to A, each with a row per phase segment and a column
// per grid point. The T2 functions use these as score trajectories.
std::vector<NCDataMatrix<float>>
ModelUtilities::GetAlignedTVectorWithPhaseIterations(const ModelProject& rProject, int A,
                                                     const ModelPredictionBase& rSource)
{
    // A batch evolution model keeps its scores aligned run by run.
    if (const auto* pBatch = dynamic_cast<const NCBatchModel*>(&rSource)) {
        std::vector<NCDataMatrix<float>> result;
        for (int a = 1; a <= A; ++a)
            result.push_back(*pBatch->GetAlignedTRuns(a));
        return result;
    }
    NCDataMatrix<float> T = rSource.GetT();
    NCDataMatrix<float> To;
    // Orthogonal scores are fetched just when the ordinary ones do not reach component A, and two
    // kinds of source can supply them. For other sources To stays empty and the range check below
    // rejects the request.
    if (T.SizeRows() < A) {
        if (const auto* pO2Pred = dynamic_cast<const NCO2PLSPredictions*>(&rSource))
            To = pO2Pred->GetTo();
        else if (const auto* pO2 = dynamic_cast<const NCO2PLSModel*>(&rSource))
            To = pO2->GetTo();
    }
    if (A > T.SizeRows() + To.SizeRows())
        throw NCError(ExceptionMessage("Component out of range."));
    std::vector<NCDataMatrix<float>> result;
    for (int a = 1; a <= A; ++a) {
        // Components are numbered straight through both matrices: with 3 rows in T and 2 in To,
        // component 4 is To[1], and asking for 6 has already thrown.
        const NCDataVector<float> scores = a <= T.SizeRows() ? T[a] : To[a - T.SizeRows()];
        // The final true keeps one row per segment, in the same layout as the stored runs of a
        // batch model.
        result.push_back(GetAlignMatrix(rProject, rSource, scores, nullptr, nullptr, nullptr, nullptr, true));
    }
    return result;
}

std::unique_ptr<NCDataMatrix<float>> ModelUtilities::GetT2RangeMatrix(const ModelProject& rProject, int iModel, int a1,
                                                                      int a2,
                                                                      std::shared_ptr<const ProjectionModel> pModel)
{
    // A model passed in takes precedence, and iModel serves just to load one when none is given.
    // The info below is looked up by the model's own number for that reason.
    if (!pModel)
        pModel = GetProjectionModel(rProject, iModel);
    // What follows treats a2 as the upper component, also for the number of trajectories, so the
    // pair must be put in order first.
    SortT2Components(a1, a2);
    const auto pInfo = rProject.GetModelInfo(pModel->GetModelNumber());
    if (pInfo && pInfo->mbIsBatchModel) {
        // Batch T2 of the model's observations against its own aligned
        // score trajectories, segment by segment.
        const auto* pBatch = dynamic_cast<const NCBatchModel*>(pModel.get());
        if (!pBatch)
            throw NCError(ExceptionMessage("Model {1} is not a batch model.") % pModel->GetModelNumber());
        // The same trajectories are passed twice, once as the scores to judge and once as the
        // reference, because the model is measured against itself.
        const auto TVec = GetAlignedTVectorWithPhaseIterations(rProject, a2, *pBatch);
        const NCDataMatrix<float> bt2 = pModel->GetBT2Range(pBatch, a1, a2, TVec, TVec, false, nullptr);
        return AsOneRow(bt2[1]);
    }
    return AsOneRow(pModel->GetT2Range(a1, a2));
}

// Counterpart of GetT2RangeMatrix for a prediction set. For a batch model the predicted
// trajectories are measured against those of the model; otherwise the range is worked out here
// from the T2 values of the predictions. The result is a single row in both cases.
std::unique_ptr<NCDataMatrix<float>> ModelUtilities::GetT2RangePSMatrix(const ModelProject& rProject, int a1, int a2,
                                                                        const NCPredictions& rPredictions)
{
    SortT2Components(a1, a2);
    const int iModel = rPredictions.GetModelNumber();
    const auto pInfo = rProject.GetModelInfo(iModel);
    if (pInfo && pInfo->mbIsBatchModel) {
        const auto pBatch = GetBatchModel(rProject, iModel);
        // The aligned scores of the predictions and of the model; unaligned,
        // each observation is then placed on the grid by its maturity against
        // the model's trajectories.
        const auto TVec = GetAlignedTVectorWithPhaseIterations(rProject, a2, rPredictions);
        const auto modelTVec = GetAlignedTVectorWithPhaseIterations(rProject, a2, *pBatch);
        const NCDataMatrix<float> bt2 =
            rPredictions.GetBT2Range(&rPredictions, a1, a2, TVec, modelTVec, false, nullptr);
        return AsOneRow(bt2[1]);
    }
    if (rPredictions.GetComponents() < 1)
        throw NCError(ExceptionMessage("T2Range: At least one component is required."));
    NCDataVector<float> range = rPredictions.GetT2(a2);
    // T2 sums over the components up to its argument, so taking off the value at a1 - 1 leaves a1
    // to a2. If T2 is 9 for three components and 4 for one, components 2 to 3 contribute 5. With
    // a1 at 1 there is nothing to take off.
    if (a1 > 1) {
        const NCDataVector<float> below = rPredictions.GetT2(a1 - 1);
        // The missing value is an ordinary float marker, so it has to be tested for; subtracting
        // it would turn a missing T2 into a number that looks real.
        for (int i = 1; i <= range.Size(); ++i)
            range(i, range[i] == kMis || below[i] == kMis ? kMis : range[i] - below[i]);
    }
    return AsOneRow(range);
}

// Builds an aligner from the raw maturity column of one dataset phase, without a model. The
// phase's observations are picked out, their maturities treated, and the grid set up from the
// treated values and the phase beginnings. Null means that the phase has no observations or that
// no beginnings were found.
std::unique_ptr<BatchAligner> ModelUtilities::GetBatchAligner(const ModelProject& rProject, int iDataset, int iPhase)
{
    const auto pDataset = rProject.GetDataSet(iDataset);
    // The phase lookup throws on a bad dataset or phase number, and it runs before the null test
    // below, so that test reports a dataset that is known but could not be loaded.
    const auto [uMaturity, iColumn, strPhase] = GetDatasetPhaseInfo(rProject, iDataset, iPhase);
    (void)strPhase;
    if (!pDataset)
        throw NCError(ExceptionMessage("Dataset {1} could not be loaded.") % iDataset);
    const ObservationInfoVector& all = pDataset->GetObservationInfoVector();
    // The null batch name leaves the batch open, so the phase's rows are gathered from all
    // batches.
    const auto pIndexes = BatchUtilities::FindBatchPhaseIndexes(rProject.GetObservations(), all, nullptr, iPhase);
    if (!pIndexes || pIndexes->Size() == 0)
        return nullptr;
    const int iCode = BatchYVarTreatment::GetDefaultTreatment(uMaturity, pDataset);
    // The rows and the column are checked where they are read: data that
    // do not hold them are an internal error.
    const NCDataMatrix<float> data = pDataset->GetData(false, nullptr);
    ObservationInfoVector obs;
    NCDataMatrix<float> y(pIndexes->Size(), 1);
    // The observations and the maturities are collected in step, so that row k of y belongs to obs
    // k. The treatment below and the search for beginnings rely on that pairing.
    for (int k = 1; k <= pIndexes->Size(); ++k) {
        const int i = (*pIndexes)[k];
        obs.push_back(all[i]);
        y(k, 1, data[i][iColumn]);
    }
    BatchYVarTreatment treatment(iCode);
    // The treatment changes y in place, so the column must be read after this call.
    BatchPreProcessSegment::PreProcess(rProject, treatment, y, &obs, nullptr, -1, false, nullptr);
    const NCDataVector<float> treated = y.GetColumn(1);
    // The beginnings are found among the picked observations, so they are positions in the treated
    // vector and not rows of the dataset.
    const auto pBegs = BatchUtilities::GetPhaseBeginnings(rProject.GetObservations(), obs);
    if (!pBegs)
        return nullptr;
    auto pAligner = std::make_unique<BatchAligner>();
    // The treatment code is a set of bits; the one for normalizing tells the aligner that the
    // maturities were normalized.
    pAligner->Init(&treated, pBegs.get(), (iCode & BatchYVarTreatment::NORMALIZED) != 0,
                   rProject.GetModelOptions().mbSecondLateFlag);
    return pAligner;
}

// Gives one row of X values for each requested maturity, from two observations of the named batch.
// No maturities, no batch name or an unknown batch give null, while a model that is not a batch
// model or a batch with a single observation is an error.
std::unique_ptr<NCDataMatrix<float>> ModelUtilities::GetAlignedXObs(const ModelProject& rProject,
                                                                    const ProjectionModel& rModel, bool bUnscaled,
                                                                    bool bBackTransformed,
                                                                    const NCDataVector<float>& maturities,
                                                                    const char* szBatch, TriState::State eReconstruct)
{
    if (maturities.Size() == 0)
        return nullptr;
    const auto* pBatch = dynamic_cast<const NCBatchModel*>(&rModel);
    const BatchAligner* pAligner = rModel.GetBatchAligner();
    if (!pBatch || !pAligner)
        throw NCError(ExceptionMessage("Model {1} is not a batch model.") % rModel.GetModelNumber());
    if (!szBatch || !*szBatch)
        return nullptr;
    const ObservationInfoVector& obs = rModel.GetObservationInfoVector();
    const auto pIndexes = BatchUtilities::FindBatchPhaseIndexes(rProject.GetObservations(), obs, szBatch, 0);
    if (!pIndexes || pIndexes->Size() == 0)
        return nullptr;
    // From here on the batch is treated as the unbroken run of rows from first to last, and two
    // rows are the least that a line can be drawn through.
    const int first = (*pIndexes)[1], last = (*pIndexes)[pIndexes->Size()];
    if (last <= first)
        throw NCError(ExceptionMessage("Batch {1} has too few observations to interpolate.") % std::string(szBatch));
    // Back-transformed values are requested as unscaled too, whatever bUnscaled says.
    const NCDataMatrix<float> X =
        rModel.GetXVariables(bUnscaled || bBackTransformed, bBackTransformed, TriState::No, eReconstruct);
    const NCDataMatrix<float> Y = rModel.GetYVariables(true, true);
    // Rows are read up to last in both matrices, so each must reach that far.
    if (Y.SizeColumns() < 1 || Y.SizeRows() < last || X.SizeRows() < last)
        throw NCInternalError("ModelUtilities::GetAlignedXObs");
    const bool bAscending = pAligner->IsIncreasing();
    auto pResult = std::make_unique<NCDataMatrix<float>>(maturities.Size(), X.SizeColumns(), kMis);
    for (int k = 1; k <= maturities.Size(); ++k) {
        const float m = maturities[k];
        // The row keeps the missing values the result was filled with. Searching with the marker
        // would treat it as a real maturity.
        if (m == kMis)
            continue;
        // The first observation of the batch not below m (rising), not above
        // it (falling).
        int lo = first, hi = last + 1;
        // Halving the range works because maturities run in one direction within the batch. With
        // maturities 0, 2, 4, 6 in rows 11 to 14 and m = 3, the search tries row 13 and then row
        // 12 and ends at 13, so rows 12 and 13 enclose m. hi starts one past last, so a maturity
        // beyond the batch ends there.
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            const float y = Y[mid][1];
            if (bAscending ? y < m : y > m)
                lo = mid + 1;
            else
                hi = mid;
        }
        const int p = lo;
        int i1 = p - 1, i2 = p;
        // At either end one neighbour would lie outside the batch, so the first two or the last
        // two observations are used instead. The first case also covers an m equal to the first
        // maturity.
        if (p == first) {
            i1 = p;
            i2 = p + 1;
        } else if (p == last + 1) {
            i1 = last - 1;
            i2 = last;
        }
        pResult->SetRow(k, NCDataVectorUtilities::InterPolate(Y[i1][1], Y[i2][1], X[i1], X[i2], m, DvMath::Linear));
    }
    return pResult;
}
