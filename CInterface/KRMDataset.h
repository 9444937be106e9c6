/* Edits of a dataset of an open project.
 *
 * KR_DeleteDatasetObservations and KR_DeleteDatasetVariables remove rows or
 * columns of a dataset, given by their 1-based positions in any order. The
 * models that use the removed data go first, without a question to the
 * host: for observations every model that uses the dataset, for variables
 * every model whose workset uses one of them, each with the models built on
 * it. Positions outside 1 to the number of observations (variables), or a
 * position given twice, give KR_E_INVALID_PARAMETER before anything changes,
 * with the position named in the last error; an empty list changes nothing.
 * An invalid dataset or position handle gives KR_E_INVALID_HANDLE; a failure
 * while the models or the data go gives KR_E_UNKNOWN_EXCEPTION with its
 * reason (models already deleted stay deleted). Model handles of deleted
 * models are released. The project then holds unsaved records (its
 * variable or observation table, the edited dataset): the next KR_Save or
 * KR_CloseProject stores them with the dataset (KRProjectFunctions.h), so
 * a close without a save keeps the edit, and a process that ends without a
 * close leaves the file as the last save left it. A deletion of
 * observations that the project's active prediction set holds, when no
 * other prediction set can take its place, saves the project at once: a
 * new set is made of the first dataset's rows (titled with its name and
 * " PS") and the project saved, the deletion included (an imported
 * project's one set holds the rows of its dataset).
 *
 * KR_AddGeneratedVariables evaluates a formula over the dataset and appends
 * each result column as a new variable (a generated variable: its formula
 * is kept and run again for new rows when a model predicts). The formula
 * language (variables V<n> and ranges V[1:3], model vectors M1:T1, the
 * operators and function families, the missing-value rule and what an error
 * reports, with examples) is described in docs/formulas.md (installed as
 * share/doc/kaltra-r/formulas.md). A formula that cannot be evaluated gives the position and
 * the token the parser stood on in the last error. pNames may be
 * null or point to a null handle (default names "v" followed by the column
 * number, "1" appended while taken); else row 1 of the string matrix holds
 * the names, one per result column, and row s their identifiers in ID
 * series s (missing entries empty). Codes: KR_E_INVALID_HANDLE for an
 * invalid dataset or name handle, KR_E_VARIABLE_NAMES_NOT_UNIQUE for two
 * names equal without regard to case or a name a variable of the dataset
 * has, KR_E_UNKNOWN_EXCEPTION with the reason in the last error for an
 * invalid name, an empty or unparsable expression, or fewer names than
 * columns. Names and expression are checked before anything changes. The
 * new variables join the project's variable table, which the next KR_Save
 * or KR_CloseProject stores with the dataset; the call saves nothing
 * itself. */
#ifndef KALTRA_R_KRMDATASET_H
#define KALTRA_R_KRMDATASET_H

#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every observation, or every variable, may be deleted: the dataset is then
 * empty (0 observations or 0 variables) and stays in the project. */
KR_API KR_ErrorCode KR_DeleteDatasetObservations(KR_Dataset hDataset, KR_IntVector hPositions);
KR_API KR_ErrorCode KR_DeleteDatasetVariables(KR_Dataset hDataset, KR_IntVector hPositions);
/* A null szExpression gives KR_E_UNKNOWN_EXCEPTION ("The argument
 * szExpression is null."), after the handles and the names are checked. A
 * variable number past the dataset's last (V99 on three variables) is
 * refused with the count in the last error ("There is no variable 99: the
 * dataset has 3 variables."). Without names, the new variable of result column k is "v"
 * followed by N + k for a dataset of N variables (its column number), with
 * "1" appended while the project has a variable of that name (v31 where
 * v3 is taken); the name the formula gives the column ("V1+V3") is its
 * recipe, not its name. */
KR_API KR_ErrorCode KR_AddGeneratedVariables(KR_Dataset hDataset, const KR_StringMatrix* pNames,
                                             const char* szExpression);

#ifdef __cplusplus
}
#endif

#endif
