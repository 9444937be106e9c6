// The prepare-prediction objects of the C interface: the caller's new
// observations for one model, collected before a prediction is asked for.
//
// 1. The values have one column per variable for prediction, in the order
//    of the shared KRVariablesForPredict; a fresh object holds one row of
//    missing values (-99). Only a float matrix taken over whole can leave
//    no row.
// 2. Every setter checks all its arguments before it changes anything: a
//    refused call leaves the object as it was and, repeated, returns the
//    same code (the exported setters call a failing setter twice).
// 3. Row numbers size an allocation and have no fixed bound: a row the
//    table cannot grow to (more cells than a matrix counts, or more than
//    memory holds) fails with code 1 and the reason (KRCallerSizes.h),
//    before anything changes. Lags are kept as given, any int: the block of
//    lagged values a prediction hands to the model is no deeper than the
//    model reads.
// 4. A float matrix taken over whole must have one column per variable;
//    any number of rows, none included.
// 5. Every number stored goes through KRPredictionInput::Value: NaN and the
//    infinities become missing.
//
// Codes: 0, 8 (null argument), 29 (row, column or count out of range); a
// table that cannot be grown or made throws KRErrorException 1.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "handles/KRHandleBase.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"

class KRFloatMatrix;
class KRModel;
class KRPrediction;
class KRStringMatrix;
class KRVariable;
class KRVariablesForPredict;
class VariableInfo;

// The caller's numbers as a prediction takes them, as an import reads them:
// NaN and the infinities are missing (-99); every other value is kept.
namespace KRPredictionInput
{
float Value(float fValue);
// The matrix with its NaN and infinite cells missing; a matrix without
// them is returned as it is (sharing its rows).
NCDataMatrix<float> Values(const NCDataMatrix<float>& values);
} // namespace KRPredictionInput

// The common base of the prepare-prediction objects a model handle keeps.
class KRPreparePredictionBase : public KRHandleBase
{
public:
    ~KRPreparePredictionBase() override = default;

protected:
    KRPreparePredictionBase() = default;
};

// The caller's input, keyed by the model's variables.
struct KREncodedDataMatrix
{
    // Lag data: by variable unique identifier, by lag (1 = one step before
    // the current observation), the value.
    using LagData = std::map<std::uint32_t, std::map<int, float>>;

    NCIntegralVector<unsigned int, 0u> mVarIDs;
    std::vector<const VariableInfo*> mVarInfos;
    NCDataMatrix<float> mValues;
    LagData mLagData;
    std::map<int, int> mClasses;
};

class KRPreparePrediction : public KRPreparePredictionBase
{
public:
    KRPreparePrediction(std::shared_ptr<KRVariablesForPredict> pVariables, KRModel* pModel);
    ~KRPreparePrediction() override;

    // Prepares the caller's slot, which holds a handle value, by the slot rule
    // (KRSlot.h): a live prepare-prediction there is deleted, a live handle of
    // another kind refused. Returns the new object for the caller to store.
    static KRPreparePrediction* ToHandle(KRPreparePrediction* pNew, KRPreparePrediction** ppSlot);

    KRVariablesForPredict* GetVariables() const { return mpVariables.get(); }
    KRModel& GetModelHandle() const { return *mpModel; }
    const KREncodedDataMatrix& GetEncodedData() const { return *mpData; }

    // One cell; the matrix grows to iRow rows when it has fewer.
    int SetQuantitativeData(int iRow, int iColumn, float fValue);
    // iRows rows, row after row; the matrix then has exactly iRows rows.
    int SetQuantitativeData(const float* pValues, int iRows);
    // Takes the matrix over whole (sharing its rows).
    int SetQuantitativeData(const KRFloatMatrix* pMatrix);
    // One cell from a text, encoded by the column's variable.
    int SetQualitativeData(int iRow, int iColumn, const char* szText);
    // Every cell from texts; the matrix then has the string matrix's rows.
    int SetQualitativeData(const KRStringMatrix* pMatrix);
    // The class of a row (the row need not exist yet).
    int SetClass(int iRow, int iClass);
    // The value of the variable iLag steps before the first row (after the
    // last, for a negative lag); any lag, 8 only for a null argument.
    int SetQualitativeLagData(const KRVariable* pVariable, int iLag, const char* szText);
    int SetQuantitativeLagData(const KRVariable* pVariable, int iLag, float fValue);

    // The value as stored for the variable: NaN and the infinities become
    // missing, and so does a qualitative value outside its settings.
    static float Qualified(const VariableInfo& info, float fValue);

    // The model's predictions of the rows behind a new prediction object,
    // registered with the model handle: 0, or the code of the failure
    // (*ppOut untouched, no temporary observation left behind).
    int GetPrediction(KRPrediction** ppOut);

private:
    int Columns() const { return static_cast<int>(mpData->mVarInfos.size()); }
    // The values grown to iRows rows when they have fewer (new cells
    // missing); unchanged when that fails.
    void GrowTo(int iRows);

    std::shared_ptr<KREncodedDataMatrix> mpData;
    std::shared_ptr<KRVariablesForPredict> mpVariables;
    KRModel* mpModel;
};
