/*
 * Turns a matrix of raw variable columns into a block with one column per term, applying lags and
 * expanding qualitative settings. Loading first fetches older history rows for prediction data
 * that offer them, then settles a plan for each term, and finally fills the values: plain lags row
 * by row, dynamic lags term by term. A data adapter joins the history and the matrix into one row
 * numbering and takes the added distance columns. The vector of phase beginnings is shared by
 * these steps, so that lagged values do not reach across a phase boundary. Normal increments found
 * while fitting are written into the terms and needed again when predicting.
 */
#include "nc/workset/PipeFront.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <istream>
#include <ostream>
#include <utility>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/PredictionData.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/PipeFrontAdapter.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_RECORD(PipeFront, 2, 2, "PipeFront");

namespace
{
using NCMissing::kMisDouble;
using NCMissing::kMissing;

using TimeColumnTable = std::map<std::pair<unsigned int, unsigned int>, int>;

// The adapter column a dynamic lag moves along, or -1.
int GetTimeColumn(const TermLagInfo& lag, TimeColumnTable& rTable, const NCLookupMap& lookup,
                  const NCVariables& variables, DataAdapter& rAdapter, const NCIntVector& phaseBeginnings)
{
    // A lag without a speed moves along the time variable's own column. With a speed it needs a
    // distance column, which is looked for among the columns met before, then among the stored
    // variables, and is added to the adapter as the last resort.
    const unsigned int uTime = lag.muiTimeDistanceVariable;
    const unsigned int uSpeed = lag.muiSpeedVariable;
    if (uSpeed == UNIQUEID_UNKNOWN) {
        if (uTime == UNIQUEID_UNKNOWN)
            return -1;
        const auto it = lookup.find(uTime);
        return it == lookup.end() ? -1 : it->second;
    }
    const auto key = std::make_pair(uTime, uSpeed);
    if (const auto it = rTable.find(key); it != rTable.end())
        return it->second;
    // A stored distance variable made for this speed and time.
    int iFound = -1;
    // The search does not stop at a match, so of several fitting variables the last one visited is
    // used.
    for (const auto& [uID, iColumn] : lookup) {
        const VariableInfo* pInfo = variables.GetVariableInfo(uID);
        if (pInfo && pInfo->GetVariableType() == VariableInfo::DYNAMIC_LAG && pInfo->GetLagSpeedVariable() == uSpeed &&
            pInfo->GetLagTimeVariable() == uTime)
            iFound = iColumn;
    }
    if (iFound >= 1) {
        rTable[key] = iFound;
        return iFound;
    }
    const auto itSpeed = lookup.find(uSpeed);
    if (itSpeed == lookup.end())
        return -1;
    // Stays -1 when the lag names no time variable, and the adapter is told so. A time variable
    // that is named but not loaded ends the search instead of being treated as absent.
    int iTimeColumn = -1;
    if (uTime != UNIQUEID_UNKNOWN) {
        const auto itTime = lookup.find(uTime);
        if (itTime == lookup.end())
            return -1;
        iTimeColumn = itTime->second;
    }
    const int iColumn = rAdapter.AddDistanceColumn(itSpeed->second, iTimeColumn, phaseBeginnings);
    rTable[key] = iColumn;
    return iColumn;
}
// A lag in time units of a date-time variable counts in seconds.
double InSecondsOf(const NCVariables& variables, unsigned int uVariable, double dValue)
{
    // Variables that are unknown or hold no date-time pass their value through unchanged.
    const VariableInfo* pInfo = variables.GetVariableInfo(uVariable);
    const DateTimeVariableInfo* pDateTime = pInfo ? pInfo->AsDateTimeVariableInfo() : nullptr;
    return pDateTime ? static_cast<double>(pDateTime->ToSeconds(dValue)) : dValue;
}

// The history each loaded column needs before the first row (by time or
// distance), and the largest plain step count, over the lagged terms.
void CalculateBiggestLagsForEachTerm(const ColumnTerms& terms, const NCLookupMap& lookup,
                                     std::map<int, double>& rBiggest, int& rMaxSteps, const NCDataMatrix<float>& matrix,
                                     const NCVariables& variables)
{
    const auto columnOf = [&lookup](unsigned int uVariable) {
        const auto it = lookup.find(uVariable);
        return it == lookup.end() ? -1 : it->second;
    };
    const auto firstRow = [&matrix](int iColumn) { return matrix.SizeRows() >= 1 ? matrix[1][iColumn] : kMissing; };
    // Asking for an unknown column creates its entry with 0, and the maximum keeps it from going
    // below that. A raise by 0 therefore just registers the column for the history request, and
    // negative amounts from leads have no effect.
    const auto raise = [&rBiggest](int iColumn, double dValue) {
        double& rValue = rBiggest[iColumn];
        rValue = std::max(rValue, dValue);
    };
    for (int i = 1; i <= terms.Size(); ++i) {
        const ColumnTerm& term = terms[i];
        const TermLagInfo lag = term.GetLag(1);
        if (lag.IsZero())
            continue;
        const NCUIntVector* pMothers = term.GetMotherVariables();
        const int c = columnOf(pMothers && pMothers->Size() >= 1 ? (*pMothers)[1] : 0u);
        if (c < 1)
            continue;
        // The lagged column itself must be in the history, though it sets no distance of its own.
        raise(c, 0.0);
        if (!lag.IsDynamic()) {
            // The caller starts the maximum at 0, so leads with negative step counts do not change
            // it.
            rMaxSteps = std::max(rMaxSteps, lag.GetSteps());
            continue;
        }
        // A lead (L below 0) along a speed still asks for the speed and time
        // columns; only a lead along a time variable alone adds nothing.
        const double L = lag.mdLag;
        const unsigned int uTime = lag.muiTimeDistanceVariable;
        const unsigned int uSpeed = lag.muiSpeedVariable;
        const int iTime = uTime == UNIQUEID_UNKNOWN ? -1 : columnOf(uTime);
        const int iSpeed = uSpeed == UNIQUEID_UNKNOWN ? -1 : columnOf(uSpeed);
        if (uSpeed == UNIQUEID_UNKNOWN) {
            if (L > 0 && iTime >= 1)
                raise(iTime, InSecondsOf(variables, uTime, L));
        } else if (uTime == UNIQUEID_UNKNOWN) {
            // With a speed but no time variable, the first row's speed stands for the distance
            // covered per row. A lag of 10 at speed 4 gives 2.5, rounded up to 3 rows of history.
            if (iSpeed >= 1) {
                const float fSpeed = firstRow(iSpeed);
                if (fSpeed != kMissing && fSpeed > 0) {
                    const double dSteps = std::ceil(L / fSpeed);
                    // A step count beyond the int range reaches no history.
                    if (!(dSteps <= static_cast<double>(INT_MAX)))
                        throw NCError(ExceptionMessage("The lag {1} is not a valid number of steps.") %
                                      FormatDoubleG(L));
                    // Compared as doubles before the conversion; together with the bound above
                    // this keeps the cast within the int range. Leads give a negative count and
                    // fall through.
                    if (dSteps > rMaxSteps)
                        rMaxSteps = static_cast<int>(dSteps);
                }
                // Registered even when the first speed is missing or not positive, because the
                // distance column is built from it.
                raise(iSpeed, 0.0);
            }
        } else if (iTime >= 1 && iSpeed >= 1) {
            // Distance divided by speed gives the time to reach back: a lag of 100 at speed 20
            // asks for 5 units of the time variable, converted to seconds for a date-time. A
            // missing, zero or negative first speed asks for 0.
            const float fSpeed = firstRow(iSpeed);
            const double T = fSpeed != kMissing && fSpeed > 0 ? L / fSpeed : 0.0;
            raise(iTime, InSecondsOf(variables, uTime, T));
            raise(iSpeed, 0.0);
        }
    }
}

// Whether the history reaches back far enough for every dynamic lag (plain
// lags take what there is). When it does not, every amount asked is doubled.
bool GotEnoughLagData(std::map<int, double>& rBiggest, int& rMaxSteps, const NCDataMatrix<float>* pExternal,
                      const ColumnTerms& terms, const NCLookupMap& lookup, const std::map<int, int>& externalColumns,
                      const NCDataMatrix<float>& matrix, const NCVariables& variables)
{
    // Nothing was fetched yet, so the amounts are left undoubled and the first request uses them
    // as calculated.
    if (!pExternal)
        return false;
    const int E = pExternal->SizeRows();
    // The first row is the one that reaches furthest back, so testing it alone is enough and
    // spares a copy of the whole matrix. An empty matrix gives a matrix without rows.
    NCDataMatrix<float> firstRow(std::min(matrix.SizeRows(), 1), matrix.SizeColumns());
    if (firstRow.SizeRows() == 1)
        firstRow.SetRow(1, matrix[1]);
    DataAdapter adapter(firstRow, pExternal, externalColumns);
    NCIntVector single(1);
    single(1) = 1;
    TimeColumnTable timeColumns;
    for (int i = 1; i <= terms.Size(); ++i) {
        const TermLagInfo lag = terms[i].GetLag(1);
        // Leads look forward and plain lags take what there is, so neither can fail this test.
        if (!lag.IsDynamic() || !(lag.mdLag > 0))
            continue;
        const NCUIntVector* pMothers = terms[i].GetMotherVariables();
        if (lookup.find(pMothers && pMothers->Size() >= 1 ? (*pMothers)[1] : 0u) == lookup.end())
            continue;
        const int iTimeColumn = GetTimeColumn(lag, timeColumns, lookup, variables, adapter, single);
        if (iTimeColumn < 1)
            continue;
        // History rows come before row 1 in the adapter: with 3 of them they are rows -2 to 0, and
        // 1 - E is the oldest. Without history rows both reads hit row 1, the span is 0, and a lag
        // above 0 counts as too long.
        const float tNow = adapter(1, iTimeColumn);
        const float tFirst = adapter(1 - E, iTimeColumn);
        // With 100 now and 40 in the oldest row the span is 60, so a lag of 80 fails. A missing
        // value at either end cannot be judged and passes. The first failing term ends the test,
        // so the amounts are doubled once per call.
        if (tNow != kMissing && tFirst != kMissing && lag.mdLag > static_cast<double>(tNow) - tFirst) {
            for (auto& [iColumn, rValue] : rBiggest)
                rValue *= 2;
            // Doubling stops at INT_MAX instead of overflowing.
            rMaxSteps = rMaxSteps > INT_MAX / 2 ? INT_MAX : rMaxSteps * 2;
            return false;
        }
    }
    return true;
}

// The history rows the prediction data hold for the lagged columns, asked
// for until they reach back far enough (at most six times), with the map from
// a matrix column to its history column. Null when the data hold none.
std::shared_ptr<const NCDataMatrix<float>> LoadExternalLagData(const PredictionData& rPredData,
                                                               const ColumnTerms& terms, const NCLookupMap& lookup,
                                                               const NCDataMatrix<float>& matrix,
                                                               const NCVariables& variables,
                                                               std::map<int, int>& rExternalColumns)
{
    constexpr int kMaxRequests = 6;
    std::map<int, double> biggest;
    int iMaxSteps = 0;
    CalculateBiggestLagsForEachTerm(terms, lookup, biggest, iMaxSteps, matrix, variables);
    int k = 0;
    // History columns are numbered from 1 in ascending order of the matrix columns: columns 4 and
    // 9 become 1 and 2. The fetched matrix has to follow this order.
    for (const auto& [iColumn, dWanted] : biggest)
        rExternalColumns[iColumn] = ++k;
    std::shared_ptr<const NCDataMatrix<float>> pExternal;
    // No lagged term has its variable loaded, so there is nothing to ask for.
    if (biggest.empty())
        return pExternal;
    // The first request asks for the calculated amounts; each history found too short doubles
    // them, so the sixth request can ask for up to 32 times as much.
    for (int nRequests = 0;; ++nRequests) {
        if (GotEnoughLagData(biggest, iMaxSteps, pExternal.get(), terms, lookup, rExternalColumns, matrix, variables)) {
            // A different column count would make the column map point at wrong or absent history
            // columns, so it is treated as an internal error.
            if (pExternal->SizeColumns() != static_cast<int>(rExternalColumns.size()))
                throw NCInternalError("PipeFront::Load",
                                      ExceptionMessage("!pExternalData || static_cast<int32>(oExternalColToColMap."
                                                       "size()) == pExternalData->SizeColumns()"));
            return pExternal;
        }
        // Placed after the test, so that the answer to the last request is still examined before
        // giving up.
        if (nRequests == kMaxRequests)
            throw NCError(ExceptionMessage("The lag history of the prediction data does not reach back far enough "
                                           "for the lagged variables."));
        // No history, or history without rows, is asked for again like history
        // that is too short; plain lags take what there is.
        pExternal = rPredData.GetExternalLagData(biggest, iMaxSteps);
    }
}
} // namespace

// The result is the largest step still regarded as normal: the median of the row-to-row
// differences plus three times their interquartile range. With quartiles 0.9 and 1.1 around a
// median of 1 it is about 1.6. It is the missing value when there are too few differences to tell.
double GetColumnIncrement(const NCIntVector* pSelection, const DataAdapter& rAdapter, int iColumn,
                          const NCIntVector& phaseBeginnings)
{
    const int n = pSelection ? pSelection->Size() : rAdapter.SizeRows();
    NCDataVector<float> differences(n, kMissing);
    // The restart comes one row after each beginning, not at it, and the
    // threshold moves on by one beginning per row visited.
    int iNextBeginning = 2;
    // With beginnings 1 and 6 the threshold is 7: row 6 is still compared with row 5, and row 7
    // gets no difference.
    int iThreshold = phaseBeginnings.Size() >= 2 ? phaseBeginnings[2] + 1 : INT_MAX;
    float fPrevious = kMissing;
    for (int k = 1; k <= n; ++k) {
        const int d = pSelection ? (*pSelection)[k] : k;
        if (d >= iThreshold) {
            fPrevious = kMissing;
            ++iNextBeginning;
            iThreshold = iNextBeginning <= phaseBeginnings.Size() ? phaseBeginnings[iNextBeginning] + 1 : INT_MAX;
        }
        const float v = rAdapter(d, iColumn);
        // The previous value is kept over a gap, so 2, missing, 5 yields one difference of 3 at
        // the third row.
        if (v == kMissing)
            continue;
        if (fPrevious != kMissing)
            differences(k, v - fPrevious);
        fPrevious = v;
    }
    // Quartiles need at least two differences; this also covers an empty selection.
    if (differences.Size() - differences.GetNumMisVal() < 2)
        return kMisDouble;
    long double q1 = 0, median = 0, q3 = 0;
    if (!differences.GetInterquartiles(q1, median, q3) || median == kMisDouble || q1 == kMisDouble || q3 == kMisDouble)
        return kMisDouble;
    return static_cast<double>(median + 3 * std::fabs(q3 - q1));
}

// Has no terms until a stream is read into it; asking for variables, removing terms or loading
// before that fails a precondition.
PipeFront::PipeFront() = default;

PipeFront::PipeFront(const ColumnTerms& terms) : mpColumnTerms(std::make_unique<ColumnTerms>(terms)) {}

PipeFront::~PipeFront() = default;

std::unique_ptr<NCUIntVector> PipeFront::GetVariables(bool bSkipQualitative) const
{
    DV_PRECONDITION(mpColumnTerms != nullptr);
    return mpColumnTerms->GetVariables(bSkipQualitative);
}

void PipeFront::RemoveColumnTerms(const std::vector<std::shared_ptr<const ColumnTerm>>& terms)
{
    DV_PRECONDITION(mpColumnTerms != nullptr);
    mpColumnTerms->RemoveColumnTerms(terms);
}

// Compares the phases two rows lie in. Rows before the first are counted as row 1, so history rows
// belong to the phase the data start in. Without infos or without a batch identifier in the
// observations there are no phases to cross.
bool PipeFront::CrossesPhaseBoundary(int a, int b, const ObservationInfoVector* pInfos,
                                     const DatasetProjectServices& project, NCIntVector& rPhaseBeginnings) const
{
    a = std::max(a, 1);
    b = std::max(b, 1);
    if (a == b || !pInfos)
        return false;
    const NCObservations& observations = project.GetObservations();
    if (observations.GetRawBatchID() <= 0)
        return false;
    // An empty vector is filled for the caller and reused on the next call, which spares finding
    // the beginnings again for each row. Load passes a vector that is already filled.
    if (rPhaseBeginnings.Size() == 0) {
        auto pBeginnings = BatchUtilities::GetPhaseBeginnings(observations, *pInfos);
        if (pBeginnings)
            rPhaseBeginnings = *pBeginnings;
    }
    // Counts the beginnings at or before the row by binary search, so they must be ascending. With
    // beginnings 1, 6 and 11, row 5 is in run 1 and row 6 in run 2, so a lag from 6 to 5 crosses.
    const auto runOf = [&rPhaseBeginnings](int row) {
        int lo = 1, hi = rPhaseBeginnings.Size(), count = 0;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            if (rPhaseBeginnings[mid] <= row) {
                count = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        return count;
    };
    return runOf(a) != runOf(b);
}

// Returns null when the user cancels and when the block would have no rows or no columns. Rows of
// the result follow the selection if there is one, while lags count in rows of the matrix.
std::unique_ptr<BlockData> PipeFront::Load(const PredictionData* pPredData, const NCDataMatrix<float>* pMatrix,
                                           const NCLookupMap* pLookup, const NCVariables* pVariables,
                                           const ObservationInfoVector* pInfos, const NCIntVector* pSelection,
                                           std::shared_ptr<const DatasetProjectServices> pProject,
                                           NCProgress* pProgress, const VariableExcludeStructVecMap* pRules,
                                           bool bNoPhase, int* pMinLag) const
{
    DV_PRECONDITION(mpColumnTerms && pMatrix && pLookup && pVariables && pProject);
    if (pMinLag)
        *pMinLag = 0;
    const int N = pSelection ? pSelection->Size() : pMatrix->SizeRows();
    const int nTerms = mpColumnTerms->Size();
    auto pData = std::make_unique<BlockData>();
    // Starts out missing, so a term whose variable is not among the loaded columns keeps a column
    // of missing values instead of failing.
    pData->mMatrix = NCDataMatrix<float>(N, nTerms, kMissing);
    pData->mColumnTerms = *mpColumnTerms; // shares the body: increments are written through
    std::shared_ptr<const NCDataMatrix<float>> pExternal;
    std::map<int, int> externalColumns;
    if (pPredData && pPredData->HasExternalLags())
        pExternal = LoadExternalLagData(*pPredData, *mpColumnTerms, *pLookup, *pMatrix, *pVariables, externalColumns);

    NCIntVector phaseBeginnings;
    if (pProject->IsBatch() && !bNoPhase && pInfos)
        if (auto pBeginnings = BatchUtilities::GetPhaseBeginnings(pProject->GetObservations(), *pInfos))
            phaseBeginnings = *pBeginnings;
    // Data without phases count as a single phase from row 1, so the later steps can rely on a
    // vector that is not empty.
    if (phaseBeginnings.Size() == 0) {
        phaseBeginnings.SetSize(1);
        phaseBeginnings(1) = 1;
    }

    // Ends as the smallest plain step count: 2 for lags 3, 2 and 5. One term that is unlagged or
    // dynamic brings it down to 0 or keeps it from being higher.
    int iMinLag = INT_MAX;
    DataAdapter adapter(*pMatrix, pExternal.get(), externalColumns);
    // The normal increment by time column, so that terms moving along the same column share one
    // value and it is calculated once.
    std::map<int, double> increments;
    // First every term's plan (in term order: increments and distance
    // columns are settled as the terms come), then the values: plain terms in
    // one pass over the rows, dynamic lags term by term.
    struct Plan
    {
        int iTerm;
        int iColumn;
        int nSteps;
        bool bQualitative;
        int iSetting;
        int iTimeColumn;
        double dLag;
        std::unique_ptr<TimeColumnSplitter> pSplitter;
    };
    std::vector<Plan> plain, dynamic;
    for (int i = 1; i <= nTerms; ++i) {
        const ColumnTerm& term = pData->mColumnTerms[i];
        TermLagInfo lag = term.GetLag(1);
        if (lag.IsDynamic() || lag.IsZero())
            iMinLag = 0;
        else
            iMinLag = std::min(iMinLag, lag.GetSteps());

        const NCUIntVector* pMothers = term.GetMotherVariables();
        const unsigned int uVariable = pMothers && pMothers->Size() >= 1 ? (*pMothers)[1] : 0u;
        const auto itColumn = pLookup->find(uVariable);
        if (itColumn != pLookup->end()) {
            const NCUIntVector* pSettings = term.GetQualSettings();
            Plan plan{i,
                      itColumn->second,
                      0,
                      term.IsQualitative(),
                      pSettings && pSettings->Size() >= 1 ? static_cast<int>((*pSettings)[1]) : 0,
                      -1,
                      lag.mdLag,
                      nullptr};
            if (!lag.IsDynamic()) {
                plan.nSteps = lag.GetSteps();
                plain.push_back(std::move(plan));
            } else if (lag.IsZero()) {
                (void)lag.GetSteps(); // a dynamic record with a zero lag: internal error
            } else {
                TimeColumnTable timeColumns; // made anew for each term
                plan.iTimeColumn = GetTimeColumn(lag, timeColumns, *pLookup, *pVariables, adapter, phaseBeginnings);
                if (plan.iTimeColumn >= 1) {
                    // An earlier term has settled this column. The value is copied to the term if
                    // it has none; an increment already stored with the term is kept.
                    if (const auto it = increments.find(plan.iTimeColumn); it != increments.end()) {
                        if (lag.mdNormalIncrement == kMisDouble)
                            pData->mColumnTerms.SetNormalIncrement(term, it->second);
                    } else {
                        double dIncrement = lag.mdNormalIncrement;
                        if (dIncrement == kMisDouble) {
                            // A prediction relies on the increments stored at fitting.
                            DV_PRECONDITION_MSG(pPredData == nullptr, "!pPredData");
                            // Reached while fitting: the increment is measured on the selected
                            // rows and written to the shared terms, so this const method does
                            // change the terms the front holds. The model must be stored with them
                            // for later predictions.
                            dIncrement = GetColumnIncrement(pSelection, adapter, plan.iTimeColumn, phaseBeginnings);
                            pData->mColumnTerms.SetNormalIncrement(term, dIncrement);
                        }
                        increments[plan.iTimeColumn] = dIncrement;
                    }
                    // The lag was copied before the increment was set, so it is fetched again; the
                    // splitter would otherwise be built with the missing value.
                    lag = term.GetLag(1);
                    plan.pSplitter = std::make_unique<TimeColumnSplitter>(adapter, phaseBeginnings, lag,
                                                                          plan.iTimeColumn, plan.iColumn);
                }
                // A plan without a time column is kept too. It has no splitter, and its column is
                // filled with missing values below.
                dynamic.push_back(std::move(plan));
            }
        }
        // Polled at terms 9, 19, 29 and so on, but not at the last one. Increments set before a
        // cancel stay in the terms.
        if (pProgress && (i + 1) % 10 == 0 && i < nTerms && !pProgress->NextSpin())
            return nullptr;
    }

    NCDataMatrix<float>& rOut = pData->mMatrix;
    // The values are written through raw row pointers that bypass the matrix, so it needs storage
    // of its own first, and its count of missing values is renewed once all are written.
    rOut.ForceUnlink();
    const std::unique_ptr<float*[]> out(NCDataMatrix<float>::GetMatrixAsPointerPointer(rOut, true));
    // Row and term are both 1-based. Qualitative values are expanded for the term's setting here,
    // after the lag was applied to the raw value.
    const auto Store = [&out](int r, const Plan& plan, float v) {
        out[static_cast<size_t>(r)][plan.iTerm] =
            plan.bQualitative ? QualitativeVariableInfo::Expand(v, plan.iSetting) : v;
    };
    for (int r = 1; r <= N; ++r) {
        // r is the row of the result and d the row of the matrix. With selection 4, 7 and a lag of
        // 2, result row 1 takes its value from matrix row 2, whether that row is selected or not.
        const int d = pSelection ? (*pSelection)[r] : r;
        for (const Plan& plan : plain) {
            // A lag of many steps reaches no row: no value (and no overflow).
            const long long llSource = static_cast<long long>(d) - plan.nSteps;
            if (llSource < INT_MIN / 2 || llSource > INT_MAX / 2) {
                Store(r, plan, kMissing);
                continue;
            }
            // May be 0 or negative, which addresses the history rows in the adapter.
            const int iSource = static_cast<int>(llSource);
            const bool bCrosses =
                plan.nSteps != 0 && !bNoPhase && CrossesPhaseBoundary(iSource, d, pInfos, *pProject, phaseBeginnings);
            // A source in another phase gives a missing value even though the row exists: with
            // beginnings 1 and 6 and a lag of 2, rows 6 and 7 have no value and row 8 takes row 6.
            Store(r, plan, bCrosses ? kMissing : adapter(iSource, plan.iColumn));
        }
    }
    for (const Plan& plan : dynamic)
        for (int r = 1; r <= N; ++r) {
            const int d = pSelection ? (*pSelection)[r] : r;
            Store(r, plan,
                  plan.pSplitter
                      ? plan.pSplitter->LaggedValue(d, adapter(d, plan.iTimeColumn), plan.dLag, plan.bQualitative)
                      : kMissing);
        }
    rOut.RecountMisVal();
    // Trimming works on the finished values, so it has to follow both passes. Without infos it
    // gets an empty vector.
    if (pRules && !pRules->empty())
        ApplyQuickInfoTrimming(pRules, &pData->mColumnTerms, pSelection, *pData, pPredData, phaseBeginnings,
                               pInfos ? *pInfos : EmptyObservationInfoVector(), pProject->GetObservations());
    if (pMinLag)
        *pMinLag = iMinLag;
    if (pData->mMatrix.SizeRows() < 1 || pData->mMatrix.SizeColumns() < 1)
        return nullptr;
    return pData;
}

// A front without terms writes an empty set, so item 0 is present in each record and the reader
// ends up with terms that are empty, not null.
bool PipeFront::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 1);
    if (mpColumnTerms)
        WriteToStreamDir(*mpColumnTerms, dir, 0);
    else
        WriteToStreamDir(ColumnTerms(), dir, 0);
    dir.Close();
    return GenericStreamFuncs::StreamGood(os);
}

bool PipeFront::UStreamableRead(std::istream& is)
{
    if (!UStreamableReadBases(is))
        return false;
    // The old terms are replaced before the read, so a failed read loses them.
    mpColumnTerms = std::make_unique<ColumnTerms>();
    InputStreamDirectory dir(is);
    // Covers the return from the catch block; on success the directory is closed before the stream
    // state is tested.
    scope_exit close([&dir] { dir.Close(); });
    try {
        ReadFromStreamDir(*mpColumnTerms, dir, 0, true);
    } catch (const DvStreamError&) {
        return false;
    }
    dir.Close();
    return GenericStreamFuncs::StreamGood(is);
}
