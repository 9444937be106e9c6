/*
 * Collects the input of a batch prediction, phase by phase, before the prediction is made. The
 * constructor merges the variables of the model and of its phases into one list of batch columns,
 * sorts out the condition variables and gives each phase a map from its own columns to the batch
 * columns. The setters check their arguments, translate columns through that map and store
 * converted values, reporting bad arguments by return code. Setters that take a whole table
 * replace the old one, while those for a single cell grow it as needed. Phases, rows and columns
 * count from 1 for the caller.
 */
#include "handles/KRPrepareBatchPredictionClass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRBatchModelClass.h"
#include "handles/KRCallerSizes.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRProject.h"
#include "handles/KRSlot.h"
#include "handles/KRVariable.h"
#include "handles/KRVariablesForPredict.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"

// Gives a position from 0, unlike the phase numbers of the setters, or -1 when nothing matches.
// With a single phase the name is not looked at, so a null or different name still finds it. With
// several phases the name must match exactly, and the first match wins.
int KRBatchEncodedDataMatrix::GetPhaseIx(const char* szName) const
{
    if (mPhases.size() == 1)
        return 0;
    if (!szName)
        return -1;
    for (std::size_t p = 0; p < mPhases.size(); ++p)
        if (mPhases[p]->mstrName == szName)
            return static_cast<int>(p);
    return -1;
}

KRPrepareBatchPrediction::KRPrepareBatchPrediction(std::shared_ptr<KRVariablesForPredict> pVariables, KRBLModel* pModel,
                                                   std::vector<KRBEModel*> phases)
    : mpData(std::make_shared<KRBatchEncodedDataMatrix>()),
      mpVariables(std::move(pVariables)),
      mpBatchConditions(std::make_shared<KRVariableList>()),
      mpPhaseIterationConditions(std::make_shared<KRVariableList>()),
      mpBLM(pModel),
      mPhaseModels(std::move(phases))
{
    ShareProjectLock(*mpBLM);
    mpBatchConditions->ShareProjectLock(*mpBLM);
    mpPhaseIterationConditions->ShareProjectLock(*mpBLM);
    // A reference to the shared list, so variables appended further down also show up for other
    // holders of that list.
    KRVariableList& blm = *mpVariables->GetSharedVariables();
    std::set<unsigned int> batchIDs;
    // Appends to both lists together, so batch column c has its identifier at position c of
    // mVarIDs and its info at index c - 1 of mVarInfos. The setters rely on this pairing. Only the
    // address of the info is kept, so the variable must stay alive as long as the data.
    const auto addBatchVariable = [&](const KRVariable& v) {
        mpData->mVarInfos.push_back(&v.GetInfo());
        mpData->mVarIDs.InsertValues(mpData->mVarIDs.Size() + 1, 1, v.GetInfo().GetUniqueID());
        batchIDs.insert(v.GetInfo().GetUniqueID());
    };
    for (const auto& p : blm)
        addBatchVariable(*p);

    // The variables of the model's batch-condition dataset (the first of its
    // datasets of that kind).
    KRXProject& project = mpBLM->GetProjectHandle().GetProject();
    // Stays empty when the model has no descriptor or no such dataset; a variable is then
    // recognized as a condition by its type alone.
    std::set<unsigned int> conditionDataset;
    if (const auto pInfo = mpBLM->GetNCModelInfo())
        for (const int d : pInfo->mDatasets)
            if (const auto pSet = project.GetDataSetInfo(d); pSet && pSet->GetDataType() == 0x40) {
                const auto ids = pSet->GetVarIDs();
                conditionDataset.insert(ids.begin(), ids.end());
                break;
            }

    std::set<unsigned int> phaseIDs;
    for (KRBEModel* pPhase : mPhaseModels) {
        auto pBlock = std::make_shared<KRPhaseEncodedDataMatrix>();
        pBlock->mpVariables = pPhase->GetVariablesForPredict();
        // A phase without a positive class number keeps an empty name, which SpecifyLocalCentering
        // later treats as having no name.
        if (const auto pInfo = pPhase->GetNCModelInfo(); pInfo && pInfo->miClassNumber > 0)
            pBlock->mstrName = pInfo->GetClassPhaseName(pInfo->miClassNumber);
        for (const auto& pVar : pBlock->mpVariables->GetVariables()) {
            const unsigned int uID = pVar->GetInfo().GetUniqueID();
            pBlock->mVarIDs.InsertValues(pBlock->mVarIDs.Size() + 1, 1, uID);
            phaseIDs.insert(uID);
            // A variable shared by several phases gets one batch column. With model variables 10
            // and 11 and phases holding 11, 12 and 12, 13, the batch columns are 10, 11, 12, 13.
            // The helper records each identifier it adds, so the second phase finds 12 already
            // there.
            if (batchIDs.count(uID) == 0) {
                addBatchVariable(*pVar);
                blm.push_back(pVar);
            }
        }
        mpData->mPhases.push_back(std::move(pBlock));
    }

    // Places the variables that no phase lists by itself: as a batch condition, as a
    // phase-iteration condition or as an input of every phase. This needs the finished set of
    // phase identifiers, so it cannot be merged into the loop above.
    for (const auto& pVar : blm) {
        const VariableInfo& info = pVar->GetInfo();
        const unsigned int uID = info.GetUniqueID();
        if (phaseIDs.count(uID) != 0)
            continue;
        // A condition with a second text goes into neither condition list, so the caller is not
        // asked for a value and the condition indices do not count it.
        const bool bGenerated = !info.GetSecondText().empty();
        const int t = info.GetVariableType();
        if (t == VariableInfo::BATCH_CONDITION || t == VariableInfo::PHASE_VARIABLE ||
            t == VariableInfo::PHASE_ITERATION_CONDITION) {
            if (!bGenerated)
                (t == VariableInfo::PHASE_ITERATION_CONDITION ? *mpPhaseIterationConditions : *mpBatchConditions)
                    .push_back(pVar);
        } else if (conditionDataset.count(uID) != 0) {
            if (!bGenerated)
                mpBatchConditions->push_back(pVar);
        } else {
            // An input of every phase; the phase lists are shared with the
            // phase model handles, so a second object adds nothing.
            for (const auto& pBlock : mpData->mPhases) {
                KRVariableList& list = *pBlock->mpVariables->GetSharedVariables();
                if (std::none_of(list.begin(), list.end(),
                                 [&](const auto& p) { return p->GetInfo().GetUniqueID() == uID; }))
                    list.push_back(pVar);
                pBlock->mVarIDs.InsertValues(pBlock->mVarIDs.Size() + 1, 1, uID);
            }
        }
    }

    // No batch column is added after this point, so the width is final and the maps and tables can
    // be built on it.
    const int n = BatchColumns();
    for (const auto& pBlock : mpData->mPhases) {
        // The phase list may have grown by another object's inputs of every
        // phase: the block follows the list.
        const auto& list = pBlock->mpVariables->GetVariables();
        // Starts the identifiers and the map afresh from the list, so all three have the same
        // length and order whatever was inserted above.
        pBlock->mVarIDs = NCIntegralVector<unsigned int, 0u>(static_cast<int>(list.size()));
        pBlock->mColumnMap.clear();
        for (std::size_t k = 0; k < list.size(); ++k) {
            const unsigned int uID = list[k]->GetInfo().GetUniqueID();
            pBlock->mVarIDs(static_cast<int>(k) + 1) = uID;
            // The search must be told that the identifiers are unsorted, as they stand in the
            // order they were added. The map holds batch columns counted from 1: for batch columns
            // 10, 11, 12, 13 and a phase list of 12, 13 it is 3, 4.
            pBlock->mColumnMap.push_back(mpData->mVarIDs.Find(uID, NCIntegralVector<unsigned int, 0u>::Unsorted));
        }
        pBlock->mValues = NCDataMatrix<float>(1, n);
    }
    mBatchConditionValues = NCDataVector<float>(static_cast<int>(mpBatchConditions->size()));
    // Conditions the caller never sets stay missing.
    for (int c = 1; c <= mBatchConditionValues.Size(); ++c)
        mBatchConditionValues(c, NCDataMatrix<float>::MisVal);
}

KRPrepareBatchPrediction::~KRPrepareBatchPrediction()
{
    // Takes this object off the model handle's register, so the handle keeps no pointer to a
    // deleted object.
    if (mpBLM)
        mpBLM->RemovePreparePrediction(this);
}

KRPrepareBatchPrediction* KRPrepareBatchPrediction::ToHandle(KRPrepareBatchPrediction* pNew,
                                                             KRPrepareBatchPrediction** ppSlot)
{
    if (ppSlot)
        KRSlot::Release<KRPrepareBatchPrediction>(static_cast<const void*>(*ppSlot), pNew, KR_E_INVALID_HANDLE);
    return pNew;
}

KRVariableList* KRPrepareBatchPrediction::GetVariables(int iPhase) const
{
    const KRPhaseEncodedDataMatrix* p = Phase(iPhase);
    // The list remains owned by the phase's variables; the caller gets a plain pointer and must
    // not delete it.
    return p ? p->mpVariables->GetSharedVariables().get() : nullptr;
}

KRPhaseEncodedDataMatrix* KRPrepareBatchPrediction::Phase(int iPhase) const
{
    // The range test guards the step from a phase number to a vector index, and the setters turn
    // the null into their phase error.
    if (iPhase < 1 || iPhase > SizePhases())
        return nullptr;
    return mpData->mPhases[static_cast<std::size_t>(iPhase - 1)].get();
}

KRPhaseEncodedDataMatrix* KRPrepareBatchPrediction::NamedPhase(const char* szPhase) const
{
    const int ix = mpData->GetPhaseIx(szPhase);
    return ix < 0 ? nullptr : mpData->mPhases[static_cast<std::size_t>(ix)].get();
}

namespace
{
// A new float table of iRows x iColumns, all missing; one that cannot be
// had fails as KRCallerSizes::Allocate says, before anything changes.
NCDataMatrix<float> NewTable(const char* szWhat, int iRows, int iColumns)
{
    // The table is created inside the callback, so a failed allocation is handled by the helper
    // and not at each place that needs a table.
    return KRCallerSizes::AllocateFloatTable(szWhat, iRows, iColumns,
                                             [&] { return NCDataMatrix<float>(iRows, iColumns); });
}

NCDataMatrix<float> NewPhaseTable(int iRows, int iColumns)
{
    return NewTable("A phase table", iRows, iColumns);
}
} // namespace

void KRPrepareBatchPrediction::GrowPhase(KRPhaseEncodedDataMatrix& phase, int iRows) const
{
    NCDataMatrix<float>& values = phase.mValues;
    // Tables only grow here: writing row 5 of a 3-row table copies rows 1 to 3 and leaves row 4
    // missing. The old table is replaced after the copy is complete, so a failed allocation leaves
    // it as it was.
    if (iRows > values.SizeRows()) {
        NCDataMatrix<float> grown = NewPhaseTable(iRows, BatchColumns());
        for (int r = 1; r <= values.SizeRows(); ++r)
            grown.SetRow(r, values[r]);
        values = std::move(grown);
    }
}

int KRPrepareBatchPrediction::SetQuantitativeData(int iPhase, const KRFloatMatrix* pMatrix)
{
    KRPhaseEncodedDataMatrix* pPhase = Phase(iPhase);
    if (!pPhase)
        return KR_E_INVALID_PHASE_INDEX;
    // The matrix has one column for each variable of the phase, not for each batch column.
    if (!pMatrix || !pMatrix->mpMatrix || pMatrix->mpMatrix->SizeColumns() != pPhase->Size())
        return KR_E_INVALID_ARRAY_SIZE;
    const NCDataMatrix<float>& given = *pMatrix->mpMatrix;
    NCDataMatrix<float> values = NewPhaseTable(given.SizeRows(), BatchColumns());
    // Spreads the phase's columns over the batch columns. With a map of 3, 4 and four batch
    // columns, a given row of 1.5 and 2.5 becomes missing, missing, 1.5, 2.5.
    for (int r = 1; r <= given.SizeRows(); ++r)
        for (int k = 1; k <= pPhase->Size(); ++k)
            values(r, pPhase->mColumnMap[static_cast<std::size_t>(k - 1)], KRPredictionInput::Value(given[r][k]));
    // Replaces all rows of the phase, including cells set one by one before, and happens last so
    // that a failure above leaves the old table in place.
    pPhase->mValues = std::move(values);
    return KR_OK;
}

int KRPrepareBatchPrediction::SetQuantitativeData(int iPhase, int iRows, const float* pValues)
{
    KRPhaseEncodedDataMatrix* pPhase = Phase(iPhase);
    if (!pPhase)
        return KR_E_INVALID_PHASE_INDEX;
    if (!pValues || iRows < 1)
        return KR_E_INVALID_PARAMETER;
    const int n = pPhase->Size();
    NCDataMatrix<float> values = NewPhaseTable(iRows, BatchColumns());
    for (int r = 1; r <= iRows; ++r) {
        // The values lie row after row without gaps, so the caller must supply rows times columns
        // of them: with 3 columns, row 2 starts at offset 3 and ends at offset 5. The offset is
        // computed in the wider type so that a large table does not overflow int.
        const float* pRow = pValues + static_cast<std::ptrdiff_t>(r - 1) * n;
        for (int k = 1; k <= n; ++k)
            values(r, pPhase->mColumnMap[static_cast<std::size_t>(k - 1)], KRPredictionInput::Value(pRow[k - 1]));
    }
    pPhase->mValues = std::move(values);
    return KR_OK;
}

int KRPrepareBatchPrediction::SetQuantitativeData(int iPhase, int iRow, int iColumn, float fValue)
{
    KRPhaseEncodedDataMatrix* pPhase = Phase(iPhase);
    if (!pPhase)
        return KR_E_INVALID_PHASE_INDEX;
    // There is no upper limit on the row, because the table grows to reach it; the column must be
    // one of the phase's own.
    if (iColumn < 1 || iColumn > pPhase->Size() || iRow < 1)
        return KR_E_INVALID_ID_INDEX;
    const int c = pPhase->mColumnMap[static_cast<std::size_t>(iColumn - 1)];
    // Comes after the checks, so a refused call does not change the number of rows.
    GrowPhase(*pPhase, iRow);
    pPhase->mValues(iRow, c,
                    KRPreparePrediction::Qualified(*mpData->mVarInfos[static_cast<std::size_t>(c - 1)], fValue));
    return KR_OK;
}

int KRPrepareBatchPrediction::SetQualitativeData(int iPhase, int iRow, int iColumn, const char* szText)
{
    KRPhaseEncodedDataMatrix* pPhase = Phase(iPhase);
    if (!pPhase)
        return KR_E_INVALID_PHASE_INDEX;
    if (iColumn < 1 || iRow < 1)
        return KR_E_INVALID_ID_INDEX;
    if (iColumn > pPhase->Size())
        return KR_E_INVALID_ID_INDEX;
    if (!szText)
        return KR_E_INVALID_PARAMETER;
    const int c = pPhase->mColumnMap[static_cast<std::size_t>(iColumn - 1)];
    // The text is encoded before the table grows, so an exception from the encoding leaves the
    // table untouched. The variable's info is found through the batch column less 1, since the
    // infos count from 0.
    const float fValue = KRPredictionInput::Value(mpData->mVarInfos[static_cast<std::size_t>(c - 1)]->Encode(szText));
    GrowPhase(*pPhase, iRow);
    pPhase->mValues(iRow, c, fValue);
    return KR_OK;
}

int KRPrepareBatchPrediction::SetQualitativeData(int iPhase, const KRStringMatrix* pMatrix)
{
    KRPhaseEncodedDataMatrix* pPhase = Phase(iPhase);
    if (!pPhase)
        return KR_E_INVALID_PHASE_INDEX;
    // The row count is tested before the column count, which is read from the first row.
    if (!pMatrix || !pMatrix->mpRows || pMatrix->SizeRows() < 1 || pMatrix->SizeColumns() != pPhase->Size())
        return KR_E_INVALID_ARRAY_SIZE;
    const auto& rows = *pMatrix->mpRows;
    // The size test above speaks for the first row only, so each other row must match it before
    // the loops index into it.
    if (std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.size() != rows.front().size(); }))
        return KR_E_INVALID_ARRAY_SIZE;
    // Filled aside and moved in at the end, so a text whose encoding throws leaves the phase's old
    // values in place.
    NCDataMatrix<float> values = NewPhaseTable(pMatrix->SizeRows(), BatchColumns());
    for (int r = 1; r <= pMatrix->SizeRows(); ++r)
        for (int k = 1; k <= pPhase->Size(); ++k) {
            const int c = pPhase->mColumnMap[static_cast<std::size_t>(k - 1)];
            values(r, c,
                   KRPredictionInput::Value(mpData->mVarInfos[static_cast<std::size_t>(c - 1)]->Encode(
                       rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(k - 1)])));
        }
    pPhase->mValues = std::move(values);
    return KR_OK;
}

int KRPrepareBatchPrediction::SetQuantitativeBatchConditionData(int iIndex, float fValue)
{
    // The index follows the order of the batch-condition list, whose length fixed the size of this
    // vector in the constructor.
    if (iIndex < 1 || iIndex > mBatchConditionValues.Size())
        return KR_E_INVALID_PARAMETER;
    mBatchConditionValues(iIndex, KRPredictionInput::Value(fValue));
    return KR_OK;
}

int KRPrepareBatchPrediction::SetQuantitativeBatchConditionData(const KRFloatVector* pValues)
{
    // The vector must cover all batch conditions; a shorter one is refused and not filled up with
    // missing values.
    if (!pValues || static_cast<int>(pValues->mValues.size()) != mBatchConditionValues.Size())
        return KR_E_INVALID_ARRAY_SIZE;
    for (int c = 1; c <= mBatchConditionValues.Size(); ++c)
        mBatchConditionValues(c, KRPredictionInput::Value(pValues->mValues[static_cast<std::size_t>(c - 1)]));
    return KR_OK;
}

int KRPrepareBatchPrediction::SetQualitativeBatchConditionData(int iIndex, const char* szText)
{
    if (iIndex < 1 || iIndex > mBatchConditionValues.Size() || !szText)
        return KR_E_INVALID_PARAMETER;
    // The condition's own variable turns the text into a number, so the same text can give
    // different values for different conditions.
    mBatchConditionValues(
        iIndex,
        KRPredictionInput::Value((*mpBatchConditions)[static_cast<std::size_t>(iIndex - 1)]->GetInfo().Encode(szText)));
    return KR_OK;
}

int KRPrepareBatchPrediction::SetQualitativeBatchConditionData(const KRStringVector* pValues)
{
    if (!pValues || static_cast<int>(pValues->mStrings.size()) != mBatchConditionValues.Size())
        return KR_E_INVALID_ARRAY_SIZE;
    for (int c = 1; c <= mBatchConditionValues.Size(); ++c)
        mBatchConditionValues(
            c, KRPredictionInput::Value((*mpBatchConditions)[static_cast<std::size_t>(c - 1)]->GetInfo().Encode(
                   pValues->mStrings[static_cast<std::size_t>(c - 1)])));
    return KR_OK;
}

int KRPrepareBatchPrediction::SetPhaseIterations(int iPhase, const KRIntVector* pIterations)
{
    KRPhaseEncodedDataMatrix* pPhase = Phase(iPhase);
    if (!pPhase)
        return KR_E_INVALID_PHASE_INDEX;
    if (!pIterations)
        return KR_E_INVALID_PARAMETER;
    const std::vector<int>& numbers = pIterations->mValues;
    // Equal neighbors pass: 1, 2, 2, 5 is accepted and 2, 1 is refused. An empty vector counts as
    // sorted and clears the iterations set before.
    if (!std::is_sorted(numbers.begin(), numbers.end()))
        return KR_E_INVALID_ID_INDEX;
    pPhase->mIterations = numbers;
    return KR_OK;
}

int KRPrepareBatchPrediction::SetQuantitativePhaseIterationConditionData(const KRFloatMatrix* pMatrix,
                                                                         const char* szPhase)
{
    // The size is checked before the phase name, so a call with both wrong reports the size.
    if (!pMatrix || !pMatrix->mpMatrix ||
        pMatrix->mpMatrix->SizeColumns() != static_cast<int>(mpPhaseIterationConditions->size()))
        return KR_E_INVALID_ARRAY_SIZE;
    KRPhaseEncodedDataMatrix* pPhase = NamedPhase(szPhase);
    if (!pPhase)
        return KR_E_INVALID_PARAMETER;
    // Replaces the conditions of the phase as a whole. The columns follow the condition list
    // directly, without the column map that the phase values need.
    pPhase->mConditions = KRPredictionInput::Values(*pMatrix->mpMatrix);
    return KR_OK;
}

int KRPrepareBatchPrediction::SetQualitativePhaseIterationConditionData(const KRStringMatrix* pMatrix,
                                                                        const char* szPhase)
{
    if (!pMatrix || !pMatrix->mpRows)
        return KR_E_INVALID_ARRAY_SIZE;
    const int nC = static_cast<int>(mpPhaseIterationConditions->size());
    const auto& rows = *pMatrix->mpRows;
    // The column count is that of the first row: a matrix without rows has
    // none to read (std::out_of_range, reported by the caller's frame).
    (void)rows.at(0);
    // The first row must have one text per condition and the other rows the same length, or the
    // loops below would read past a row.
    if (pMatrix->SizeColumns() != nC ||
        std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.size() != rows.front().size(); }))
        return KR_E_INVALID_ARRAY_SIZE;
    KRPhaseEncodedDataMatrix* pPhase = NamedPhase(szPhase);
    if (!pPhase)
        return KR_E_INVALID_PARAMETER;
    NCDataMatrix<float> values = NewTable("A phase-iteration condition table", pMatrix->SizeRows(), nC);
    for (int r = 1; r <= pMatrix->SizeRows(); ++r)
        for (int c = 1; c <= nC; ++c)
            values(r, c,
                   KRPredictionInput::Value(
                       (*mpPhaseIterationConditions)[static_cast<std::size_t>(c - 1)]->GetInfo().Encode(
                           rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)])));
    // The old conditions are given up only once each text has been encoded.
    pPhase->mConditions = std::move(values);
    return KR_OK;
}

namespace
{
// Grows a phase's conditions to hold the iteration (one row of C missing
// values at least) and stores the value.
void PutPhaseIterationCondition(NCDataMatrix<float>& rConditions, int nC, int iIteration, int iIndex, float fValue)
{
    // A table without rows or with another width is rebuilt to the current number of conditions,
    // keeping the cells that fit both shapes.
    if (rConditions.SizeRows() < 1 || rConditions.SizeColumns() != nC) {
        NCDataMatrix<float> fresh(std::max(1, rConditions.SizeRows()), nC);
        for (int r = 1; r <= rConditions.SizeRows(); ++r)
            for (int c = 1; c <= std::min(nC, rConditions.SizeColumns()); ++c)
                fresh(r, c, rConditions[r][c]);
        rConditions = std::move(fresh);
    }
    // Iterations between the old last row and the new one stay missing until they are set.
    if (iIteration > rConditions.SizeRows()) {
        NCDataMatrix<float> grown = NewTable("A phase-iteration condition table", iIteration, nC);
        for (int r = 1; r <= rConditions.SizeRows(); ++r)
            grown.SetRow(r, rConditions[r]);
        rConditions = std::move(grown);
    }
    rConditions(iIteration, iIndex, KRPredictionInput::Value(fValue));
}
} // namespace

int KRPrepareBatchPrediction::SetQuantitativePhaseIterationConditionData(int iIndex, const char* szPhase,
                                                                         int iIteration, float fValue)
{
    const int nC = static_cast<int>(mpPhaseIterationConditions->size());
    // Checked before the helper runs, which uses the index and the iteration as they come.
    if (iIteration < 1 || iIndex < 1 || iIndex > nC)
        return KR_E_INVALID_PARAMETER;
    KRPhaseEncodedDataMatrix* pPhase = NamedPhase(szPhase);
    if (!pPhase)
        return KR_E_INVALID_PARAMETER;
    PutPhaseIterationCondition(pPhase->mConditions, nC, iIteration, iIndex, fValue);
    return KR_OK;
}

int KRPrepareBatchPrediction::SetQualitativePhaseIterationConditionData(int iIndex, const char* szPhase, int iIteration,
                                                                        const char* szText)
{
    const int nC = static_cast<int>(mpPhaseIterationConditions->size());
    if (iIndex < 1 || iIteration < 1 || iIndex > nC || !szText)
        return KR_E_INVALID_PARAMETER;
    KRPhaseEncodedDataMatrix* pPhase = NamedPhase(szPhase);
    if (!pPhase)
        return KR_E_INVALID_PARAMETER;
    // The encoded number is passed on as it is, because the helper applies the same conversion to
    // it as to a number given by the caller.
    const float fValue = (*mpPhaseIterationConditions)[static_cast<std::size_t>(iIndex - 1)]->GetInfo().Encode(szText);
    PutPhaseIterationCondition(pPhase->mConditions, nC, iIteration, iIndex, fValue);
    return KR_OK;
}

int KRPrepareBatchPrediction::GetLocalCenteringVariables(int iPhase, KRVariableList** ppVariables) const
{
    // A valid phase number is also valid for mPhaseModels, because the constructor makes one block
    // per phase model in the same order.
    if (!Phase(iPhase))
        return KR_E_INVALID_PHASE_INDEX;
    if (!ppVariables)
        return KR_E_INVALID_PARAMETER;
    *ppVariables = &mPhaseModels[static_cast<std::size_t>(iPhase - 1)]->GetLocalCenteringVariables();
    return KR_OK;
}

int KRPrepareBatchPrediction::GetLocalCenteringDefaultValues(int iPhase, std::vector<float>& rValues) const
{
    if (!Phase(iPhase))
        return KR_E_INVALID_PHASE_INDEX;
    // Overwrites whatever the caller's vector held; after a phase error it is left as it was.
    rValues = mPhaseModels[static_cast<std::size_t>(iPhase - 1)]->GetLocalCenteringDefaultValues();
    return KR_OK;
}

int KRPrepareBatchPrediction::SpecifyLocalCentering(int iPhase, const KRVariableList* pVariables,
                                                    const std::vector<float>& values)
{
    const KRPhaseEncodedDataMatrix* pPhase = Phase(iPhase);
    if (!pPhase)
        return KR_E_INVALID_PHASE_INDEX;
    // Variables and values are matched by position, so both must have the same length.
    if (!pVariables || pVariables->size() != values.size())
        return KR_E_INVALID_PARAMETER;
    // The records are created on the first call, one per phase; until then an empty vector shows
    // that no local centering was given.
    if (mLocalCentering.empty())
        mLocalCentering.resize(mpData->mPhases.size());
    // The values of a phase apply to that phase's observations: the phase
    // series and the phase's own name (without either, to any observation).
    const KRXProject& project = mpBLM->GetProjectHandle().GetProject();
    const int iSeries = project.GetObservations().GetRawPhaseID();
    // Both parts are needed: a phase name without a phase series, or a series without a name,
    // gives the key -1 and an empty text.
    const bool bKeyed = iSeries >= 1 && !pPhase->mstrName.empty();
    KRLocalCenteringInfo& record = mLocalCentering[static_cast<std::size_t>(iPhase - 1)];
    record.miKey = bKeyed ? iSeries : -1;
    // Adds to the values of earlier calls: setting variables 10 and 11 and later 11 and 12 keeps
    // 10, replaces 11 and adds 12. If a variable occurs twice in one call, its last value stays.
    for (std::size_t i = 0; i < values.size(); ++i)
        (*record.mpValues)[(*pVariables)[i]->GetInfo().GetUniqueID()] = {bKeyed ? pPhase->mstrName : std::string(),
                                                                         values[i]};
    return KR_OK;
}
