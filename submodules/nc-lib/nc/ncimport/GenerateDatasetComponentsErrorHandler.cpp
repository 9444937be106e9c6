/*
 * Holds the answers that apply when a host overrides nothing: mostly false or Abort, with a few
 * that let the generation go on. Among the virtual methods here, the spectral scale question reads
 * the specification, the phase name question hands its argument back, and the maturity question
 * does real work on the components; the others ignore their arguments. No handler state is kept
 * between calls, so an answer does not depend on what was asked before.
 */
#include "nc/ncimport/GenerateDatasetComponentsErrorHandler.h"

#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMis;

// The base class cannot be instantiated because two of its questions have no body there; the
// derived class answers false to both, which makes this shared object possible.
DefaultGenerateDatasetComponentsErrorHandler DefaultGenerateDatasetComponentsErrorHandler::sInstance;

using Handler = GenerateDatasetComponentsErrorHandler;

// Returns string literals, so the pointer stays valid for the whole run and must not be freed. 4
// gives "batch", while 0, 8 and -1 all reach the default branch; an identifier kind added to the
// enumeration needs its own case here, or it would be called a primary variable.
const char* Handler::IDTypeText(int eType)
{
    switch (eType) {
    case SecondaryVariable:
        return "secondary variable";
    case PrimaryObservation:
        return "primary observation";
    case SecondaryObservation:
        return "secondary observation";
    case Batch:
        return "batch";
    case Phase:
        return "phase";
    case Unit:
        return "unit";
    case PhaseIteration:
        return "phase iteration";
    default:
        return "primary variable";
    }
}

int Handler::BatchNamesNotUniqueOrBatchesNotConsecutive(ImportSpec&, WriteSpreadSheetData&, const char*)
{
    return Abort;
}
bool Handler::PhaseNamesNotUniqueOrPhasesNotConsecutive(ImportSpec&, WriteSpreadSheetData&, const char*, const char*)
{
    return false;
}
bool Handler::UnitNamesNotConsecutive(ImportSpec&, WriteSpreadSheetData&, const std::string&, const std::string&)
{
    return false;
}
bool Handler::PhaseIterationNamesNotConsecutive(ImportSpec&, WriteSpreadSheetData&, const std::string&,
                                                const std::string&)
{
    return false;
}
int Handler::BatchNameFoundInOtherDataset(ImportSpec&, WriteSpreadSheetData&, const char*)
{
    return Abort;
}
int Handler::ConflictingPhaseOrder(ImportSpec&)
{
    // 0 has the value of Ignore, unlike the Abort given for most other identifier conflicts.
    return 0;
}
int Handler::MisMatchingVariableIDs(const std::vector<std::string>*, const std::vector<std::string>*, int)
{
    return 1;
}
// This and the next two questions answer true, so a new setting or a doubtful date does not end
// the import unless an override says otherwise.
bool Handler::NewQualitativeVariableSetting(std::string, std::string, int, int)
{
    return true;
}
bool Handler::DateTimeOutOfRange(std::string, std::string, int, int)
{
    return true;
}
bool Handler::IncorrectDateTimeVariableSettings(const std::vector<std::vector<std::string>>&,
                                                const std::vector<std::pair<int, int>>&)
{
    return true;
}
int Handler::IncorrectDateTimeVariable(std::string, std::string, int)
{
    return 1;
}
// The void questions only notify: there is no answer to give, so the empty bodies here let the
// caller carry on.
void Handler::MoreThan20Phases(unsigned long) {}
void Handler::MoreThan20QualitativeSettings(unsigned long, int, int) {}
bool Handler::BatchNameEmpty(ImportSpec&, WriteSpreadSheetData&, int, int, int)
{
    return false;
}
bool Handler::InValidFloat(WriteSpreadSheetData&, int, int, std::string&)
{
    return false;
}
void Handler::BigValueDetected(int, int, float) {}
bool Handler::VariableTypeDiffer(ImportSpec&, WriteSpreadSheetData&, int, int, std::string, std::string, bool)
{
    return false;
}
bool Handler::SameDateTimeVariableMismatch(ImportSpec&, WriteSpreadSheetData&, int, int)
{
    return false;
}
void Handler::MissingRowsAndColumns(ImportSpec*, const std::list<int>&, const std::list<int>&, const std::list<int>&,
                                    const std::list<int>&)
{}
bool Handler::NoBatchID(ImportSpec&, WriteSpreadSheetData&)
{
    return false;
}
int Handler::UnExpectedBatchID(ImportSpec&, std::string, std::string&, int)
{
    return Abort;
}
int Handler::UnExpectedID(ImportSpec&, std::string, std::string&, int, int)
{
    return Abort;
}
// Answers from the specification: true when a spectral identifier row is set, or when there is no
// quantitative column. It is false only when quantitative columns exist and no such row does. Rows
// and columns count from 1 here, so a first index of 0 or less means none.
bool Handler::NoSpectralScale(ImportSpec& spec, WriteSpreadSheetData&) const
{
    if (spec.GetFirstRow(ImportSpec::SpectralID) > 0)
        return true;
    return spec.GetFirstCol(ImportSpec::Quantitative) <= 0;
}
int Handler::SpectralIDNonMonotonic(ImportSpec&, WriteSpreadSheetData&, int, int, std::string&) const
{
    return Abort;
}
int Handler::SpectralIDNotNumerical(ImportSpec&, WriteSpreadSheetData&, int, int, std::string&) const
{
    return Abort;
}
bool Handler::NoPhaseID(ImportSpec&, WriteSpreadSheetData&)
{
    return false;
}
bool Handler::NoPrimaryObsID(ImportSpec&, WriteSpreadSheetData&)
{
    return false;
}
bool Handler::NoPrimaryVarID(ImportSpec&, WriteSpreadSheetData&)
{
    return false;
}
bool Handler::NonBCVariablesInBCDataset(ImportSpec&, WriteSpreadSheetData&)
{
    return false;
}
bool Handler::PhaseNameEmpty(ImportSpec&, WriteSpreadSheetData&, int, int, int)
{
    return false;
}
int Handler::PrimaryVarIDNotUnique(ImportSpec&, WriteSpreadSheetData&, int, int, std::string&)
{
    return Abort;
}
bool Handler::PrimaryVarIDInvalid(ImportSpec&, WriteSpreadSheetData&, int, int, std::string&, MaxStringValidator&, int,
                                  IDType)
{
    return false;
}
// An override that wants to go on can put a new name into the identifier, which comes by
// reference, and test candidates with the IsUnique argument; the default tries nothing.
int Handler::PrimaryObsIDNotUnique(ImportSpec&, WriteSpreadSheetData&, int, int, std::string&, const IsUnique&)
{
    return Abort;
}
bool Handler::PrimaryObsIDInvalid(ImportSpec&, WriteSpreadSheetData&, int, int, std::string&, MaxStringValidator&, int,
                                  IDType)
{
    return false;
}
int Handler::CommonObsAndVarIDs(ImportSpec&, WriteSpreadSheetData&, const std::set<int>&, const std::set<int>&,
                                const NCDataSetInfo&)
{
    return Abort;
}
int Handler::CommonBatchesAndVarialbes(ImportSpec&, WriteSpreadSheetData&, const NCDataSetInfo&,
                                       const std::list<std::pair<std::string, std::string>>&)
{
    return Abort;
}
// Works in two passes: the first collects run lengths, the second walks the matrix rows and
// numbers them from 0 within each run. Phases A with 3 observations, A with 2 and B with 2 give
// the runs 5 and 2 and the values 0 1 2 3 4 0 1. Batch information and import settings may be
// null, but the observation infos, the variable infos and the matrix must be set.
int Handler::NoSpecifiedMaturity(DatasetComponents& components)
{
    // Runs in observation order: a batch's consecutive phase entries of one
    // name merged, or the whole batch without a phase list.
    std::vector<int> runs;
    if (components.mpBatchInfoVector)
        for (const auto& pBatch : components.mpBatchInfoVector->mvecBatches) {
            if (!pBatch)
                continue;
            const ClassInfoVector* pPhases = pBatch->GetClassVectorPtr();
            if (!pPhases) {
                runs.push_back(pBatch->GetNumObs());
                continue;
            }
            std::string name;
            int sum = 0;
            // Name, sum and open flag start afresh for each batch, so equal phase names at the end
            // of one batch and the start of the next are never merged.
            bool bOpen = false;
            for (const auto& pPhase : *pPhases) {
                if (!pPhase)
                    continue;
                if (bOpen && pPhase->GetName() == name) {
                    sum += pPhase->GetNumObs();
                    continue;
                }
                // A run of length 0 may be stored here; it numbers no rows, yet it still separates
                // its neighbours: A 3, B 0, A 2 gives 3, 0, 2.
                if (bOpen)
                    runs.push_back(sum);
                name = pPhase->GetName();
                sum = pPhase->GetNumObs();
                bOpen = true;
            }
            // The loop stores a run only when the name changes, so the last one has to be stored
            // here.
            if (bOpen && sum != 0)
                runs.push_back(sum);
        }
    const auto& observations = *components.mpObservationInfos;
    const int iIteration =
        components.mpBatchImportSettings ? components.mpBatchImportSettings->miPhaseIterationSeries : -1;
    // The series number counts from 1. When none is set or an observation has too few identifiers,
    // the name is empty, so such observations count as one iteration.
    auto iterationOf = [iIteration](const ObservationInfo& info) {
        // Never destroyed: calls made while the process exits use it.
        static const std::string& sNone = *new std::string();
        return iIteration >= 1 && iIteration <= info.SizeUserIDs() ? info.GetUserID(iIteration) : sNone;
    };
    std::string reference = iIteration >= 1 && !observations.empty() ? iterationOf(*observations.front()) : "";
    NCDataMatrix<float>& matrix = *components.mpDataMatrix;
    const int nRows = matrix.SizeRows();
    // Every row starts as missing; rows beyond the sum of the runs keep that value.
    NCDataVector<float> values(nRows, kMis);
    int row = 0;
    for (const int length : runs) {
        int counter = 0;
        // The row index goes on across runs, and the loop stops at the end of the matrix or of the
        // observations even if the runs add up to more.
        for (int i = 0; i < length && row < nRows && row < static_cast<int>(observations.size()); ++i, ++row) {
            if (iIteration >= 1) {
                // The lambda returns a copy, because its deduced return type drops the reference;
                // binding it to a const reference keeps the copy alive through this block.
                const std::string& name = iterationOf(*observations[static_cast<size_t>(row)]);
                // A new iteration restarts the count inside a run: names a a b b b in one run of 5
                // give 0 1 0 1 2.
                if (name != reference) {
                    counter = 0;
                    reference = name;
                }
            }
            values(row + 1, static_cast<float>(counter++));
        }
    }
    auto pTime = std::make_unique<QuantitativeVariableInfo>(BatchInfo::GetGeneratedTimeVariableName(), UNIQUEID_UNKNOWN,
                                                            "IndexByPhase(0)", -1, -1, VariableInfo::REGULAR_VARIABLE);
    pTime->SetBlock(VariableInfo::Y_BLOCK);
    // The description and the column are both added at the end and must be added together, so that
    // the last variable info describes the last matrix column.
    components.mpVariableInfos->push_back(std::move(pTime));
    matrix.InsertColumn(matrix.SizeColumns() + 1, values);
    return Retry;
}
bool Handler::Stop()
{
    return false;
}
// The result is the argument itself, so it lives no longer than the string passed in; a caller
// must not keep it after passing a temporary.
const std::string& Handler::GetMergedPhaseName(const std::string& strPhase)
{
    return strPhase;
}
