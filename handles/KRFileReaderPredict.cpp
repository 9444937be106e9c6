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
    // The numbers go into one table of the rows, handed over at once; the
    // text cells are encoded into it after.
    struct TextCell
    {
        int iRow;
        int iColumn;
        std::string strText;
    };
    std::vector<TextCell> texts;
    std::vector<float> values;
    const int nRows = ConvertFileNumbers(pSpecification, names, numeric, values,
                                         [&](int iRow, int iColumn, const std::string& strText) {
                                             texts.push_back({iRow, iColumn, strText});
                                         });
    if (nRows > 0)
        if (const int iCode = pPrepare->SetQuantitativeData(values.data(), nRows); iCode != KR_OK)
            throw KRErrorException(iCode);
    for (const TextCell& cell : texts)
        if (const int iCode = pPrepare->SetQualitativeData(cell.iRow, cell.iColumn, cell.strText.c_str());
            iCode != KR_OK)
            throw KRErrorException(iCode);
    KRPrediction* pNew = nullptr;
    if (const int iCode = pPrepare->GetPrediction(&pNew); iCode != KR_OK)
        throw KRErrorException(iCode);
    return pNew;
}
