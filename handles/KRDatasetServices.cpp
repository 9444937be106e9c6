#include "handles/KRDatasetServices.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRCallerText.h"
#include "handles/KRDataset.h"
#include "handles/KRErrorException.h"
#include "handles/KRFrame.h"
#include "handles/KRProject.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/dataset/dataset.h"
#include "nc/genvar/DatasetVariableSource.h"
#include "nc/genvar/GenVarAsDS.h"
#include "nc/genvar/makevar.h"
#include "nc/genvar/parstr.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"
#include "utl/DVVALID.h"
#include "utl/DvStdString.h"
#include "utl/Exception.h"
#include "utl/UserComm.h"
#include "utl/scope_exit.h"

using NCMissing::kMisInt;

namespace
{
// The caller's positions sorted ascending; each must lie in 1..iCount and
// appear once, else KR_E_INVALID_PARAMETER, naming the position, before
// anything changes.
NCIntegralVector<int, kMisInt> SortedPositions(const std::vector<int>& positions, int iCount)
{
    std::vector<int> sorted = positions;
    std::sort(sorted.begin(), sorted.end());
    for (const int p : sorted)
        if (p < 1 || p > iCount)
            throw KRErrorException(KR_E_INVALID_PARAMETER,
                                   ExceptionMessage("The position {1} is not between 1 and {2}.") % p % iCount);
    if (const auto it = std::adjacent_find(sorted.begin(), sorted.end()); it != sorted.end())
        throw KRErrorException(KR_E_INVALID_PARAMETER, ExceptionMessage("The position {1} is given twice.") % *it);
    NCIntegralVector<int, kMisInt> out(static_cast<int>(sorted.size()));
    for (std::size_t k = 0; k < sorted.size(); ++k)
        out(static_cast<int>(k) + 1) = sorted[k];
    return out;
}

// Row 1's names, refused before anything changes: invalid, equal without
// regard to case, or a name a variable of the dataset already has. Each
// name is looked up once, whatever the count.
void CheckNames(const std::vector<std::string>& names, const NCVariables& variables,
                const NCIntegralVector<unsigned int, 0u>& datasetIDs)
{
    const auto pIndex = variables.GetInfosByUserID(1);
    const std::unordered_set<unsigned int> inDataset(datasetIDs.begin(), datasetIDs.end());
    std::unordered_set<std::string, DvStdString::CompareNoCaseHash, DvStdString::CompareEqualNoCase> earlier;
    for (const std::string& name : names) {
        NCVariableNameValidator validator;
        if (!validator.IsValid(name.c_str()))
            throw Exception(ExceptionMessage("Invalid variable name '{1}'.") % name);
        if (!earlier.insert(name).second)
            throw KRErrorException(KR_E_VARIABLE_NAMES_NOT_UNIQUE,
                                   ExceptionMessage("At least two of the supplied variable names are equal. "
                                                    "They need to be unique."));
        const VarObsInfo* pInfo = pIndex ? pIndex->GetInfo(name.c_str()) : nullptr;
        if (pInfo && pInfo->GetUniqueID() != 0u && inDataset.count(pInfo->GetUniqueID()) > 0)
            throw KRErrorException(KR_E_VARIABLE_NAMES_NOT_UNIQUE,
                                   ExceptionMessage("A variable is already called '{1}' in the dataset. You will "
                                                    "need to change the name.") %
                                       name);
    }
}

struct MatrixDeleter
{
    void operator()(GenVarMatrix* p) const { DeleteGenVarMatrix(p); }
};
} // namespace

void KRDatasetServices::Delete(KRDataset& handle, const std::vector<int>& requested, bool bRows)
{
    KRProject& projectHandle = handle.GetProjectHandle();
    const std::shared_ptr<NCDataSet> pDataSet = projectHandle.GetProject().GetDataSet(handle.GetDatasetNumber());
    KRFrame::Require(pDataSet != nullptr, KR_E_DATASET_NOT_FOUND);
    NCIntegralVector<int, kMisInt> positions =
        SortedPositions(requested, bRows ? pDataSet->SizeObservations() : pDataSet->SizeVariables());
    const auto release = [&] {
        projectHandle.CloseDeletedModels();
        handle.Refresh();
    };
    // Also after a failure: models deleted before it stay deleted, and their
    // handles must not outlive them.
    scope_exit onFailure(release);
    const bool bRemoved = bRows ? pDataSet->RemoveObservation(&positions, false, false)
                                : pDataSet->RemoveVariable(&positions, false, false);
    onFailure.release();
    release();
    if (!bRemoved)
        throw Exception(
            ExceptionMessage(bRows ? "The observations could not be deleted." : "The variables could not be deleted."));
}

namespace
{
// The refusal of a formula: the fixed sentence, then what the formula's
// first error told the sink, with the character position of the token the
// scanner stood on (the position of the cleaned expression, 1-based) and
// that token.
ExceptionMessageList FormulaError(const GenVarError& error)
{
    ExceptionMessageList list;
    list << ExceptionMessage("Error parsing generating variables expression.");
    if (error.mstrMessage.empty())
        return list;
    if (error.mstrToken.empty())
        list << (ExceptionMessage(" At character {1} (the end of the formula): {2}") % error.miPosition %
                 error.mstrMessage);
    else
        list << (ExceptionMessage(" At character {1} (\"{2}\"): {3}") % error.miPosition % error.mstrToken %
                 error.mstrMessage);
    return list;
}
} // namespace

void KRDatasetServices::AddGeneratedVariables(KRDataset& handle, const NameRows* pNames, const char* szExpression)
{
    KRProject& projectHandle = handle.GetProjectHandle();
    auto& project = projectHandle.GetProject();
    const std::shared_ptr<NCDataSet> pDataSet = project.GetDataSet(handle.GetDatasetNumber());
    KRFrame::Require(pDataSet != nullptr, KR_E_DATASET_NOT_FOUND);
    NCVariables& variables = project.GetVariables();
    const NCIntegralVector<unsigned int, 0u> datasetIDs = pDataSet->GetVarIDs();
    const bool bNames = pNames && !pNames->empty();
    if (bNames)
        CheckNames(pNames->front(), variables, datasetIDs);

    DatasetVariableSource source(pDataSet);
    const std::string strExpression = GenVarCleanExpression(KRCallerText::InputText(szExpression, "szExpression"));
    GenVarError error;
    const std::unique_ptr<GenVarMatrix, MatrixDeleter> pResult(
        GenerateVariable(strExpression.c_str(), source, false, &error));
    if (!pResult)
        throw Exception(FormulaError(error));
    const int nColumns = pResult->miNumColumns;
    if (bNames) {
        const int nNames = static_cast<int>(pNames->front().size());
        if (nNames < nColumns)
            throw Exception(ExceptionMessage("The number of variable names is less than the number of new variables "
                                             "generated by the expression."));
        if (nNames > nColumns)
            if (UserComm* pSink = UserComm::GetUserComm())
                pSink->InformUser(UserCommMessage(ExceptionMessage("There were more specified variables than "
                                                                   "generated variables")),
                                  UserCommMessage(), 0);
    }

    AddGeneratedColumns(project, *pDataSet, *pResult, bNames ? pNames : nullptr);
    handle.Refresh();
}
