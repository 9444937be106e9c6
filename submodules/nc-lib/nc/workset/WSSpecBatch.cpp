// Batches and phases of a workset on observation-level batch data: whole
// batches, one phase of a batch or one phase of all batches taken out and put
// back, and phases trimmed by count or by value.
#include <algorithm>
#include <set>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/TrimPhaseSpecs.h"
#include "nc/workset/WSSpec.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

namespace
{
// Copies a zero-based std::vector into an NCIntVector, whose elements count from 1, hence the k +
// 1. Elements are written with () and read with [] throughout. An empty input gives an empty
// vector.
NCIntVector ToIntVector(const std::vector<int>& v)
{
    NCIntVector out(static_cast<int>(v.size()), 0);
    for (size_t k = 0; k < v.size(); ++k)
        out(static_cast<int>(k + 1)) = v[k];
    return out;
}

// Calls f(first, last) for each phase run that starts inside batch iBatch,
// belongs to the phase (0: any) and lies within the rows iMinRow .. iMaxRow
// (below 1: from the first, to the last row).
template <class F>
void ForEachRunOfBatch(const NCIntVector& runs, const NCIntVector& beginnings, int iBatch, int nRows, int iPhase,
                       const NCIntVector* pPhases, int iMinRow, int iMaxRow, F f)
{
    // The batch number is used as an index straight away, so callers must pass one between 1 and
    // the number of batch beginnings, even when they also give a row range.
    DV_PRECONDITION(iBatch >= 1 && iBatch <= beginnings.Size());
    iMinRow = std::max(iMinRow, 1);
    if (iMaxRow < 1)
        iMaxRow = nRows;
    const int iBatchFirst = beginnings[iBatch];
    // One past the batch's last row; the last batch has no successor and ends after row nRows.
    // With beginnings 1 and 11 and 15 rows, batch 1 covers starts 1 to 10 and batch 2 starts 11 to
    // 15.
    const int iBatchEnd = iBatch < beginnings.Size() ? beginnings[iBatch + 1] : nRows + 1;
    for (int k = 1; k <= runs.Size(); ++k) {
        const int w = runs[k];
        if (w < iBatchFirst || w >= iBatchEnd)
            continue;
        // A run's end isn't stored: it is the row before the next run, or the last row of the
        // data. This needs runs to be in ascending order.
        const int e = k < runs.Size() ? runs[k + 1] - 1 : nRows;
        // Without phase data no run can match a specific phase, so f is called only when iPhase is
        // 0. The phase of a run is read from its first row alone.
        if (iPhase != 0 && (!pPhases || w > pPhases->Size() || (*pPhases)[w] != iPhase))
            continue;
        // A run that only partly overlaps the row limits is skipped, not clipped. Trimming counts
        // from the ends of a run, so a cut-off run would lose the wrong rows.
        if (w < iMinRow || e > iMaxRow)
            continue;
        f(w, e);
    }
}

std::vector<std::string> ToStrings(const NCStringVector& v)
{
    std::vector<std::string> out;
    NCStringVector::Convert(v, out);
    return out;
}
} // namespace

// Fills the phase of each row and the first row of each batch on first use and keeps both. Public
// operations call this before they read either member. For data that isn't of batch type both may
// stay null, so the code that reads them has to allow for that.
void WorksetSpec::InitBatchData()
{
    const auto pContainer = GetDataContainer();
    if (!(pContainer->GetDataType() & NCDataContainerBase::eBatch))
        return;
    const auto pProject = GetProject();
    DV_PRECONDITION(pProject);
    const NCObservations& observations = std::as_const(*pProject).GetObservations();
    // Each member is tested on its own, so one that is already set is kept while the other is
    // computed.
    if (!mpObsPhases) {
        int nPhases = 0;
        std::shared_ptr<NCIntVector> p =
            BatchUtilities::GetObsPhases(nPhases, observations, pContainer->GetObservationInfoVector());
        mpObsPhases = std::move(p);
    }
    if (!mpBatchBeginnings) {
        std::shared_ptr<NCIntVector> p =
            BatchUtilities::GetBatchBeginnings(observations, pContainer->GetObservationInfoVector());
        mpBatchBeginnings = std::move(p);
    }
}

// Gives the first row of each phase run, computed anew on each call; callers fetch it once and
// hand it to the trim methods for all batches. With no result the vector is empty, and the trim
// methods then find no run and remove nothing.
NCIntVector WorksetSpec::PhaseRuns() const
{
    const auto pProject = GetProject();
    DV_PRECONDITION(pProject);
    const auto p = BatchUtilities::GetPhaseBeginnings(std::as_const(*pProject).GetObservations(),
                                                      GetDataContainer()->GetObservationInfoVector());
    return p ? *p : NCIntVector();
}

// Returns the first row at or after iStart that has the phase, or -1 if there is none. Phase 0
// means no phase filter and gives iStart back unchanged. The search doesn't stop at a batch
// border, so the caller has to check that.
int WorksetSpec::FindNextPhase(int iPhase, int iStart) const
{
    if (iPhase == 0)
        return iStart;
    const int nRows = GetDataContainer()->SizeObservations();
    if (!mpObsPhases || iStart > nRows)
        return -1;
    for (int r = std::max(iStart, 1); r <= nRows && r <= mpObsPhases->Size(); ++r)
        if ((*mpObsPhases)[r] == iPhase)
            return r;
    return -1;
}

// Walks forward while the next row has the same phase. The row iStart itself isn't tested and must
// already belong to the phase. The walk can run on into the next batch if that one opens with the
// same phase.
int WorksetSpec::FindLastInPhase(int iPhase, int iStart) const
{
    int r = iStart;
    while (mpObsPhases && r + 1 <= mpObsPhases->Size() && (*mpObsPhases)[r + 1] == iPhase)
        ++r;
    return r;
}

// Finds the rows of a batch, or of the first stretch of one phase in it when iPhase is above 0. On
// false there is nothing to work on, and rFirst and rLast may still have been overwritten, so they
// mustn't be used.
bool WorksetSpec::BatchRowRange(int iBatch, int iPhase, int& rFirst, int& rLast) const
{
    if (!mpBatchBeginnings || iBatch < 1 || iBatch > mpBatchBeginnings->Size())
        return false;
    const int nRows = GetDataContainer()->SizeObservations();
    rFirst = (*mpBatchBeginnings)[iBatch];
    rLast = iBatch < mpBatchBeginnings->Size() ? (*mpBatchBeginnings)[iBatch + 1] - 1 : nRows;
    // The batch end is kept apart because rLast is narrowed below, while both phase checks still
    // need the batch's own limit.
    const int iBatchLast = rLast;
    if (iPhase > 0) {
        const int r = FindNextPhase(iPhase, rFirst);
        // A phase the batch lacks is found, if at all, in a later batch:
        // nothing of this batch is concerned.
        if (r < 1 || r > iBatchLast)
            return false;
        rFirst = r;
        // Clips a stretch that continues into the next batch: if batch 1 ends at row 10 and rows 8
        // to 13 share the phase, the result is 8 to 10.
        rLast = std::min(FindLastInPhase(iPhase, rFirst), iBatchLast);
    }
    return rFirst >= 1 && rLast >= 1;
}

// Removes the row numbers iFrom to iTo, both included, by binary search, so the list must be in
// ascending order. From {2, 4, 5, 9} the range 4 to 6 leaves {2, 9}. A range with iTo below iFrom
// removes nothing, which the trim code relies on for counts of zero.
void WorksetSpec::ExcludeValuesBetween(std::vector<int>* pList, int iFrom, int iTo)
{
    DV_PRECONDITION(pList);
    const auto lo = std::lower_bound(pList->begin(), pList->end(), iFrom);
    const auto hi = std::upper_bound(lo, pList->end(), iTo);
    pList->erase(lo, hi);
}

// Takes rows out of the workset. If both row limits are at least 1 they are used as given;
// otherwise both are replaced by the range of the batch or its phase. A batch without such rows
// counts as success and changes nothing.
bool WorksetSpec::ExcludeBatch(int iBatch, int iPhase, int iFirstRow, int iLastRow)
{
    InitBatchData();
    if ((iFirstRow < 1 || iLastRow < 1) && !BatchRowRange(iBatch, iPhase, iFirstRow, iLastRow))
        return true;
    std::vector<int> list(mObservations.begin(), mObservations.end());
    std::vector<std::string> excluded = ToStrings(mExcludedBatches);
    const NCStringVector names = GetDataContainer()->GetBatchNames();
    std::string newly;
    // A batch that loses only a phase or some rows is listed as excluded too.
    if (iBatch >= 1 && iBatch <= names.Size() &&
        std::find(excluded.begin(), excluded.end(), names[iBatch]) == excluded.end()) {
        // The name is added once only, and newly stays empty for a batch already on the list, so
        // the user isn't told about the same batch again.
        excluded.push_back(names[iBatch]);
        newly = names[iBatch];
    }
    ExcludeValuesBetween(&list, iFirstRow, iLastRow);
    if (!newly.empty())
        for (int i = 1; i <= mpYBlock->SizeTerms(); ++i) {
            const ModelTerm* t = mpYBlock->GetModelTerm(i);
            // The order is tested first because the first mother variable is read only from terms
            // of order 1 or more.
            if (t->GetTermOrder() < 1 || GetAlignByBatch(t->GetMotherVariables()[1]) != newly)
                continue;
            if (UserComm* p = UserComm::GetUserComm())
                p->InformUser(
                    UserCommMessage(ExceptionMessage("The batch {1} used for alignment was excluded. To align using "
                                                     "another batch or KALTRA alignment, do so in the Workset on the "
                                                     "Variables page under the Y menu.") %
                                    newly),
                    UserCommMessage(ExceptionMessage("Dialog caption", "Workset")), 0);
            // One message is enough, however many Y terms are aligned by this batch.
            break;
        }
    NCStringVector::Convert(excluded, mExcludedBatches);
    const NCIntVector out = ToIntVector(list);
    SetObservations(&out);
    return true;
}

// Puts rows back, gives them their phase as class and then applies the stored trim specs again, so
// that trimming set earlier for a phase also holds for the returned rows. Row limits work as in
// ExcludeBatch.
bool WorksetSpec::IncludeBatch(int iBatch, int iPhase, int iFirstRow, int iLastRow)
{
    InitBatchData();
    if ((iFirstRow < 1 || iLastRow < 1) && !BatchRowRange(iBatch, iPhase, iFirstRow, iLastRow))
        return true;
    const auto pProject = GetProject();
    DV_PRECONDITION(pProject);
    const int nRows = GetDataContainer()->SizeObservations();
    std::vector<int> list(mObservations.begin(), mObservations.end());
    std::vector<std::string> excluded = ToStrings(mExcludedBatches);
    std::unique_ptr<NCIntVector> pClasses;
    if (mpObsClasses)
        pClasses = std::make_unique<NCIntVector>(*mpObsClasses);
    else if (pProject->HasPhases())
        pClasses = std::make_unique<NCIntVector>(nRows, 0);
    const NCStringVector names = GetDataContainer()->GetBatchNames();
    if (iBatch >= 1 && iBatch <= names.Size())
        excluded.erase(std::remove(excluded.begin(), excluded.end(), names[iBatch]), excluded.end());
    // The set drops rows that were already included and keeps the rest ascending, as the binary
    // searches in the trim methods need.
    std::set<int> rows(list.begin(), list.end());
    for (int r = iFirstRow; r <= iLastRow; ++r)
        rows.insert(r);
    list.assign(rows.begin(), rows.end());
    if (pClasses && mpObsPhases)
        for (int r = iFirstRow; r <= iLastRow && r <= pClasses->Size() && r <= mpObsPhases->Size(); ++r)
            (*pClasses)(r) = (*mpObsPhases)[r];
    NCStringVector::Convert(excluded, mExcludedBatches);
    if (pClasses)
        SetClasses(pClasses.get());
    if (mpTrimPhaseSpecs) {
        const NCIntVector runs = PhaseRuns();
        for (const auto& [phase, pSpecs] : mpTrimPhaseSpecs->GetPhaseMap()) {
            // When a single phase is put back, only its own specs are applied; otherwise those of
            // all phases are, including phase 0, under which specs are stored for a project
            // without phases.
            if (iPhase >= 1 && phase != iPhase)
                continue;
            for (const TrimPhasSpecs* s : *pSpecs) {
                // The row limits confine this to the runs just returned; other runs of the batch
                // keep the rows they have. Trimming by count comes before trimming by value, the
                // same order as in TrimPhase.
                TrimValuesInPhaseInBatch(phase, iBatch, false, s->miNumInBeg, s->miNumInEnd, list, s->miSamplingRate,
                                         runs, iFirstRow, iLastRow);
                TrimValuesInPhaseInBatchByValue(phase, iBatch, s->meOperator, s->mfLimit1, s->mfLimit2, s->muVar, list,
                                                runs, iFirstRow, iLastRow);
            }
        }
    }
    const NCIntVector out = ToIntVector(list);
    SetObservations(&out);
    return true;
}

// Trims one phase in all batches, or removes it entirely. Returns false, with nothing changed,
// when the specs ask for no trimming and the whole phase isn't to go. What was done is also
// recorded, either in the excluded phases or in the trim specs.
bool WorksetSpec::TrimPhase(int iPhase, const TrimPhasSpecs* pSpecs, bool bExcludeWholePhase)
{
    DV_PRECONDITION(pSpecs);
    if (pSpecs->miType == 0 && !bExcludeWholePhase)
        return false;
    InitBatchData();
    std::vector<int> list(mObservations.begin(), mObservations.end());
    const auto pProject = GetProject();
    DV_PRECONDITION(pProject);
    // Without phases everything is filed under phase 0, which matches any run; IncludePhase
    // removes the specs under that same number.
    if (!pProject->HasPhases())
        iPhase = 0;
    if (bExcludeWholePhase) {
        // Find gives a position counted from 1, so a result below 1 means the phase isn't listed
        // yet and no duplicate arises.
        if (mExcludedPhases.Find(iPhase) < 1) {
            std::vector<int> phases(mExcludedPhases.begin(), mExcludedPhases.end());
            phases.push_back(iPhase);
            mExcludedPhases = ToIntVector(phases);
        }
    } else {
        if (!mpTrimPhaseSpecs)
            mpTrimPhaseSpecs = std::make_unique<TrimPhaseSpecsVector>();
        mpTrimPhaseSpecs->Add(pSpecs, iPhase);
    }
    const NCIntVector runs = PhaseRuns();
    // With no batch beginnings the loops don't run, which also keeps the preconditions of the trim
    // methods from being hit.
    const int nBatches = mpBatchBeginnings ? mpBatchBeginnings->Size() : 0;
    for (int b = 1; b <= nBatches; ++b)
        TrimValuesInPhaseInBatch(iPhase, b, bExcludeWholePhase, pSpecs->miNumInBeg, pSpecs->miNumInEnd, list,
                                 pSpecs->miSamplingRate, runs, -1, -1);
    // Runs after all count trimming because, for a date/time variable, the limits are measured
    // from the first row still in the list. Trimming the head first therefore moves that starting
    // point.
    if ((pSpecs->miType & TrimPhasSpecs::TrimByVar) && !bExcludeWholePhase)
        for (int b = 1; b <= nBatches; ++b)
            TrimValuesInPhaseInBatchByValue(iPhase, b, pSpecs->meOperator, pSpecs->mfLimit1, pSpecs->mfLimit2,
                                            pSpecs->muVar, list, runs, -1, -1);
    const NCIntVector out = ToIntVector(list);
    SetObservations(&out);
    return true;
}

bool WorksetSpec::ExcludePhase(int iPhase)
{
    // Only fills the argument: when the whole phase goes, the type isn't checked and the counts
    // aren't used.
    const TrimPhasSpecs none;
    return TrimPhase(iPhase, &none, true);
}

// Puts a phase back in all batches except those listed as excluded, and forgets both its exclusion
// and its trim specs, so a later IncludeBatch won't trim it again.
bool WorksetSpec::IncludePhase(int iPhase)
{
    InitBatchData();
    const auto pProject = GetProject();
    DV_PRECONDITION(pProject);
    const int nRows = GetDataContainer()->SizeObservations();
    if (!pProject->HasPhases() || !mpObsPhases) {
        std::vector<int> all(static_cast<size_t>(nRows));
        for (int r = 1; r <= nRows; ++r)
            all[static_cast<size_t>(r - 1)] = r;
        // Specs set while there were no phases were stored under 0, whatever number was passed in.
        if (mpTrimPhaseSpecs)
            mpTrimPhaseSpecs->Remove(0);
        const NCIntVector out = ToIntVector(all);
        SetObservations(&out);
        return true;
    }
    std::vector<int> list(mObservations.begin(), mObservations.end());
    // Size before any row is appended. Rows are visited once each in ascending order, so only the
    // original entries can hold a duplicate and the search below stops there.
    const size_t n = list.size();
    const std::vector<std::string> excluded = ToStrings(mExcludedBatches);
    NCIntVector classes = mpObsClasses ? *mpObsClasses : NCIntVector(nRows, 0);
    std::vector<int> phases(mExcludedPhases.begin(), mExcludedPhases.end());
    phases.erase(std::remove(phases.begin(), phases.end(), iPhase), phases.end());
    mExcludedPhases = ToIntVector(phases);
    if (mpTrimPhaseSpecs)
        mpTrimPhaseSpecs->Remove(iPhase);
    const NCObservations& observations = std::as_const(*pProject).GetObservations();
    const ObservationInfoVector& infos = GetDataContainer()->GetObservationInfoVector();
    for (int r = 1; r <= nRows && r <= mpObsPhases->Size(); ++r) {
        if ((*mpObsPhases)[r] != iPhase)
            continue;
        const std::string batch = infos[r] ? observations.GetBatchName(*infos[r]) : std::string();
        // A batch that lost only one phase or a few rows is on this list too, so it is skipped
        // here and has to be put back through IncludeBatch.
        if (std::find(excluded.begin(), excluded.end(), batch) != excluded.end())
            continue;
        if (std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n), r) ==
            list.begin() + static_cast<std::ptrdiff_t>(n))
            list.push_back(r);
        // The class is set for rows that were already in the workset as well, not just for those
        // added.
        if (r <= classes.Size())
            classes(r) = iPhase;
    }
    // Rows were appended at the end; the order must be restored because other methods search the
    // observation list by bisection.
    std::sort(list.begin(), list.end());
    SetClasses(&classes);
    const NCIntVector out = ToIntVector(list);
    SetObservations(&out);
    return true;
}

// Trims each matching run by position. For a run of rows 11 to 20 with 2 off the start, 3 off the
// end and a sampling rate of 3, rows 11 and 12 go, sampling keeps 13, 16 and 19, and the end cut
// of 18 to 20 leaves 13 and 16.
void WorksetSpec::TrimValuesInPhaseInBatch(int iPhase, int iBatch, bool bExcludeWhole, int iNumInBeg, int iNumInEnd,
                                           std::vector<int>& rList, int iSamplingRate, const NCIntVector& runs,
                                           int iMinRow, int iMaxRow) const
{
    DV_PRECONDITION(mpBatchBeginnings);
    const int nRows = GetDataContainer()->SizeObservations();
    ForEachRunOfBatch(runs, *mpBatchBeginnings, iBatch, nRows, iPhase, mpObsPhases.get(), iMinRow, iMaxRow,
                      [&](int w, int e) {
                          if (bExcludeWhole) {
                              ExcludeValuesBetween(&rList, w, e);
                              return;
                          }
                          // Capped at the run's end, so a count longer than the run removes that
                          // run and nothing beyond it. A count of 0 gives w - 1, an empty range.
                          const int head = std::min(e, w + iNumInBeg - 1);
                          ExcludeValuesBetween(&rList, w, head);
                          // Sampling counts from the first row after the head, by row number and
                          // not by place in the list, so rows missing from the list don't shift
                          // which ones are kept.
                          if (iSamplingRate > 1)
                              rList.erase(std::remove_if(rList.begin(), rList.end(),
                                                         [&](int v) {
                                                             return v >= head + 1 && v <= e &&
                                                                    (v - w - iNumInBeg) % iSamplingRate != 0;
                                                         }),
                                          rList.end());
                          // The end count refers to rows of the run, not to those that survived
                          // sampling. The lower bound w keeps a large count from reaching into the
                          // run before.
                          ExcludeValuesBetween(&rList, std::max(w, e - iNumInEnd + 1), e);
                      });
}

// Removes rows whose value of one variable meets the condition, run by run. The list must be
// ascending. If the variable isn't in the container, nothing is removed.
void WorksetSpec::TrimValuesInPhaseInBatchByValue(int iPhase, int iBatch, int iOperator, float fLimit1, float fLimit2,
                                                  unsigned int uVarID, std::vector<int>& rList, const NCIntVector& runs,
                                                  int iMinRow, int iMaxRow) const
{
    DV_PRECONDITION(mpBatchBeginnings);
    const auto pContainer = GetDataContainer();
    const NCUIntVector ids = pContainer->GetVarIDs();
    int iColumn = -1;
    for (int k = 1; k <= ids.Size() && iColumn < 0; ++k)
        if (ids[k] == uVarID)
            iColumn = k;
    if (iColumn < 0)
        return;
    const VariableInfo* pVar = pContainer->GetVariableInfo(iColumn);
    const bool bDateTime = pVar && pVar->AsDateTimeVariableInfo();
    const int nRows = pContainer->SizeObservations();
    const NCDataMatrix<float> data = pContainer->DoGetData(false, nullptr);
    // Rows are collected here and erased only at the end, so the iterators into rList stay valid
    // while the runs are scanned.
    std::set<int> marked;
    ForEachRunOfBatch(runs, *mpBatchBeginnings, iBatch, nRows, iPhase, mpObsPhases.get(), iMinRow, iMaxRow,
                      [&](int w, int e) {
                          const auto from = std::lower_bound(rList.begin(), rList.end(), w);
                          const auto to = std::upper_bound(from, rList.end(), e);
                          if (from == to)
                              return;
                          // For a date/time variable the limits are offsets from the first
                          // non-missing value of the run among the rows still listed: with a base
                          // of 100 and a limit of 5, Less marks values below 105. For other
                          // variables the base stays 0 and the limits are absolute.
                          float base = 0;
                          if (bDateTime)
                              for (auto it = from; it != to; ++it)
                                  if (!NCDataMatrix<float>::IsMissing(data[*it][iColumn])) {
                                      base = data[*it][iColumn];
                                      break;
                                  }
                          // The two limits may come in either order. With 8 and 2, OutsideRange
                          // marks 1 and 9 but keeps 2 and 8, since the bounds themselves count as
                          // inside.
                          const float lo = std::min(fLimit1, fLimit2), hi = std::max(fLimit1, fLimit2);
                          for (auto it = from; it != to; ++it) {
                              const float x = data[*it][iColumn];
                              // A missing value is never marked, whatever the operator, so its row
                              // stays.
                              if (NCDataMatrix<float>::IsMissing(x))
                                  continue;
                              bool bMark = false;
                              switch (iOperator) {
                              case TrimPhasSpecs::Less:
                                  bMark = x < base + fLimit1;
                                  break;
                              case TrimPhasSpecs::Greater:
                                  bMark = x > base + fLimit1;
                                  break;
                              case TrimPhasSpecs::LessOrEqual:
                                  bMark = x <= base + fLimit1;
                                  break;
                              case TrimPhasSpecs::GreaterOrEqual:
                                  bMark = x >= base + fLimit1;
                                  break;
                              case TrimPhasSpecs::OutsideRange:
                                  bMark = x < base + lo || x > base + hi;
                                  break;
                              // An operator not listed above marks nothing.
                              default:
                                  break;
                              }
                              if (bMark)
                                  marked.insert(*it);
                          }
                      });
    rList.erase(std::remove_if(rList.begin(), rList.end(), [&](int v) { return marked.count(v) != 0; }), rList.end());
}
