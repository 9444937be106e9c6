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
 * There is no other release call but KR_CloseProject, which releases the
 * imports started on the project (see KR_InitImportDataset). Finishing
 * calls set the caller's import variable to null when they release it.
 *
 * The first call that supplies observation rows fixes their number; the
 * first that supplies identifier series fixes the number of series; later
 * calls that disagree get KR_E_INVALID_DIMENSIONS and change nothing.
 * Variables are numbered 1, 2, ... in the order added, quantitative and
 * qualitative together; Y columns name these numbers. A primary series
 * number of 0 or less leaves the primary identifiers to be generated
 * ("1", "2", ... for observations, "Var_1", "Var_2", ... for variables);
 * a number past the series given names none, and the finish fails with
 * KR_E_UNKNOWN_EXCEPTION ("No primary variable identifier has been
 * specified.", or the same of an observation identifier).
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
/* An import into the open project hProject. The import stays live when that
 * project is closed or its handle replaced: its dataset finish then fails and
 * keeps it, and only a finish (KR_FinishImportDataset that succeeds, or
 * KR_FinishImport) releases it. */
KR_API KR_ErrorCode KR_InitImportDataset(KR_Project hProject, const char* szDatasetName, KR_Import* pImport);
/* A failed save is reported as KR_E_UNKNOWN_EXCEPTION, "The data set could
 * not be created. The project could not be saved."; the datasets made are
 * then withdrawn again. KR_FinishImport refuses a project slot that holds a live
 * handle of another kind (KR_E_INVALID_PROJECT_HANDLE, the slot kept); as on
 * any failure, the import is released and its new project file removed. */
KR_API KR_ErrorCode KR_FinishImport(KR_Import* pImport, KR_Project* pProject);
/* Creates the dataset in the open project the import started from and saves
 * the project: the file holds the new dataset, and everything the session
 * wrote before, when the call returns. The project handle's dataset handles
 * and its dataset count show it at once. */
KR_API KR_ErrorCode KR_FinishImportDataset(KR_Import* pImport, int* piDatasetNumber);
/* Merges the import into dataset iDatasetNumber of the open project and
 * saves the project. The merge is the union of the two tables by
 * identifiers: observations and variables are matched by their primary
 * identifiers in the project; rows the dataset lacks are added after its
 * rows, variables it lacks after its columns, and a cell that one side has
 * no value for is missing (-99). The import may share observations or
 * variables with a dataset of the project, not both: new rows of the
 * dataset's variables, or new variables of its rows. The dataset loses its trimming and its
 * local-centering values; local-centering values given to the import are
 * not taken over. The dataset handles of the project show the merged table
 * at once (its rows, observation names, variables), saved or not. Codes:
 * KR_E_DATASET_NOT_FOUND for a number that names no dataset (nothing
 * changes); KR_E_UNKNOWN_EXCEPTION when the import holds observations and
 * variables that a dataset of the project has both (the last error names
 * that dataset; the new data, not named before they are stored, show as
 * '') or gives
 * no data; KR_E_SAVE_PROJECT when the save fails (the merge stays in the
 * dataset and the import is kept: finishing again into the same dataset
 * saves it without merging twice). On a failure the import is kept for the
 * caller to correct and finish again. */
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
 * column per variable of the call; a matrix of 0 rows and 0 columns
 * (KR_InitStringMatrix(&m, 0, 0)) gives no names, so that the finish
 * generates them (KR_InitStringMatrix refuses 1 by 0 with
 * KR_E_INVALID_PARAMETER). Primary identifiers (of variables here, of
 * observations in KR_SetObservationNames) must differ without regard to
 * case; a repeat is found by the finish, which fails with
 * KR_E_UNKNOWN_EXCEPTION and names the first two equal names with their
 * positions ("The names 'Temp' (variable 1) and 'TEMP' (variable 3) are
 * equal without regard to case."; variables counted in the order added).
 * Qualitative values: the variable's settings are its distinct texts in a
 * natural order without regard to case ("b", "B2", "b10"); texts equal but
 * for case are one setting, spelled as the first of them in byte order;
 * "NA" and any other text is a setting unless it is the missing text
 * (KR_SetMissingValueStringRepresentation). */
KR_API KR_ErrorCode KR_AddQuantitativeVariables(KR_Import hImport, KR_FloatMatrix* pValues, KR_StringMatrix* pNames,
                                                int iPrimaryVariableSeries);
KR_API KR_ErrorCode KR_AddQualitativeVariables(KR_Import hImport, KR_StringMatrix* pValues, KR_StringMatrix* pNames,
                                               int iPrimaryVariableSeries);
/* Rows are observations, columns observation-identifier series. */
KR_API KR_ErrorCode KR_SetObservationNames(KR_Import hImport, KR_StringMatrix* pNames, int iPrimaryObservationSeries);
/* The names of the identifier series, one per series. The dataset shows
 * its primary series first, named "Primary ID" whatever name it is given
 * here (KR_GetDataSetObservationIDName and KR_GetDataSetVariableIDName read
 * it so); another series named "Primary ID" reads "Primary ID Source".
 * The other series follow in order with their names, but for series 1 when
 * it is not the primary one: its name is not read (its place in the
 * import's grid holds the variable-series names), and the series reads
 * "Obs. Sec. ID: <n>" ("Var. Sec. ID: <n>" for variables; n counts the
 * secondary series), as does a series without a name. A primary series
 * number of 0 or less thus also takes series 1's name away: the generated
 * primary series comes first and the host's series 1 follows it unnamed.
 * A date-time series
 * (KR_SetDateTimeColumns) becomes a variable and is no identifier series
 * of the dataset. */
KR_API KR_ErrorCode KR_SetVariableIDSeriesNames(KR_Import hImport, KR_StringVector* pNames);
KR_API KR_ErrorCode KR_SetObservationIDSeriesNames(KR_Import hImport, KR_StringVector* pNames);
/* Variable numbers (1 to the number of variables added so far). */
KR_API KR_ErrorCode KR_SetYColumns(KR_Import hImport, KR_IntVector* pColumns);
/* Columns of the observation-identifier matrix that hold dates and times.
 * The list is kept unchecked, in any order of the calls; a number that at
 * the finish names no observation identifier series (KR_SetObservationNames,
 * KR_SetObservationIDSeriesNames) names no date-time column and is passed
 * over. Such a column (unless
 * primary) becomes a date-time variable, a response when its number also
 * stands among the Y columns, and leaves the observation identifiers:
 * - it comes first among the dataset's variables, before the variables
 *   added (in column order when there are several), so that their positions
 *   in the dataset shift by one per date-time column (Y columns still name
 *   the import's own variable numbers);
 * - it is named by its series' name (KR_SetObservationIDSeriesNames): a
 *   series without a name, and series 1 (whose name is not read), leave
 *   the variable without one, and the finish fails with
 *   KR_E_UNKNOWN_EXCEPTION ("At least one primary variable identifier is
 *   missing.", followed by the series' number);
 * - its texts are read in the formats of the process's locale; its values
 *   are seconds after the first date the column reads (the first row whose
 *   text reads as a date gives 0), shown as "yyyy-MM-dd HH:mm:ss";
 * - a cell that is empty, or whose text is not a date, is missing (-99). */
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
