// Columns of batch-level datasets: the rows (per batch or per phase run),
// the per-model caches, aligned scores and variables, summaries, durations
// and end points.
#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

#include "nc/batchlevel/BatchLevelStatistics.h"
#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/PredictionData.h"
#include "nc/dataset/Variables.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/NCPredictions.h"
#include "nc/project/Project.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisDouble;
using NCMissing::kMisInt;
using IntVector = NCIntegralVector<int, kMisInt>;

// Bits of the batch-level kinds a prediction data may leave out.
constexpr int kDurationBit = 2;
// Each constant is a single bit, and each column builder passes its own one to IsFilled, which
// hands it to GetBatchProcessing. The values therefore have to agree with the bits that the
// prediction data uses.
constexpr int kEndPointBit = 4;
constexpr int kScoresBit = 8;
constexpr int kRawBit = 0x10;
constexpr int kSummaryBit = 0x40;

void AppendColumnInt(IntVector& v, int value)
{
    v.InsertValues(v.Size() + 1, 1, value);
}

// 1-based lower-bound position of value in an ascending vector.
int LowerBound(const IntVector& v, int value)
{
    // An empty vector answers 1, the position where a first element would go, before any pointer
    // into its buffer is formed. In the other case element 1 sits at offset 1 of the buffer. With
    // {2, 5, 9}, value 5 gives 2, value 6 gives 3 and value 10 gives 4, one past the end, so
    // callers must check the position before they read there.
    if (v.Size() == 0)
        return 1;
    const int* first = v.GetBuffer() + 1;
    return static_cast<int>(std::lower_bound(first, first + v.Size(), value) - first) + 1;
}

// The search is binary, so the vector has to be ascending. That rule reaches out to the leaveOut
// argument of CacheModelData, which is tested here.
bool Contains(const IntVector& sorted, int value)
{
    const int p = LowerBound(sorted, value);
    return p <= sorted.Size() && sorted[p] == value;
}

// Formats with the global C++ locale, so a locale that groups digits can turn 1234 into "1,234".
// The result is an identifier for display and not text to be parsed back.
std::string LocaleNumber(int n)
{
    std::ostringstream os;
    os.imbue(std::locale());
    os << n;
    return os.str();
}

// The column of a variable-block code that never joins a model by default.
void ExcludeConstantColumn(VariableInfo& rInfo, const NCDataMatrix<float>& rData, int iColumn)
{
    // A deviation of zero and a missing deviation both count as constant; any other value leaves
    // the block as it is. The column must already hold its final values when this is called.
    const long double sd = rData.GetColumnStdDev(iColumn, 0.0f);
    if (sd != 0.0L && sd != kMisDouble)
        return;
    // Block 0 becomes 2, and a block other than 0, 2 and 3 becomes 3. Since 2 and 3 stay as they
    // are, running this twice gives the same result as running it once.
    const int iBlock = static_cast<int>(rInfo.GetBlock());
    if (iBlock == 0)
        rInfo.SetBlock(static_cast<VariableInfo::EVariableBlock>(2));
    else if (iBlock != 2 && iBlock != 3)
        rInfo.SetBlock(static_cast<VariableInfo::EVariableBlock>(3));
}

// Copies the inclusive 1-based range and stops at the end of the vector: for {4, 7, 9} and the
// range 2 to 5 the result is {7, 9}. Missing markers are copied like other values, so the code
// that summarises the result has to deal with them.
std::vector<double> SegmentValues(const NCDataVector<float>& v, int iFirst, int iLast)
{
    std::vector<double> out;
    for (int i = iFirst; i <= iLast && i <= v.Size(); ++i)
        out.push_back(v[i]);
    return out;
}

// Gives null both for a null pointer and for an object that is not a model, such as predictions,
// so one test covers both.
const ModelBase* AsModel(const CreateBatchLevel::ModelPredictionBasePtr& pP)
{
    return dynamic_cast<const ModelBase*>(pP.get());
}
} // namespace

// ---- per-model state ---------------------------------------------------------------------------------

void CreateBatchLevel::CacheModelData(const ModelPredictionBasePtr& pP,
                                      const NCIntegralVector<unsigned int, 0u>& varIDs,
                                      const std::shared_ptr<const BatchInfoVector>& pBatches,
                                      const NCBatchModel& rModel, const IntVector& leaveOut)
{
    // Needs the rows from AddBatches, because the missing rows are worked out against
    // mvecBatchIndexes, and has to run before the column builders, which read the members set
    // here. Call it again for each model, otherwise columns would be built from the previous
    // model's phase name, maturities and segments.
    const int iModel = rModel.GetModelNumber();
    mpModelInfo = mrProject.GetModelInfo(iModel);
    if (!mpModelInfo)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % std::to_string(iModel));
    const BatchAligner* pAligner = rModel.GetBatchAligner();
    // The vector is held as a raw pointer and not copied, so what the aligner hands out must stay
    // valid while this model's columns are built. The null test below lets the column builders
    // dereference it without a test of their own.
    mpTimeMaturityVector = pAligner ? pAligner->GetTimeMaturityVector() : nullptr;
    if (!mpTimeMaturityVector)
        throw NCError(ExceptionMessage("The model could not be read. You need to re-create the model."));
    mstrPhaseName = ModelUtilities::GetPhaseName(mrProject, *mpModelInfo);

    // Only a build that knows its batch-level dataset number has stored infos to look up. With the
    // default of -1 the list stays empty. The clones belong to this builder, so handing them on or
    // changing them does not touch the dataset's own infos.
    mvecExistingVars.clear();
    miVarSearchStart = 0;
    if (miBatchLevelDatasetNumber > 0)
        if (const auto pInfo = mrProject.GetDataSetInfo(miBatchLevelDatasetNumber))
            for (int i = 1; i <= pInfo->SizeVariables(); ++i)
                if (const VariableInfo* pVar = pInfo->GetVariableInfo(i))
                    mvecExistingVars.emplace_back(pVar->Clone());

    // Maps a variable to its 1-based column in the source container. GetVariable uses that number
    // directly as a column index, so varIDs must be in the column order of the container given to
    // the builders.
    mmapVarColumn.clear();
    for (int i = 1; i <= varIDs.Size(); ++i)
        mmapVarColumn[varIDs[i]] = i;
    mmapXTermIndex.clear();

    const NCObservations& observations = mrProject.GetObservations();
    const int nRows = mvecBatchIndexes.Size();
    mvecMissingRows = IntVector();
    // Without a model or predictions there are no observations to read. The members become empty
    // vectors, not null pointers, so that code dereferencing them still works, and nothing of the
    // previous model is left behind.
    if (!pP) {
        mpBatchLengths = std::make_unique<IntVector>();
        mpBatchBeginnings = std::make_unique<IntVector>();
        mpPhaseBeginnings = std::make_unique<IntVector>();
        mvecModelBatchIndexes = IntVector();
        mModelXData = NCDataMatrix<float>();
        // In the layout with one row per batch, each row now lacks this phase, except those whose
        // batch index is in leaveOut. The average batch can later fill the rows collected here.
        if (!IsSingleModelLayout())
            for (int r = 1; r <= nRows; ++r)
                if (!Contains(leaveOut, mvecBatchIndexes[r]))
                    AppendColumnInt(mvecMissingRows, r);
        return;
    }
    const ObservationInfoVector& O = pP->GetObservationInfoVector();
    mpBatchLengths = BatchUtilities::GetBatchLength(observations, O);
    if (!mpBatchLengths)
        mpBatchLengths = std::make_unique<IntVector>();
    // Without a batch list the model's batches cannot be placed. The vector stays empty, and in
    // the layout with one row per batch Segments then finds nothing to fill.
    mvecModelBatchIndexes = pBatches ? BatchUtilities::GetBatchIndexes(observations, O, *pBatches) : IntVector();
    // Finds the rows that the model does not cover by walking both ascending index lists together;
    // q is the last row already dealt with. For rows {2, 4, 5, 7} and model batches {4, 7}, the
    // gaps are row 1, then row 3, and nothing after row 4, so the missing rows are {1, 3}. If
    // leaveOut holds 5, only row 1 remains.
    if (!IsSingleModelLayout()) {
        int q = 0;
        auto addMissing = [&](int iFrom, int iTo) {
            for (int r = iFrom; r <= iTo; ++r)
                if (!Contains(leaveOut, mvecBatchIndexes[r]))
                    AppendColumnInt(mvecMissingRows, r);
        };
        for (int k = 1; k <= mvecModelBatchIndexes.Size(); ++k) {
            const int e = LowerBound(mvecBatchIndexes, mvecModelBatchIndexes[k]);
            addMissing(q + 1, e - 1);
            q = std::max(q, e);
        }
        // Collects the rows behind the model's last batch, which the loop does not reach. If the
        // model has no batches, q is still 0 and this call goes through all rows.
        addMissing(q + 1, nRows);
    }
    // Records at which X column a plain variable can be read. Only terms of order 1 whose variable
    // is among the simple non-lagged terms are entered, because the column of a higher-order term
    // does not hold the variable's own values.
    if (const ColumnTerms* pX = pP->GetXTerms()) {
        std::set<unsigned int> simple;
        if (const auto pSimple = pX->GetSimpleNonLaggedTerms(false))
            for (int i = 1; i <= pSimple->Size(); ++i)
                if ((*pSimple)[i].GetTermOrder() >= 1)
                    simple.insert((*pSimple)[i].GetMother(1));
        for (int p = 1; p <= pX->Size(); ++p)
            if ((*pX)[p].GetTermOrder() == 1 && simple.count((*pX)[p].GetMother(1)) > 0)
                mmapXTermIndex[(*pX)[p].GetMother(1)] = p;
    }
    // Models and predictions offer GetXVariables with different argument lists, hence the two
    // casts. The matrix is kept for the whole model, so that GetVariable can take a column from it
    // without fetching the data again for each component.
    if (const ModelBase* pModel = AsModel(pP))
        mModelXData = pModel->GetXVariables(true, true, TriState::No, TriState::No);
    else if (const auto* pPredictions = dynamic_cast<const NCPredictions*>(pP.get()))
        mModelXData = pPredictions->GetXVariables(true, true, TriState::No);
    // Segments turns these starting positions into observation ranges and dereferences the
    // pointers without a test, so a null result is replaced by an empty vector.
    mpBatchBeginnings = BatchUtilities::GetBatchBeginnings(observations, O);
    mpPhaseBeginnings = BatchUtilities::GetPhaseBeginnings(observations, O);
    if (!mpBatchBeginnings)
        mpBatchBeginnings = std::make_unique<IntVector>();
    if (!mpPhaseBeginnings)
        mpPhaseBeginnings = std::make_unique<IntVector>();
}

// ---- rows -------------------------------------------------------------------------------------------

void CreateBatchLevel::AddBatches(const ModelPredictionBasePtr& pP, NCDataMatrix<float>* pData,
                                  ObservationInfos* pObservations, const std::set<int>& obsAliases,
                                  const NCDataContainerBase& rContainer, bool bFromModels)
{
    // Both outputs are required. The call starts a new row layout by clearing mvecBatchIndexes, so
    // anything cached by CacheModelData for an earlier layout no longer fits afterwards.
    DV_PRECONDITION_MSG(pData && pObservations, "pData && pObservations");
    mvecBatchIndexes = IntVector();
    const NCObservations& observations = mrProject.GetObservations();
    const bool bPhaseIterations = observations.GetRawPhaseIterationID() > 0;
    const auto pBatchList = rContainer.GetBatchInfoVector();
    const NCStringVector batchNames = pBatchList ? pBatchList->GetBatchNames() : NCStringVector();
    const auto noRows = [] {
        return NCError(ExceptionMessage("No phases from the current models are included in the secondary dataset."));
    };
    // Builds the ids in a fixed order: the batch-level name, the requested alias series in
    // ascending order, and the number last. Series 1 is skipped because the name takes its place.
    // For the aliases {1, 3, 4} a row gets the name, id 3, id 4 and the number.
    const auto makeRow = [&](const ObservationInfo& source, int iNumber, bool bWithPhase) {
        std::vector<std::string> ids;
        ids.push_back(ObservationInfo::FormatBatchLevelName(bWithPhase, observations, source));
        for (int iSeries : obsAliases)
            if (iSeries != 1)
                ids.push_back(source.GetUserID(iSeries));
        ids.push_back(LocaleNumber(iNumber));
        pObservations->push_back(std::make_unique<ObservationInfo>(std::move(ids), mrProject.GenerateUniqueID()));
    };

    // One row per phase run. Take batches starting at observations {1, 6}, runs starting at {1, 4,
    // 6} and 9 observations: batch 1 owns the runs at 1 and 4, since both lie before 6, and batch
    // 2 owns the run at 6. The three rows get the numbers 1, 1 and 2, because the last id is the
    // batch's number here and not the row's.
    if (IsSingleModelLayout()) {
        if (!pP || !pBatchList)
            throw noRows();
        const ObservationInfoVector& O = pP->GetObservationInfoVector();
        const auto pBatchBegins = BatchUtilities::GetBatchBeginnings(observations, O);
        const auto pPhaseBegins = BatchUtilities::GetPhaseBeginnings(observations, O);
        if (!pBatchBegins || !pPhaseBegins)
            throw noRows();
        // The list may already hold observations from elsewhere. The old size is needed to count
        // the new rows and to drop just those again on failure.
        const size_t nBefore = pObservations->size();
        for (int b = 1; b <= pBatchBegins->Size(); ++b) {
            // A new batch must also begin a new phase run. The lookup checks this, because the
            // loop over the runs starts at the position found and would otherwise credit runs to
            // the wrong batch.
            const int iFirstRun = LowerBound(*pPhaseBegins, (*pBatchBegins)[b]);
            if (iFirstRun > pPhaseBegins->Size() || (*pPhaseBegins)[iFirstRun] != (*pBatchBegins)[b])
                throw NCInternalError("CreateBatchLevel::AddBatches", ExceptionMessage("iPhaseIxBegin > 0"));
            // The last batch has no successor, so its limit is one past the last observation. The
            // run loop compares with a strict less-than, which keeps the final run inside.
            const int iNextBatch = b < pBatchBegins->Size() ? (*pBatchBegins)[b + 1] : O.Size() + 1;
            for (int r = iFirstRun; r <= pPhaseBegins->Size() && (*pPhaseBegins)[r] < iNextBatch; ++r)
                if (const ObservationInfo* pSource = O[(*pPhaseBegins)[r]])
                    makeRow(*pSource, b, true);
        }
        // In this layout the indexes do not serve to look up rows, since Segments numbers the rows
        // by phase run. An empty result still means that nothing could be matched to the batch
        // list, so the observations just added are taken back before the error is thrown.
        mvecBatchIndexes = BatchUtilities::GetBatchIndexes(observations, O, *pBatchList);
        if (mvecBatchIndexes.Size() == 0) {
            pObservations->resize(nBefore);
            throw noRows();
        }
        pData->InsertRows(1, static_cast<int>(pObservations->size() - nBefore));
        return;
    }

    if (!pBatchList)
        throw noRows();
    // Keeps mvecBatchIndexes ascending and free of duplicates, whatever order the models deliver.
    // Inserting 4 into {2, 5} gives {2, 4, 5}, and inserting 5 again changes nothing.
    // CacheModelData and Segments search this vector with LowerBound and depend on both
    // properties.
    const auto insertIndex = [&](int idx) {
        const int p = LowerBound(mvecBatchIndexes, idx);
        if (p > mvecBatchIndexes.Size() || mvecBatchIndexes[p] != idx)
            mvecBatchIndexes.InsertValues(p, 1, idx);
    };
    const ObservationInfoVector& C = rContainer.GetObservationInfoVector();
    // Entry k of these indexes and entry k of the batch beginnings belong to the same batch of the
    // container. The naming loop further down uses the pairing to get from a batch index to the
    // batch's first observation.
    const IntVector containerIndexes = BatchUtilities::GetBatchIndexes(observations, C, *pBatchList);
    const auto pContainerBegins = BatchUtilities::GetBatchBeginnings(observations, C);
    // Here the rows are the union of the batches that the models use, so a batch used by just one
    // model still gets a row. Null entries in the model list are passed over.
    if (bFromModels) {
        for (const auto& pModel : mrComponents.mModelsVec)
            if (pModel) {
                const IntVector idx = pModel->GetBatchIndexes();
                for (int i = 1; i <= idx.Size(); ++i)
                    insertIndex(idx[i]);
            }
    } else {
        // Here the container decides: a batch gets a row as soon as it has observations in the
        // phase of at least one model.
        for (const auto& pModel : mrComponents.mModelsVec) {
            if (!pModel)
                continue;
            const auto pInfo = mrProject.GetModelInfo(pModel->GetModelNumber());
            const int q = pInfo ? pInfo->miClassNumber : 0;
            if (q > 0) {
                for (int k = 1; k <= containerIndexes.Size(); ++k) {
                    const int idx = containerIndexes[k];
                    // The index is used to read a name from the batch list, so an index outside
                    // that list is skipped before the read.
                    if (idx < 1 || idx > batchNames.Size())
                        continue;
                    const std::string& name = batchNames[idx];
                    const auto pRows = BatchUtilities::FindBatchPhaseIndexes(observations, C, name.c_str(), q);
                    if (pRows && pRows->Size() > 0)
                        insertIndex(idx);
                }
            } else if (mvecBatchIndexes.Size() == 0) {
                // A model without a positive class number is not tied to one phase, so the whole
                // batch list is taken, though only while no index has been collected yet.
                for (int idx = 1; idx <= batchNames.Size(); ++idx)
                    insertIndex(idx);
            }
        }
    }
    if (mvecBatchIndexes.Size() == 0)
        throw noRows();
    // A row stands for a whole batch in this layout and cannot tell repeated runs of one phase
    // apart. A project with a phase iteration id must therefore not get here.
    if (bPhaseIterations)
        throw NCInternalError("CreateBatchLevel::AddBatches",
                              ExceptionMessage("!mrProject.GetObservations()->HasPhaseIterationID()"));
    pData->InsertRows(1, mvecBatchIndexes.Size());
    pObservations->reserve(pObservations->size() + static_cast<size_t>(mvecBatchIndexes.Size()));
    for (int r = 1; r <= mvecBatchIndexes.Size(); ++r) {
        // Looks for the batch's first observation in the container, which supplies the name and
        // the alias ids. It stays null if the container lacks the batch or if no batch beginnings
        // could be found.
        const ObservationInfo* pSource = nullptr;
        for (int k = 1; pContainerBegins && k <= containerIndexes.Size() && k <= pContainerBegins->Size(); ++k)
            if (containerIndexes[k] == mvecBatchIndexes[r]) {
                pSource = C[(*pContainerBegins)[k]];
                break;
            }
        if (pSource) {
            makeRow(*pSource, r, false);
        } else {
            // A batch only a model knows: named from the batch list.
            const int idx = mvecBatchIndexes[r];
            std::vector<std::string> ids{
                ObservationInfo::FormatBatchLevelName(idx <= batchNames.Size() ? batchNames[idx] : std::string())};
            // Empty ids hold the places of the alias series. Each row thus has the same number of
            // ids, and the row number stays in the last position.
            for (int iSeries : obsAliases)
                if (iSeries != 1)
                    ids.emplace_back();
            ids.push_back(LocaleNumber(r));
            pObservations->push_back(std::make_unique<ObservationInfo>(std::move(ids), mrProject.GenerateUniqueID()));
        }
    }
}

// Splits the observations of pP into the ranges that each make one value, and names the data row
// each range fills. The beginnings must come from CacheModelData for the same pP. A null pP gives
// no segments, so the builders add their columns but write no values from observations.
std::vector<CreateBatchLevel::Segment> CreateBatchLevel::Segments(const ModelPredictionBasePtr& pP) const
{
    std::vector<Segment> out;
    if (!pP)
        return out;
    const int n = pP->SizeObservations();
    // The row is simply the number of the phase run, and a run ends just before the next one
    // begins. Beginnings {1, 4, 6} with 9 observations give row 1 for 1 to 3, row 2 for 4 to 5 and
    // row 3 for 6 to 9.
    if (IsSingleModelLayout()) {
        const IntVector& runs = *mpPhaseBeginnings;
        for (int k = 1; k <= runs.Size(); ++k)
            out.push_back({k, runs[k], k < runs.Size() ? runs[k + 1] - 1 : n});
        return out;
    }
    const IntVector& begins = *mpBatchBeginnings;
    for (int k = 1; k <= begins.Size() && k <= mvecModelBatchIndexes.Size(); ++k) {
        // The row is found through the batch index, as a model may hold only some of the batches.
        // With rows {2, 4, 5, 7}, model batches {4, 7}, beginnings {1, 5} and 8 observations, row
        // 2 gets 1 to 4 and row 4 gets 5 to 8. A batch without a row is skipped.
        const int row = LowerBound(mvecBatchIndexes, mvecModelBatchIndexes[k]);
        if (row > mvecBatchIndexes.Size() || mvecBatchIndexes[row] != mvecModelBatchIndexes[k])
            continue;
        out.push_back({row, begins[k], k < begins.Size() ? begins[k + 1] - 1 : n});
    }
    return out;
}

// Without prediction data each segment is filled. With it, the segment's first observation decides
// for the whole segment whether this kind of column gets values. An unfilled segment keeps its
// column and only goes without values.
bool CreateBatchLevel::IsFilled(const ModelPredictionBasePtr& pP, const Segment& s, int iBit) const
{
    if (!mpPredictionData)
        return true;
    if (!pP || s.miFirst < 1 || s.miFirst > pP->SizeObservations())
        return false;
    const ObservationInfo* pInfo = pP->GetObservationInfoVector()[s.miFirst];
    return pInfo && mpPredictionData->GetBatchProcessing(pInfo, iBit);
}

// Puts each segment on the model's maturity grid. Row k + 1 of the result belongs to segments[k]
// and not to row k + 1 of the dataset, so callers have to go through miRow when they copy the
// values.
NCDataMatrix<float> CreateBatchLevel::AlignSegments(const ModelPredictionBasePtr& pP, const NCBatchModel& rModel,
                                                    const NCDataVector<float>& values,
                                                    const std::vector<Segment>& segments) const
{
    const BatchAligner* pAligner = rModel.GetBatchAligner();
    const int G = mpTimeMaturityVector->Size();
    NCDataMatrix<float> out(static_cast<int>(segments.size()), G);
    if (!pP || G < 1)
        return out;
    const NCDataVector<float> maturity = pP->GetBatchYVarTreated();
    NCDataVector<float> aligned(G);
    for (size_t k = 0; k < segments.size(); ++k) {
        const Segment& s = segments[k];
        const int n = s.miLast - s.miFirst + 1;
        // Align gets raw pointers and a length. A segment that reaches past the values or the
        // maturities is left out here, because those pointers would otherwise run beyond the
        // buffers.
        if (n < 1 || s.miLast > values.Size() || s.miLast > maturity.Size())
            continue;
        // The same vector serves all segments. Setting it to missing first keeps grid points that
        // Align does not write from showing the previous batch's values.
        aligned.SetAllValues(kMis);
        pAligner->Align(values.GetBuffer() + s.miFirst, maturity.GetBuffer() + s.miFirst, n, aligned);
        out.SetRow(static_cast<int>(k) + 1, aligned);
    }
    return out;
}

// ---- variables and their infos ------------------------------------------------------------------------

std::optional<NCDataVector<float>> CreateBatchLevel::GetVariable(unsigned int uVarID,
                                                                 const NCFullDataContainerBase& rContainer,
                                                                 const ModelPredictionBasePtr& pP, int iModel,
                                                                 bool bFullData)
{
    // With no model or predictions the answer is a column of missing values, not an empty
    // optional. The callers take an empty optional as a reason to add no columns, so the dataset's
    // columns would otherwise depend on whether pP exists.
    if (!pP) {
        const auto pModel = mrProject.GetModel(iModel);
        return NCDataVector<float>(pModel ? pModel->SizeObservations() : 0, kMis);
    }
    // This pointer refers to a list inside a container. For the full model data, the shared
    // pointer declared next to it keeps that container alive until the matching at the end is
    // done, which is why it lives outside the branch.
    const ObservationInfoVector* pList = nullptr;
    NCDataVector<float> column;
    std::shared_ptr<const FullCompoundDataset> pFull;
    if (bFullData) {
        pFull = mrProject.GetFullModelDataContainer(iModel);
        const NCFullDataContainerBase* pFullBase = pFull.get();
        const auto ids = pFull ? pFullBase->GetVarIDs() : NCIntegralVector<unsigned int, 0u>();
        const int c = ids.Find(uVarID);
        if (c < 1)
            throw InvalidArgument("CreateBatchLevel::GetVariable");
        column = ContainerData(*pFullBase).GetColumn(c);
        pList = &pFullBase->GetObservationInfoVector();
    } else {
        // The model's own X data are tried first. They belong to the observations of pP already,
        // so the column can be returned without the matching below, which only columns from a
        // container need.
        if (const auto it = mmapXTermIndex.find(uVarID);
            it != mmapXTermIndex.end() && it->second <= mModelXData.SizeColumns())
            return mModelXData.GetColumn(it->second);
        const auto it = mmapVarColumn.find(uVarID);
        if (it == mmapVarColumn.end())
            return std::nullopt;
        column = ContainerData(rContainer).GetColumn(it->second);
        pList = &rContainer.GetObservationInfoVector();
    }
    // Matches by unique id in one forward pass, so both lists must have their common observations
    // in the same order. Container ids 11, 12, 13, 14 and wanted ids 12, 14 give the positions {2,
    // 4}.
    const ObservationInfoVector& rModelObservations = pP->GetObservationInfoVector();
    IntVector keep;
    int next = 1;
    for (int i = 1; i <= pList->Size() && next <= rModelObservations.Size(); ++i) {
        const ObservationInfo* pInfo = (*pList)[i];
        const ObservationInfo* pWanted = rModelObservations[next];
        if (pInfo && pWanted && pInfo->GetUniqueID() == pWanted->GetUniqueID()) {
            AppendColumnInt(keep, i);
            ++next;
        }
    }
    // A shorter list means that an observation was absent or out of order. The check matters
    // because segments address the result by the observation numbers of pP, and one lost value
    // would shift all those after it.
    if (keep.Size() != rModelObservations.Size())
        throw NCInternalError("CreateBatchLevel::GetVariable",
                              ExceptionMessage("oToKeep.size() == rModelObservations.Size()"));
    column.Reduce(keep);
    return column;
}

// Holds the data of one container at a time, keyed by its address, so successive variables from
// the same container cost one read. A call for another container overwrites the matrix behind the
// returned reference, so take out what you need before calling again; GetVariable copies a single
// column.
const NCDataMatrix<float>& CreateBatchLevel::ContainerData(const NCFullDataContainerBase& rContainer)
{
    if (mpCachedContainer != &rContainer) {
        mCachedContainerData = rContainer.GetData(false, nullptr);
        mpCachedContainer = &rContainer;
    }
    return mCachedContainerData;
}

// The model number keeps the names of different phase models apart: "Duration_Heat" for model 3
// becomes "Duration_Heat.M3". A model without a positive class number gets the plain name.
std::string CreateBatchLevel::PrimaryName(const std::string& strName) const
{
    if (mpModelInfo && mpModelInfo->miClassNumber > 0)
        return strName + ".M" + std::to_string(mpModelInfo->miModelNumber);
    return strName;
}

std::unique_ptr<VariableInfo> CreateBatchLevel::NewVariableInfo(const std::string& strPrimary,
                                                                const std::string& strSeries3,
                                                                const std::string& strSeries4,
                                                                const VariableInfo* pSource, int eType, int iContext,
                                                                float fMaturity)
{
    std::vector<std::string> ids{PrimaryName(strPrimary), mstrPhaseName, strSeries3, strSeries4};
    // The further ids are the source's ids in the project's series 2, 3, ...:
    // the series whose labels the dataset carries, so that each id stands
    // under its own series' label.
    for (int k = 0; k < miNumVarAliases; ++k)
        ids.push_back(pSource ? pSource->GetUserID(k + 2) : std::string());
    // Prediction columns take the unknown id, so building a prediction set does not draw new
    // unique ids from the project.
    const unsigned int uID = mpPredictionData ? UNIQUEID_UNKNOWN : mrProject.GenerateUniqueID();
    const int iModel = mpModelInfo ? mpModelInfo->miModelNumber : -1;
    const auto eKind = static_cast<VariableInfo::EVariableType>(eType);
    // Only raw values of a date variable remain dates and take over its formats and origin. A
    // summary of the same variable falls through and becomes an ordinary quantitative variable.
    if (const DateTimeVariableInfo* pDate = pSource ? pSource->AsDateTimeVariableInfo() : nullptr;
        pDate && eType == VariableInfo::OBSERVATION_LEVEL_RAWDATA)
        return std::make_unique<DateTimeVariableInfo>(
            std::move(ids), uID, pDate->GetParseType(), pDate->GetOriginalFormat(), pDate->GetDatasetFormat(),
            pDate->GetOrigin(), pDate->GetTimeAccuracy(), eKind, iModel, iContext, fMaturity);
    return std::make_unique<QuantitativeVariableInfo>(std::move(ids), uID, eKind, std::string(), iModel, iContext,
                                                      fMaturity);
}

// ---- aligned columns ------------------------------------------------------------------------------------

void CreateBatchLevel::AddScores(NCDataMatrix<float>& rData, VariableInfos& rInfos, const ModelPredictionBasePtr& pP,
                                 int iComponent, const NCBatchModel& rModel)
{
    // The number of components comes from the data at hand or, without any, from the model info.
    // The columns can thus be laid out even when pP is null.
    const int A = pP ? pP->GetComponents() : (mpModelInfo ? mpModelInfo->SizeComponents() : 0);
    int first = iComponent, last = iComponent;
    // The value -1 asks for all components. With no components this gives the range 1 to 0, which
    // the next test rejects before a column or an info is added.
    if (iComponent == -1) {
        first = 1;
        last = A;
    }
    if (first < 1 || last > A || first > last)
        return;
    const std::vector<Segment> segments = Segments(pP);
    const NCDataMatrix<float> T = pP ? pP->GetT() : NCDataMatrix<float>();
    int c0 = rData.SizeColumns() + 1;
    const int G = mpTimeMaturityVector->Size();
    if (G < 1)
        return;
    // All columns are inserted at once, and c0 then moves on by G for each component. With 3
    // existing columns, 2 components and G = 5, ten columns are inserted at 4; component 1 fills 4
    // to 8 and component 2 fills 9 to 13.
    rData.InsertColumns(c0, (last - first + 1) * G);
    for (int j = first; j <= last; ++j) {
        if (pP && j <= T.SizeRows()) {
            const NCDataMatrix<float> aligned = AlignSegments(pP, rModel, T[j], segments);
            for (size_t k = 0; k < segments.size(); ++k) {
                if (!IsFilled(pP, segments[k], kScoresBit))
                    continue;
                for (int p = 1; p <= G; ++p)
                    rData(segments[k].miRow, c0 + p - 1, aligned[static_cast<int>(k) + 1][p]);
            }
        }
        // Batches that lack this phase get the model's average score curve. The copy stops at the
        // shorter of the grid and the average, so further columns are left untouched.
        if (UsesAverageBatch())
            if (const NCDataVector<float>* pAverage = rModel.GetAlignedTAverage(j))
                for (int m = 1; m <= mvecMissingRows.Size(); ++m)
                    for (int p = 1; p <= G && p <= pAverage->Size(); ++p)
                        rData(mvecMissingRows[m], c0 + p - 1, (*pAverage)[p]);
        // The last label is passed back in, so that neighbouring maturities which would print
        // alike can still get different names. It starts afresh for each component, whose number
        // already separates the names. Both the found and the new case add exactly one info, which
        // keeps infos and columns in step.
        std::string previous;
        for (int p = 1; p <= G; ++p) {
            const float m = (*mpTimeMaturityVector)[p];
            if (auto pFound = FindVariableInfo(VariableInfo::OBSERVATION_LEVEL_SCORES, j, m, UNIQUEID_UNKNOWN)) {
                rInfos.push_back(std::move(pFound));
                continue;
            }
            previous = BatchLevelStatistics::GetUniqueMaturityID(previous, m);
            const std::string comp = std::to_string(j);
            rInfos.push_back(NewVariableInfo("t[" + comp + "]_" + mstrPhaseName + "_" + previous,
                                             BatchLevelStatistics::FormatG(m), "$t[" + comp + "]", nullptr,
                                             VariableInfo::OBSERVATION_LEVEL_SCORES, j, m));
        }
        c0 += G;
    }
}

void CreateBatchLevel::AddVariables(NCDataMatrix<float>& rData, VariableInfos& rInfos, const ModelPredictionBasePtr& pP,
                                    unsigned int uVarID, const NCBatchModel& rModel,
                                    const NCFullDataContainerBase& rContainer)
{
    // Both values are markers and not variables, so a component carrying one of them is a broken
    // recipe and not a variable that happens to be absent.
    if (uVarID == UNIQUEID_MAXVAL || uVarID == UNIQUEID_UNKNOWN)
        throw NCInternalError("CreateBatchLevel::AddVariables",
                              ExceptionMessage("uVarID != UNIQUEID_MAXVAL && uVarID != UNIQUEID_UNKNOWN"));
    // An unknown or qualitative variable adds neither columns nor infos. This test and the one on
    // the values come before InsertColumns, so leaving early cannot put the two lists out of step.
    const VariableInfo* pSource = mrProject.GetVariables().GetVariableInfo(uVarID);
    if (!pSource || pSource->AsQualitativeVariableInfo())
        return;
    const auto values = GetVariable(uVarID, rContainer, pP, rModel.GetModelNumber(), false);
    if (!values)
        return;
    const int G = mpTimeMaturityVector->Size();
    if (G < 1)
        throw NCInternalError("CreateBatchLevel::AddVariables");
    const std::vector<Segment> segments = Segments(pP);
    const NCDataMatrix<float> aligned = AlignSegments(pP, rModel, *values, segments);
    const int c0 = rData.SizeColumns() + 1;
    rData.InsertColumns(c0, G);
    for (size_t k = 0; k < segments.size(); ++k) {
        if (!IsFilled(pP, segments[k], kRawBit))
            continue;
        for (int p = 1; p <= G; ++p)
            rData(segments[k].miRow, c0 + p - 1, aligned[static_cast<int>(k) + 1][p]);
    }
    if (UsesAverageBatch()) {
        const int iModel = rModel.GetModelNumber();
        const auto pFull = mrProject.GetFullModelDataContainer(iModel);
        // The average describes the batches the model was built on, also when pP holds
        // predictions. The variable is therefore read again from the model's full data and matched
        // to the model's observations, not to those of pP.
        const auto pModelAsP = std::dynamic_pointer_cast<const ModelPredictionBase>(mrProject.GetModel(iModel));
        if (pFull && pModelAsP) {
            const auto w =
                GetVariable(uVarID, static_cast<const NCFullDataContainerBase&>(*pFull), pModelAsP, iModel, true);
            NCDataVector<float> average, deviation;
            if (w)
                rModel.Align(*w, average, deviation);
            for (int m = 1; m <= mvecMissingRows.Size(); ++m)
                for (int p = 1; p <= G && p <= average.Size(); ++p)
                    rData(mvecMissingRows[m], c0 + p - 1, average[p]);
        }
    }
    std::string previous;
    const std::string& source = pSource->GetUserID(1);
    for (int p = 1; p <= G; ++p) {
        const float m = (*mpTimeMaturityVector)[p];
        if (auto pFound = FindVariableInfo(VariableInfo::OBSERVATION_LEVEL_RAWDATA, -1, m, uVarID)) {
            rInfos.push_back(std::move(pFound));
            continue;
        }
        previous = BatchLevelStatistics::GetUniqueMaturityID(previous, m);
        // The name joins source, phase and maturity label: "Temp" in phase "Heat" with label 10
        // gives "Temp_Heat_10". The variable's id is stored as the context, which ties the column
        // to its source.
        rInfos.push_back(NewVariableInfo(source + "_" + mstrPhaseName + "_" + previous,
                                         BatchLevelStatistics::FormatG(m), source, pSource,
                                         VariableInfo::OBSERVATION_LEVEL_RAWDATA, static_cast<int>(uVarID), m));
    }
}

// ---- condensing columns ---------------------------------------------------------------------------------

void CreateBatchLevel::AddSummary(NCDataMatrix<float>& rData, VariableInfos& rInfos, const ModelPredictionBasePtr& pP,
                                  int iMask, unsigned int uVarID, const NCBatchModel& rModel,
                                  const NCFullDataContainerBase& rContainer)
{
    const int nSummaries = CreateBatchLevelUtilities::CountSummaryTypes(iMask);
    const VariableInfo* pSource = mrProject.GetVariables().GetVariableInfo(uVarID);
    if (nSummaries == 0 || !pSource || pSource->AsQualitativeVariableInfo())
        return;
    const auto values = GetVariable(uVarID, rContainer, pP, rModel.GetModelNumber(), false);
    if (!values)
        return;
    const int c0 = rData.SizeColumns() + 1;
    rData.InsertColumns(c0, nSummaries);
    // Entry i is the summary kept in column c0 + i. The values, the average batch and the infos
    // all go through this list in the same order, so each info describes its own column.
    std::vector<int> bits;
    for (int i = 0; i < nSummaries; ++i)
        bits.push_back(BatchLevelStatistics::GetSummaryTypeByIndex(iMask, i));

    for (const Segment& s : Segments(pP)) {
        if (!IsFilled(pP, s, kSummaryBit))
            continue;
        // Summaries work on the batch's values as observed. Unlike scores and variables they are
        // not aligned to the maturity grid first, so a batch of any length gives one value per
        // summary.
        const std::vector<double> segment = SegmentValues(*values, s.miFirst, s.miLast);
        for (int i = 0; i < nSummaries; ++i)
            rData(s.miRow, c0 + i,
                  static_cast<float>(BatchLevelStatistics::Summary(segment, bits[static_cast<size_t>(i)])));
    }
    if (UsesAverageBatch()) {
        const int iModel = rModel.GetModelNumber();
        const auto pFull = mrProject.GetFullModelDataContainer(iModel);
        const auto pModelAsP = std::dynamic_pointer_cast<const ModelPredictionBase>(mrProject.GetModel(iModel));
        // The average cannot be summarised without the model and its full data, so this stops the
        // build, whereas AddVariables leaves the rows unfilled in the same situation.
        if (!pFull || !pModelAsP)
            throw NCInternalError("CreateBatchLevel::AddSummary", ExceptionMessage("pVarData"));
        const auto w =
            GetVariable(uVarID, static_cast<const NCFullDataContainerBase&>(*pFull), pModelAsP, iModel, true);
        NCDataVector<float> average, deviation;
        // No test of w is needed: with a model present and bFullData set, GetVariable either
        // returns a column or throws.
        rModel.Align(*w, average, deviation);
        std::vector<float> a;
        for (int p = 1; p <= average.Size() && p <= mpTimeMaturityVector->Size(); ++p)
            a.push_back(average[p]);
        for (int i = 0; i < nSummaries; ++i) {
            // The summary is taken from the average curve, so it is computed once and written
            // unchanged to each missing row.
            const float v = BatchLevelStatistics::AverageBatchSummary(a, bits[static_cast<size_t>(i)]);
            for (int m = 1; m <= mvecMissingRows.Size(); ++m)
                rData(mvecMissingRows[m], c0 + i, v);
        }
    }
    const std::string& source = pSource->GetUserID(1);
    for (int i = 0; i < nSummaries; ++i) {
        const int bit = bits[static_cast<size_t>(i)];
        const int eType = BatchLevelStatistics::VariableTypeOfSummary(bit);
        // A summary covers the whole phase and has no maturity of its own. The missing value
        // stands in for it both in this search and in a new info.
        if (auto pFound = FindVariableInfo(eType, -1, kMis, uVarID)) {
            rInfos.push_back(std::move(pFound));
            continue;
        }
        const std::string tag = BatchLevelStatistics::SummaryTag(bit);
        rInfos.push_back(NewVariableInfo(source + "_" + mstrPhaseName + "_" + tag, tag, source, pSource, eType,
                                         static_cast<int>(uVarID), kMis));
    }
}

void CreateBatchLevel::AddDuration(const ModelPredictionBasePtr& pP, NCDataMatrix<float>& rData, VariableInfos& rInfos)
{
    const int c = rData.SizeColumns() + 1;
    rData.InsertColumns(c, 1);
    if (IsSingleModelLayout()) {
        // The duration is the number of observations in the segment and not a span of time:
        // observations 4 to 9 give 6.
        for (const Segment& s : Segments(pP))
            if (IsFilled(pP, s, kDurationBit))
                rData(s.miRow, c, static_cast<float>(s.miLast - s.miFirst + 1));
    } else {
        if (mrProject.GetObservations().GetRawPhaseIterationID() > 0)
            throw NCInternalError("CreateBatchLevel::AddDuration",
                                  ExceptionMessage("!mrProject.GetObservations()->HasPhaseIterationID()"));
        for (const Segment& s : Segments(pP))
            if (IsFilled(pP, s, kDurationBit))
                rData(s.miRow, c, static_cast<float>(s.miLast - s.miFirst + 1));
        // An average batch has no observations to count, so the number of points on the maturity
        // grid serves as its duration.
        if (UsesAverageBatch())
            for (int m = 1; m <= mvecMissingRows.Size(); ++m)
                rData(mvecMissingRows[m], c, static_cast<float>(mpTimeMaturityVector->Size()));
    }
    // Has to come after the values are written, because a new info's block depends on whether the
    // column is constant.
    AppendPhaseInfo(rData, rInfos, c, VariableInfo::BATCH_DURATION, "Duration_", "$Duration");
}

void CreateBatchLevel::AddEndPoint(NCDataMatrix<float>& rData, VariableInfos& rInfos, const ModelPredictionBasePtr& pP,
                                   const NCIntegralVector<unsigned int, 0u>& varIDs,
                                   const ObservationInfoVector& rObservations, const NCDataMatrix<float>& rValues,
                                   const NCDataVector<float>* pMaturity)
{
    NCDataVector<float> y;
    // The maturity comes from the first source that applies: the vector passed in, then the batch
    // model's own values, and finally the Y variable looked up in the secondary data. With none of
    // these y stays empty and the segment loop writes nothing.
    if (pMaturity) {
        y = *pMaturity;
    } else if (const auto* pModel = dynamic_cast<const NCBatchModel*>(pP.get())) {
        y = pModel->GetBatchYVarDS();
    } else if (pP) {
        const ColumnTerms* pY = pP->GetYTerms();
        if (!pY || pY->Size() != 1)
            throw NCInternalError("CreateBatchLevel::AddEndPoint", ExceptionMessage("pYTerms->Size() == 1"));
        const ObservationInfoVector& O = pP->GetObservationInfoVector();
        y = NCDataVector<float>(O.Size(), kMis);
        // If the Y variable is not among varIDs, c is below 1 and the loop is skipped. The
        // maturities, and so the end points, then stay missing without an error.
        const int c = (*pY)[1].GetTermOrder() >= 1 ? varIDs.Find((*pY)[1].GetMother(1)) : -1;
        int iNext = 1;
        for (int i = 1; c >= 1 && i <= O.Size(); ++i) {
            // The search goes on from the last match and never turns back, so the secondary data
            // must list the observations in the order of pP. An observation that is not found runs
            // the search to the end and raises the error below.
            while (iNext <= rObservations.Size() &&
                   (!rObservations[iNext] || !O[i] || rObservations[iNext]->GetUniqueID() != O[i]->GetUniqueID()))
                ++iNext;
            if (iNext > rObservations.Size())
                throw NCInternalError("CreateBatchLevel::AddEndPoint",
                                      ExceptionMessage("iPSObs <= rObservationInfos.Size()"));
            y(i, rValues[iNext][c]);
            ++iNext;
        }
    }
    const int c = rData.SizeColumns() + 1;
    rData.InsertColumns(c, 1);

    unsigned int uY = 0;
    const ColumnTerms* pY = pP ? pP->GetYTerms() : nullptr;
    if (!pP && mpModelInfo) {
        const auto pModel = mrProject.GetModel(mpModelInfo->miModelNumber);
        if (!pModel || !pModel->GetYTerms() || pModel->GetYTerms()->Size() != 1)
            throw NCInternalError(
                "CreateBatchLevel::AddEndPoint",
                ExceptionMessage("pModel && pModel->GetYTerms() && pModel->GetYTerms()->Size() == 1"));
        pY = pModel->GetYTerms();
    }
    if (pY && pY->Size() >= 1 && (*pY)[1].GetTermOrder() >= 1)
        uY = (*pY)[1].GetMother(1);
    const VariableInfo* pYInfo = uY != 0 ? mrProject.GetVariables().GetVariableInfo(uY) : nullptr;
    // A date or time maturity is a point in time, which says little as an end point, so the
    // elapsed amount is stored instead. For y = 10, 12, 15 a numeric variable gives 15 and a date
    // variable gives 5.
    const bool bElapsed = pYInfo && pYInfo->AsDateTimeVariableInfo();

    for (const Segment& s : Segments(pP)) {
        if (!IsFilled(pP, s, kEndPointBit) || s.miLast > y.Size() || s.miFirst < 1)
            continue;
        const float last = y[s.miLast], first = y[s.miFirst];
        float value = last;
        if (bElapsed)
            value = last == kMis || first == kMis ? kMis : last - first;
        rData(s.miRow, c, value);
    }
    // The average batch runs through the whole grid, so the last grid maturity is its end point.
    if (UsesAverageBatch() && mpTimeMaturityVector->Size() > 0)
        for (int m = 1; m <= mvecMissingRows.Size(); ++m)
            rData(mvecMissingRows[m], c, (*mpTimeMaturityVector)[mpTimeMaturityVector->Size()]);

    AppendPhaseInfo(rData, rInfos, c, VariableInfo::BATCH_END_POINT, "EndPoint_", "$EndPoint");
}

void CreateBatchLevel::AppendPhaseInfo(const NCDataMatrix<float>& rData, VariableInfos& rInfos, int iColumn, int eType,
                                       const char* szPrefix, const char* szSeries4)
{
    // An info found in the stored dataset is used as it is, including its block. Only a new info
    // goes through the test for a constant column, so prediction data cannot change the role of a
    // known variable.
    if (auto pFound = FindVariableInfo(eType, -1, kMis, UNIQUEID_UNKNOWN)) {
        rInfos.push_back(std::move(pFound));
        return;
    }
    auto pInfo = NewVariableInfo(szPrefix + mstrPhaseName, std::string(), szSeries4, nullptr, eType, -1, kMis);
    ExcludeConstantColumn(*pInfo, rData, iColumn);
    rInfos.push_back(std::move(pInfo));
}

// Expects AddBatches and CacheModelData to have run for this model. pP may be null: the builders
// then still add their columns and infos, and only the average batch can supply values. This keeps
// the column layout the same whether or not the phase has data.
void CreateBatchLevel::AddComponent(const BatchLevelComponent& c, NCDataMatrix<float>& rData, VariableInfos& rInfos,
                                    const ModelPredictionBasePtr& pP, const NCBatchModel& rModel,
                                    const NCFullDataContainerBase& rSource, const EndPointData& endPoint)
{
    switch (c.meType) {
    case BatchLevelComponent::DURATION:
        AddDuration(pP, rData, rInfos);
        break;
    case BatchLevelComponent::END_POINT:
        AddEndPoint(rData, rInfos, pP, endPoint.mrVarIDs, endPoint.mrObservations, endPoint.mrValues,
                    endPoint.mpMaturity);
        break;
    case BatchLevelComponent::SCORES:
        AddScores(rData, rInfos, pP, c.GetComponent(), rModel);
        break;
    case BatchLevelComponent::RAWDATA:
        AddVariables(rData, rInfos, pP, c.GetVariableID(), rModel, rSource);
        break;
    case BatchLevelComponent::SUMMARY:
        AddSummary(rData, rInfos, pP, c.miSummaryType, c.GetVariableID(), rModel, rSource);
        break;
    default:
        throw InvalidOperationException("CreateBatchLevel::ReOrderInKALTRA14CompatibelOrder");
    }
}
