#include "handles/KRPreparePredictionClass.h"

#include <cmath>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRCallerSizes.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRModelClass.h"
#include "handles/KRSlot.h"
#include "handles/KRVariable.h"
#include "handles/KRVariablesForPredict.h"
#include "nc/dataset/VariableInfo.h"

KRPreparePrediction::KRPreparePrediction(std::shared_ptr<KRVariablesForPredict> pVariables, KRModel* pModel)
    : mpData(std::make_shared<KREncodedDataMatrix>()), mpVariables(std::move(pVariables)), mpModel(pModel)
{
    if (mpModel)
        ShareProjectLock(*mpModel);
    const auto& variables = mpVariables->GetVariables();
    const int n = static_cast<int>(variables.size());
    mpData->mVarIDs.SetSize(n);
    mpData->mVarInfos.reserve(variables.size());
    for (int k = 1; k <= n; ++k) {
        const VariableInfo& info = variables[static_cast<std::size_t>(k - 1)]->GetInfo();
        mpData->mVarInfos.push_back(&info);
        mpData->mVarIDs(k) = info.GetUniqueID();
    }
    mpData->mValues = NCDataMatrix<float>(1, n);
}

KRPreparePrediction::~KRPreparePrediction()
{
    if (mpModel)
        mpModel->RemovePreparePrediction(this);
}

KRPreparePrediction* KRPreparePrediction::ToHandle(KRPreparePrediction* pNew, KRPreparePrediction** ppSlot)
{
    if (ppSlot)
        KRSlot::Release<KRPreparePredictionBase>(static_cast<const void*>(*ppSlot), pNew, KR_E_INVALID_HANDLE);
    return pNew;
}

namespace
{
// make() builds or grows the values table to iRows x iColumns; a table
// that cannot be had fails as KRCallerSizes::Allocate says.
template <class Make>
void MakeTable(int iRows, int iColumns, Make&& make)
{
    KRCallerSizes::AllocateFloatTable("A prediction table", iRows, iColumns, make);
}
} // namespace

void KRPreparePrediction::GrowTo(int iRows)
{
    NCDataMatrix<float>& values = mpData->mValues;
    if (iRows > values.SizeRows())
        MakeTable(iRows, values.SizeColumns(),
                  [&] { values.InsertRows(values.SizeRows() + 1, iRows - values.SizeRows()); });
}

float KRPredictionInput::Value(float fValue)
{
    return std::isfinite(fValue) ? fValue : NCDataMatrix<float>::MisVal;
}

NCDataMatrix<float> KRPredictionInput::Values(const NCDataMatrix<float>& values)
{
    // The copy shares the given rows until a cell has to change.
    NCDataMatrix<float> taken = values;
    for (int r = 1; r <= taken.SizeRows(); ++r)
        for (int c = 1; c <= taken.SizeColumns(); ++c)
            if (const float f = taken[r][c]; !std::isfinite(f))
                taken(r, c, NCDataMatrix<float>::MisVal);
    return taken;
}

namespace
{
constexpr int kNotQualitative = -1;

// The number of settings of a qualitative variable (0 for one without
// settings), kNotQualitative for any other.
int SettingsOf(const VariableInfo& info)
{
    const QualitativeVariableInfo* pQualitative = info.AsQualitativeVariableInfo();
    return pQualitative ? pQualitative->SizeSettings() : kNotQualitative;
}

// Truncated after a small nudge, a value must name a setting: 2.99995 counts
// as setting 3 but is kept as given; a variable without settings has none to
// name. NaN and values far outside the int range are no setting; NaN and the
// infinities are missing on any variable.
float QualifiedBySettings(int iSettings, float fValue)
{
    fValue = KRPredictionInput::Value(fValue);
    if (iSettings == kNotQualitative)
        return fValue;
    const double d = static_cast<double>(fValue) + 0.0001;
    if (!(d >= 1.0 && d < static_cast<double>(iSettings) + 1.0))
        return NCDataMatrix<float>::MisVal;
    return fValue;
}
} // namespace

float KRPreparePrediction::Qualified(const VariableInfo& info, float fValue)
{
    return QualifiedBySettings(SettingsOf(info), fValue);
}

int KRPreparePrediction::SetQuantitativeData(int iRow, int iColumn, float fValue)
{
    if (iColumn < 1 || iColumn > Columns() || iRow < 1)
        return KR_E_INVALID_INDEX;
    GrowTo(iRow);
    mpData->mValues(iRow, iColumn, Qualified(*mpData->mVarInfos[static_cast<std::size_t>(iColumn - 1)], fValue));
    return KR_OK;
}

int KRPreparePrediction::SetQuantitativeData(const float* pValues, int iRows)
{
    if (iRows < 1)
        return KR_E_INVALID_INDEX;
    if (!pValues)
        return KR_E_INVALID_PARAMETER;
    const int n = Columns();
    NCDataMatrix<float>& values = mpData->mValues;
    MakeTable(iRows, n, [&] { values.Resize(iRows, n); });
    std::vector<int> settings;
    settings.reserve(static_cast<std::size_t>(n));
    for (const VariableInfo* pInfo : mpData->mVarInfos)
        settings.push_back(SettingsOf(*pInfo));
    NCDataVector<float> row(n);
    for (int r = 1; r <= iRows; ++r) {
        const float* pRow = pValues + static_cast<std::ptrdiff_t>(r - 1) * n;
        for (int k = 1; k <= n; ++k)
            row(k, QualifiedBySettings(settings[static_cast<std::size_t>(k - 1)], pRow[k - 1]));
        values.SetRow(r, row);
    }
    return KR_OK;
}

int KRPreparePrediction::SetQuantitativeData(const KRFloatMatrix* pMatrix)
{
    if (!pMatrix || !pMatrix->mpMatrix)
        return KR_E_INVALID_PARAMETER;
    const NCDataMatrix<float>& given = *pMatrix->mpMatrix;
    // A matrix without rows holds no value, whatever its width: the request
    // then has no rows, which its prediction reports.
    if (given.SizeRows() == 0) {
        mpData->mValues = NCDataMatrix<float>(0, Columns());
        return KR_OK;
    }
    // A matrix of another width would put values under the wrong variables.
    if (given.SizeColumns() != Columns())
        return KR_E_INVALID_INDEX;
    mpData->mValues = KRPredictionInput::Values(given);
    return KR_OK;
}

int KRPreparePrediction::SetQualitativeData(int iRow, int iColumn, const char* szText)
{
    if (iColumn < 1 || iColumn > Columns() || iRow < 1)
        return KR_E_INVALID_INDEX;
    if (!szText)
        return KR_E_INVALID_PARAMETER;
    const float fValue =
        KRPredictionInput::Value(mpData->mVarInfos[static_cast<std::size_t>(iColumn - 1)]->Encode(szText));
    GrowTo(iRow);
    mpData->mValues(iRow, iColumn, fValue);
    return KR_OK;
}

int KRPreparePrediction::SetQualitativeData(const KRStringMatrix* pMatrix)
{
    if (!pMatrix || !pMatrix->mpRows)
        return KR_E_INVALID_PARAMETER;
    const KRStringMatrix::Rows& rows = *pMatrix->mpRows;
    const int n = Columns();
    // A string matrix has an int row count.
    const int iRows = static_cast<int>(rows.size());
    if (iRows < 1)
        return KR_E_INVALID_INDEX;
    for (const auto& row : rows)
        if (row.size() != static_cast<std::size_t>(n))
            return KR_E_INVALID_INDEX;
    // Encoded completely before the values change.
    NCDataMatrix<float> encoded;
    MakeTable(iRows, n, [&] { encoded = NCDataMatrix<float>(iRows, n); });
    NCDataVector<float> values(n);
    for (int r = 1; r <= iRows; ++r) {
        for (int k = 1; k <= n; ++k)
            values(k, KRPredictionInput::Value(mpData->mVarInfos[static_cast<std::size_t>(k - 1)]->Encode(
                          rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(k - 1)])));
        encoded.SetRow(r, values);
    }
    mpData->mValues = std::move(encoded);
    return KR_OK;
}

int KRPreparePrediction::SetClass(int iRow, int iClass)
{
    mpData->mClasses[iRow] = iClass;
    return KR_OK;
}

int KRPreparePrediction::SetQualitativeLagData(const KRVariable* pVariable, int iLag, const char* szText)
{
    if (!pVariable || !szText)
        return KR_E_INVALID_PARAMETER;
    mpData->mLagData[pVariable->GetInfo().GetUniqueID()][iLag] =
        KRPredictionInput::Value(pVariable->GetInfo().Encode(szText));
    return KR_OK;
}

int KRPreparePrediction::SetQuantitativeLagData(const KRVariable* pVariable, int iLag, float fValue)
{
    if (!pVariable)
        return KR_E_INVALID_PARAMETER;
    mpData->mLagData[pVariable->GetInfo().GetUniqueID()][iLag] = Qualified(pVariable->GetInfo(), fValue);
    return KR_OK;
}
