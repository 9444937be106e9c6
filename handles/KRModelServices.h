// The workflow behind the model functions of the C interface: storing a
// workset as models and fitting the class models of a group, with the steps
// the other model functions share. The C functions check their arguments and
// call one of these inside the frame.
//
// Errors: NCError with a text for the user, KRErrorException where the
// interface names a code; a failure part-way leaves the models stored so far.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CInterface/KRTypes.h"
#include "nc/mat/DataMatrix.h"
#include "nc/project/CVGroups.h"

class ColumnTerm;
class ColumnTerms;
class KRModel;
class KRProject;
class KRWorksetClass;
struct FittedModel;
class KRXProject;
class ModelInfo;
class OnionModel;
class NCVariables;
class PSData;
class PSPipe;

namespace KRModelServices
{
// True for a model type of a class workset.
bool IsClassType(unsigned uType);
// Stores the workset as a new model (a mother model with bMother) of the
// type iType (a KR_ModelTypeEnum value; none: from the workset's Y and
// classes), after dropping the observations its lags cannot serve; a class
// workset also stores the models of its other classes. The model numbers
// made, the first active. KRErrorException 68 when none could be made.
std::vector<int> CreateModels(const KRWorksetClass& workset, bool bMother, int iType);
// Stores the workset again as its model (a discriminant model is made
// anew) and points the model handle of its number at the stored model.
// NCError when the number is no longer a model's, NotSupportedYet for a
// batch evolution model.
void UpdateModel(const KRWorksetClass& workset);
// Changes the type of the model (a combined type; class iClass for a class
// type, else 0): nothing when it has the type already; KRErrorException 68
// when the project cannot set it, 67 for a fitted model. The new
// preprocessing is built first, so that the old model stays when it cannot
// be; then the old model (of a class model, its mother) is deleted and the
// workset stored as the new one, active, the handle pointed at it.
void ChangeModelType(KRModel& model, unsigned uType, int iClass);
// Fits the class models of the model's group (info: its descriptor) for the
// listed classes to the listed counts (predictive, X-side and Y-side
// orthogonal; negative predictive: automatically), making the models of
// classes the group lacks; a model already fitted to its counts is kept.
// The handle is refreshed after.
void AutofitClassModels(KRModel& model, const ModelInfo& info, const std::vector<int>& classes,
                        const std::vector<std::array<int, 3>>& components);
// Fits one more component of the onion-family model of the handle and
// refreshes the handle. KRErrorException 63 when no component could be
// fitted; NCError "Could not save the model." when one was fitted and could
// not be stored (a full disk): the model is set back to the components it
// had, as its stored streams hold them.
void NextComponent(KRModel& model, OnionModel& onion);
// The project and the handle after a model changed: the model active, the
// handle's pipe and workset re-read, its predictions released, the handles
// of deleted models and datasets closed.
void RefreshHandle(KRModel& model);
// Closes the handles of the models and datasets the project no longer has;
// the given model's own handle stays.
void CloseDeletedHandles(KRModel& model);
// The pipe that build makes, refused (NCError) when empty: with the reason
// the build told the message sink (no observations, no Y data ...), or
// "Could not get the pipe." when it told none.
std::shared_ptr<PSPipe> RequirePipe(const std::function<std::shared_ptr<PSPipe>()>& build);
// Saves the workset of the handle as a model of the type (NCError on failure).
void Store(KRXProject& project, const KRWorksetClass& workset, const std::shared_ptr<PSPipe>& pPipe,
           const std::shared_ptr<PSData>& pData, unsigned uType, bool bBatchYCheck);
// Gives the unfitted model iModel iGroups cross-validation groups of the
// kind by the rule (iIndex: the score model, variable or observation-ID
// series the kind reads; -1 for none) and stores the setting with it.
// KRErrorException 67 for a fitted model; unless equal values are grouped,
// NCError for fewer than two groups or more than the model allows. Equal
// values take any count: one or fewer leaves the model's groups as they are
// while the setting is stored.
void SetCVGroups(KRXProject& project, int iModel, int iGroups, CVGroups::CVGroupType eType, CVGroups::GroupBy eRule,
                 int iIndex);
// The same grouped by the scores of the fitted model iScoreModel
// (KRErrorException KR_E_MODEL_NOT_FOUND / KR_E_MODEL_NOT_FITTED first), by
// column iVariable of the model's data in dataset iDataset
// (KR_E_DATASET_NOT_FOUND, then KR_E_INVALID_INDEX outside the project's
// variables or the model's columns), or by observation-ID series iSeries
// (KR_E_INVALID_ID_INDEX outside 2 and the project's series count).
void SetCVGroupsByScores(KRXProject& project, int iModel, int iGroups, int iScoreModel, CVGroups::GroupBy eRule);
void SetCVGroupsByVariable(KRXProject& project, int iModel, int iGroups, int iDataset, int iVariable,
                           CVGroups::GroupBy eRule);
void SetCVGroupsByObservationID(KRXProject& project, int iModel, int iGroups, int iSeries, CVGroups::GroupBy eRule);
// Sets what the fitted model exports as a hierarchical base model (iParts:
// 1 to 3; 0 ends the export) and refreshes the handle; the handles of the
// models deleted with it are closed, also after a failure. A change the
// project refused, or one the user declined, is an NCError that says the
// setting stayed and why.
void SetHierarchicalParts(KRModel& model, int iParts);
// Deletes model iModel of the project (asking nobody) with the models that
// depend on it, then closes the handles of every model that went, the
// model's own included: KRErrorException KR_E_MODEL_NOT_FOUND for a model
// the project lacks, NCError when the model stays.
void DeleteModel(KRProject& handle, int iModel);
// Refuses prediction from a spectral project of an earlier version
// (KRErrorException KR_E_OLD_SPECTRAL_PROJECT).
void RequirePredictableProject(const KRXProject& project);
// A new prepare-prediction request of the model into the slot (not null):
// KRErrorException KR_E_MODEL_NOT_FITTED for an unfitted model, then as
// RequirePredictableProject, the slot kept as it was. Returns KR_OK, or the
// code of a request the model refused, which reported it already; the slot
// is then null (a prepare-prediction the slot held stays its model's,
// unreleased).
int PreparePrediction(KRModel& model, KR_PreparePrediction& rSlot);
// The permutation test of the model's Y column iYTerm (term: its column
// term) over iPermutations refits: one row for the model and one per
// permutation, columns the correlation of the permuted Y with the original,
// R2 and Q2; into the slot. KRErrorException 8 when the term names no
// variable; the count is refused as PermutationTable says, before any work;
// NCError when the model is not a PLS model or the test gives no results.
// The empty result table of a permutation test of iPermutations refits:
// iPermutations + 1 rows of 3 columns. No bound of its own: a negative count,
// or one whose rows cannot be counted in an int, is KRErrorException 8 with
// the reason; a table memory cannot hold fails as KRCallerSizes::Allocate
// says.
std::unique_ptr<NCDataMatrix<float>> PermutationTable(int iPermutations);
void PermutationTest(const FittedModel& m, const ColumnTerm& term, int iYTerm, int iPermutations,
                     KR_FloatMatrix* pResult);

// The name of column iColumn (1-based) of a model's terms in the series
// iVarID of the project's variables.
std::string ColumnName(const ColumnTerms& terms, int iColumn, const NCVariables& variables, int iVarID);
// The first column of the terms whose name in the series iVarID is
// strName; -1 when none is.
int ColumnIndex(const ColumnTerms& terms, const NCVariables& variables, int iVarID, const std::string& strName);
} // namespace KRModelServices
