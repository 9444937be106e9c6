// Block pipe building: the pipe of one block and the block data of its
// observations, with the centres and weights of its terms.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <set>
#include <stdexcept>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/Variables.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/BatchPreProcessSegment.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/BlockSpecScaling.h"
#include "nc/workset/ExpandSegment.h"
#include "nc/workset/PipeFront.h"
#include "nc/workset/ScaleSegment.h"
#include "nc/workset/TransformSegment.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;

namespace
{
// Model number for the captions of dialogs shown during a build; callers pass miModelNumber so the
// user can tell which model's workset is concerned.
ExceptionMessage BuildCaption(int iModel)
{
    return ExceptionMessage("Dialog caption", "Building Workset {1}") % iModel;
}

// A progress value; a refusal cancels the whole build.
void SetValue(NCProgress& progress, float fValue)
{
    // The refusal leaves as CancelException, unlike a refused spin, which throws an empty NCError
    // that GetPipe turns into a silent null result.
    if (!progress.SetValueInternal(fValue))
        throw CancelException();
}

void SetText(NCProgress& progress, const char* szText)
{
    progress.SetText(ExceptionMessage(szText).ToString(std::locale()));
}

// The "continue?" question of the transform and expand warnings; a refusal
// stops the build silently.
void AskToContinue(const std::vector<ExceptionMessage>& warnings, int iModel)
{
    ExceptionMessageList info;
    // All warnings go into one list, so the user answers a single question for the whole step and
    // not one per warning.
    for (const auto& w : warnings)
        info.Add(w);
    UserComm* pSink = UserComm::GetUserComm();
    // Without a registered UserComm there is nobody to ask, so the answer counts as Yes and an
    // unattended build continues.
    const int iAnswer = pSink ? pSink->AskUserYesNo(ExceptionMessage("Do you want to continue?"), info,
                                                    BuildCaption(iModel), UserComm::Yes)
                              : UserComm::Yes;
    // The exception carries no message on purpose of flow: GetPipe's handler shows a dialog only
    // for a non-empty text, so a refusal ends in a null pipe without an error box.
    if (iAnswer != UserComm::Yes)
        throw NCError();
}

// Joins every error of a failed segment into one exception, so that GetPipe's handler reports them
// together in one dialog.
NCError SegmentError(const NCPipeSegmentMessageList& messages)
{
    ExceptionMessageList list;
    for (const auto& e : messages.mErrors)
        list.Add(e);
    return NCError(list);
}

// Every centre type except None counts as centring here. AllCentred is stricter and accepts only
// CenterTypeE::Centered.
bool IsCentring(const ScaleStruct& s)
{
    return s.meCenter != CenterTypeE::None;
}

// Sets every value of the column missing (the counts follow).
void SetColumnMissing(NCDataMatrix<float>& m, int ix)
{
    m.SetColumn(ix, NCDataMatrix<float>::MisVal);
}

// Sorts the columns of the block's terms (those of class iClass, 0: all)
// into the single terms the front loads and the products the expansion
// makes; a refused spin (every tenth term) cancels.
void SortColumns(const std::vector<std::unique_ptr<ModelTerm>>& terms, int iClass, const NCVariables& variables,
                 NCProgress& progress, ColumnTerms& rSingles, ExpandSegment& rExpand)
{
    for (size_t k = 0; k < terms.size(); ++k) {
        // The spin is asked at k = 0, 10, 20 and so on, counted before the class filter, so terms
        // skipped for another class still keep the progress alive.
        if (k % 10 == 0 && !progress.NextSpin())
            throw NCError();
        const ModelTerm& term = *terms[k];
        if (iClass != 0 && !term.BelongsToClass(iClass))
            continue;
        // One model term can stand for several data columns; each is appended on its own, so a
        // first-order term with three expanded columns gives three entries in rSingles.
        for (int i = 1; i <= term.GetNumExpandedColumns(); ++i) {
            const auto pColumn = term.GetColumnTerm(i, &variables);
            if (term.GetTermOrder() == 1)
                rSingles.AppendTerm(*pColumn);
            else
                rExpand.AppendTerm(*pColumn);
        }
    }
}

// The observation infos of the block's rows (all of them without a row list).
ObservationInfoVector BlockObservationInfos(const ObservationInfoVector& all, const NCIntVector* pObservations)
{
    ObservationInfoVector blockInfos;
    if (pObservations) {
        // Row numbers are 1-based positions in the container's infos. Numbers outside 1..Size are
        // skipped, so the result can be shorter than the row list.
        for (const int r : *pObservations)
            if (r >= 1 && r <= all.Size())
                blockInfos.push_back(all[r]);
    } else {
        blockInfos = all;
    }
    return blockInfos;
}

// Runs the transform over the data (an empty one is dropped); values it
// cannot transform become missing if the user agrees.
void RunTransform(std::unique_ptr<TransformSegment>& rpTransform, BlockData& data, ObservationInfoVector& blockInfos,
                  int iModel)
{
    // Resetting the caller's pointer is what keeps an empty transform out of the pipe: GetPipe
    // adds a segment only while its pointer is set.
    if (rpTransform->Size() == 0) {
        rpTransform.reset();
        return;
    }
    NCPipeSegmentMessageList messages;
    if (!rpTransform->Forward(messages, data, &blockInfos, nullptr, -1))
        throw SegmentError(messages);
    if (!messages.mWarnings.empty()) {
        auto warnings = messages.mWarnings;
        warnings.emplace_back("\nIf you continue, these values will be set to missing.");
        AskToContinue(warnings, iModel);
    }
}

// Runs the expansion over the data at progress step fStep (its scaling
// follows at the next step); its warnings ask before going on.
void RunExpansion(ExpandSegment& expand, BlockData& data, ObservationInfoVector& blockInfos, NCProgress& progress,
                  float fStep, int iModel, const std::locale& loc)
{
    SetText(progress, "Expanding Data");
    SetValue(progress, fStep);
    NCPipeSegmentMessageList messages;
    if (!expand.Forward(messages, data, &blockInfos, nullptr, -1))
        throw SegmentError(messages);
    progress.SetText(ExceptionMessage("term=model variable", "Scaling Expanded Terms").ToString(loc));
    SetValue(progress, fStep + 1.0f);
    if (!messages.mWarnings.empty())
        AskToContinue(messages.mWarnings, iModel);
}

// Whether every term of the block has a scale entry and all of them centre.
bool AllCentred(const std::vector<std::unique_ptr<ModelTerm>>& terms, const BlockSpec::ScaleVector& scales)
{
    // The size comparison finds terms without a scale entry, which are not centred. Five terms
    // with four entries give false even if all four centre; an empty block gives false too.
    bool bCentered = !terms.empty() && scales.size() == terms.size();
    for (const auto& e : scales)
        bCentered = bCentered && e.second.meCenter == CenterTypeE::Centered;
    return bCentered;
}
} // namespace

// ---- the block pipe ------------------------------------------------------------------------------

std::unique_ptr<BlockPipe> BlockSpec::GetPipe(std::unique_ptr<BlockData>* ppData,
                                              const VariableExcludeStructVecMap* pExclusions, bool bScale,
                                              bool bTransform, const NCIntVector* pClasses,
                                              const std::vector<std::string>* pClassNames, int iClass,
                                              bool bNoBatchPreprocessing, NCProgress* pProgress) const
{
    // A class vector switches to the discriminant build, which delivers both the pipe and the
    // data; none of the steps below run for it.
    if (pClasses)
        return GenerateDAPipe(ppData, pExclusions, bScale, bTransform, pClasses, pClassNames);

    DV_PRECONDITION(mpDataSet);
    const std::shared_ptr<const DatasetProjectServices> pProject = mpDataSet->GetProject();
    DV_PRECONDITION(pProject);
    const NCVariables& variables = pProject->GetVariables();
    const std::locale loc;
    std::unique_ptr<NCProgress> pOwnProgress;
    // The helpers below require a progress object, so a local one stands in when the caller gives
    // none. It is owned by this call and disappears with it.
    if (!pProgress) {
        pOwnProgress = std::make_unique<NCProgress>(
            ExceptionMessage("Building Workset").ToString(loc), 0.0f, -1.0f, true, true, false,
            ExceptionMessage("Do you really want to abort the construction of the workset?").ToString(loc));
        pProgress = pOwnProgress.get();
    }
    NCProgress& progress = *pProgress;
    // GetPipe is const towards its callers but settles the classes and the
    // derived scalings of expanded terms in the block.
    BlockSpec& self = const_cast<BlockSpec&>(*this);

    try {
        // The pipe is created empty and gets its segments only at the end, when each has been run
        // over the data. A failure on the way therefore discards everything and leaves the
        // caller's data pointer alone.
        auto pPipe = std::make_unique<BlockPipe>(*pProject);
        auto pExpand = std::make_unique<ExpandSegment>(pProject);
        const auto pMatrix = mDSData.GetDSData();
        const auto pLookup = mDSData.GetVariableLockupMap();
        const bool bBatch = mpDataSet->GetBatchInfoVector() != nullptr;
        const float fSteps = 4.0f + (bBatch ? 1.0f : 0.0f) + (bTransform ? 1.0f : 0.0f) + (bScale ? 1.0f : 0.0f);
        progress.SetRangeInternal(0.0f, fSteps);

        // Must run before SortColumns: it removes expanded terms that fit no class and sets the
        // classes of the others, which the class filter there depends on. Later it would leave
        // columns in the expansion for terms no longer in the block.
        self.CheckExpandedClassTerms();

        ColumnTerms singles;
        SortColumns(mpModelTerms, iClass, variables, progress, singles, *pExpand);

        SetText(progress, "Loading Data");
        SetValue(progress, 1.0f);
        const int iType = mpDataSet->GetDataType();
        // Either flag alone is enough to set bNoPhase for the front; the data type is a bit mask,
        // so it is tested with a mask and not by equality.
        const bool bNoPhase = (iType & (NCDataContainerBase::eBatchLevel | NCDataContainerBase::eBatchCondition)) != 0;
        auto pFront = std::make_unique<PipeFront>(singles);
        std::unique_ptr<BlockData> pData =
            pFront->Load(nullptr, pMatrix.get(), pLookup.get(), &variables, &mpDataSet->GetObservationInfoVector(),
                         mpObservations.get(), pProject, pProgress, pExclusions, bNoPhase, nullptr);
        // A failed load is ended with an empty exception, so nothing more is shown to the user
        // from here.
        if (!pData)
            throw NCError();
        pPipe->SetPipeFront(std::move(pFront));

        // The infos must cover the same rows as pData, because both are handed together to each
        // segment's Forward below.
        ObservationInfoVector blockInfos =
            BlockObservationInfos(mpDataSet->GetObservationInfoVector(), mpObservations.get());

        float fStep = 2.0f;
        std::unique_ptr<BatchPreProcessSegment> pBatch;
        if (bBatch) {
            SetText(progress, "Pre-processing Y...");
            SetValue(progress, 2.0f);
            // The treatment belongs to a single variable, so it applies only when the block loads
            // exactly one simple column. A block with two Y columns goes on untreated, as does one
            // whose variable has no stored treatment.
            if (singles.Size() == 1 && !bNoBatchPreprocessing) {
                const NCUIntVector* pMothers = singles[1].GetMotherVariables();
                const unsigned int uVar = pMothers && pMothers->Size() >= 1 ? (*pMothers)[1] : 0u;
                if (const BatchYVarTreatment* pTreatment = GetBatchYVarTreatment(uVar)) {
                    // An alignment variable that is not in the container raises std::out_of_range
                    // here; the NCError handler below does not catch it, so it reaches the caller
                    // of GetPipe.
                    const auto pAlign = GetMasterMaturity(uVar, iClass, *pTreatment, blockInfos);
                    pBatch = std::make_unique<BatchPreProcessSegment>(pProject, mpObservations.get(),
                                                                      pTreatment->miTreatment, pAlign.get());
                    NCPipeSegmentMessageList messages;
                    if (!pBatch->Forward(messages, *pData, &blockInfos, nullptr, -1))
                        throw NCError(ExceptionMessage("Batch pre-processing failed."));
                }
            }
            // The step advances whenever there is batch information, even if no treatment was
            // applied, in line with the extra step counted in fSteps.
            fStep = 3.0f;
        }

        std::unique_ptr<TransformSegment> pTransform;
        if (bTransform) {
            SetText(progress, "Transforming Data");
            SetValue(progress, fStep);
            fStep += 1.0f;
            // Transforming has to come before scaling: the centres and weights are computed from
            // the values then in pData, so they must already be the transformed ones.
            pTransform = BuildTransformSegment(pProgress);
            RunTransform(pTransform, *pData, blockInfos, miModelNumber);
        }

        std::unique_ptr<ScaleSegment> pScale;
        if (bScale) {
            SetText(progress, "Scaling Data");
            SetValue(progress, fStep);
            fStep += 1.0f;
            // The call does two things: it scales the columns of pData in place and records the
            // centres and weights. The expansion that follows therefore multiplies columns that
            // are already scaled.
            pScale = BuildScaleSegment(pData.get(), pProgress);
            if (pScale->Size() == 0)
                pScale.reset();
        }

        std::unique_ptr<ScaleSegment> pPostExpand;
        if (pExpand->Size() == 0) {
            pExpand.reset();
        } else {
            // Takes two progress steps, one for the expansion and one for scaling its results,
            // hence the advance by 2 afterwards.
            RunExpansion(*pExpand, *pData, blockInfos, progress, fStep, miModelNumber, loc);
            fStep += 2.0f;
            if (bScale)
                pPostExpand = BuildPostExpandScaleSegment(pData.get(), pExpand.get(), pProgress);
        }

        SetText(progress, "Block Scaling");
        SetValue(progress, fStep);
        if (bScale) {
            // Block factors of single terms are stored in the post-expand segment too, so it is
            // needed even when the block has no expanded terms. If no factor or scaling ends up in
            // it, it is dropped again below.
            if (!pPostExpand)
                pPostExpand = std::make_unique<ScaleSegment>(pProject, ScaleSegment::MultiTermScaler);
            AddBlockScaling(pData.get(), pScale.get(), pPostExpand.get(), pProgress);
            if (pPostExpand->Size() == 0)
                pPostExpand.reset();
        }
        SetValue(progress, fStep + 1.0f);

        // The order of adding repeats the order in which the segments were run above: batch
        // treatment, transform, scaling, expansion, scaling of products. The moves wait until here
        // because AddBlockScaling still reads pScale and fills pPostExpand; after a move those
        // pointers would be null.
        if (pBatch)
            pPipe->AddPipeSegment(std::move(pBatch));
        if (pTransform)
            pPipe->AddPipeSegment(std::move(pTransform));
        if (pScale)
            pPipe->AddPipeSegment(std::move(pScale));
        if (pExpand)
            pPipe->AddPipeSegment(std::move(pExpand));
        if (pPostExpand)
            pPipe->AddPipeSegment(std::move(pPostExpand));

        // Evaluated after the post-expand scaling, because that step stores scale entries for the
        // expanded terms. Checked earlier, a block whose products have no entries yet would count
        // as not centred.
        const bool bCentered = AllCentred(mpModelTerms, mpScales);
        pData->mbCentered = bCentered;
        pPipe->SetCentered(bCentered);
        // The output is written only when everything has succeeded, which is why a failed build
        // leaves the caller's pointer untouched.
        if (ppData)
            *ppData = std::move(pData);
        return pPipe;
    } catch (const NCError& e) {
        // The progress display is hidden before the error dialog opens. An empty text means the
        // build was stopped without anything to report, and then only null is returned.
        progress.Hide();
        if (!e.Why(loc).empty())
            if (UserComm* pSink = UserComm::GetUserComm())
                pSink->FatalError(UserCommMessage(e.GetMessageList()), UserCommMessage(BuildCaption(miModelNumber)));
        return nullptr;
    }
}

std::unique_ptr<TransformSegment> BlockSpec::BuildTransformSegment(NCProgress* pProgress) const
{
    DV_PRECONDITION(pProgress && mpDataSet);
    const auto pProject = mpDataSet->GetProject();
    DV_PRECONDITION(pProject);
    const NCVariables& variables = std::as_const(*pProject).GetVariables();
    auto pSegment = std::make_unique<TransformSegment>(pProject);
    int n = 0;
    for (const auto& [k, transform] : mpTransforms) {
        // The spin is asked for the first transform and then for every tenth one; a refusal ends
        // the build through the empty NCError.
        if (n++ % 10 == 0 && !pProgress->NextSpin())
            throw NCError();
        const ModelTerm& term = *mpModelTerms.at(static_cast<size_t>(k));
        // Each column gets its own copy of the transform, since the segment takes ownership. A
        // term with three expanded columns yields three entries with equal settings.
        for (int i = 1; i <= term.GetNumExpandedColumns(); ++i)
            pSegment->AddTransform(std::make_unique<TransformStruct>(transform), *term.GetColumnTerm(i, &variables));
    }
    pProgress->SpinDone();
    return pSegment;
}

int BlockSpec::CheckExpandedClassTerms()
{
    // No class counters means that no term carries explicit classes, so there is nothing to
    // intersect and no term can be ruled out.
    if (!HasClassSpecificVariables())
        return 0;
    const NCVariables* pVariables = Variables();
    int nRemoved = 0;
    size_t k = 0;
    // Relies on the sorter placing terms of order 1 before the expanded ones; everything from k
    // onwards is then treated as expanded.
    while (k < mpModelTerms.size() && mpModelTerms[k]->GetTermOrder() < 2)
        ++k;
    while (k < mpModelTerms.size()) {
        const ModelTerm& term = *mpModelTerms[k];
        std::set<std::int32_t> classes;
        bool bRemove = false;
        for (int m = 1; m <= term.GetTermOrder() && !bRemove; ++m) {
            const NCUIntVector mother{term.GetMotherVariables()[m]};
            // The factor is looked up without its lag, so the classes of a lagged factor are those
            // set on the unlagged term of the same variable.
            const ModelTerm single(&mother, TermLagInfoVector{}, pVariables);
            const int ix = GetIndex(&single);
            if (ix < 1)
                throw NCInternalError("BlockSpec::CheckExpandedClassTerms",
                                      ExceptionMessage("The model does not contain all single terms for all "
                                                       "expanded terms"));
            const auto& own = mpModelTerms[static_cast<size_t>(ix - 1)]->GetClasses();
            // An empty set stands for "all classes" and restricts nothing, so the factor is passed
            // over. If all factors are like this, the expanded term ends up without explicit
            // classes as well.
            if (own.empty())
                continue;
            // Here an empty set can only mean that no restricted factor has been met yet, because
            // an empty intersection sets bRemove and ends the loop. The first restricted factor
            // supplies the starting set.
            if (classes.empty()) {
                classes = own;
                continue;
            }
            // For example, factors with classes {1, 2} and {2, 3} leave {2}. A third factor with
            // {3} leaves nothing, so the product could exist in no class and is removed.
            std::set<std::int32_t> common;
            std::set_intersection(classes.begin(), classes.end(), own.begin(), own.end(),
                                  std::inserter(common, common.begin()));
            classes.swap(common);
            bRemove = classes.empty();
        }
        if (bRemove) {
            // RemoveTerm takes a 1-based index, hence k + 1. k itself stays, because the next term
            // moves into the freed position; advancing would skip it. The reference term must not
            // be used after this call.
            RemoveTerm(static_cast<int>(k) + 1);
            ++nRemoved;
            continue;
        }
        // Recount rather than add: a term keeps its counters right however
        // often the pipe is built.
        for (const int c : term.GetClasses())
            ChangeClassVar(c, -1);
        // The old classes are counted down before this line and the new ones up after it. term
        // refers to this same object, so setting the classes first would make the countdown use
        // the new set and spoil the counters.
        mpModelTerms[k]->SetClasses(&classes);
        for (const int c : classes)
            ChangeClassVar(c, +1);
        ++k;
    }
    return nRemoved;
}

std::unique_ptr<NCDataVector<float>> BlockSpec::GetMasterMaturity(unsigned int uVarID, int iClass,
                                                                  const BatchYVarTreatment& treatment,
                                                                  const ObservationInfoVector& infos) const
{
    // No align-by batch means there is no reference curve; the caller then passes a null pointer
    // on to the batch segment.
    if (treatment.mstrAlignByBatch.empty())
        return nullptr;
    DV_PRECONDITION(mpDataSet);
    const auto pProject = mpDataSet->GetProject();
    DV_PRECONDITION(pProject);
    const NCObservations& observations = std::as_const(*pProject).GetObservations();
    const bool bPhases = pProject->HasPhases();
    // The phase name stays empty when iClass is 0 or beyond the class names. In a project with
    // phases, only a run whose phase name is empty then matches.
    std::string phase;
    if (bPhases && iClass > 0) {
        const auto& names = pProject->GetClassNames();
        if (static_cast<size_t>(iClass) <= names.size())
            phase = names[static_cast<size_t>(iClass - 1)];
    }
    // Finds the first run of rows that belongs to the wanted batch and phase, as a half-open range
    // from rStart up to but not including rEnd.
    auto findRun = [&](const ObservationInfoVector& v, int& rStart, int& rEnd) {
        const auto pBeginnings = BatchUtilities::GetPhaseBeginnings(observations, v);
        if (!pBeginnings)
            return false;
        for (int k = 1; k <= pBeginnings->Size(); ++k) {
            const int b = (*pBeginnings)[k];
            if (b < 1 || b > v.Size() || !v[b])
                continue;
            if (observations.GetBatchName(*v[b]) != treatment.mstrAlignByBatch)
                continue;
            if (bPhases && observations.GetPhaseName(*v[b]) != phase)
                continue;
            rStart = b;
            // The run ends where the next one begins, and the last run one past the final row.
            // With beginnings 1, 5 and 9 in 12 rows, the second run is 5 to 9 and the last 9 to
            // 13, both end values excluded.
            rEnd = k < pBeginnings->Size() ? (*pBeginnings)[k + 1] : v.Size() + 1;
            return true;
        }
        return false;
    };
    int iStart = 0, iEnd = 0;
    const ObservationInfoVector* pW = &infos;
    // The block's own rows are searched first. If the batch is not among them, as when its
    // observations are left out of the block, the whole container is searched, and pW remembers
    // which list the range refers to.
    if (!findRun(infos, iStart, iEnd)) {
        pW = &mpDataSet->GetObservationInfoVector();
        if (!findRun(*pW, iStart, iEnd))
            return nullptr;
    }
    const auto pLookup = mDSData.GetVariableLockupMap();
    const auto it = pLookup->find(uVarID);
    if (it == pLookup->end())
        throw std::out_of_range("The variable used for batch alignment is not in the workset's data.");
    const int iColumn = it->second;
    const auto pMatrix = mDSData.GetDSData();
    const ObservationInfoVector& rows = mpDataSet->GetObservationInfoVector();
    auto pOut = std::make_unique<NCDataVector<float>>(iEnd - iStart);
    int k = iStart, out = 0;
    // Walks the container once while k follows the run, moving on only at a match. The run's rows
    // must therefore occur in the container in the same order, as r never goes back.
    for (int r = 1; r <= pMatrix->SizeRows() && r <= rows.Size() && k < iEnd; ++r) {
        const ObservationInfo* a = (*pW)[k];
        const ObservationInfo* b = rows[r];
        // The run may come from the block's shorter row list, so positions in the two lists can
        // differ; the unique identifier is what pairs a run row with its matrix row.
        if (a && b && a->GetUniqueID() == b->GetUniqueID()) {
            (*pOut)(++out, (*pMatrix)[r][iColumn]);
            ++k;
        }
    }
    return pOut;
}

// ---- centres and weights -------------------------------------------------------------------------

void BlockSpec::CaclulateWeightAndOffset(const ScaleStruct& s, int ix, BlockData* pData, long double* pOffset,
                                         long double* pWeight) const
{
    DV_PRECONDITION(pData && pOffset && pWeight);
    BlockSpecScaling::ScaleColumnAlone(s, ix, pData->mMatrix, pOffset, pWeight);
}

std::unique_ptr<ScaleSegment> BlockSpec::BuildScaleSegment(BlockData* pData, NCProgress* pProgress) const
{
    DV_PRECONDITION(pData && pProgress && mpDataSet);
    const auto pProject = mpDataSet->GetProject();
    DV_PRECONDITION(pProject);
    const NCVariables& variables = std::as_const(*pProject).GetVariables();
    auto pSegment = std::make_unique<ScaleSegment>(pProject, ScaleSegment::SingleTermScaler);
    // The columns to scale, in order.
    struct Item
    {
        const ModelTerm* pTerm;
        std::unique_ptr<ColumnTerm> pColumn;
        // Points into mpScales, so that vector must not change while the items are in use.
        const ScaleStruct* pScale;
        int ix;
    };
    std::vector<Item> items;
    int nHandled = 0;
    for (const auto& [k, s] : mpScales) {
        const ModelTerm& term = *mpModelTerms.at(static_cast<size_t>(k));
        // Entries are sorted by term index and expanded terms come last, so the first one of
        // higher order ends the loop. Those are scaled after the expansion, when their columns
        // exist.
        if (term.GetTermOrder() > 1)
            break;
        for (int i = 1; i <= term.GetNumExpandedColumns(); ++i) {
            std::unique_ptr<ColumnTerm> pColumn = term.GetColumnTerm(i, &variables);
            // A column may be missing from the loaded data, for instance when the pipe is built
            // for one class and the term belongs to another. It then gets no scale entry.
            const int ix = pData->mColumnTerms.Find(*pColumn);
            if (ix >= 1)
                items.push_back(Item{&term, std::move(pColumn), &s, ix});
        }
        if ((++nHandled + 1) % 10 == 0 && !pProgress->NextSpin())
            throw NCError();
    }
    // Known base scalings other than Lagged, each column once: scaled
    // together, by rows.
    std::set<int> seen;
    bool bByRows = true;
    for (const Item& item : items) {
        const ScaleE::Scale base = item.pScale->meBaseScale;
        // One item that does not qualify sends the whole block down the column-by-column path.
        // Lagged items need the weight of an earlier entry, and a column listed twice has to be
        // scaled twice in sequence.
        bByRows = bByRows && base >= ScaleE::None && base <= ScaleE::PercentOfMean && base != ScaleE::Lagged &&
                  seen.insert(item.ix).second;
    }
    std::vector<BlockSpecScaling::ColumnScaling> scaled;
    if (bByRows) {
        for (const Item& item : items)
            scaled.push_back(BlockSpecScaling::ColumnScaling{item.pScale, item.ix});
        // Scales the matrix and fills c and w of each element. The elements are in the order of
        // items, so the loop below reads the results by the same index n.
        BlockSpecScaling::ScaleColumnsByRows(pData->mMatrix, scaled);
    }
    for (size_t n = 0; n < items.size(); ++n) {
        Item& item = items[n];
        const ScaleStruct& s = *item.pScale;
        const int ix = item.ix;
        long double c = 0, w = 1;
        if (bByRows) {
            c = scaled[n].c;
            w = scaled[n].w;
        } else {
            CaclulateWeightAndOffset(s, ix, pData, &c, &w);
        }
        if (s.meBaseScale == ScaleE::Lagged) {
            // A lagged column takes the weight of its variable unless the
            // two differ by six orders of magnitude or more.
            float v = pSegment->GetWeight(ColumnTerm(*item.pColumn, ColumnTerm::UnlaggedCopyTag{}));
            if (v == kMis)
                v = 1.0f;
            // With v = 2 and w = 0.001 the ratio is 2000, about 3.3 orders of magnitude, so v is
            // taken. With v = 1 and w = 1e-7 the ratio spans 7 orders and the column keeps its own
            // w.
            if (std::fabs(std::log10(static_cast<double>(v / w))) < 6)
                w = v;
            // The earlier call computed the weight without applying it, so a lagged column has to
            // be multiplied here. A missing weight must not be multiplied in and blanks the column
            // instead.
            if (w == kMisDouble)
                SetColumnMissing(pData->mMatrix, ix);
            else
                pData->mMatrix.MultiplyColumn(ix, w, ix);
        }
        // The values are long double but stored as float, so they are checked before the
        // narrowing. The negated comparison also rejects NaN, which a plain test for greater than
        // FLT_MAX would let through.
        if (!(std::fabs(w) <= FLT_MAX) || !(std::fabs(c) <= FLT_MAX))
            throw NCError(ExceptionMessage("The term '{1}' could not be scaled. The weight and/or offset becomes "
                                           "too large or too small.") %
                          item.pTerm->GetPrimaryUserID(&variables));
        // Gives the column term away, so item.pColumn is null from here on; the lagged lookup
        // above has to come first.
        pSegment->AddScale(std::move(item.pColumn), static_cast<float>(w), static_cast<float>(c));
    }
    return pSegment;
}

std::unique_ptr<ScaleSegment> BlockSpec::BuildPostExpandScaleSegment(BlockData* pData, const ExpandSegment* pExpand,
                                                                     NCProgress* pProgress) const
{
    DV_PRECONDITION(pData && pExpand && pProgress && mpDataSet);
    const auto pProject = mpDataSet->GetProject();
    DV_PRECONDITION(pProject);
    const NCVariables& variables = std::as_const(*pProject).GetVariables();
    BlockSpec& self = const_cast<BlockSpec&>(*this);
    auto pSegment = std::make_unique<ScaleSegment>(pProject, ScaleSegment::MultiTermScaler);
    const ColumnTerms& expanded = *pExpand->mpExpandedTerms;
    for (int t = 1; t <= expanded.Size(); ++t) {
        const ColumnTerm& e = expanded[t];
        // The base scale of each factor is used directly as the index, so the array needs a slot
        // for every ScaleE value that can occur. The products inherit their scaling by a vote of
        // their factors.
        std::array<int, 6> counts{};
        int nCentred = 0, nUncentred = 0;
        for (int j = 1; j <= e.GetTermOrder(); ++j) {
            const NCUIntVector mother{e.GetMother(j)};
            const TermLagInfo& lag = e.GetLag(j);
            TermLagInfoVector lags;
            // Only a real lag is added to the key. An unlagged factor must be searched with an
            // empty lag vector to find the plain term.
            if (lag.mdLag != 0)
                lags.push_back(lag);
            const ModelTerm single(&mother, lags, &variables);
            const ScaleStruct* s = GetScale(GetIndex(&single));
            // A factor without an entry is neither centred nor scaled, and it votes that way on
            // both questions.
            if (!s) {
                ++counts[ScaleE::None];
                ++nUncentred;
                continue;
            }
            ++counts[static_cast<size_t>(s->meBaseScale)];
            (IsCentring(*s) ? nCentred : nUncentred) += 1;
        }
        const int M = *std::max_element(counts.begin(), counts.end());
        const int nAtMax = static_cast<int>(std::count(counts.begin(), counts.end(), M));
        ScaleE::Scale eBase = ScaleE::None;
        // On a tie, one vote for UnitVariance or Pareto is enough for UnitVariance: factors with
        // UnitVariance and Pareto give UnitVariance, while None and PercentOfMean give None.
        if (nAtMax > 1) {
            eBase = counts[ScaleE::UnitVariance] + counts[ScaleE::Pareto] > 0 ? ScaleE::UnitVariance : ScaleE::None;
        } else {
            eBase = static_cast<ScaleE::Scale>(std::max_element(counts.begin(), counts.end()) - counts.begin());
            // Frozen and Lagged are not passed on to a product, so a substitute is chosen. Two
            // Frozen and one Pareto give Pareto; two Frozen alone give UnitVariance; two Lagged
            // and one None give None.
            if (eBase == ScaleE::Frozen || eBase == ScaleE::Lagged) {
                if (counts[ScaleE::UnitVariance] > 0)
                    eBase = ScaleE::UnitVariance;
                else if (counts[ScaleE::Pareto] > 0)
                    eBase = ScaleE::Pareto;
                else
                    eBase = counts[ScaleE::None] == 0 ? ScaleE::UnitVariance : ScaleE::None;
            }
        }
        ScaleStruct d;
        d.meBaseScale = eBase;
        // A tie favours centring: a product of one centred and one uncentred factor is centred.
        d.meCenter = nCentred >= nUncentred ? CenterTypeE::Centered : CenterTypeE::None;
        // A percent-of-mean weight needs a centre; keep the scaling valid.
        if (d.meBaseScale == ScaleE::PercentOfMean)
            d.meCenter = CenterTypeE::Centered;
        d.mfModifier = 1.0f;
        d.mfOffset = kMis;
        d.meBlockScale = BlockScaleTypeE::None;
        d.miBlockNo = 0;
        const int iTerm = GetIndex(&e);
        // Modifier, offset and block membership already set on the expanded term survive; its base
        // scale and centre are derived anew at each build. The values are copied, as SetScale
        // below can change the vector own points into.
        if (const ScaleStruct* own = GetScale(iTerm)) {
            d.mfModifier = own->mfModifier;
            d.mfOffset = own->mfOffset;
            d.meBlockScale = own->meBlockScale;
            d.miBlockNo = own->miBlockNo;
        }
        const int ix = pData->mColumnTerms.Find(e);
        if (ix >= 1) {
            long double c = 0, w = 1;
            CaclulateWeightAndOffset(d, ix, pData, &c, &w);
            pSegment->AddScale(std::make_unique<ColumnTerm>(e), static_cast<float>(w), static_cast<float>(c));
        }
        // Stored even if the column is not in this data, so the block describes all its expanded
        // terms. AddBlockScaling and AllCentred read these entries later.
        if (iTerm >= 1)
            self.SetScale(iTerm, &d);
        if (t < expanded.Size() && (t + 1) % 10 == 0 && !pProgress->NextSpin())
            throw NCError();
    }
    return pSegment;
}

void BlockSpec::AddBlockScaling(BlockData* pData, ScaleSegment* pScale, ScaleSegment* pPostExpand,
                                NCProgress* pProgress) const
{
    DV_PRECONDITION(pData && pProgress);
    int nCounter = 1;
    auto spin = [&]() {
        if (nCounter % 10 == 0 && !pProgress->NextSpin())
            throw NCError();
    };
    int B = 0;
    for (const auto& e : mpScales) {
        if (e.second.meBlockScale != BlockScaleTypeE::None)
            B = std::max(B, e.second.miBlockNo);
        ++nCounter;
        spin();
    }
    // With no block-scaled term there is nothing to do, and the post-expand segment is not
    // required.
    if (B <= 0)
        return;
    DV_PRECONDITION(pPostExpand);
    // One slot more than the highest block number lets the number serve as index; slot 0 stays
    // unused.
    std::vector<long double> n(static_cast<size_t>(B) + 1, 0);
    for (const auto& [k, s] : mpScales) {
        spin();
        ++nCounter;
        // Counts columns and not terms: a term with three expanded columns and a simple one in the
        // same block make 4. The count covers the whole block, including terms left out of a build
        // for one class.
        if (s.meBlockScale != BlockScaleTypeE::None && s.miBlockNo >= 1)
            n[static_cast<size_t>(s.miBlockNo)] += mpModelTerms.at(static_cast<size_t>(k))->GetNumExpandedColumns();
    }
    // The factor of a block-scaled term, or 0 when the term is not block scaled.
    auto factorOf = [&](const ColumnTerm& t) -> long double {
        // Finds the entry of an expanded term only if it has been stored, so
        // BuildPostExpandScaleSegment has to run before this method.
        const ScaleStruct* s = GetScale(GetIndex(&t));
        if (!s || s->meBlockScale == BlockScaleTypeE::None || s->miBlockNo < 1)
            return 0;
        const long double cols = std::max<long double>(n[static_cast<size_t>(s->miBlockNo)], 1);
        // For a block of 16 columns InvSqrt gives 1/4, and the other block scaling 1/2. The lower
        // limit of 1 on the count keeps the division defined.
        return s->meBlockScale == BlockScaleTypeE::InvSqrt ? 1 / std::sqrt(static_cast<double>(cols))
                                                           : 1 / std::sqrt(std::sqrt(static_cast<double>(cols)));
    };
    // Each entry of a segment whose term is block scaled, with its factor.
    auto forBlockScaled = [&](ScaleSegment& segment, auto action) {
        const int nEntries = segment.Size();
        for (int i = 1; i <= nEntries; ++i) {
            spin();
            ++nCounter;
            const PipeScaleStruct* e = segment.GetEntry(i);
            if (!e || !e->mpTerm)
                continue;
            const long double f = factorOf(*e->mpTerm);
            // A real factor is greater than 0, so 0 is free to mark a term without block scaling.
            if (f == 0)
                continue;
            action(i, *e->mpTerm, f);
            const int ix = pData->mColumnTerms.Find(*e->mpTerm);
            // The data gets the same factor as the segment, so that the block data and the pipe
            // keep describing the same scaling.
            if (ix >= 1)
                pData->mMatrix.MultiplyColumn(ix, f, ix);
        }
    };
    // Expanded terms take the factor into their weight; single terms keep
    // their own entry and get the factor as a second, pure weight.
    forBlockScaled(*pPostExpand, [&](int i, const ColumnTerm&, long double f) {
        pPostExpand->MultiplyWeight(i, static_cast<float>(f));
    });
    // This pass must be the second one. It appends single terms to pPostExpand, and if it ran
    // first, the pass over that segment would meet them and apply their factor twice.
    if (pScale)
        forBlockScaled(*pScale, [&](int, const ColumnTerm& t, long double f) {
            // The offset is 0 because the term's own entry in pScale has already centred the
            // column; only the weight is left to apply.
            pPostExpand->AddScale(std::make_unique<ColumnTerm>(t), static_cast<float>(f), 0.0f);
        });
}
