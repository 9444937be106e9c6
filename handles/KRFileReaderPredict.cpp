// The prediction of a model from the data of a file the reader opened.
#include <string>
#include <vector>

#include "CInterface/KRErrorCodes.h"
#include "CInterface/KRImportTypes.h"
#include "handles/KRErrorException.h"
#include "handles/KRFileReader.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRModelClass.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRPreparePredictionClass.h"
#include "handles/KRVariable.h"
#include "handles/KRVariablesForPredict.h"
#include "nc/dataset/VariableInfo.h"
#include "utl/scope_exit.h"

KRPrediction* KRFileReader::PredictFor(KRModel& model, const tagKR_FileReader_Specification* pSpecification)
{
    KRPreparePrediction* pPrepare = nullptr;
    if (const int iCode = model.GetPreparePrediction(&pPrepare); iCode != KR_OK)
        throw KRErrorException(iCode);
    // The prepare-prediction goes whatever happens from here on.
    scope_exit release([&] { KRHandleBase::DeleteHandle(pPrepare); });

    std::vector<std::string> names;
    // The numbers of quantitative variables are taken as read; the
    // cells of any other variable are encoded from their texts.
    std::vector<char> numeric;
    for (const auto& pVariable : pPrepare->GetVariables()->GetVariables()) {
        names.push_back(pVariable->GetInfo().GetUserID(1));
        numeric.push_back(pVariable->GetInfo().AsQuantitativeVariableInfo() != nullptr ? 1 : 0);
    }
    ConvertFileData(
        pSpecification, names,
        [&](int iRow, int iColumn, const std::string& strText) {
            if (const int iCode = pPrepare->SetQualitativeData(iRow, iColumn, strText.c_str()); iCode != KR_OK)
                throw KRErrorException(iCode);
        },
        [&](int iRow, int iColumn, float fValue) {
            if (numeric[static_cast<std::size_t>(iColumn - 1)] == 0)
                return false;
            if (const int iCode = pPrepare->SetQuantitativeData(iRow, iColumn, fValue); iCode != KR_OK)
                throw KRErrorException(iCode);
            return true;
        });
    KRPrediction* pNew = nullptr;
    if (const int iCode = pPrepare->GetPrediction(&pNew); iCode != KR_OK)
        throw KRErrorException(iCode);
    return pNew;
}
