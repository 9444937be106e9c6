#include "handles/KRMImportClass.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "CInterface/KRErrorCodes.h"
#include "dvstream/BlockFile.h"
#include "dvstream/StreamSourceInPlace.h"
#include "dvstream/TempFolderSource.h"
#include "handles/KRErrorException.h"
#include "handles/KRProject.h"
#include "handles/KRSlot.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/dataset/Variables.h"
#include "nc/dataset/dataset.h"
#include "nc/dataset/varobs.h"
#include "nc/ncimport/ImportSpec.h"
#include "nc/project/ProjectFileSession.h"
#include "nc/util/MissingValue.h"
#include "utl/DvStdString.h"
#include "utl/DvString.h"
#include "utl/scope_exit.h"

using NCMissing::kMis;
using NCMissing::kMisInt;

namespace
{
// The unique identifiers of imports without a project, for the whole process.
unsigned int suiLastGeneratedID = 1;
std::mutex sUniqueIDMutex;

// A caller's reservation beyond this many rows is a hint not taken.
constexpr int kMaxReservedRows = 1 << 24;

// The float a caller's -99 is kept as, so that it does not read as missing.
const float kMinus99Value = -99.0001f;

// The generation's codes for repeated primary identifiers.
constexpr int kDuplicateVariables = 4;
constexpr int kDuplicateObservations = 7;

[[noreturn]] void RefuseImport(const char* szMessage)
{
    throw KRErrorException(KR_E_INVALID_DIMENSIONS, ExceptionMessage(szMessage));
}

// Whether every row of a names or values matrix has the first row's length.
bool AllRowsAsLong(const KRMImport::Names& rows)
{
    return std::all_of(rows.begin(), rows.end(), [&](const auto& r) { return r.size() == rows.front().size(); });
}

// A number as text without digit grouping, whatever the global locale.
std::string PlainNumber(float fValue)
{
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << fValue;
    return os.str();
}
} // namespace

// ---- the view --------------------------------------------------------------------------------

int KRMSpreadSheetData::GetNumberOfColumns() const
{
    return mrImport.SizeObsSeries() + mrImport.SizeVariables();
}

int KRMSpreadSheetData::GetNumberOfRows() const
{
    return mrImport.SizeVarSeries() + mrImport.SizeObservations();
}

float KRMSpreadSheetData::GetFloatData(int iColumn, int iRow) const
{
    return mrImport.CellFloat(iColumn, iRow);
}

std::string KRMSpreadSheetData::GetStringValue(int iColumn, int iRow) const
{
    return mrImport.CellText(iColumn, iRow);
}

bool KRMSpreadSheetData::GetFirstDataCell(int* piColumn, int* piRow) const
{
    if (mrImport.SizeObservations() < 1 || mrImport.SizeVariables() < 1)
        return false;
    *piColumn = mrImport.SizeObsSeries() + 1;
    *piRow = mrImport.SizeVarSeries() + 1;
    return true;
}

bool KRMSpreadSheetData::IsFloat(int iColumn, int iRow) const
{
    return GetFloatData(iColumn, iRow) != kMis;
}

bool KRMSpreadSheetData::IsMisVal(int iColumn, int iRow) const
{
    const std::string s = GetStringValue(iColumn, iRow);
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

bool KRMSpreadSheetData::IsString(int iColumn, int iRow) const
{
    return !IsFloat(iColumn, iRow) && !IsMisVal(iColumn, iRow);
}

// ---- construction and slots ------------------------------------------------------------------

KRMImport::KRMImport() = default;

KRMImport::~KRMImport() = default;

void KRMImport::SetProject(std::shared_ptr<KRXProject> pProject)
{
    BindProjectLock(pProject ? pProject->GetCallLock() : nullptr);
    mpProject = std::move(pProject);
}

KRMImport* KRMImport::ToHandle(KRMImport* pImport, KR_Import* pSlot)
{
    if (pSlot)
        KRSlot::Release<KRMImport>(static_cast<const void*>(*pSlot), pImport, KR_E_INVALID_IMPORT_HANDLE);
    return pImport;
}

// ---- data and naming -------------------------------------------------------------------------

int KRMImport::SetMissingValueRepresentation(float fValue)
{
    mfMissingValue = fValue;
    return 0;
}

int KRMImport::SetMissingValueRepresentation(const char* szText)
{
    mstrMissingText = szText ? szText : "";
    return 0;
}

int KRMImport::SetDataSetName(const char* szName)
{
    mstrDataSetName = szName ? szName : "";
    return 0;
}

int KRMImport::Reserve(int iObservations, int iVariables, int)
{
    if (mValues.SizeRows() > 0 && iVariables < -1)
        throw std::length_error("invalid array length");
    if (iObservations > 0 && iObservations <= kMaxReservedRows)
        mValues.ReserveRows(iObservations);
    return 0;
}

int KRMImport::AddQuantitativeVariables(const NCDataMatrix<float>* pValues, const Names* pNames, int iPrimary)
{
    const int nColumns = pValues->SizeColumns();
    const int nSeries = pNames ? static_cast<int>(pNames->size()) : 0;
    if (nSeries > 0 && (static_cast<int>(pNames->front().size()) != nColumns || !AllRowsAsLong(*pNames)))
        RefuseImport("The number of quantitative variable names is not equal to the number of quantitative variables.");
    if (miNumObservations > 0 && miNumObservations != pValues->SizeRows())
        RefuseImport("The number of observations set is not equal to the number reserved.");
    if (miNumVarSeries > 0 && miNumVarSeries != nSeries)
        RefuseImport("The number of quantitative variables set is not equal to the number reserved.");
    if (miNumVarSeries == 0 && !mVariableNames.empty() && nSeries > 0)
        RefuseImport("Variable names was set for some variables but not for others.");

    // Every check passed: from here on nothing refuses.
    if (mValues.SizeColumns() == 0)
        mValues = *pValues;
    else
        mValues.ConcatColumns(*pValues);
    miPrimaryVarSeries = iPrimary;
    miNumVarSeries = nSeries;
    miNumObservations = pValues->SizeRows();
    const int iFirstColumn = mValues.SizeColumns() - nColumns;
    for (int j = 0; j < nColumns; ++j) {
        std::vector<std::string> names;
        for (int s = 0; s < nSeries; ++s)
            names.push_back((*pNames)[static_cast<std::size_t>(s)][static_cast<std::size_t>(j)]);
        mVariableNames.push_back(std::move(names));
        mQuantitative[static_cast<int>(mVariableNames.size())] = iFirstColumn + j + 1;
    }
    return 0;
}

int KRMImport::AddQualitativeVariables(const Names* pValues, const Names* pNames, int iPrimary)
{
    const int nColumns = pValues->empty() ? 0 : static_cast<int>(pValues->front().size());
    const int nSeries = pNames ? static_cast<int>(pNames->size()) : 0;
    if (nSeries > 0 && (static_cast<int>(pNames->front().size()) != nColumns || !AllRowsAsLong(*pNames)))
        RefuseImport("The number of qualitative variable names is not equal to the number of qualitative variables.");
    // A shorter value row would leave variables without a text in that
    // observation: refused like the other count mismatches.
    if (!pValues->empty() && !AllRowsAsLong(*pValues))
        RefuseImport("The number of qualitative variable names is not equal to the number of qualitative variables.");
    const int nRows = static_cast<int>(pValues->size());
    if (miNumObservations > 0 && miNumObservations != nRows)
        RefuseImport("The number of observations set is not equal to the number reserved.");
    if (miNumVarSeries > 0 && miNumVarSeries != nSeries)
        RefuseImport("The number of qualitative variables set is not equal to the number reserved.");
    if (miNumVarSeries == 0 && !mVariableNames.empty() && nSeries > 0)
        RefuseImport("Variable names was set for some variables but not for others.");

    miPrimaryVarSeries = iPrimary;
    miNumVarSeries = nSeries;
    miNumObservations = nRows;
    for (int j = 0; j < nColumns; ++j) {
        std::vector<std::string> names;
        for (int s = 0; s < nSeries; ++s)
            names.push_back((*pNames)[static_cast<std::size_t>(s)][static_cast<std::size_t>(j)]);
        mVariableNames.push_back(std::move(names));
        auto pTexts = std::make_shared<std::vector<std::string>>();
        pTexts->reserve(static_cast<std::size_t>(nRows));
        for (const auto& row : *pValues)
            pTexts->push_back(row[static_cast<std::size_t>(j)]);
        mQualitative[static_cast<int>(mVariableNames.size())] = std::move(pTexts);
    }
    return 0;
}

int KRMImport::SetVarIDSeriesNames(const std::vector<std::string>* pNames)
{
    const int n = static_cast<int>(pNames->size());
    if ((miNumVarSeries > 0 && miNumVarSeries != n) || (miNumVarSeries == 0 && !mVariableNames.empty() && n > 0))
        RefuseImport("Number of variableIDs do not match the number of provided variableID names.");
    miNumVarSeries = n;
    mVarSeriesNames = *pNames;
    return 0;
}

int KRMImport::SetObsIDSeriesNames(const std::vector<std::string>* pNames)
{
    const int n = static_cast<int>(pNames->size());
    if (miNumObsSeries > 0 && miNumObsSeries != n)
        RefuseImport("Number of observationIDs do not match the number of provided observationID names.");
    miNumObsSeries = n;
    mObsSeriesNames = *pNames;
    return 0;
}

int KRMImport::SetObservationNames(const Names* pNames, int iPrimary)
{
    // An empty matrix names no series, and rows shorter than the first would
    // leave observations without identifiers: both refused.
    if (pNames->empty() || !AllRowsAsLong(*pNames))
        return KR_E_INVALID_DIMENSIONS;
    const int nRows = static_cast<int>(pNames->size());
    const int nSeries = static_cast<int>(pNames->front().size());
    if ((miNumObservations > 0 && miNumObservations != nRows) || (miNumObsSeries > 0 && miNumObsSeries != nSeries))
        return KR_E_INVALID_DIMENSIONS;
    miNumObservations = nRows;
    miPrimaryObsSeries = iPrimary;
    miNumObsSeries = nSeries;
    mObservationNames = *pNames;
    return 0;
}

int KRMImport::SetYColumns(const NCIntegralVector<int, kMisInt>* pColumns)
{
    const int nVariables = SizeVariables();
    for (int k = 1; k <= pColumns->Size(); ++k)
        if ((*pColumns)[k] < 1 || (*pColumns)[k] > nVariables)
            RefuseImport("Illegal Y Index.");
    mYColumns = *pColumns;
    return 0;
}

int KRMImport::SetDateTimeColumns(const NCIntegralVector<int, kMisInt>* pColumns)
{
    // Kept unchecked: the calls come in any order, so the identifier matrix
    // may come later. A number that names no observation identifier series
    // at the finish names no date-time column.
    mDateTimeColumns = *pColumns;
    return 0;
}

int KRMImport::AddLocalCenteringData(int iBatch, const std::vector<std::string>* pNames, float fValue)
{
    if (!mpLocalCentering)
        mpLocalCentering = std::make_shared<LocalCenteringData>();
    if (!mpProject)
        return 0;
    const std::shared_ptr<const InfosByUserID> pIndex = mpProject->GetVariables().GetInfosByUserID(1);
    for (const std::string& strName : *pNames) {
        const VarObsInfo* pInfo = pIndex ? pIndex->GetInfo(strName.c_str()) : nullptr;
        // A name the project does not know has no variable to centre.
        if (!pInfo)
            continue;
        mpLocalCentering->AddInfo(fValue, pInfo->GetUniqueID(), iBatch, nullptr, -1, nullptr);
    }
    return 0;
}

unsigned int KRMImport::GenerateUniqueID() const
{
    if (mpProject)
        return mpProject->GenerateUniqueID();
    std::lock_guard<std::mutex> lock(sUniqueIDMutex);
    return ++suiLastGeneratedID;
}

// ---- the cells of the view -------------------------------------------------------------------

const std::string& KRMImport::SeriesName(const std::vector<std::string>& names, int iSeries)
{
    if (iSeries < 1 || iSeries > static_cast<int>(names.size()))
        return DvStdString::Empty();
    return names[static_cast<std::size_t>(iSeries - 1)];
}

std::string KRMImport::CellText(int iColumn, int iRow) const
{
    const int So = miNumObsSeries, Sv = miNumVarSeries;
    if (iColumn < 1 || iRow < 1 || iColumn > So + SizeVariables() || iRow > Sv + miNumObservations)
        return std::string();
    if (iColumn <= So && iRow <= Sv) {
        if (iColumn == 1)
            return iRow >= 2 ? SeriesName(mVarSeriesNames, iRow) : std::string();
        return SeriesName(mObsSeriesNames, iColumn);
    }
    if (iColumn <= So) {
        const auto iObs = static_cast<std::size_t>(iRow - Sv - 1);
        if (iObs >= mObservationNames.size())
            return std::string();
        return SeriesName(mObservationNames[iObs], iColumn);
    }
    const int iVariable = iColumn - So;
    if (iRow <= Sv)
        return SeriesName(mVariableNames[static_cast<std::size_t>(iVariable - 1)], iRow);
    if (mQuantitative.count(iVariable)) {
        const float f = CellFloat(iColumn, iRow);
        return f == kMis ? std::string() : PlainNumber(f);
    }
    const auto it = mQualitative.find(iVariable);
    if (it == mQualitative.end())
        return std::string();
    const std::string& strText = (*it->second)[static_cast<std::size_t>(iRow - Sv - 1)];
    return strText == mstrMissingText ? std::string() : strText;
}

float KRMImport::CellFloat(int iColumn, int iRow) const
{
    const int So = miNumObsSeries, Sv = miNumVarSeries;
    if (iColumn < 1 || iRow < 1 || iColumn > So + SizeVariables() || iRow > Sv + miNumObservations)
        return kMis;
    float fValue = kMis;
    const auto it = iColumn > So && iRow > Sv ? mQuantitative.find(iColumn - So) : mQuantitative.end();
    if (it != mQuantitative.end()) {
        fValue = mValues[iRow - Sv][it->second];
    } else {
        const std::string strText = CellText(iColumn, iRow);
        const char* p = strText.c_str();
        while (*p && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (*p == '\0' || !DvString::ToFloat(p, fValue))
            return kMis;
    }
    if (!std::isfinite(fValue) || fValue == mfMissingValue)
        return kMis;
    if (fValue == kMis)
        return kMinus99Value;
    return fValue;
}

// ---- finishing -------------------------------------------------------------------------------

std::unique_ptr<ImportSpec> KRMImport::CreateImportSpec(const KRMSpreadSheetData& view)
{
    // Declared observation series without identifiers are dropped.
    if (miNumObsSeries > 0 && mObservationNames.empty()) {
        miNumObsSeries = 0;
        mObsSeriesNames.clear();
        miPrimaryObsSeries = -1;
    }
    if (miPrimaryObsSeries < 1) {
        std::shared_ptr<const InfosByUserID> pIndex;
        if (mpProject)
            pIndex = mpProject->GetObservations().GetInfosByUserID(1);
        mObservationNames.resize(static_cast<std::size_t>(miNumObservations));
        for (int i = 1; i <= miNumObservations; ++i) {
            std::string strID = std::to_string(i);
            if (pIndex)
                strID = VarObs::GetUniquePrimaryID(strID.c_str(), *pIndex, nullptr);
            auto& row = mObservationNames[static_cast<std::size_t>(i - 1)];
            row.resize(static_cast<std::size_t>(miNumObsSeries));
            row.push_back(std::move(strID));
        }
        mObsSeriesNames.resize(static_cast<std::size_t>(miNumObsSeries));
        mObsSeriesNames.push_back("Primary ID");
        miPrimaryObsSeries = ++miNumObsSeries;
    }
    if (miPrimaryVarSeries < 1) {
        for (std::size_t v = 0; v < mVariableNames.size(); ++v) {
            auto& names = mVariableNames[v];
            names.resize(static_cast<std::size_t>(miNumVarSeries));
            names.push_back("Var_" + std::to_string(v + 1));
        }
        mVarSeriesNames.resize(static_cast<std::size_t>(miNumVarSeries));
        mVarSeriesNames.push_back("Primary ID");
        miPrimaryVarSeries = ++miNumVarSeries;
    }

    auto pSpec = std::make_unique<ImportSpec>(view.GetNumberOfRows(), view.GetNumberOfColumns());
    const auto isListed = [](const NCIntegralVector<int, kMisInt>& list, int i) {
        for (int k = 1; k <= list.Size(); ++k)
            if (list[k] == i)
                return true;
        return false;
    };
    for (int c = 1; c <= miNumObsSeries; ++c) {
        ImportSpec::RowColType e = ImportSpec::SecondaryObsID;
        if (c == miPrimaryObsSeries) {
            e = ImportSpec::PrimaryObsID;
        } else if (isListed(mDateTimeColumns, c)) {
            e = isListed(mYColumns, c) ? ImportSpec::DateTimeY : ImportSpec::DateTime;
            // The generation needs settings for every date-time column: the
            // caller gives none, so the texts are read in the locale's
            // formats and shown in ISO order, to the second, counted from the
            // first date-time read.
            pSpec->SetDateTimeInfo(c, ImportSpec::CreateDateTimeInfo(DvTimeUtl::LocaleFormat, std::string(),
                                                                     "yyyy-MM-dd HH:mm:ss", DvTimeUtl::SimpDateTime(),
                                                                     DvTimeUtl::Second));
        }
        pSpec->SetCol(c, e, false, true);
    }
    for (int r = 1; r <= miNumVarSeries; ++r)
        pSpec->SetRow(r, r == miPrimaryVarSeries ? ImportSpec::PrimaryVarID : ImportSpec::SecondaryVarID, true);
    for (const auto& [iVariable, pTexts] : mQualitative)
        pSpec->SetCol(miNumObsSeries + iVariable,
                      isListed(mYColumns, iVariable) ? ImportSpec::QualitativeY : ImportSpec::Qualitative, false, true);
    for (int k = 1; k <= mYColumns.Size(); ++k) {
        const int iCol = miNumObsSeries + mYColumns[k];
        if (iCol < 1 || iCol > pSpec->GetNumCols())
            continue;
        switch (pSpec->GetCol(iCol)) {
        case ImportSpec::QualitativeY:
        case ImportSpec::QuantitativeY:
        case ImportSpec::DateTimeY:
        case ImportSpec::Maturity:
        case ImportSpec::QualitativeBatchConditionY:
        case ImportSpec::BatchConditionY:
            break;
        default:
            pSpec->SetCol(iCol, ImportSpec::QuantitativeY, false, true);
        }
    }
    return pSpec;
}

void KRMImport::RequireDateTimeName(int iColumn) const
{
    // The variable of a date-time column is named by the column's cell in the
    // primary variable identifier row: its series' name, or in column 1 a
    // name of the variable identifier series (none in row 1).
    // A primary number past the series names no row: the generation
    // refuses that itself.
    if (miPrimaryVarSeries > miNumVarSeries)
        return;
    const std::string strName = CellText(iColumn, miPrimaryVarSeries);
    if (!std::all_of(strName.begin(), strName.end(), [](unsigned char ch) { return std::isspace(ch) != 0; }))
        return;
    if (iColumn == 1)
        throw Exception(ExceptionMessage("At least one primary variable identifier is missing. The date-time series 1 "
                                         "gives its variable no name (the name of series 1 is not read): make a "
                                         "later series the date-time one."));
    throw Exception(ExceptionMessage("At least one primary variable identifier is missing. The date-time series {1} "
                                     "has no name, and its variable is named by it.") %
                    iColumn);
}

std::string KRMImport::DescribeColumn(int iColumn) const
{
    if (iColumn <= miNumObsSeries)
        return (ExceptionMessage("date-time series {1}") % iColumn).ToString(std::locale());
    return (ExceptionMessage("variable {1}") % (iColumn - miNumObsSeries)).ToString(std::locale());
}

void KRMImport::NameDuplicate(const ImportSpec& spec, const KRMSpreadSheetData& view, int iCode) const
{
    // The primary identifiers in the order the generation reads them (a
    // date-time variable's series before the variables), each with the
    // position the host knows it by.
    std::vector<std::pair<std::string, std::string>> ids;
    const char* szRefusal = nullptr;
    if (iCode == kDuplicateVariables) {
        szRefusal = "Primary variable identifiers are not unique. The names '{1}' ({2}) and '{3}' ({4}) are equal "
                    "without regard to case.";
        const int iRow = spec.GetFirstRow(ImportSpec::PrimaryVarID);
        for (int c = 1; iRow > 0 && c <= spec.GetNumCols(); ++c)
            if (ImportSpec::IsVariable(spec.GetCol(c), true))
                ids.emplace_back(view.GetStringValue(c, iRow), DescribeColumn(c));
    } else if (iCode == kDuplicateObservations) {
        szRefusal = "Primary observation identifiers are not unique. The names '{1}' ({2}) and '{3}' ({4}) are "
                    "equal without regard to case.";
        const int iColumn = spec.GetFirstCol(ImportSpec::PrimaryObsID);
        for (int r = 1; iColumn > 0 && r <= spec.GetNumRows(); ++r)
            if (spec.GetRow(r) == ImportSpec::Quantitative)
                ids.emplace_back(view.GetStringValue(iColumn, r),
                                 (ExceptionMessage("observation {1}") % (r - miNumVarSeries)).ToString(std::locale()));
    }
    std::unordered_map<std::string, std::size_t, DvStdString::CompareNoCaseHash, DvStdString::CompareEqualNoCase> seen;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto [it, bNew] = seen.emplace(ids[i].first, i);
        if (!bNew) {
            const auto& first = ids[it->second];
            throw ImportSpecException(
                ExceptionMessage(szRefusal) % first.first % first.second % ids[i].first % ids[i].second, iCode);
        }
    }
}

std::string KRMImport::CreateImportLog(const DatasetComponents* pComponents) const
{
    const int V = pComponents->mpVariableInfos ? static_cast<int>(pComponents->mpVariableInfos->size()) : 0;
    const int N = pComponents->mpObservationInfos ? static_cast<int>(pComponents->mpObservationInfos->size()) : 0;
    if (V == 0 || N == 0)
        return "Failed to import data - the dataset is empty.\n";
    int M = 0;
    if (const NCDataMatrix<float>* pMatrix = pComponents->mpDataMatrix.get())
        for (int i = 1; i <= pMatrix->SizeRows(); ++i)
            for (int j = 1; j <= pMatrix->SizeColumns(); ++j)
                if ((*pMatrix)[i][j] == kMis)
                    ++M;
    char szTime[64] = {0};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local))
        std::strftime(szTime, sizeof szTime, "%c", &local);
    std::string strLog = std::string("[") + szTime +
                         "]\n\nThis dataset was created by KALTRA-R\n\nNumber of variables: " + std::to_string(V) +
                         "\nNumber of observations: " + std::to_string(N) + "\n";
    const float fPercent = 100.0f * static_cast<float>(M) / static_cast<float>(N * static_cast<long long>(V));
    char szPercent[32];
    std::snprintf(szPercent, sizeof szPercent, "%.2g", static_cast<double>(fPercent));
    strLog += "Missing values: " + std::to_string(M) + " (" + szPercent + "%)\n";
    if (const ClassInfoVector* pPhases = pComponents->mpPhaseInfoVector.get()) {
        std::vector<std::string> excluded;
        std::string strLastUsed;
        for (const auto& pPhase : *pPhases) {
            if (!pPhase->IsUsed() || pPhase->GetName() == strLastUsed)
                excluded.push_back(pPhase->GetName());
            else
                strLastUsed = pPhase->GetName();
        }
        if (!excluded.empty())
            strLog += "Excluded phases: " + DvStdString::FormatStringVector(excluded, ", ", " and ") + "\n";
    }
    return strLog;
}

std::string KRMImport::FinishedName() const
{
    return mstrDataSetName.empty() ? "PrimaryDS" : mstrDataSetName;
}

void KRMImport::RefreshDatasetHandles() const
{
    KRProject* pHandle = KRHandleBase::Find<KRProject>(mhProject);
    if (pHandle && pHandle->GetSharedProject() == mpProject)
        pHandle->RefreshDatasets();
}

std::function<bool()>& KRMImport::SaveHook()
{
    static std::function<bool()> sHook;
    return sHook;
}

bool KRMImport::SaveProject()
{
    if (SaveHook() && !SaveHook()())
        return false;
    if (!mpProject->Save())
        return false;
    return ProjectFileSession(mpProject->GetDataSource()).Commit(false) == ProjectFileSession::ECommit::eDone;
}

void KRMImport::Withdraw(const std::vector<int>& numbers)
{
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
        mpProject->DeleteDataSet(*it, true, true);
}

bool KRMImport::CanReadValuesAtOnce(const ImportSpec& spec) const
{
    // Only numbers, in variable order (no date-time identifier column among
    // the variables); and no missing text that a number's text could equal.
    float fUnused = 0;
    const int nVariableColumns =
        spec.SizeCols([](ImportSpec::RowColType e) { return ImportSpec::IsVariable(e, false); });
    return mQualitative.empty() && mValues.SizeColumns() == SizeVariables() && nVariableColumns == SizeVariables() &&
           mValues.SizeRows() == miNumObservations &&
           (mstrMissingText.empty() || !DvString::ToFloat(mstrMissingText.c_str(), fUnused));
}

NCDataMatrix<float> KRMImport::ReadValues() const
{
    // What reading every cell through the view would give: NaN, infinities
    // and the representation missing, a caller's -99 kept as -99.0001. The
    // copy shares the caller's values until a cell has to change.
    NCDataMatrix<float> values = mValues;
    for (int i = 1; i <= values.SizeRows(); ++i) {
        for (int j = 1; j <= values.SizeColumns(); ++j) {
            const float f = values[i][j];
            float fRead = f;
            if (!std::isfinite(f) || f == mfMissingValue)
                fRead = kMis;
            else if (f == kMis)
                fRead = kMinus99Value;
            if (fRead != f)
                values(i, j, fRead);
        }
    }
    return values;
}

std::vector<std::shared_ptr<DatasetComponents>> KRMImport::Generate(bool bWithProject)
{
    if (!mpProject)
        throw Exception(ExceptionMessage("The import has no project."));
    KRMSpreadSheetData view(*this);
    std::unique_ptr<ImportSpec> pSpec = CreateImportSpec(view);
    for (int c = 1; c <= miNumObsSeries; ++c)
        if (pSpec->GetCol(c) == ImportSpec::DateTime || pSpec->GetCol(c) == ImportSpec::DateTimeY)
            RequireDateTimeName(c);
    if (CanReadValuesAtOnce(*pSpec))
        pSpec->SetCache(std::make_unique<NCDataMatrix<float>>(ReadValues()));
    GenerateDatasetComponents generator;
    try {
        return generator.GetDatasetComponents(*pSpec, view, false, false,
                                              bWithProject ? std::shared_ptr<const NCProject>(mpProject) : nullptr,
                                              *this, mstrMissingText.c_str(), nullptr, false, nullptr, nullptr);
    } catch (const ImportSpecException& e) {
        // The generation says that names repeat; the host is told which.
        NameDuplicate(*pSpec, view, e.GetErrorCode());
        throw;
    }
}

std::vector<int> KRMImport::CreateDataSet(bool bExistingProject)
{
    const auto components = Generate(bExistingProject);
    if (components.empty())
        return {};
    if (mpLocalCentering && !mpLocalCentering->IsEmpty())
        mpProject->AddLocalCenteringData(*mpLocalCentering);
    // The saves of the datasets' creation keep their changes off the file
    // until the project is saved below: the file takes the finish in one
    // commit (its bytes as with one commit per save), and a failure before
    // it leaves the file as it was.
    ProjectFileSession session(mpProject->GetDataSource());
    session.HoldCommits(true);
    scope_exit release([&session] { session.HoldCommits(false); });
    std::vector<int> numbers;
    try {
        for (const auto& pComponents : components) {
            // The dataset is made with its log, so that the save of its
            // creation stores it whole: it is written once.
            pComponents->mstrImportLog = CreateImportLog(pComponents.get());
            pComponents->mstrName = FinishedName();
            std::shared_ptr<NCDataSet> pDataSet = mpProject->CreateDataset(pComponents.get(), true, -1);
            if (pDataSet)
                numbers.push_back(pDataSet->GetNumber());
        }
    } catch (...) {
        Withdraw(numbers);
        throw;
    }
    session.HoldCommits(false);
    if (!SaveProject()) {
        // A project that could not be saved keeps nothing of this finish, so
        // that the caller may finish again without doubling the datasets:
        // no dataset was created.
        Withdraw(numbers);
        RefreshDatasetHandles();
        throw KRErrorException(KR_E_UNKNOWN_EXCEPTION,
                               ExceptionMessage("The data set could not be created. The project could not be saved."));
    }
    RefreshDatasetHandles();
    return numbers;
}

int KRMImport::MergeToDataSet(int iDataset)
{
    if (!mpProject)
        throw Exception(ExceptionMessage("The import has no project."));
    if (miUnsavedMerge != 0) {
        // The data are in that dataset already: merging them again would
        // double them.
        if (iDataset != miUnsavedMerge)
            throw KRErrorException(KR_E_UNKNOWN_EXCEPTION,
                                   ExceptionMessage("The data were merged into dataset {1} already; only its save is "
                                                    "left.") %
                                       miUnsavedMerge);
        if (!SaveProject())
            return KR_E_SAVE_PROJECT;
        miUnsavedMerge = 0;
        return 0;
    }
    const std::shared_ptr<NCDataSet> pTarget = iDataset >= 1 ? mpProject->GetDataSet(iDataset) : nullptr;
    if (!pTarget)
        throw KRErrorException(KR_E_DATASET_NOT_FOUND);
    const auto components = Generate(true);
    if (components.empty())
        throw KRErrorException(KR_E_UNKNOWN_EXCEPTION, ExceptionMessage("Unable to merge to dataset."));
    std::string strLog = pTarget->GetImportLog();
    for (const auto& pComponents : components) {
        const std::string strPartLog = CreateImportLog(pComponents.get());
        pComponents->mstrName = "dummy";
        std::shared_ptr<NCDataSet> pTemporary = mpProject->CreateDataset(pComponents.get(), true, -1);
        if (!pTemporary)
            return KR_E_CREATE_DATASET;
        const int iTemporary = pTemporary->GetNumber();
        pTarget->Merge(pTemporary);
        strLog += "\n\n-- Appended data --\n" + strPartLog + "\n-------------------\n";
        pTemporary.reset();
        mpProject->DeleteDataSet(iTemporary, true, false);
    }
    pTarget->SetImportLog(strLog.c_str());
    mpProject->SaveDataSet(pTarget);
    // The session reads the merged dataset, saved or not.
    RefreshDatasetHandles();
    if (!SaveProject()) {
        miUnsavedMerge = iDataset;
        return KR_E_SAVE_PROJECT;
    }
    return 0;
}
