/*
 * Looks up what a row or column role means: its text, its x or y block, which group it belongs to,
 * and the variable type it matches. The functions keep no state and depend on the numbering of the
 * roles, because the two tables are indexed by role number and several tests are plain ranges.
 * Renumbering or inserting a role therefore means changing the tables, the ranges and the case
 * lists together. Two functions link roles to dataset variables: one gives the variable type of a
 * role, the other picks the column role for an existing variable.
 */
#include "nc/ncimport/ImportSpecEnum.h"

#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/VariableInfo.h"

namespace
{
// Indexed by role number. Several roles share a text, so a text alone does not lead back to one
// role: 2 and 3 both give "qualitative", and 11, 12 and 13 all give "datetime".
constexpr const char* kRoleTexts[] = {
    "quantitative",
    "excluded",
    "qualitative",
    "qualitative",
    "quantitative",
    "primaryobsid",
    "secondaryobsid",
    "batchid",
    "phaseid",
    "unitid",
    "phaseiterationid",
    "datetime",
    "datetime",
    "datetime",
    "",
    "batchcondition",
    "qualitativebatchcondition",
    "qualitativebatchcondition",
    "batchcondition",
    "phasecondition",
    "qualitativephasecondition",
    "qualitativephasecondition",
    "phasecondition",
    "phaseiterationcondition",
    "qualitativephaseiterationcondition",
    "qualitativephaseiterationcondition",
    "phaseiterationcondition",
    "primaryvarid",
    "secondaryvarid",
    "spectralid",
};
static_assert(sizeof kRoleTexts / sizeof kRoleTexts[0] == 30);

// Block of the column roles 0 to 26: 'x', 'y' or 0 for none.
constexpr char kBlocks[] = {'x', 0,   'x', 'y', 'y', 0,   0,   0,   0,   0,   0,   'y', 'x', 'x',
                            0,   'x', 'x', 'y', 'y', 'x', 'x', 'y', 'y', 'x', 'x', 'y', 'y'};
// Roles 27 to 29 have no entry, so the bound must be tested before this table is indexed.
static_assert(sizeof kBlocks == 27);
} // namespace

const char* ImportSpecEnum::ToRowColString(RowColType eType)
{
    // The enum has a 16-bit underlying type and can hold numbers that name no role; those,
    // negative ones included, give the empty text.
    const int i = static_cast<int>(eType);
    return i >= 0 && i <= 29 ? kRoleTexts[i] : "";
}

const char* ImportSpecEnum::ToBlockString(RowColType eType)
{
    const int i = static_cast<int>(eType);
    if (i < 0 || i > 26 || kBlocks[i] == 0)
        return "";
    return kBlocks[i] == 'x' ? "x" : "y";
}

bool ImportSpecEnum::IsVariable(RowColType eType, bool bIncludeConditions)
{
    switch (eType) {
    case Quantitative:
    case Qualitative:
    case QualitativeY:
    case QuantitativeY:
    case DateTimeY:
    case DateTime:
    case Time:
    case Maturity:
        return true;
    default:
        // Identifier roles and Excluded also arrive here and give false, since they lie outside
        // the condition range.
        return IsCondition(eType) && bIncludeConditions;
    }
}

bool ImportSpecEnum::IsRowRole(RowColType eType)
{
    // Quantitative and Excluded are column roles too, so a true result does not prove that the
    // role came from a row.
    return eType == Quantitative || eType == Excluded || eType == PrimaryVarID || eType == SecondaryVarID ||
           eType == SpectralID;
}

bool ImportSpecEnum::IsColumnRole(RowColType eType)
{
    return eType >= Quantitative && eType <= PhaseIterationConditionY;
}

bool ImportSpecEnum::IsCondition(RowColType eType)
{
    return eType >= BatchCondition && eType <= PhaseIterationConditionY;
}

bool ImportSpecEnum::IsQuantitative(RowColType eType)
{
    // Within each group of four condition roles the quantitative ones are the outer two, such as
    // 15 and 18, so a single range cannot select them. DateTime and DateTimeY are neither
    // quantitative nor qualitative, whereas Time and Maturity count as quantitative.
    switch (eType) {
    case Quantitative:
    case QuantitativeY:
    case Time:
    case Maturity:
    case BatchCondition:
    case BatchConditionY:
    case PhaseCondition:
    case PhaseConditionY:
    case PhaseIterationCondition:
    case PhaseIterationConditionY:
        return true;
    default:
        return false;
    }
}

bool ImportSpecEnum::IsQualitative(RowColType eType)
{
    switch (eType) {
    case Qualitative:
    case QualitativeY:
    case QualitativeBatchCondition:
    case QualitativeBatchConditionY:
    case QualitativePhaseCondition:
    case QualitativePhaseConditionY:
    case QualitativePhaseIterationCondition:
    case QualitativePhaseIterationConditionY:
        return true;
    default:
        return false;
    }
}

// Block and qualitative form are lost here: 15, 16, 17 and 18 all give the batch condition type.
// Identifiers and Excluded fall through to the regular type.
int ImportSpecEnum::ColTypeToVarType(RowColType eType)
{
    if (eType >= BatchCondition && eType <= BatchConditionY)
        return VariableInfo::BATCH_CONDITION;
    if (eType >= PhaseCondition && eType <= PhaseConditionY)
        return VariableInfo::PHASE_VARIABLE;
    if (eType >= PhaseIterationCondition && eType <= PhaseIterationConditionY)
        return VariableInfo::PHASE_ITERATION_CONDITION;
    return VariableInfo::REGULAR_VARIABLE;
}

// The info is dereferenced at once and must not be null. Time and Maturity are not produced: a
// date-time variable gives DateTime or DateTimeY.
ImportSpecEnum::RowColType ImportSpecEnum::ToColType(const VariableInfo* pInfo)
{
    // Blocks 1 and 3 count as y, any other value as x. A qualitative batch condition in block 3
    // thus becomes role 17, and in block 0 role 16.
    const bool bY = pInfo->GetBlock() == 1 || pInfo->GetBlock() == 3;
    const bool bQualitative = pInfo->AsQualitativeVariableInfo() != nullptr;
    // The condition types are settled before the date-time test, so a condition is told apart only
    // as qualitative or not.
    switch (pInfo->GetVariableType()) {
    case VariableInfo::BATCH_CONDITION:
        return bY ? (bQualitative ? QualitativeBatchConditionY : BatchConditionY)
                  : (bQualitative ? QualitativeBatchCondition : BatchCondition);
    case VariableInfo::PHASE_VARIABLE:
        return bY ? (bQualitative ? QualitativePhaseConditionY : PhaseConditionY)
                  : (bQualitative ? QualitativePhaseCondition : PhaseCondition);
    case VariableInfo::PHASE_ITERATION_CONDITION:
        return bY ? (bQualitative ? QualitativePhaseIterationConditionY : PhaseIterationConditionY)
                  : (bQualitative ? QualitativePhaseIterationCondition : PhaseIterationCondition);
    default:
        break;
    }
    if (pInfo->AsDateTimeVariableInfo())
        return bY ? DateTimeY : DateTime;
    if (bQualitative)
        return bY ? QualitativeY : Qualitative;
    return bY ? QuantitativeY : Quantitative;
}
