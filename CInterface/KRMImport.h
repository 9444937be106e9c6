/* Importing a host's own values into a project.
 *
 * An import starts (KR_InitImport: a new project file; KR_InitImportNoDkp: a
 * new project kept in memory; KR_InitImportDataset: a project the caller has
 * open), receives its values and names through the data calls, and ends in
 * one finishing call:
 * - KR_FinishImport creates the dataset, saves the project and hands out a
 *   project handle for it; it releases the import whatever its outcome;
 * - KR_FinishImportDataset creates the dataset in an open project and gives
 *   its number; KR_FinishImportMerge merges the data into an existing
 *   dataset. Both release the import only on success, so that the caller
 *   may correct it and finish again.
 * There is no other release call. Finishing calls set the caller's import
 * variable to null when they release it.
 *
 * The first call that supplies observation rows fixes their number; the
 * first that supplies identifier series fixes the number of series; later
 * calls that disagree get KR_E_INVALID_DIMENSIONS and change nothing.
 * Variables are numbered 1, 2, ... in the order added, quantitative and
 * qualitative together; Y columns name these numbers. A primary series
 * number of 0 or less leaves the primary identifiers to be generated
 * ("1", "2", ... for observations, "Var_1", "Var_2", ... for variables).
 *
 * The import rule for values (both finishing kinds alike). A quantitative
 * value that is NaN or infinite, or equal to the missing-value
 * representation (KR_SetMissingValueRepresentation; by default none that a
 * host would pass), becomes missing (-99 in the dataset). A value of
 * exactly -99 is not missing: it is kept as the value -99.0001 (the float
 * with bits 0xC2C6000D), so that a measured -99 is not lost, unless -99 is
 * itself the representation: a host whose data mark missing cells with -99
 * calls KR_SetMissingValueRepresentation(hImport, -99) first. A text cell
 * (qualitative values, identifiers) equal to the string representation
 * (KR_SetMissingValueStringRepresentation), empty or blank is missing; a
 * number read from a text follows the rule for values.
 *
 * Exchange arguments are passed as pointers to the caller's handle
 * variables; the import copies what it keeps and never takes them over.
 * Null out-pointers give KR_E_INVALID_PARAMETER, a bad import handle
 * KR_E_INVALID_IMPORT_HANDLE, a bad exchange handle KR_E_INVALID_HANDLE.
 * An import made with a project shares the project's lock: calls on it
 * and on the project run one at a time (KRCommon.h); a host serialises
 * the calls on an import without a project. */
#ifndef KALTRA_R_KRMIMPORT_H
#define KALTRA_R_KRMIMPORT_H

#include "KRErrorCodes.h"
#include "KRImportTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates the project file at szProjectPath (which must not exist; a folder
 * there is refused) and starts an import into it. With szTempFolder the
 * project works in a temporary folder below it until the finish writes the
 * file; a folder left there by an earlier run is deleted only when it is
 * this user's own private folder and no open project uses it. */
KR_API KR_ErrorCode KR_InitImport(const char* szProjectPath, const char* szTempFolder, KR_Import* pImport);
KR_API KR_ErrorCode KR_InitImportNoDkp(KR_Import* pImport);
KR_API KR_ErrorCode KR_InitImportDataset(KR_Project hProject, const char* szDatasetName, KR_Import* pImport);
/* A failed save is reported as KR_E_SAVE_PROJECT; the datasets made are then
 * withdrawn again. KR_FinishImport refuses a project slot that holds a live
 * handle of another kind (KR_E_INVALID_PROJECT_HANDLE, the slot kept); as on
 * any failure, the import is released and its new project file removed. */
KR_API KR_ErrorCode KR_FinishImport(KR_Import* pImport, KR_Project* pProject);
KR_API KR_ErrorCode KR_FinishImportDataset(KR_Import* pImport, int* piDatasetNumber);
KR_API KR_ErrorCode KR_FinishImportMerge(KR_Import* pImport, int iDatasetNumber);

/* A capacity hint; the third argument is not used. */
KR_API KR_ErrorCode KR_Reserve(KR_Import hImport, int iObservations, int iValuesPerObservation, int iUnused);
/* The value (and the text) that marks a missing cell in the data the import
 * is given; see the import rule above: -99 itself is a value unless it is
 * made the representation here. */
KR_API KR_ErrorCode KR_SetMissingValueRepresentation(KR_Import hImport, float fValue);
KR_API KR_ErrorCode KR_SetMissingValueStringRepresentation(KR_Import hImport, const char* szText);
/* Values: rows are observations, columns variables; each value is read by
 * the import rule above (NaN missing, -99 kept as -99.0001 unless -99 is
 * the representation). Names: one row per variable-identifier series, one
 * column per variable of the call (may be empty). */
KR_API KR_ErrorCode KR_AddQuantitativeVariables(KR_Import hImport, KR_FloatMatrix* pValues, KR_StringMatrix* pNames,
                                                int iPrimaryVariableSeries);
KR_API KR_ErrorCode KR_AddQualitativeVariables(KR_Import hImport, KR_StringMatrix* pValues, KR_StringMatrix* pNames,
                                               int iPrimaryVariableSeries);
/* Rows are observations, columns observation-identifier series. */
KR_API KR_ErrorCode KR_SetObservationNames(KR_Import hImport, KR_StringMatrix* pNames, int iPrimaryObservationSeries);
KR_API KR_ErrorCode KR_SetVariableIDSeriesNames(KR_Import hImport, KR_StringVector* pNames);
KR_API KR_ErrorCode KR_SetObservationIDSeriesNames(KR_Import hImport, KR_StringVector* pNames);
/* Variable numbers (1 to the number of variables added so far). */
KR_API KR_ErrorCode KR_SetYColumns(KR_Import hImport, KR_IntVector* pColumns);
/* Columns of the observation-identifier matrix that hold dates and times;
 * such a column (unless primary) becomes a date-time variable, a response
 * when its number also stands among the Y columns. */
KR_API KR_ErrorCode KR_SetDateTimeColumns(KR_Import hImport, KR_IntVector* pColumns);
/* A null name makes the finish name the dataset "PrimaryDS". */
KR_API KR_ErrorCode KR_SetDataSetName(KR_Import hImport, const char* szName);
/* One centre value for each named variable of the import's project (names
 * compared without regard to letter case; unknown names are skipped);
 * -99 removes a variable's value again. */
KR_API KR_ErrorCode KR_AddLocalCenteringData(KR_Import hImport, int iSeries, KR_StringVector* pVariableNames,
                                             float fCenter);

#ifdef __cplusplus
}
#endif

#endif
