#include "nc/ncimport/GenerateDatasetComponents.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/Variables.h"
#include "nc/dataset/varobs.h"
#include "nc/mat/STRVEC.h"
#include "nc/ncimport/ImportData.h"
#include "nc/project/Project.h"
#include "nc/util/MissingValue.h"
#include "utl/DVVALID.h"
#include "utl/DvStdString.h"
#include "utl/DvString.h"
#include "utl/Locales.h"

using NCMissing::kMis;

namespace
{
using E = ImportSpecEnum;
using Handler = GenerateDatasetComponentsErrorHandler;
using NoCaseSet = std::unordered_set<std::string, DvStdString::CompareNoCaseHash, DvStdString::CompareEqualNoCase>;

// The float whose magnitude a read number must not exceed unreported
// (bit pattern 0x5DCCCCCA).
constexpr float kBigValue = 1.844674e18f;

[[noreturn]] void Fail(ExceptionMessage msg, int iCode)
{
    throw ImportSpecException(msg, iCode);
}

void StopWhenAsked(Handler& handler)
{
    if (handler.Stop())
        throw CancelException();
}

using InvalidQuestion = bool (Handler::*)(ImportSpec&, WriteSpreadSheetData&, int, int, std::string&,
                                          MaxStringValidator&, int, Handler::IDType);

// Checks one identifier read from the grid; true when the handler accepted
// a doubtful one, false when nothing was doubtful. The caller keeps the
// text as read whatever the handler does to its copy.
bool CheckValidIdentifier(ImportSpec& spec, const std::string& strID, MaxStringValidator& validator, int iColumn,
                          int iRow, WriteSpreadSheetData& data, Handler::IDType eType, Handler& handler,
                          InvalidQuestion question, int iExtra)
{
    const bool bPrimaryKind = eType == Handler::PrimaryVariable || eType == Handler::PrimaryObservation;
    if (validator.IsValid(strID.c_str())) {
        if (!strID.empty() || !bPrimaryKind)
            return false;
    } else if (strID.empty() && !bPrimaryKind) {
        return true;
    }
    std::string strCopy = strID;
    if ((handler.*question)(spec, data, iColumn, iRow, strCopy, validator, iExtra, eType))
        return true;
    // The kind of identifier in the words of the user's language.
    const std::string strKind = dv3::gettext(Handler::IDTypeText(eType));
    if (strCopy.empty())
        Fail(ExceptionMessage("At least one {1} identifier is missing.") % strKind, 5);
    Fail(ExceptionMessage("The {1} identifier '{2}' is invalid.\nIdentifiers may not contain '{3}' or non-printable "
                          "characters.") %
             strKind % strID % validator.GetAllIllegalChars(),
         5);
}

// Joins numbers with ", " for an audit event's details.
std::string JoinNumbers(const std::vector<int>& numbers)
{
    std::string s;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i)
            s += ", ";
        s += std::to_string(numbers[i]);
    }
    return s;
}

const char* KindName(const VariableInfo& info)
{
    if (info.AsDateTimeVariableInfo())
        return "DateTime";
    if (info.AsQualitativeVariableInfo())
        return "qualitative";
    return "quantitative";
}

// A kind of KindName in the words of the user's language.
std::string KindText(const char* szKind)
{
    return dv3::pgettext("variable type", szKind);
}

[[noreturn]] void FailVariableType(const std::string& strID, const std::string& strNew, const std::string& strOld)
{
    Fail(ExceptionMessage("The variable '{1}' is a {2} variable but the project already contains a variable with the "
                          "same name that is {3}.") %
             strID % strNew % strOld,
         6);
}

// The uniqueness test handed to a handler about a repeated observation name.
class IsPrimaryObsIdUnique : public Handler::IsUnique
{
public:
    explicit IsPrimaryObsIdUnique(const NoCaseSet& ids) : mrIDs(ids) {}
    bool operator()(const std::string& strID) const override { return mrIDs.find(strID) == mrIDs.end(); }

private:
    const NoCaseSet& mrIDs;
};

// The first spelling of a name met in this import.
std::string Uniform(NoCaseSet& names, const std::string& strName)
{
    return *names.insert(strName).first;
}

bool IsBlankText(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}
} // namespace

bool GenerateDatasetComponents::IsLoggingEvents() const
{
    return GetAuditTrail() && GetAuditTrail()->IsLogging();
}

// ---- cell parsing ----------------------------------------------------------------------------

bool GenerateDatasetComponents::ParseFloat(WriteSpreadSheetData& data, int iColumn, int iRow, Handler& handler,
                                           const char* szMissingText, float& rfValue)
{
    const std::string strMissing = szMissingText ? szMissingText : "";
    if (!strMissing.empty() && data.GetStringValue(iColumn, iRow) == strMissing) {
        rfValue = kMis;
        return true;
    }
    rfValue = data.GetFloatData(iColumn, iRow);
    if (rfValue == kMis) {
        std::string strText = data.GetStringValue(iColumn, iRow);
        if (!strText.empty()) {
            const std::string strRead = strText;
            if (!handler.InValidFloat(data, iColumn, iRow, strText))
                Fail(ExceptionMessage("Invalid number '{1}' at row {2}, column {3}") % strRead % (iRow - 1) %
                         (iColumn - 1),
                     9);
            rfValue = kMis;
        }
    }
    if (!std::isfinite(rfValue))
        rfValue = kMis;
    else if (std::fabs(rfValue) > kBigValue)
        handler.BigValueDetected(iColumn, iRow, rfValue);
    return true;
}

// ---- the driver ------------------------------------------------------------------------------

GenerateDatasetComponents::ComponentsList GenerateDatasetComponents::GetDatasetComponents(
    ImportSpec& spec, WriteSpreadSheetData& data, bool bBatch, bool bSpectral,
    std::shared_ptr<const NCProject> pProject, const UniqueIDFactory& idFactory, const char* szMissingText,
    Handler* pHandler, bool bMaturity, const char* szDatasetName, const std::vector<std::string>* pPhaseOrder)
{
    Handler& handler = pHandler ? *pHandler : DefaultGenerateDatasetComponentsErrorHandler::sInstance;
    const char* szMissing = szMissingText ? szMissingText : "";

    // The steps address every cell through the specification: it must
    // describe a grid of exactly this size.
    if (spec.GetNumCols() != data.GetNumberOfColumns() || spec.GetNumRows() != data.GetNumberOfRows())
        throw NCInternalError("GenerateDatasetComponents: the specification does not fit the grid");

    std::string strUnused;
    if (bBatch && spec.GetFirstCol(E::BatchID) < 1 && !handler.NoBatchID(spec, data))
        Fail(ExceptionMessage("No batch identifier has been specified."), 0);
    if (bSpectral && spec.GetFirstRow(E::SpectralID) < 1 && !handler.NoSpectralScale(spec, data))
        Fail(ExceptionMessage("No spectral ID has been specified."), 28);
    if (pProject) {
        const NCObservations& obs = pProject->GetObservations();
        if (obs.GetRawBatchID() < 1 && spec.GetFirstCol(E::BatchID) > 0 &&
            handler.UnExpectedBatchID(spec, std::string(), strUnused, -1) == Handler::Abort)
            Fail(ExceptionMessage("Batch ID has been specified for a project without batches."), 0);
        const int iPhase = spec.GetFirstCol(E::PhaseID);
        if (iPhase > 0 && obs.GetRawBatchID() > 0 && obs.GetRawPhaseID() < 1 &&
            handler.UnExpectedID(spec, std::string(), strUnused, -1, iPhase) == Handler::Abort)
            Fail(ExceptionMessage("Phase ID has been specified for a project without batches."), 1);
        if (iPhase > 0 && obs.GetRawBatchID() < 1) {
            // Observation classes come with the first dataset only: a later
            // one may only add to a class series that a dataset uses.
            bool bClasses = false;
            for (int k = 1; k <= pProject->GetNumDataSets() && !bClasses; ++k)
                if (const auto pInfo = pProject->GetDataSetInfo(pProject->GetDataSetNumber(k)))
                    bClasses = obs.GetPhaseID(pInfo->GetUsedObsAliases()) > 0;
            if (!bClasses && handler.UnExpectedID(spec, std::string(), strUnused, -1, iPhase) == Handler::Abort)
                Fail(ExceptionMessage("Class ID Should be imported with the first dataset."), 1);
        }
    }
    const bool bBatchCol = spec.GetFirstCol(E::BatchID) > 0;
    if (!bBatchCol && spec.GetFirstCol(E::UnitID) > 0 &&
        handler.UnExpectedID(spec, std::string(), strUnused, -1, spec.GetFirstCol(E::UnitID)) == Handler::Abort)
        Fail(ExceptionMessage("Unit ID has been specified for a project without batches."), 0);
    if (!(bBatchCol && spec.GetFirstCol(E::PhaseID) > 0) && !spec.IsBatchConditionDS(data) &&
        spec.GetFirstCol(E::PhaseIterationID) > 0 &&
        handler.UnExpectedID(spec, std::string(), strUnused, -1, spec.GetFirstCol(E::PhaseIterationID)) ==
            Handler::Abort)
        Fail(ExceptionMessage("Phase iteration ID has been specified for a project without phases."), 0);
    if (!(bBatchCol && spec.GetFirstCol(E::PhaseIterationID) > 0)) {
        for (E::RowColType e : {E::PhaseIterationCondition, E::QualitativePhaseIterationCondition,
                                E::QualitativePhaseIterationConditionY, E::PhaseIterationConditionY}) {
            const int iCol = spec.GetFirstCol(e);
            if (iCol < 1)
                continue;
            if (handler.UnExpectedID(spec, std::string(), strUnused, -1, iCol) == Handler::Abort ||
                spec.GetCol(iCol) == e)
                Fail(ExceptionMessage(
                         "Phase iteration conditions has been specified for a project without phase iterations."),
                     0);
        }
    }
    if (spec.GetFirstRow(E::PrimaryVarID) < 1 &&
        (!handler.NoPrimaryVarID(spec, data) || spec.GetFirstRow(E::PrimaryVarID) < 1))
        Fail(ExceptionMessage("No primary variable identifier has been specified."), 2);
    if (spec.GetFirstCol(E::PrimaryObsID) < 1 &&
        (!handler.NoPrimaryObsID(spec, data) || spec.GetFirstCol(E::PrimaryObsID) < 1))
        Fail(ExceptionMessage("No primary observation identifier has been specified."), 3);
    const auto isOrdinaryVariable = [](E::RowColType e) { return E::IsVariable(e, false); };
    const bool bBatchConditionDS = spec.IsBatchConditionDS(data);
    if (bBatchConditionDS && spec.SizeCols(isOrdinaryVariable) > 0 &&
        (!handler.NonBCVariablesInBCDataset(spec, data) || spec.SizeCols(isOrdinaryVariable) > 0))
        Fail(ExceptionMessage("There are non batch condition variables in the batch condition dataset."), 6);

    for (;;) {
        StopWhenAsked(handler);
        auto pComponents = std::make_shared<DatasetComponents>();
        pComponents->Allocate();
        pComponents->mpBatchImportSettings = std::make_unique<BatchImportSettings>();
        while (!GetVariableIDs(spec, *pComponents, data, pProject, idFactory, handler, szMissing, szDatasetName,
                               bBatchConditionDS))
            StopWhenAsked(handler);
        if (!GetObservationIDs(spec, *pComponents, data, pProject, handler, szDatasetName, bBatchConditionDS))
            continue;
        if (!DoBatchSanityCheckAndSetBatchAndPhaseInfo(spec, *pComponents, data, handler, pPhaseOrder))
            continue;
        ComponentsList conditions;
        if (pComponents->mpBatchInfoVector) {
            auto [bOk, list] = SetBatchConditions(spec, *pComponents, *pComponents->mpBatchInfoVector, data, handler,
                                                  szMissing, pProject, idFactory, szDatasetName);
            if (!bOk)
                continue;
            conditions = std::move(list);
        }
        bool bMaturityMissing = false;
        if (!CheckExistingDataSets(spec, *pComponents, pProject, data, handler, bMaturityMissing))
            continue;
        // Batch data for a project whose observations have phases must name
        // theirs, unless the handler accepts them without.
        const BatchImportSettings& settings = *pComponents->mpBatchImportSettings;
        if (bBatch && !bBatchConditionDS && pProject && pProject->GetObservations().GetRawPhaseID() > 0 &&
            settings.miBatchSeries > 0 && settings.miPhaseSeries < 1 && !handler.NoPhaseID(spec, data))
            Fail(ExceptionMessage("No phase identifier has been specified."), 1);
        // Without batches the phase column carries observation classes.
        if (spec.GetFirstCol(E::BatchID) < 1 && spec.GetFirstCol(E::PhaseID) > 0)
            SetObservationClasses(*pComponents, szMissing);
        // A grid of condition columns only yields the condition datasets: its
        // empty primary dataset is dropped below, not refused.
        const bool bOnlyConditions = !conditions.empty() && spec.SizeCols(isOrdinaryVariable) == 0;
        if (!bBatchConditionDS) {
            GetDataMatrix(spec, *pComponents, data, handler, szMissing);
            SetBatchDefaultInclusions(*pComponents, pProject, handler);
            if ((bMaturityMissing || bMaturity) && handler.NoSpecifiedMaturity(*pComponents) == Handler::Abort)
                Fail(ExceptionMessage("No maturity is specified."), 24);
            if ((pComponents->mpVariableInfos->empty() || pComponents->mpObservationInfos->empty()) &&
                !bOnlyConditions && !handler.EmptyDataset())
                Fail(ExceptionMessage("Dataset is empty."), 25);
        } else {
            // The values of a batch-condition grid come from its condition
            // datasets: its own entry has no variables, and is not refused
            // for that. A matrix of no columns, one row per observation, so
            // that the parts agree.
            pComponents->mpDataMatrix =
                std::make_unique<NCDataMatrix<float>>(static_cast<int>(pComponents->mpObservationInfos->size()),
                                                      static_cast<int>(pComponents->mpVariableInfos->size()), kMis);
        }
        ComponentsList result{pComponents};
        result.insert(result.end(), conditions.begin(), conditions.end());
        GetIDNames(spec, result, data);
        if (bOnlyConditions)
            result.erase(result.begin());
        return result;
    }
}

// ---- variables -------------------------------------------------------------------------------

namespace
{
// The spectral identifiers of the variables, read from their row in column
// order: numbers that must keep one direction, all in one identifier series.
struct SpectralIDs
{
    enum
    {
        Unknown,
        Increasing,
        Decreasing
    } meDirection = Unknown;
    bool mbNumeric = true;
    std::vector<double> mValues;
    int miSeries = -1;

    // Reads the identifier of column c into the variable, asking the handler
    // about a text that is no number or a number out of order.
    void Add(ImportSpec& spec, WriteSpreadSheetData& data, int c, int iRow, Handler& handler, VariableInfo& rInfo)
    {
        std::string strText = data.GetStringValue(c, iRow);
        double dValue = 0;
        if (!DvString::ToDouble(strText.c_str(), dValue)) {
            if (handler.SpectralIDNotNumerical(spec, data, c, iRow, strText) == Handler::Abort)
                Fail(ExceptionMessage("Spectral ID is not numerical. (row: {1}, column: {2}) = {3}") % iRow % c %
                         strText,
                     26);
            mbNumeric = false;
        } else {
            bool bFault = false;
            if (mbNumeric && !mValues.empty()) {
                const double dLast = mValues.back();
                if (meDirection == Unknown) {
                    if (dValue > dLast)
                        meDirection = Increasing;
                    else if (dValue < dLast)
                        meDirection = Decreasing;
                    else
                        bFault = true;
                } else {
                    bFault = meDirection == Increasing ? !(dValue > dLast) : !(dValue < dLast);
                }
            }
            if (bFault && handler.SpectralIDNonMonotonic(spec, data, c, iRow, strText) == Handler::Abort)
                Fail(ExceptionMessage("Spectral ID is non-monotonic. (row: {1}, column: {2}) = {3}") % iRow % c %
                         strText,
                     27);
            mValues.push_back(dValue);
        }
        const int iSeries = rInfo.AddID(data.GetStringValue(c, iRow));
        if (miSeries != -1 && miSeries != iSeries)
            throw NCInternalError("GenerateDatasetComponents: spectral identifiers in different series");
        miSeries = iSeries;
    }
};

// A new variable whose kind (regular or batch condition; quantitative,
// qualitative or date-time) differs from the project's variable of that
// name: false when the handler asks for a restart, else the refusal.
bool SettleKnownKind(ImportSpec& spec, WriteSpreadSheetData& data, int c, int iPrimaryRow, const std::string& strID,
                     const VariableInfo& known, const VariableInfo& info, Handler& handler)
{
    const bool bKnownCondition = known.GetVariableType() == VariableInfo::BATCH_CONDITION;
    const bool bNewCondition = info.GetVariableType() == VariableInfo::BATCH_CONDITION;
    std::string strOld, strNew;
    bool bKindOfVariable = false;
    // The kinds are named in the words of the user's language.
    if (bKnownCondition != bNewCondition) {
        strOld = dv3::pgettext("Type of variable", bKnownCondition ? "a batch condition" : "regular");
        strNew = dv3::pgettext("Type of variable", bNewCondition ? "a batch condition" : "regular");
        bKindOfVariable = true;
    } else if (std::strcmp(KindName(known), KindName(info)) != 0) {
        strOld = KindText(KindName(known));
        strNew = KindText(KindName(info));
    }
    if (strOld.empty())
        return true;
    if (handler.VariableTypeDiffer(spec, data, c, iPrimaryRow, strOld, strNew, bKindOfVariable))
        return false;
    FailVariableType(strID, strNew, strOld);
}

// The block of a variable in its role: 1 Y, 2 the date-time of regular
// data, else 0 (X).
int VariableBlock(E::RowColType eRole, bool bBatchColumn)
{
    if (eRole == E::QualitativeY || eRole == E::QuantitativeY || eRole == E::DateTimeY || eRole == E::Time ||
        eRole == E::Maturity)
        return 1;
    if (eRole == E::DateTime && !bBatchColumn)
        return 2;
    return 0;
}
} // namespace

std::unique_ptr<VariableInfo> GenerateDatasetComponents::NewVariableInfo(
    ImportSpec& spec, WriteSpreadSheetData& data, int c, int iPrimaryRow, const std::string& strID,
    const VariableInfo* pKnown, const std::shared_ptr<const NCProject>& pProject, const UniqueIDFactory& idFactory,
    Handler& handler, const char* szMissingText, const char* szDatasetName, bool bEvents)
{
    const E::RowColType eRole = spec.GetCol(c);
    std::unique_ptr<VariableInfo> pInfo;
    if (E::IsQualitative(eRole)) {
        std::shared_ptr<NCStringVector> pSettings;
        if (pKnown && !pKnown->AsQualitativeVariableInfo()) {
            const std::string strOld = KindText("quantitative");
            const std::string strNew = KindText("qualitative");
            if (handler.VariableTypeDiffer(spec, data, c, iPrimaryRow, strOld, strNew, false))
                return nullptr;
            FailVariableType(strID, strNew, strOld);
        }
        if (pKnown && pProject->GetNumModels() >= 1)
            pSettings = std::make_shared<NCStringVector>(pKnown->AsQualitativeVariableInfo()->GetSettingNames());
        else
            pSettings = spec.GetQualSettings(data, c, szMissingText);
        if (pSettings->Size() > 20)
            handler.MoreThan20QualitativeSettings(static_cast<unsigned long>(pSettings->Size()), c, iPrimaryRow);
        pInfo =
            std::make_unique<QualitativeVariableInfo>(strID, idFactory.GenerateUniqueID(), *pSettings, std::string());
    } else if (eRole == E::DateTimeY || eRole == E::DateTime || eRole == E::Time) {
        const ImportSpec::DateTimeInfo* pDate = spec.GetDateTimeInfo(c);
        if (!pDate)
            Fail(ExceptionMessage("The date-time column {1} has no date-time settings.") % c, 1);
        pInfo = std::make_unique<DateTimeVariableInfo>(strID, idFactory.GenerateUniqueID(), pDate->meParseType,
                                                       pDate->mstrImportFormat, pDate->mstrDisplayFormat,
                                                       pDate->mOffset, pDate->meAccuracy);
        if (bEvents) {
            const std::string strLabel = dv3::gettext(eRole == E::DateTimeY  ? "Y Date/Time Variable"
                                                      : eRole == E::DateTime ? "Date/Time Variable"
                                                                             : "Time Variable");
            const std::string strText = szDatasetName ? fmt::format("Defined {} in '{}'", strLabel, szDatasetName)
                                                      : fmt::format("Defined {}", strLabel);
            AddEvent(strText.c_str(), "", nullptr);
        }
    } else {
        pInfo = std::make_unique<QuantitativeVariableInfo>(strID, idFactory.GenerateUniqueID(), std::string(), -1, -1,
                                                           VariableInfo::REGULAR_VARIABLE);
    }
    return pInfo;
}

bool GenerateDatasetComponents::GetVariableIDs(ImportSpec& spec, DatasetComponents& components,
                                               WriteSpreadSheetData& data,
                                               const std::shared_ptr<const NCProject>& pProject,
                                               const UniqueIDFactory& idFactory, Handler& handler,
                                               const char* szMissingText, const char* szDatasetName,
                                               bool bBatchCondition)
{
    const int iPrimaryRow = spec.GetFirstRow(E::PrimaryVarID);
    const int iSpectralRow = spec.GetFirstRow(E::SpectralID);
    const bool bBatchColumn = spec.GetFirstCol(E::BatchID) > 0;
    const std::shared_ptr<const InfosByUserID> pIndex =
        pProject ? pProject->GetVariables().GetInfosByUserID(1) : nullptr;
    const bool bEvents = IsLoggingEvents();
    NCVariableNameValidator validator;

    NoCaseSet ids;
    std::vector<int> excluded;
    DatasetComponents::VariableInfoList infos;
    SpectralIDs spectral;

    for (int c = 1; c <= spec.GetNumCols(); ++c) {
        StopWhenAsked(handler);
        const E::RowColType eRole = spec.GetCol(c);
        std::string strID = iPrimaryRow > 0 ? data.GetStringValue(c, iPrimaryRow) : std::string();
        if (E::IsVariable(eRole, true)) {
            CheckValidIdentifier(spec, strID, validator, c, iPrimaryRow, data, Handler::PrimaryVariable, handler,
                                 &Handler::PrimaryVarIDInvalid, static_cast<int>(ids.size()) + 1);
            while (!ids.insert(strID).second) {
                const int iAnswer = handler.PrimaryVarIDNotUnique(spec, data, c, iPrimaryRow, strID);
                if (iAnswer == Handler::Abort)
                    Fail(ExceptionMessage("Primary variable identifiers are not unique."), 4);
                if (iAnswer == Handler::Restart)
                    return false;
            }
        }
        if (eRole == E::Excluded) {
            if (bEvents)
                excluded.push_back(c);
            continue;
        }
        if (!E::IsVariable(eRole, false) || bBatchCondition)
            continue;

        const VariableInfo* pKnown =
            pIndex ? static_cast<const VariableInfo*>(pIndex->GetInfo(strID.c_str())) : nullptr;
        std::unique_ptr<VariableInfo> pInfo =
            NewVariableInfo(spec, data, c, iPrimaryRow, strID, pKnown, pProject, idFactory, handler, szMissingText,
                            szDatasetName, bEvents);
        if (!pInfo)
            return false;
        if (iSpectralRow > 0)
            spectral.Add(spec, data, c, iSpectralRow, handler, *pInfo);
        for (int r = spec.GetFirstRow(E::SecondaryVarID); r > 0; r = spec.GetNextRow(E::SecondaryVarID, r)) {
            const std::string strSecondary = data.GetStringValue(c, r);
            CheckValidIdentifier(spec, strSecondary, validator, c, r, data, Handler::SecondaryVariable, handler,
                                 &Handler::PrimaryVarIDInvalid, static_cast<int>(ids.size()));
            pInfo->AddID(strSecondary);
        }
        if (pKnown) {
            pInfo->SetUniqueID(pKnown->GetUniqueID());
            if (!SettleKnownKind(spec, data, c, iPrimaryRow, strID, *pKnown, *pInfo, handler))
                return false;
        }
        pInfo->SetBlock(static_cast<VariableInfo::EVariableBlock>(VariableBlock(eRole, bBatchColumn)));
        infos.push_back(std::move(pInfo));
    }
    if (bEvents && !excluded.empty()) {
        const std::string strText = szDatasetName ? fmt::format("Excluded columns in '{}': ", szDatasetName)
                                                  : dv3::gettext("Excluded columns: ");
        AddEvent(strText.c_str(), JoinNumbers(excluded).c_str(), nullptr);
    }
    *components.mpVariableInfos = std::move(infos);
    components.miSpectralSeries = spectral.miSeries;
    return true;
}

// ---- observations ----------------------------------------------------------------------------

namespace
{
// Counts the runs of rows with one batch, phase and phase iteration: when
// many batches have one observation only, the handler may refuse. Every
// batch name met is entered in rBatches.
void CheckObservationsPerBatch(ImportSpec& spec, WriteSpreadSheetData& data, Handler& handler, NoCaseSet& rBatches,
                               int iBatchCol, int iPhaseCol, int iIterationCol, bool bBatchCondition)
{
    int nRuns = 0, nSingle = 0, nInRun = 0;
    std::string strBatch, strPhase, strIteration;
    for (int r = spec.GetFirstRow(E::Quantitative); r > 0; r = spec.GetNextRow(E::Quantitative, r)) {
        StopWhenAsked(handler);
        const std::string b = Uniform(rBatches, data.GetStringValue(iBatchCol, r));
        const std::string p = iPhaseCol > 0 ? data.GetStringValue(iPhaseCol, r) : std::string();
        const std::string i = iIterationCol > 0 ? data.GetStringValue(iIterationCol, r) : std::string();
        if (nRuns > 0 && b == strBatch && p == strPhase && i == strIteration) {
            ++nInRun;
            continue;
        }
        if (nRuns > 0 && nInRun == 1)
            ++nSingle;
        ++nRuns;
        nInRun = 1;
        strBatch = b;
        strPhase = p;
        strIteration = i;
    }
    if (!bBatchCondition && nRuns < 2 * nSingle && handler.FewObservationsPerBatch())
        Fail(ExceptionMessage("Many batches have only one observation."), 22);
}

// Reads the identifiers of one observation row: each identifier series
// (batch, phase, unit, phase iteration) in its first spelling, checked and
// compared with the project's observation of the same name.
class ObservationSeriesReader
{
public:
    ObservationSeriesReader(ImportSpec& spec, WriteSpreadSheetData& data, Handler& handler,
                            MaxStringValidator& validator)
        : mrSpec(spec), mrData(data), mrHandler(handler), mrValidator(validator)
    {}

    // Adds the identifier of column iColumn in row r (the n-th observation)
    // to the observation, also in rValue; false asks for a restart. A name
    // that differs from the known observation's series iProjectSeries goes
    // to the handler (always for batches, bAlways; else unless the known
    // one is blank) and is refused with szConflict.
    bool Add(NoCaseSet& rSpellings, int iColumn, int r, int n, Handler::IDType eType, const ObservationInfo* pKnown,
             int iProjectSeries, bool bAlways, const char* szConflict, ObservationInfo& rInfo, std::string& rValue)
    {
        rValue = Uniform(rSpellings, mrData.GetStringValue(iColumn, r));
        CheckValidIdentifier(mrSpec, rValue, mrValidator, iColumn, r, mrData, eType, mrHandler,
                             &Handler::PrimaryObsIDInvalid, n);
        if (!Settle(pKnown, iProjectSeries, bAlways, rValue, r, iColumn, szConflict))
            return false;
        rInfo.AddID(rValue);
        return true;
    }

private:
    // Compares one identifier with the known observation's and lets the
    // handler settle a difference; false asks for a restart.
    bool Settle(const ObservationInfo* pKnown, int iProjectSeries, bool bAlways, std::string& rName, int iRow,
                int iColumn, const char* szMessage)
    {
        if (!pKnown)
            return true;
        const std::string strOld = pKnown->GetUserID(iProjectSeries);
        if ((!bAlways && IsBlankText(strOld)) || strOld == rName)
            return true;
        const int iAnswer = bAlways ? mrHandler.UnExpectedBatchID(mrSpec, strOld, rName, iRow)
                                    : mrHandler.UnExpectedID(mrSpec, strOld, rName, iRow, iColumn);
        if (iAnswer == Handler::Restart)
            return false;
        if (iAnswer == Handler::Abort)
            Fail(ExceptionMessage(szMessage) % pKnown->GetUserID(1), 8);
        return true;
    }

    ImportSpec& mrSpec;
    WriteSpreadSheetData& mrData;
    Handler& mrHandler;
    MaxStringValidator& mrValidator;
};
} // namespace

bool GenerateDatasetComponents::GetObservationIDs(ImportSpec& spec, DatasetComponents& components,
                                                  WriteSpreadSheetData& data,
                                                  const std::shared_ptr<const NCProject>& pProject, Handler& handler,
                                                  const char* szDatasetName, bool bBatchCondition)
{
    const int iPrimaryCol = spec.GetFirstCol(E::PrimaryObsID);
    const int iBatchCol = spec.GetFirstCol(E::BatchID);
    const int iPhaseCol = spec.GetFirstCol(E::PhaseID);
    const int iUnitCol = spec.GetFirstCol(E::UnitID);
    const int iIterationCol = spec.GetFirstCol(E::PhaseIterationID);
    // Series: primary, then batch (always 2), phase, unit, phase iteration,
    // then the secondary identifiers.
    int iNext = 2;
    const int iBatchSeries = iBatchCol > 0 ? iNext++ : -1;
    const int iPhaseSeries = iPhaseCol > 0 ? iNext++ : -1;
    const int iUnitSeries = iUnitCol > 0 ? iNext++ : -1;
    const int iIterationSeries = iIterationCol > 0 ? iNext++ : -1;
    const int nSeries = iNext - 1 + spec.SizeCols(E::SecondaryObsID);

    NoCaseSet batches, phases, units, iterations, ids;
    if (iBatchCol > 0)
        CheckObservationsPerBatch(spec, data, handler, batches, iBatchCol, iPhaseCol, iIterationCol, bBatchCondition);

    std::shared_ptr<const InfosByUserID> pIndex;
    const NCObservations* pObservations = nullptr;
    if (pProject && !bBatchCondition) {
        pObservations = &pProject->GetObservations();
        pIndex = pObservations->GetInfosByUserID(1);
    }
    const bool bEvents = IsLoggingEvents();
    NCObservationNameValidator validator;
    std::vector<int> excluded;
    DatasetComponents::ObservationInfoList infos;
    const IsPrimaryObsIdUnique isUnique(ids);
    ObservationSeriesReader series(spec, data, handler, validator);

    int n = 0;
    for (int r = 1; r <= spec.GetNumRows(); ++r) {
        StopWhenAsked(handler);
        const E::RowColType eRole = spec.GetRow(r);
        if (eRole == E::Excluded) {
            if (bEvents)
                excluded.push_back(r);
            continue;
        }
        if (eRole != E::Quantitative)
            continue;
        ++n;
        std::string strID = data.GetStringValue(iPrimaryCol, r);
        if (!bBatchCondition)
            CheckValidIdentifier(spec, strID, validator, iPrimaryCol, r, data, Handler::PrimaryObservation, handler,
                                 &Handler::PrimaryObsIDInvalid, n);
        while (!ids.insert(strID).second) {
            const int iAnswer = handler.PrimaryObsIDNotUnique(spec, data, iPrimaryCol, r, strID, isUnique);
            if (iAnswer == Handler::Abort)
                Fail(ExceptionMessage("Primary observation identifiers are not unique."), 7);
            if (iAnswer == Handler::Restart)
                return false;
            if (iAnswer == Handler::Ignore)
                break;
        }
        auto pInfo = std::make_unique<ObservationInfo>(strID, UNIQUEID_UNKNOWN);
        const ObservationInfo* pKnown =
            pIndex ? static_cast<const ObservationInfo*>(pIndex->GetInfo(strID.c_str())) : nullptr;
        if (pKnown)
            pInfo->SetUniqueID(pKnown->GetUniqueID());

        std::string strName;
        if (iBatchCol > 0) {
            if (!series.Add(batches, iBatchCol, r, n, Handler::Batch, pKnown,
                            pObservations ? pObservations->GetRawBatchID() : -1, true,
                            "Conflicting batch name for observation {1}.", *pInfo, strName))
                return false;
            if (strName.empty()) {
                if (handler.BatchNameEmpty(spec, data, iBatchCol, r, n))
                    return false;
                Fail(ExceptionMessage("The batch ID for observation number {1} is empty.") % n, 10);
            }
        }
        if (iPhaseCol > 0) {
            if (!series.Add(phases, iPhaseCol, r, n, iBatchCol > 0 ? Handler::Phase : Handler::SecondaryObservation,
                            pKnown, pObservations ? pObservations->GetRawPhaseID() : -1, false,
                            "Conflicting phase name for observation {1}.", *pInfo, strName))
                return false;
            if (strName.empty() && iBatchCol > 0) {
                if (handler.PhaseNameEmpty(spec, data, iPhaseCol, r, n))
                    return false;
                Fail(ExceptionMessage("The phase ID for observation number {1} is empty.") % n, 11);
            }
        }
        if (iUnitCol > 0 && !series.Add(units, iUnitCol, r, n, Handler::Unit, pKnown,
                                        pObservations ? pObservations->GetRawUnitID() : -1, false,
                                        "Conflicting unit name for observation {1}.", *pInfo, strName))
            return false;
        if (iIterationCol > 0 && !series.Add(iterations, iIterationCol, r, n, Handler::PhaseIteration, pKnown,
                                             pObservations ? pObservations->GetRawPhaseIterationID() : -1, false,
                                             "Conflicting phase iteration name for observation {1}.", *pInfo, strName))
            return false;
        for (int c = spec.GetFirstCol(E::SecondaryObsID); c > 0; c = spec.GetNextCol(E::SecondaryObsID, c)) {
            const std::string strSecondary = data.GetStringValue(c, r);
            CheckValidIdentifier(spec, strSecondary, validator, c, r, data, Handler::SecondaryObservation, handler,
                                 &Handler::PrimaryObsIDInvalid, n);
            if (pInfo->SizeUserIDs() < nSeries)
                pInfo->AddID(strSecondary);
        }
        while (pInfo->SizeUserIDs() < nSeries)
            pInfo->AddID(std::string());
        infos.push_back(std::move(pInfo));
    }
    if (bEvents && !excluded.empty()) {
        const std::string strText =
            szDatasetName ? fmt::format("Excluded rows in '{}': ", szDatasetName) : dv3::gettext("Excluded rows: ");
        AddEvent(strText.c_str(), JoinNumbers(excluded).c_str(), nullptr);
    }
    BatchImportSettings& settings = *components.mpBatchImportSettings;
    settings.meProjectType =
        iBatchSeries > 0 ? BatchImportSettings::eBatchProject : BatchImportSettings::eRegularProject;
    settings.miBatchSeries = iBatchSeries;
    settings.miPhaseSeries = iPhaseSeries;
    settings.miUnitSeries = iUnitSeries;
    settings.miPhaseIterationSeries = iIterationSeries;
    *components.mpObservationInfos = std::move(infos);
    return true;
}

void GenerateDatasetComponents::SetObservationClasses(DatasetComponents& components, const char* szMissingText)
{
    const int iSeries = components.mpBatchImportSettings ? components.mpBatchImportSettings->miPhaseSeries : -1;
    if (iSeries < 1 || !components.mpObservationInfos)
        return;
    const std::string strMissing = szMissingText ? szMissingText : "";
    std::vector<std::string> order;
    std::map<std::string, int> counts;
    for (const auto& pInfo : *components.mpObservationInfos) {
        const std::string& strClass = pInfo->GetUserID(iSeries);
        if (DvStdString::CompareNoCase(strClass, strMissing) == 0)
            continue;
        if (counts[strClass]++ == 0)
            order.push_back(strClass);
    }
    if (order.empty())
        return;
    auto pClasses = std::make_unique<ClassInfoVector>();
    for (const std::string& strClass : order) {
        auto pClass = std::make_shared<ClassInfo>(strClass);
        pClass->SetNumObs(counts[strClass]);
        pClasses->push_back(std::move(pClass));
    }
    components.mpPhaseInfoVector = std::move(pClasses);
}

// ---- comparison with the project's datasets -------------------------------------------------

bool GenerateDatasetComponents::HasMaturityColumn(const ImportSpec& spec)
{
    return spec.HasColumnType(E::QuantitativeY) || spec.HasColumnType(E::DateTimeY) || spec.HasColumnType(E::Maturity);
}

bool GenerateDatasetComponents::LacksMaturity(const ImportSpec& spec)
{
    return !HasMaturityColumn(spec) && (spec.HasColumnType(E::Quantitative) || spec.HasColumnType(E::Qualitative) ||
                                        spec.HasColumnType(E::QualitativeY));
}

bool GenerateDatasetComponents::CheckExistingDataSets(ImportSpec& spec, DatasetComponents& components,
                                                      const std::shared_ptr<const NCProject>& pProject,
                                                      WriteSpreadSheetData& data, Handler& handler,
                                                      bool& rbMaturityMissing)
{
    const BatchImportSettings* pSettings = components.mpBatchImportSettings.get();
    if (pSettings && pSettings->meProjectType == BatchImportSettings::eBatchProject) {
        if (!HasMaturityColumn(spec))
            rbMaturityMissing = LacksMaturity(spec);
    } else {
        rbMaturityMissing = false;
    }
    if (!pProject)
        return true;
    std::vector<unsigned int> newVars, newObs;
    for (const auto& p : *components.mpVariableInfos)
        newVars.push_back(p->GetUniqueID());
    for (const auto& p : *components.mpObservationInfos)
        newObs.push_back(p->GetUniqueID());
    std::sort(newVars.begin(), newVars.end());
    std::sort(newObs.begin(), newObs.end());
    const int iPrimaryRow = spec.GetFirstRow(E::PrimaryVarID);
    const int iPrimaryCol = spec.GetFirstCol(E::PrimaryObsID);

    for (int k = 1; k <= pProject->GetNumDataSets(); ++k) {
        const std::shared_ptr<const NCDataContainerBase> pInfo =
            pProject->GetDataSetInfo(pProject->GetDataSetNumber(k));
        if (!pInfo)
            continue;
        std::vector<unsigned int> oldVars;
        for (unsigned int u : pInfo->GetVarIDs())
            oldVars.push_back(u);
        std::sort(oldVars.begin(), oldVars.end());
        std::vector<unsigned int> oldObs;
        const ObservationInfoVector& observations = pInfo->GetObservationInfoVector();
        for (int i = 1; i <= observations.Size(); ++i)
            if (const ObservationInfo* p = observations[i])
                oldObs.push_back(p->GetUniqueID());
        std::sort(oldObs.begin(), oldObs.end());
        std::vector<unsigned int> commonVars, commonObs;
        std::set_intersection(oldVars.begin(), oldVars.end(), newVars.begin(), newVars.end(),
                              std::back_inserter(commonVars));
        std::set_intersection(oldObs.begin(), oldObs.end(), newObs.begin(), newObs.end(),
                              std::back_inserter(commonObs));
        if (!commonVars.empty() && !commonObs.empty()) {
            std::set<int> columns, rows;
            int iColumn = 1;
            for (const auto& p : *components.mpVariableInfos) {
                if (!std::binary_search(commonVars.begin(), commonVars.end(), p->GetUniqueID()))
                    continue;
                int c = iColumn;
                for (; c <= spec.GetNumCols(); ++c)
                    if (spec.GetCol(c) != E::Excluded &&
                        DvStdString::CompareNoCase(data.GetStringValue(c, iPrimaryRow), p->GetUserID(1)) == 0)
                        break;
                // Every shared variable stood in a column of this grid; one
                // that cannot be found again was renamed under the import.
                if (c > spec.GetNumCols())
                    throw NCInternalError("GenerateDatasetComponents: a shared variable is not in the grid");
                columns.insert(c);
                iColumn = c;
            }
            int iRow = 1;
            for (const auto& p : *components.mpObservationInfos) {
                if (!std::binary_search(commonObs.begin(), commonObs.end(), p->GetUniqueID()))
                    continue;
                int r = iRow;
                for (; r <= spec.GetNumRows(); ++r)
                    if (spec.GetRow(r) != E::Excluded &&
                        DvStdString::CompareNoCase(data.GetStringValue(iPrimaryCol, r), p->GetUserID(1)) == 0)
                        break;
                if (r <= spec.GetNumRows()) {
                    rows.insert(r);
                    iRow = r;
                }
            }
            const auto* pDataset = dynamic_cast<const NCDataSetInfo*>(pInfo.get());
            if (!pDataset)
                throw NCInternalError("GenerateDatasetComponents: a dataset without its information");
            const int iAnswer = handler.CommonObsAndVarIDs(spec, data, columns, rows, *pDataset);
            if (iAnswer == Handler::Abort)
                Fail(ExceptionMessage("'{1}' has common observations and variables with dataset '{2}'.\nA new dataset "
                                      "can only contain the same observations OR the same variables as an existing "
                                      "dataset but not both.") %
                         components.mstrName % pInfo->GetName(),
                     21);
            if (iAnswer == Handler::Restart)
                return false;
        }
        // Shared batches and phases may only bring other variables. The
        // maturity-missing flag, once cleared by a shared batch, stays clear.
        if (pSettings && pSettings->meProjectType == BatchImportSettings::eBatchProject) {
            const auto* pDataset = dynamic_cast<const NCDataSetInfo*>(pInfo.get());
            if (pDataset) {
                const std::set<unsigned int> shared(commonVars.begin(), commonVars.end());
                bool bMissing = rbMaturityMissing;
                if (!CheckCommonBatches(spec, *pDataset, shared, components, data, handler, bMissing))
                    return false;
                rbMaturityMissing = rbMaturityMissing && bMissing;
            }
        }
    }
    return true;
}

// ---- values ----------------------------------------------------------------------------------

void GenerateDatasetComponents::AddToErrorMatrix(ErrorMatrix& matrix, const std::string& strVariable,
                                                 const std::string& strText)
{
    bool bMatched = false;
    for (auto& row : matrix) {
        if (row.size() >= 2 && row[0] == strVariable && row[1] == strText) {
            row.push_back(strText);
            bMatched = true;
        }
    }
    if (!bMatched)
        matrix.push_back({strVariable, strText});
}

void GenerateDatasetComponents::GetDataMatrix(ImportSpec& spec, DatasetComponents& components,
                                              WriteSpreadSheetData& data, Handler& handler, const char* szMissingText)
{
    const int nObs = static_cast<int>(components.mpObservationInfos->size());
    const int nVars = static_cast<int>(components.mpVariableInfos->size());
    if (std::unique_ptr<NCDataMatrix<float>> pCache = spec.TakeCache()) {
        // Values read before: taken over instead of reading the cells.
        pCache->Resize(nObs, nVars);
        components.mpDataMatrix = std::move(pCache);
        return;
    }
    // The rows in one storage block (a large one is mapped in huge pages):
    // the dataset keeps them, and passes over one column of every row then
    // walk the page tables once per 2 MiB, not once per 4 KiB.
    components.mpDataMatrix = std::make_unique<NCDataMatrix<float>>(nObs, nVars, kMis, NCDataMatrix<float>::OneBlock{});
    NCDataMatrix<float>& matrix = *components.mpDataMatrix;
    const std::string strMissing = szMissingText ? szMissingText : "";
    const int iPrimaryRow = spec.GetFirstRow(E::PrimaryVarID);
    ErrorMatrix errors;
    std::vector<std::pair<int, int>> errorCells;

    int j = 0;
    for (int c = 1; c <= spec.GetNumCols(); ++c) {
        const E::RowColType eRole = spec.GetCol(c);
        if (!E::IsVariable(eRole, false))
            continue;
        ++j;
        if (j > nVars)
            throw NCInternalError("GenerateDatasetComponents: more variable columns than variables");
        VariableInfo& info = *(*components.mpVariableInfos)[static_cast<std::size_t>(j - 1)];
        int k = 0;
        for (int r = spec.GetFirstRow(E::Quantitative); r > 0; r = spec.GetNextRow(E::Quantitative, r)) {
            StopWhenAsked(handler);
            ++k;
            if (k > nObs)
                break;
            float fValue = kMis;
            if (E::IsQuantitative(eRole)) {
                ParseFloat(data, c, r, handler, szMissingText, fValue);
            } else {
                const std::string strText = data.GetStringValue(c, r);
                if (!strText.empty() && strText != strMissing) {
                    if (eRole == E::DateTimeY || eRole == E::DateTime) {
                        auto* pDate = const_cast<DateTimeVariableInfo*>(info.AsDateTimeVariableInfo());
                        if (!pDate)
                            throw NCInternalError("GenerateDatasetComponents: a date-time column without its variable");
                        if (pDate->GetOrigin().GetTime().is_not_a_date_time()) {
                            boost::posix_time::ptime t;
                            if (DvTimeUtl::DateTimeFormatter(pDate->GetParseType(), pDate->GetOriginalFormat())
                                    .Parse(strText, t)) {
                                const DateTimeVariableInfo reference(
                                    pDate->GetUserID(1), pDate->GetUniqueID(), pDate->GetParseType(),
                                    pDate->GetOriginalFormat(), pDate->GetDatasetFormat(), DvTimeUtl::SimpDateTime(t),
                                    pDate->GetTimeAccuracy());
                                pDate->CopySettings(reference);
                            }
                        }
                        const float fCode = pDate->EncodeOriginal(strText);
                        if (fCode == kUnencodableValue) {
                            AddToErrorMatrix(errors, iPrimaryRow > 0 ? data.GetStringValue(c, iPrimaryRow) : "",
                                             strText);
                            errorCells.emplace_back(c, r);
                        } else {
                            fValue = fCode;
                            if (!pDate->IsValidTimeRange(fCode))
                                handler.DateTimeOutOfRange(strText, strText, c, r);
                        }
                    } else {
                        const float fCode = info.Encode(strText);
                        if (fCode == kUnencodableValue) {
                            if (!handler.NewQualitativeVariableSetting(
                                    iPrimaryRow > 0 ? data.GetStringValue(c, iPrimaryRow) : std::string(), strText, c,
                                    r))
                                Fail(ExceptionMessage("New qualitative setting."), 19);
                        } else {
                            fValue = fCode;
                        }
                    }
                }
            }
            matrix(k, j, fValue);
        }
    }
    if (!errors.empty())
        handler.IncorrectDateTimeVariableSettings(errors, errorCells);
}

// ---- names of the identifier series ----------------------------------------------------------

void GenerateDatasetComponents::GetIDNames(const ImportSpec& spec, ComponentsList& result,
                                           const WriteSpreadSheetData& data)
{
    if (result.empty() || !result[0] || result[0]->mpVariableInfos->empty() || result[0]->mpObservationInfos->empty())
        return;
    DatasetComponents& primary = *result[0];
    auto pObsNames = std::make_unique<std::vector<std::string>>(
        static_cast<std::size_t>(primary.mpObservationInfos->front()->SizeUserIDs()));
    auto pVarNames = std::make_unique<std::vector<std::string>>(
        static_cast<std::size_t>(primary.mpVariableInfos->front()->SizeUserIDs()));
    const auto setName = [](std::vector<std::string>& names, std::size_t iPos, std::string strName) {
        if (strName == "Primary ID")
            strName = "Primary ID Source";
        if (iPos < names.size())
            names[iPos] = std::move(strName);
    };
    if (!pObsNames->empty())
        (*pObsNames)[0] = "Primary ID";
    if (!pVarNames->empty())
        (*pVarNames)[0] = "Primary ID";

    std::size_t iPos = 1;
    const bool bBatch = spec.GetFirstCol(E::BatchID) > 0;
    if (bBatch)
        setName(*pObsNames, iPos++, VarObs::mszBatchIDString);
    if (spec.GetFirstCol(E::PhaseID) > 0)
        setName(*pObsNames, iPos++, bBatch ? VarObs::mszPhaseIDString : VarObs::mszClassIDString);
    if (spec.GetFirstCol(E::UnitID) > 0)
        setName(*pObsNames, iPos++, VarObs::mszUnitIDString);
    if (spec.GetFirstCol(E::PhaseIterationID) > 0)
        setName(*pObsNames, iPos++, VarObs::mszPhaseIterationIDString);
    const int iPrimaryRow = spec.GetFirstRow(E::PrimaryVarID);
    const int iFirstData = spec.GetFirstRow(E::Quantitative);
    bool bRowAboveUsed = false;
    int iNumber = 1;
    for (int c = spec.GetFirstCol(E::SecondaryObsID); c > 0; c = spec.GetNextCol(E::SecondaryObsID, c), ++iNumber) {
        std::string strName = iPrimaryRow > 0 ? data.GetStringValue(c, iPrimaryRow) : std::string();
        if (strName.empty() && iFirstData >= 2) {
            strName = data.GetStringValue(c, iFirstData - 1);
            bRowAboveUsed = true;
        }
        if (strName.empty())
            strName = "Obs. Sec. ID: " + std::to_string(iNumber);
        setName(*pObsNames, iPos++, std::move(strName));
    }

    std::size_t iVarPos = 1;
    if (spec.GetFirstRow(E::SpectralID) > 0 && pVarNames->size() >= 2) {
        (*pVarNames)[1] = "Spectral ID";
        iVarPos = 2;
    }
    const int iPrimaryCol = spec.GetFirstCol(E::PrimaryObsID);
    for (int r = spec.GetFirstRow(E::SecondaryVarID); r > 0; r = spec.GetNextRow(E::SecondaryVarID, r), ++iVarPos) {
        std::string strName;
        const bool bSkip = bRowAboveUsed && r == iFirstData - 1;
        if (!bSkip) {
            strName = data.GetStringValue(1, r);
            if (strName.empty() && iPrimaryCol > 1)
                strName = data.GetStringValue(iPrimaryCol, r);
        }
        if (strName.empty())
            strName = "Var. Sec. ID: " + std::to_string(iVarPos);
        setName(*pVarNames, iVarPos, std::move(strName));
    }

    const std::size_t nSecondary = static_cast<std::size_t>(spec.SizeCols(E::SecondaryObsID));
    for (std::size_t k = 1; k < result.size(); ++k) {
        DatasetComponents& other = *result[k];
        if (!other.mpObservationLabels)
            other.mpObservationLabels = std::make_unique<std::vector<std::string>>();
        if (other.mpObservationLabels->size() + nSecondary == pObsNames->size())
            for (std::size_t i = pObsNames->size() - nSecondary; i < pObsNames->size(); ++i)
                other.mpObservationLabels->push_back((*pObsNames)[i]);
        if (!other.mpVariableLabels) {
            other.mpVariableLabels = std::make_unique<std::vector<std::string>>(*pVarNames);
        } else if (!pVarNames->empty() && other.mpVariableLabels->size() >= pVarNames->size()) {
            const std::size_t iOffset = other.mpVariableLabels->size() - pVarNames->size();
            for (std::size_t i = 0; i < pVarNames->size(); ++i)
                if ((*other.mpVariableLabels)[iOffset + i].empty())
                    (*other.mpVariableLabels)[iOffset + i] = (*pVarNames)[i];
        }
        if (!primary.mstrName.empty())
            other.mstrName = "BC_" + primary.mstrName + (other.mstrName.empty() ? "" : '_' + other.mstrName);
    }
    primary.mpObservationLabels = std::move(pObsNames);
    primary.mpVariableLabels = std::move(pVarNames);
}
