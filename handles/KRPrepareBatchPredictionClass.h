// The prepare-batch-prediction object of the C interface: the caller's data
// of one new batch for a batch-level model, phase by phase (the phase
// models of the batch-level model, in its order), before the batch is
// predicted.
//
// 1. The batch variable list is the batch-level model's variables followed
//    by every phase variable not among them (appended to the batch-level
//    model's shared list as well, once: a second object for the same model
//    finds them there). A batch-level variable no phase holds is a batch
//    condition (types 1 and 23, or a variable of the model's batch-condition
//    dataset), a phase-iteration condition (type 24), left out (a generated
//    variable), or an input of every phase (appended to each phase list).
// 2. Each phase holds a matrix with one column per batch variable; the
//    setters write only the columns of the phase's own variables (the
//    column map), the others stay missing. A fresh phase has one row of
//    missing values, no phase iterations and no phase-iteration conditions.
// 3. Every setter checks all its arguments, in the order of its table,
//    before it changes anything; a refused call leaves the object as it was
//    and, repeated, returns the same code. Row numbers and counts size an
//    allocation and have no fixed bound: a table that cannot be had (more
//    cells than a matrix counts, or more than memory holds) fails with code
//    1 and the reason (KRCallerSizes.h), before anything changes.
// 4. GetBatchPrediction reads the object without changing it.
//
// Codes: 8 (condition index, phase name, null text or values), 12 (row,
// column, unordered iterations), 41 (phase), 46 (shapes); a table that
// cannot be grown or made throws KRErrorException 1.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "handles/KRBatchPredictionData.h"
#include "handles/KRPreparePredictionClass.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"

class KRBatchPrediction;
class KRBEModel;
class KRBLModel;
class KRFloatMatrix;
class KRFloatVector;
class KRIntVector;
class KRStringMatrix;
class KRStringVector;
class KRVariable;
class KRVariableList;
class KRVariablesForPredict;
class VariableInfo;

// One phase of the batch.
struct KRPhaseEncodedDataMatrix
{
    NCIntegralVector<unsigned int, 0u> mVarIDs;
    // Entry k: the 1-based batch column of the phase's k-th variable.
    std::vector<int> mColumnMap;
    NCDataMatrix<float> mValues;
    std::vector<int> mIterations;
    std::shared_ptr<KRVariablesForPredict> mpVariables;
    // One row per phase iteration, one column per phase-iteration condition.
    NCDataMatrix<float> mConditions;
    std::string mstrName;

    int Size() const { return static_cast<int>(mColumnMap.size()); }
};

struct KRBatchEncodedDataMatrix
{
    NCIntegralVector<unsigned int, 0u> mVarIDs;
    std::vector<const VariableInfo*> mVarInfos;
    std::vector<std::shared_ptr<KRPhaseEncodedDataMatrix>> mPhases;

    // The 0-based phase of that name: with one phase 0 for any name, else
    // the first of exactly that name (bytes), else -1 (also for null).
    int GetPhaseIx(const char* szName) const;
};

class KRPrepareBatchPrediction : public KRPreparePredictionBase
{
public:
    KRPrepareBatchPrediction(std::shared_ptr<KRVariablesForPredict> pVariables, KRBLModel* pModel,
                             std::vector<KRBEModel*> phases);
    ~KRPrepareBatchPrediction() override;

    // The slot rule (KRSlot.h): a live prepare-batch-prediction in the slot
    // is deleted, a live handle of another kind refused (15).
    static KRPrepareBatchPrediction* ToHandle(KRPrepareBatchPrediction* pNew, KRPrepareBatchPrediction** ppSlot);

    int SizePhases() const { return static_cast<int>(mpData->mPhases.size()); }
    // The phase's variables, null outside 1..phases.
    KRVariableList* GetVariables(int iPhase) const;
    KRVariableList* GetBatchConditions() const { return mpBatchConditions.get(); }
    KRVariableList* GetPhaseIterationConditions() const { return mpPhaseIterationConditions.get(); }
    const KRBatchEncodedDataMatrix& GetEncodedData() const { return *mpData; }
    const NCDataVector<float>& GetBatchConditionValues() const { return mBatchConditionValues; }
    const std::vector<KRLocalCenteringInfo>& GetLocalCenteringInfos() const { return mLocalCentering; }
    KRBLModel& GetModelHandle() const { return *mpBLM; }

    // ---- batch data of a phase ----
    int SetQuantitativeData(int iPhase, const KRFloatMatrix* pMatrix);
    int SetQuantitativeData(int iPhase, int iRows, const float* pValues);
    int SetQuantitativeData(int iPhase, int iRow, int iColumn, float fValue);
    int SetQualitativeData(int iPhase, int iRow, int iColumn, const char* szText);
    int SetQualitativeData(int iPhase, const KRStringMatrix* pMatrix);
    // ---- batch conditions ----
    int SetQuantitativeBatchConditionData(int iIndex, float fValue);
    int SetQuantitativeBatchConditionData(const KRFloatVector* pValues);
    int SetQualitativeBatchConditionData(int iIndex, const char* szText);
    int SetQualitativeBatchConditionData(const KRStringVector* pValues);
    // ---- phase iterations and their conditions ----
    int SetPhaseIterations(int iPhase, const KRIntVector* pIterations);
    int SetQuantitativePhaseIterationConditionData(const KRFloatMatrix* pMatrix, const char* szPhase);
    int SetQualitativePhaseIterationConditionData(const KRStringMatrix* pMatrix, const char* szPhase);
    int SetQuantitativePhaseIterationConditionData(int iIndex, const char* szPhase, int iIteration, float fValue);
    int SetQualitativePhaseIterationConditionData(int iIndex, const char* szPhase, int iIteration, const char* szText);

    // ---- local centering ----
    // The phase model's locally centred variables and their default centres.
    int GetLocalCenteringVariables(int iPhase, KRVariableList** ppVariables) const;
    int GetLocalCenteringDefaultValues(int iPhase, std::vector<float>& rValues) const;
    // The caller's centres of the listed variables of a phase (8 for a null
    // list or a count that differs).
    int SpecifyLocalCentering(int iPhase, const KRVariableList* pVariables, const std::vector<float>& values);

    // The predictions of the batch behind a new batch prediction, registered
    // with the batch-level model handle: 0, or the code of the failure
    // (*ppOut untouched, no temporary observation left behind); 1 without
    // any row in any phase.
    int GetBatchPrediction(KRBatchPrediction** ppOut);

private:
    KRPhaseEncodedDataMatrix* Phase(int iPhase) const;
    int BatchColumns() const { return mpData->mVarIDs.Size(); }
    void GrowPhase(KRPhaseEncodedDataMatrix& phase, int iRows) const;
    // The conditions of the named phase, or null.
    KRPhaseEncodedDataMatrix* NamedPhase(const char* szPhase) const;

    std::shared_ptr<KRBatchEncodedDataMatrix> mpData;
    std::shared_ptr<KRVariablesForPredict> mpVariables;
    std::shared_ptr<KRVariableList> mpBatchConditions;
    std::shared_ptr<KRVariableList> mpPhaseIterationConditions;
    NCDataVector<float> mBatchConditionValues;
    std::vector<KRLocalCenteringInfo> mLocalCentering;
    KRBLModel* mpBLM;
    std::vector<KRBEModel*> mPhaseModels;
};
