// Every exported function that takes a handle, called with a stale handle,
// a live handle of another kind and null: it answers the handle code of the
// argument's kind, and the last error names the argument and the reason.
// The table is written from the public headers by
// scripts/gen-handle-arguments; a test here reads the headers again, so a
// function added without a row fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "CInterface/KRBatch.h"
#include "CInterface/KRCommon.h"
#include "CInterface/KRContributions.h"
#include "CInterface/KRControlCharts.h"
#include "CInterface/KRDataSet.h"
#include "CInterface/KRErrorCodes.h"
#include "CInterface/KRFileReader.h"
#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRMDataset.h"
#include "CInterface/KRMFilter.h"
#include "CInterface/KRMImport.h"
#include "CInterface/KRMModel.h"
#include "CInterface/KRMProject.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRModelParameters.h"
#include "CInterface/KRModelResults.h"
#include "CInterface/KRModelStatistics.h"
#include "CInterface/KRObservationQueries.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPrepareBatchPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRStringMatrix.h"
#include "CInterface/KRStringVector.h"
#include "CInterface/KRTypes.h"
#include "CInterface/KRVariable.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "handles/KRHandleBase.h"

namespace kr_test_handle_arguments
{
// Zeroed memory that every pointer argument other than the handle points
// to: a slot holding null, an empty text, a zero count or record.
alignas(64) unsigned char sScratch[1 << 16];

// The empty value of any argument type.
struct Empty
{
    template <class T>
    operator T() const
    {
        if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>)
            return nullptr;
        else if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<T>(static_cast<void*>(sScratch));
        else
            return T{};
    }
};
constexpr Empty kEmpty{};

struct Row
{
    const char* szHeader;
    const char* szFunction;
    const char* szKind;
    const char* szArgument;
    int (*pCall)(void* h);
};

const Row kRows[] = {
#include "HandleArguments.inc"
};

// The handle code of a row: the code its header gives where that is not the
// code of its kind (below).
int RowCode(const Row& row);

// The handle code of each kind of handle argument; 15 for the rest.
int HandleCode(const std::string& strKind)
{
    static const std::map<std::string, int> codes = {
        {"KR_Project", KR_E_INVALID_PROJECT_HANDLE},
        {"KR_Model", KR_E_INVALID_MODEL_HANDLE},
        {"KR_Dataset", KR_E_INVALID_DATASET_HANDLE},
        {"KR_ShewhartControlChart", KR_E_INVALID_CONTROL_CHART_HANDLE},
        {"KR_EWMAControlChart", KR_E_INVALID_CONTROL_CHART_HANDLE},
        {"KR_CusumControlChart", KR_E_INVALID_CONTROL_CHART_HANDLE},
        {"KR_BatchModel", KR_E_INVALID_BATCH_MODEL_HANDLE},
        {"KR_FileReader", KR_E_INVALID_FILEREADER_HANDLE},
        {"KR_Import", KR_E_INVALID_IMPORT_HANDLE},
    };
    const auto it = codes.find(strKind);
    return it == codes.end() ? KR_E_INVALID_HANDLE : it->second;
}

int RowCode(const Row& row)
{
    const std::string strHeader = row.szHeader, strFunction = row.szFunction, strKind = row.szKind;
    // The model functions of the batch headers take batch evolution models
    // (38), those of batch-level models 39; the two kind queries any model.
    if (strKind == "KR_Model" &&
        (strHeader == "KRBatch.h" || strFunction.rfind("KR_GetAlignedContributions", 0) == 0)) {
        if (strFunction == "KR_IsBatchEvolutionModel" || strFunction == "KR_IsBatchLevelModel")
            return KR_E_INVALID_MODEL_HANDLE;
        if (strFunction == "KR_GetPhasesForBatchPrediction" || strFunction == "KR_GetPrepareBatchPrediction" ||
            strFunction == "KR_GetBatchVIP")
            return KR_E_INVALID_BATCH_LEVEL_MODEL_HANDLE;
        return KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE;
    }
    // KRMDataset.h: an invalid dataset handle gives 15; KRMFilter.h and
    // KRMWorkset.h: so does the project handle of their creation functions.
    static const std::set<std::string> fifteen = {"KR_DeleteDatasetObservations", "KR_DeleteDatasetVariables",
                                                  "KR_AddGeneratedVariables",     "KR_CreateSpectralFilter",
                                                  "KR_CreateTimeSeriesFilter",    "KR_GetNewWorkset"};
    if (fifteen.count(strFunction))
        return KR_E_INVALID_HANDLE;
    return HandleCode(strKind);
}

// The name text of a function that reports under another name than its own:
// the plain contribution functions under their Group twins, three filter
// setters and KR_SetPredictClass under the names their headers give.
std::string NameText(const std::string& strFunction)
{
    static const std::map<std::string, std::string> texts = {
        {"KR_SetPredictClass", "KR_SetClass()"},
        {"KR_SetLambdaValue", "KRMFEWMA_SetLambdaValue"},
        {"KR_SetDerivateOrder", "KRMFDER_SetDerivateOrder"},
        {"KR_SetDeltaX", "KRMFDER_SetDeltaX"},
        {"KR_GetContributionsScoresSingleWeight", "KR_GetContributionsScoresSingleWeightGroup()"},
        {"KR_GetContributionsScoresMultiWeight", "KR_GetContributionsScoresMultiWeightGroup()"},
        {"KR_GetContributionsDModX", "KR_GetContributionsDModXGroup()"},
        {"KR_GetContributionsDModY", "KR_GetContributionsDModYGroup()"},
        {"KR_GetContributionsScorePSSingleWeight", "KR_GetContributionsScorePSSingleWeightGroup()"},
        {"KR_GetContributionsScorePSMultiWeight", "KR_GetContributionsScorePSMultiWeightGroup()"},
        {"KR_GetContributionsDModXPS", "KR_GetContributionsDModXPSGroup()"},
        {"KR_GetContributionsDModYPS", "KR_GetContributionsDModYPSGroup()"},
        {"KR_GetAlignedContributionsDModX", "KR_GetAlignedContributionsDModXGroup()"},
        {"KR_GetAlignedContributionsDModY", "KR_GetAlignedContributionsDModYGroup()"},
        {"KR_GetAlignedContributionsScoreSingleWeight", "KR_GetAlignedContributionsScoreSingleWeightGroup()"},
        {"KR_GetAlignedContributionsScoreMultiWeight", "KR_GetAlignedContributionsScoreMultiWeightGroup()"},
        {"KR_GetAlignedContributionsDModXPS", "KR_GetAlignedContributionsDModXGroupPS()"},
        {"KR_GetAlignedContributionsDModYPS", "KR_GetAlignedContributionsDModYGroupPS()"},
        {"KR_GetAlignedContributionsScorePSSingleWeight", "KR_GetAlignedContributionsScorePSSingleWeightGroup()"},
        {"KR_GetAlignedContributionsScorePSMultiWeight", "KR_GetAlignedContributionsScorePSMultiWeightGroup()"},
    };
    const auto it = texts.find(strFunction);
    return it == texts.end() ? std::string() : it->second;
}

// Whether strText is "<reason>:In <function>" for the function, under any
// of the three name forms of the frame ("KR_GetP()", "KR_SetData",
// "Encrypt()"), or the name text its header gives.
bool NamesFunction(const std::string& strText, const std::string& strReason, const std::string& strFunction)
{
    if (const std::string strText2 = NameText(strFunction); !strText2.empty())
        return strText == strReason + ":In " + strText2;
    const std::string strBare =
        strFunction.rfind("KR_FileReader_", 0) == 0 ? strFunction.substr(14) : strFunction.substr(3);
    for (const std::string& strName : {strFunction + "()", strFunction, strBare + "()"})
        if (strText == strReason + ":In " + strName)
            return true;
    return false;
}

// The kind queries answer a live handle of any kind (0 for one that is no
// model of their kind) and refuse only what is not live.
bool AnswersAnyLiveHandle(const Row& row)
{
    const std::string strFunction = row.szFunction;
    return strFunction == "KR_IsBatchEvolutionModel" || strFunction == "KR_IsBatchLevelModel";
}

// Calls every row with the value and collects the rows that answer another
// code or another last error.
// hOther, when given, stands in for hValue in the rows whose argument is of
// hValue's own kind (szKind).
std::vector<std::string> Refusals(void* hValue, const std::string& strReason, const char* szKind = nullptr,
                                  void* hOther = nullptr)
{
    std::vector<std::string> faults;
    for (const Row& row : kRows) {
        std::memset(sScratch, 0, sizeof sScratch);
        const bool bOwnKind = szKind && std::string(row.szKind) == szKind;
        void* h = bOwnKind ? hOther : hValue;
        const int iCode = row.pCall(h);
        if (AnswersAnyLiveHandle(row) && KRHandleBase::IsHandleValid(h)) {
            if (iCode != KR_OK)
                faults.push_back(std::string(row.szFunction) + ": code " + std::to_string(iCode) +
                                 " for a live handle of another kind (expected 0)");
            continue;
        }
        const std::string strLast = capi_test::LastError();
        const int iExpected = RowCode(row);
        const std::string strExpected = "The argument " + std::string(row.szArgument) + strReason;
        if (iCode != iExpected || !NamesFunction(strLast, strExpected, row.szFunction)) {
            std::ostringstream out;
            out << row.szHeader << " " << row.szFunction << "(" << row.szKind << " " << row.szArgument << "): code "
                << iCode << " (expected " << iExpected << "), last error \"" << strLast << "\"";
            faults.push_back(out.str());
        }
    }
    return faults;
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string str;
    for (const std::string& line : lines)
        str += line + "\n";
    return str;
}

// A handle value that named an integer vector once and names nothing now.
void* StaleHandle()
{
    KR_IntVector h = nullptr;
    KR_InitIntVector(&h, 1);
    void* pStale = h;
    KR_ClearIntVector(&h);
    return pStale;
}

TEST(HandleArguments, StaleHandleGivesTheKindsCodeAndNamesTheArgument)
{
    capi_test::CaptureMessages();
    const std::vector<std::string> faults = Refusals(StaleHandle(), " is not a live handle of its kind.");
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << std::size(kRows) << " functions:\n" << Join(faults);
}

TEST(HandleArguments, LiveHandleOfAnotherKindGivesTheKindsCodeAndNamesTheArgument)
{
    capi_test::CaptureMessages();
    // A live bool vector everywhere, an integer vector where the argument is
    // a bool vector; the kind queries answer it (AnswersAnyLiveHandle).
    KR_BoolVector hBools = nullptr;
    KR_IntVector hInts = nullptr;
    ASSERT_EQ(KR_InitBoolVector(&hBools, 1), KR_OK);
    ASSERT_EQ(KR_InitIntVector(&hInts, 1), KR_OK);
    const std::size_t nLive = KRHandleBase::CountLive();
    const std::vector<std::string> faults =
        Refusals(hBools, " is not a live handle of its kind.", "KR_BoolVector", hInts);
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << std::size(kRows) << " functions:\n" << Join(faults);
    // No refusal made a handle.
    EXPECT_EQ(KRHandleBase::CountLive(), nLive);
    KR_ClearBoolVector(&hBools);
    KR_ClearIntVector(&hInts);
}

TEST(HandleArguments, NullHandleGivesTheKindsCodeAndNamesTheArgument)
{
    capi_test::CaptureMessages();
    const std::vector<std::string> faults = Refusals(nullptr, " is null.");
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << std::size(kRows) << " functions:\n" << Join(faults);
}

// The one name text of a function's reports, as KRErrorCodes.h gives the
// families: "KR_GetP()" by default; the bare name for the filter functions
// and the workset-handle functions of KRMWorkset.h (with KR_CreateModel
// and KR_UpdateModel); the name without its prefix and "()" for the file
// reader, the import functions from KR_InitImportDataset on, KR_Encrypt
// and KR_Decrypt; the names a header gives otherwise (NameText).
std::string FamilyNameText(const Row& row)
{
    const std::string strFunction = row.szFunction, strHeader = row.szHeader;
    if (const std::string strText = NameText(strFunction); !strText.empty())
        return strText;
    static const std::set<std::string> generalFilter = {"KR_CreateSpectralFilter", "KR_CreateTimeSeriesFilter"};
    static const std::set<std::string> generalWorkset = {"KR_GetNewWorkset", "KR_GetWorksetCopy", "KR_AddDataset",
                                                         "KR_AddObservations", "KR_ReleaseWorkset"};
    static const std::set<std::string> generalImport = {"KR_InitImport", "KR_InitImportNoDkp"};
    if ((strHeader == "KRMFilter.h" && !generalFilter.count(strFunction)) ||
        (strHeader == "KRMWorkset.h" && !generalWorkset.count(strFunction)) || strFunction == "KR_CreateModel" ||
        strFunction == "KR_UpdateModel")
        return strFunction;
    if (strHeader == "KRFileReader.h" || (strHeader == "KRMImport.h" && !generalImport.count(strFunction)) ||
        strFunction == "KR_Encrypt" || strFunction == "KR_Decrypt")
        return (strFunction.rfind("KR_FileReader_", 0) == 0 ? strFunction.substr(14) : strFunction.substr(3)) + "()";
    return strFunction + "()";
}

TEST(HandleArguments, EveryFunctionNamesItselfInTheFormOfItsFamily)
{
    capi_test::CaptureMessages();
    std::vector<std::string> faults;
    for (const Row& row : kRows) {
        std::memset(sScratch, 0, sizeof sScratch);
        row.pCall(nullptr);
        const std::string strLast = capi_test::LastError();
        const std::string strExpected =
            "The argument " + std::string(row.szArgument) + " is null.:In " + FamilyNameText(row);
        if (strLast != strExpected)
            faults.push_back(std::string(row.szHeader) + " " + row.szFunction + ": \"" + strLast + "\", expected \"" +
                             strExpected + "\"");
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << std::size(kRows) << " functions:\n" << Join(faults);
}

// A header's text without its comments, as words: names, and every other
// character on its own.
std::vector<std::string> Words(const std::string& strText)
{
    std::vector<std::string> words;
    for (std::size_t i = 0; i < strText.size();) {
        const char c = strText[i];
        if (strText.compare(i, 2, "/*") == 0) {
            const std::size_t e = strText.find("*/", i + 2);
            i = e == std::string::npos ? strText.size() : e + 2;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t e = i;
            while (e < strText.size() && (std::isalnum(static_cast<unsigned char>(strText[e])) || strText[e] == '_'))
                ++e;
            words.push_back(strText.substr(i, e - i));
            i = e;
        } else {
            if (!std::isspace(static_cast<unsigned char>(c)))
                words.emplace_back(1, c);
            ++i;
        }
    }
    return words;
}

// The table holds every function of the public headers that takes a handle
// by value (a parameter "[const] <handle type> <name>"), and nothing else.
TEST(HandleArguments, TableHoldsEveryFunctionOfTheHeadersThatTakesAHandle)
{
    const std::filesystem::path headers = std::filesystem::path(KR_TEST_DATA_DIR) / ".." / ".." / "CInterface";
    std::vector<std::vector<std::string>> texts;
    for (const auto& entry : std::filesystem::directory_iterator(headers))
        if (entry.path().extension() == ".h") {
            std::ifstream in(entry.path());
            texts.push_back(Words(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())));
        }
    ASSERT_GT(texts.size(), 20u);
    // "typedef struct tagX * KR_Name ;"
    std::set<std::string> kinds;
    for (const auto& w : texts)
        for (std::size_t i = 0; i + 5 < w.size(); ++i)
            if (w[i] == "typedef" && w[i + 1] == "struct" && w[i + 2].rfind("tag", 0) == 0 && w[i + 3] == "*" &&
                w[i + 5] == ";")
                kinds.insert(w[i + 4]);
    // "KR_API KR_ErrorCode KR_Name ( parameters ) ;"
    std::set<std::string> expected;
    for (const auto& w : texts)
        for (std::size_t i = 0; i + 3 < w.size(); ++i) {
            if (w[i] != "KR_API" || w[i + 1] != "KR_ErrorCode" || w[i + 3] != "(")
                continue;
            // The words of each parameter, between "(" or "," and "," or ")".
            std::vector<std::string> parameter;
            for (std::size_t k = i + 4; k < w.size() && w[k] != ";"; ++k) {
                if (w[k] != "," && w[k] != ")") {
                    parameter.push_back(w[k]);
                    continue;
                }
                if (!parameter.empty() && parameter.front() == "const")
                    parameter.erase(parameter.begin());
                if (parameter.size() == 2 && kinds.count(parameter[0]))
                    expected.insert(w[i + 2]);
                parameter.clear();
                if (w[k] == ")")
                    break;
            }
        }
    std::set<std::string> table;
    for (const Row& row : kRows)
        table.insert(row.szFunction);
    EXPECT_GT(expected.size(), 500u);
    EXPECT_EQ(table, expected) << "run scripts/gen-handle-arguments";
}
} // namespace kr_test_handle_arguments
