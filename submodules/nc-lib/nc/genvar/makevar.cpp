/*
 * Runs one formula from text to result matrix, tidies the text beforehand and proposes identifiers
 * for the result's columns. An evaluation links a parse context, the phase information and a
 * scanner by raw pointers, and the parser leaves its matrix, first error or held exception in that
 * context. A flag per thread turns away an evaluation started inside another one. The naming step
 * works from the finished matrix: it expands each column's formula into a name, then checks that
 * name against the project's variables.
 */
#include "nc/genvar/makevar.h"

#include <exception>
#include <set>

#include "utl/DVVALID.h"
#include "utl/DvStdString.h"
#include "utl/Exception.h"

#include "genvary.hpp"
#include "nc/dataset/GenVarUtilities.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/genvar/GenVarPhaseInfo.h"
#include "nc/genvar/VariableSource.h"
#include "nc/mat/STRVEC.h"

namespace
{
thread_local bool tlsRecursiveBlock = false;

// The destructor clears the flag instead of restoring an earlier value, so a guard may only be
// created while the flag is false; a nested one would unlock the outer evaluation too early.
class RecursionGuard
{
public:
    RecursionGuard() { tlsRecursiveBlock = true; }
    ~RecursionGuard() { tlsRecursiveBlock = false; }
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;
};

class ScannerHolder
{
public:
    explicit ScannerHolder(GenVarParseContext* pContext)
    {
        if (yylex_init_extra(pContext, &mpScanner) != 0)
            mpScanner = nullptr;
    }
    ~ScannerHolder()
    {
        if (mpScanner)
            yylex_destroy(mpScanner);
    }
    ScannerHolder(const ScannerHolder&) = delete;
    ScannerHolder& operator=(const ScannerHolder&) = delete;
    void* Get() const { return mpScanner; }

private:
    void* mpScanner = nullptr;
};
} // namespace

GenVarMatrix* GenerateVariable(const char* szFormula, VariableSource& source, bool bQuiet, GenVarError* pError)
{
    if (tlsRecursiveBlock)
        return nullptr;
    RecursionGuard guard;
    GenVarPhaseInfo phaseInfo;
    phaseInfo.Update(&source);
    GenVarParseContext context;
    context.mpCursor = szFormula ? szFormula : "";
    context.mpFormula = context.mpCursor;
    // Quiet mode borrows the "already reported" flag: yyerror still records the first error for
    // pError but skips the message sink.
    context.mbErrorReported = bQuiet ? 1 : 0;
    context.mpSource = &source;
    context.mpPhaseInfo = &phaseInfo;
    // Declared last so that it is destroyed first: the scanner points to the context, and the
    // context to phaseInfo.
    ScannerHolder scanner(&context);
    if (!scanner.Get())
        return nullptr;
    // The parser's return code is not needed, because yyerror frees and clears mpResult on an
    // error, which makes the returned pointer null.
    yyparse(scanner.Get());
    if (context.mpHeldException) {
        // The parse has stopped and freed its stack; the guards above free
        // the scanner and the phase information and restore the re-entry
        // flag on the way out.
        DeleteGenVarMatrix(context.mpResult);
        std::rethrow_exception(context.mpHeldException);
    }
    if (pError && context.mbHasError)
        *pError = context.mFirstError;
    return context.mpResult;
}

std::string GenVarCleanExpression(const std::string& strExpression)
{
    // The order matters, as each pair works on what the earlier ones left. "v1 ( 2 , 3 )" becomes
    // "v1 ( 2, 3 )", "v1( 2, 3 )", "v1(2, 3 )" and finally "v1(2, 3)"; the blank after the comma
    // stays, since no pair removes it.
    static const std::pair<const char*, const char*> kReplacements[] = {
        {"  ", " "}, {" ,", ","}, {" :", ":"}, {": ", ":"}, {" (", "("}, {") ", ")"},
        {"( ", "("}, {" )", ")"}, {" [", "["}, {"[ ", "["}, {"] ", "]"}, {" ]", "]"},
    };
    const char* kBlanks = " \t\r\n\f\v";
    const std::size_t b = strExpression.find_first_not_of(kBlanks);
    if (b == std::string::npos)
        throw Exception(ExceptionMessage("Variable expression is empty."));
    std::string s = strExpression.substr(b, strExpression.find_last_not_of(kBlanks) - b + 1);
    for (const auto& [szFrom, szTo] : kReplacements) {
        const std::string from(szFrom);
        const std::string to(szTo);
        for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
            s.replace(p, from.size(), to);
    }
    return s;
}

std::unique_ptr<std::unique_ptr<NCStringVector>[]> GenerateVariableNames(std::shared_ptr<const NCProjectBase> pBase,
                                                                         int iDataset, const GenVarMatrix* pMatrix) {
    const auto pProject = std::dynamic_pointer_cast<const DatasetProjectServices>(pBase);
    if (!pProject || !pMatrix)
        return nullptr;
    const auto pDataSet = pProject->GetDataSetInfo(iDataset);
    if (!pDataSet)
        return nullptr;
    const std::size_t nSeries = pDataSet->GetUsedVarAliases().size();
    const GenVarUtilities::IdList ids = pDataSet->GetVarIDs();
    const NCVariables& variables = pProject->GetVariables();
    const auto pIndex = variables.GetInfosByUserID(1);
    auto result = std::make_unique<std::unique_ptr<NCStringVector>[]>(nSeries + 1);
    for (std::size_t k = 1; k <= nSeries; ++k)
        result[k] = std::make_unique<NCStringVector>(pMatrix->miNumColumns);
    const std::string strIllegal = NCVariableNameValidator().GetAllIllegalChars();
    std::set<std::string> used;
    for (int i = 1; i <= pMatrix->miNumColumns; ++i) {
        const std::string& strFormula = pMatrix->mpColumnNames[static_cast<std::size_t>(i)];
        std::string name = GenVarUtilities::GetExpandedVariableNames(*pProject, strFormula, ids, variables);
        std::string clean;
        // Illegal characters go before the lookup, so that the name checked is the name stored.
        for (const char c : name)
            if (strIllegal.find(c) == std::string::npos)
                clean += c;
        name = clean;
        // A name that is already taken is kept only if its owner is a variable outside this
        // dataset whose second text equals the formula, ignoring case. In the other cases a unique
        // name is made, with the names given to earlier columns passed along.
        if (const VarObsInfo* pInfo = pIndex ? pIndex->GetInfo(name.c_str()) : nullptr) {
            bool bInDataset = false;
            for (int k = 1; k <= ids.Size(); ++k)
                bInDataset = bInDataset || ids[k] == pInfo->GetUniqueID();
            const VariableInfo* pVar = pInfo->AsVariableInfo();
            const bool bSameRecipe = pVar && DvStdString::CompareNoCase(pVar->GetSecondText(), strFormula) == 0;
            if (bInDataset || !bSameRecipe)
                name = VarObs::GetUniquePrimaryID(name.c_str(), *pIndex, &used);
        }
        used.insert(name);
        (*result[1])(i, name);
        // Only the first series carries names; the others get empty strings.
        for (std::size_t k = 2; k <= nSeries; ++k)
            (*result[k])(i, std::string());
    }
    return result;
}
