// Questions about the models and datasets of a project: which depend on
// which, which belong together, which terms hold a variable, and which
// observations two of them share. The functions only read the project.
//
// Dependencies (rules every walk is built on):
// 1. Model M uses model S when S is among M's source models.
// 2. M is a PLS-tree child of S when M's PLS-tree parent is S.
// 3. M uses dataset D when D is in M's dataset list.
// 4. Dataset E is derived from D when E was made by a filter that reads D.
// 5. A batch-level dataset belongs to the models whose group number is its
//    source identifier.
// 6. Dataset E was made from model M when its source identifier is M.
// A model or dataset is never its own dependent.
//
// Stored relations can form cycles in a damaged file: every walk that
// recurses keeps the objects on its current path and turns a cycle into an
// NCError instead of recursing without end. A walk that has to look at the
// filter of a dataset made by a spectral or time-series filter reads it
// from the project; a filter that cannot be read counts as absent.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/model/TriState.h"
#include "nc/util/MissingValue.h"

class BatchAligner;
class ColumnTerms;
class ModelInfo;
class ModelPredictionBase;
class NCPredictions;
class ProjectionModel;
class WorksetSpec;
class TermLagInfo;
class ModelProject;
class NCBatchModel;
class NCStringVector;
class NCVariables;

namespace ModelUtilities
{
// One dependent object: a dataset (miModel 0) or a model (miDataset 0).
struct Depend
{
    int miDataset = 0;
    int miModel = 0;

    bool operator==(const Depend& o) const { return miDataset == o.miDataset && miModel == o.miModel; }
};
using DependList = std::vector<Depend>;

// Which models of a group FindMatchingModels returns.
enum MatchingModelE
{
    AllGroupModels = 0,
    ClassModels = 1,
    BatchPhaseModels = 2,
    ClassModelsToo = 3,
};

// ---- dependencies ---------------------------------------------------------------------------

// Adds every model that uses the model, directly or through a chain of uses
// (with bPLSTreeChildren, PLS-tree children of the model count on the first
// level).
void GetModelDependencies(const ModelProject& rProject, int iModel, std::set<int>& rModels, bool bPLSTreeChildren);
// Adds every model the model uses, directly or indirectly. NCError "A model
// in the project is no longer valid." when a model of the walk has no
// descriptor.
void GetReverseModelDependencies(const ModelProject& rProject, int iModel, std::set<int>& rModels);
// Adds every model that depends on a dataset made from the model.
void GetModelDatasetDependencies(const ModelProject& rProject, int iModel, std::set<int>& rModels);
// Adds every model that depends on the dataset and, for a given model (not
// 0), on the batch-level datasets of its group.
void GetModelDatasetDependenciesIntern(const ModelProject& rProject, int iModel, int iDataset, std::set<int>& rModels);
// The raw datasets (ordinary, batch and batch-condition) the model and all
// its sources finally read.
std::set<int> GetRawDatasetDependencies(const ModelProject& rProject, int iModel);
// The unfiltered datasets the dataset is made from (itself when it is not
// filtered).
std::vector<int> GetSourceDS(int iDataset, const ModelProject& rProject);
// Every dataset (iDataset > 0) or model depending on the object, once each,
// depth first; with variable identifiers, a filtered dataset counts only when
// its filter reads one of them.
DependList GetDependentModelsAndDatasets(const ModelProject& rProject, int iDataset, int iModel,
                                         const NCIntegralVector<unsigned int, 0u>* pVarIDs);
void GetDependentsFromDSIntern(const ModelProject& rProject, int iDataset, DependList& rList,
                               const NCIntegralVector<unsigned int, 0u>* pVarIDs);
void GetDependentsFromModelIntern(const ModelProject& rProject, int iModel, DependList& rList);
// One line per entry: "Dataset <n> '<name>'" or "Model <n> '<description>'".
std::string DependenciesToString(const ModelProject& rProject, const DependList& rList);
// Adds the models of the PLS tree below the model, found among the
// candidates (every other model of its group when none are given).
void GetPLSTreeDependencies(const ModelProject& rProject, int iModel, std::set<int>& rModels,
                            const NCIntegralVector<int, NCMissing::kMisInt>* pCandidates);

// ---- lookups ------------------------------------------------------------------------------------

// The models of the model's group, ascending (see MatchingModelE); a
// negative number names the group of the first model whose class mother it
// is, which is then always included. A model of the project without its
// descriptor is a failed precondition.
NCIntegralVector<int, NCMissing::kMisInt> FindMatchingModels(const ModelProject& rProject, int iModel,
                                                             bool bIncludeSelf, MatchingModelE eKind);
// The models of the same session (the model included), in project order;
// empty for session 0.
NCIntegralVector<int, NCMissing::kMisInt> FindMatchingSessionModels(const ModelProject& rProject, int iModel);
// The batch phase model of the model's group with that phase, or -1.
int FindMatchingBatchModel(const ModelProject& rProject, int iPhase, int iModel);
// Whether the model is fitted and has a component (joint ones for MOCA).
bool ModelHasComponents(const ModelProject& rProject, int iModel);
// Puts the two numbers in ascending order.
void SortT2Components(int& rFirst, int& rSecond);
// The model itself when it has lagged terms, else the first such model of
// the project, else 0.
int GetFirstLaggedModel(const ModelProject& rProject, int iModel);
// The components of the OSC model of the filter that made the dataset, or -1.
int NumberOfOSCComponents(const ModelProject& rProject, int iDataset);
// The 1-based index of the X term that is the plain term of the variable
// (qualitative terms only with bQualitative), or -1.
int GetModelIndexFromVariableID(const ModelProject& rProject, int iModel, unsigned int uVariable, bool bQualitative);
// Appends the variable of each single-variable term (with bAll also of
// qualitative and lagged ones).
void GetColumnTermVarIDs(const ColumnTerms& rTerms, bool bAll, NCIntegralVector<unsigned int, 0u>& rVarIDs);
// The variables of the model's single-variable X terms, then (bAddY) of its
// Y terms; empty when the model does not exist.
NCIntegralVector<unsigned int, 0u> GetModelVarIDs(const ModelProject& rProject, int iModel, bool bAddY);

// ---- batch-level sources and batch model groups -----------------------------------------------
// A batch evolution (phase) model keeps the batch-level datasets made from
// it; batch-level datasets carry the group number of those models as their
// source identifier, and batch-level models are fitted on such datasets.

// The first batch-level dataset of the model's dataset list, or -1.
int GetBatchLevelSourceDS(const ModelProject& rProject, int iModel);
// Every batch-level dataset of the model's dataset list, in list order.
std::vector<int> GetBatchLevelSourceDatasets(const ModelProject& rProject, int iModel);
// The first model that made the batch-level dataset (for the named phase
// when one is given); NCError "The source model of the batch level project
// is no longer valid." when there is none.
int GetBatchLevelSourceModel(const ModelProject& rProject, unsigned int uDataset, const char* szPhase);
// The batch evolution models that feed the dataset; with iExpected of 1 or
// more, another count is the NCError "The batch level source models are no
// longer valid".
NCIntegralVector<int, NCMissing::kMisInt> GetBatchLevelSourceModels(const ModelProject& rProject, unsigned int uDataset,
                                                                    int iExpected);
// The batch evolution models that feed a batch-level model, ascending, once each.
NCIntegralVector<int, NCMissing::kMisInt> GetBatchLevelSourceModels(const ModelProject& rProject, int iModel);
// The batch-level models built on the model's batch group, in project order.
NCIntegralVector<int, NCMissing::kMisInt> GetBatchLevelModels(const ModelProject& rProject, int iModel);
// The phase models of the batch group behind the model, then its
// batch-level models.
NCIntegralVector<int, NCMissing::kMisInt> GetAllModelsInBM(const ModelProject& rProject, int iModel);
// The group's batch-level datasets that hold the group's first batch.
std::set<int> GetPrinmaryBatchLevelDatasets(const ModelProject& rProject, int iModel);
// The distinct batch-level project paths of all models (case-insensitive),
// with the first dataset and model of each; null when there are none.
std::unique_ptr<NCStringVector> GetBatchLevelProjectPaths(const ModelProject& rProject,
                                                          NCIntegralVector<unsigned int, 0u>* pDatasets,
                                                          NCIntegralVector<int, NCMissing::kMisInt>* pModels);
// Adds what a batch-level variable is made from: the batch evolution model
// behind it, or its source variable (itself when it has none).
void AddBatchLevelSourceVariables(const NCVariables& rVariables, unsigned int uVariable, std::set<int>& rModels,
                                  std::set<unsigned int>& rSources);

// ---- batch phases -----------------------------------------------------------------------------------
// The phase name of a batch phase model: its title for phase 0, else its
// class (phase) name; empty when the model has no descriptor.
std::string GetPhaseName(const ModelProject& rProject, const ModelInfo& rInfo);
std::string GetPhaseName(const ModelProject& rProject, int iModel);
// The maturity variable of a phase of a dataset: its identifier, its 1-based
// index among the dataset's variables, and the phase name.
std::tuple<unsigned int, int, std::string> GetDatasetPhaseInfo(const ModelProject& rProject, int iDataset, int iPhase);

// ---- required variables ---------------------------------------------------------------------------
// The raw variables a caller must supply to predict with a model: generated
// variables stand for their formula's sources, filtered ones for the
// filter's inputs, score and prediction variables for the variables of the
// models that make them, batch-level variables for the batch data behind
// them; lagged terms add their lag records.

// Lag records by variable.
using LagMap = std::map<unsigned int, std::set<TermLagInfo>>;
using LagList = std::vector<std::pair<unsigned int, std::set<TermLagInfo>>>;

// The raw variables of the model, ascending, and the lag records of the
// lagged ones (in the order of the model's data container). With bXOnly the
// Y terms are left out. Always true; NCError "Invalid variable identifier,
// possible due to incorrect conversion of the project." for a variable the
// project does not know.
bool GetRequiredVariables(const ModelProject& rProject, int iModel, NCIntegralVector<unsigned int, 0u>& rVariables,
                          LagList& rLags, bool bXOnly);
// The variables the terms of the model and of every model it uses read
// directly, before generated and derived variables are resolved.
bool GetRequiredBaseVariables(const ModelProject& rProject, int iModel, std::set<unsigned int>& rBase, LagMap& rLags,
                              bool bXOnly);
// Finds the datasets that hold generated variables, indexing the model's own
// datasets first and any other dataset only when needed.
class GeneratedVariableSourceFinder
{
public:
    GeneratedVariableSourceFinder(const ModelProject& rProject, int iModel);
    // False for a variable that is not generated; true after adding the
    // sources of its formula.
    bool FindSource(unsigned int uVariable, std::set<unsigned int>& rSources);
    // The first dataset not yet indexed that holds the variable, or -1.
    int FindDS(unsigned int uVariable);

private:
    void Index(int iDataset);

    const ModelProject& mrProject;
    std::map<unsigned int, int> mDatasetOfVariable;
    std::map<int, NCIntegralVector<unsigned int, 0u>> mVariablesOfDataset;
    std::set<int> mIndexed;
};
// Replaces, in the set, variables made by the filters behind the model's data
// by what the filters' inputs require; true when a filter was met.
bool RecursiveGetSpectralInputVariables(int iModel, const ModelProject& rProject, std::set<unsigned int>& rSet);
// A batch-level model whose batch-level data hold scores or summaries of
// batch evolution models.
bool HasVariablesForSourcesOfVariation(const ModelProject& rProject, int iModel);
// Maps a smoothed or relative batch variable of release 10 ("$Name [Smo...]")
// to the variable it was made from, when the project has it.
void CheckKaltra10Smoothing(const ModelProject& rProject, unsigned int& ruVariable);

// The lengths of the phase segments of every batch of the workset, in phase
// order; a batch interrupted by another keeps the lengths of its first run.
void GetPhaseLengths(const WorksetSpec& rWorkset, std::map<std::string, std::vector<int>>& rLengths);
// Whether the batch-level data made from the batch evolution model of the old
// workset can be brought up to date from the new workset instead of being
// rebuilt: both on observation-level batch data, the same X terms, the same
// single Y term aligned by no batch, the same excluded phases, (with phases)
// mother worksets, and every old batch with the same phase lengths.
bool CanBatchLevelBeUpdated(const ModelProject& rProject, const WorksetSpec& rOld, const WorksetSpec& rNew);

// ---- batch result matrices ------------------------------------------------------------------------
// Rows of batch results: a positive entry is a batch number (1-based, in the
// order of the batches of the observations), -1 the average row, any other
// the standard-deviation row.
using IntegerList = std::list<int>;
// The names of those rows ("<prefix>: <batch>", "<prefix> (Avg)", "<prefix>
// (Std. Dev.)"), or one name per batch without rows; nothing without names.
void GetRowNames(const ModelProject& rProject, const ObservationInfoVector& rObs, const IntegerList* pRows,
                 const char* szPrefix, NCStringVector* pNames);
// One value per observation of the source (a batch evolution model or its
// prediction set; pObs defaults to the source's observations) aligned onto
// the source's maturity grid against its treated maturity, one row per
// segment (run of one batch, phase and phase iteration). bNoRearrange: those
// rows as they are. Otherwise one row per batch, its segments side by side;
// with batches, one row per entry in list order (-1 the average, any other
// non-positive entry the standard deviation). Row names as GetRowNames.
// NCError for a source without a maturity grid, a maturity missing
// throughout, observations without batches and a batch number outside the
// batches.
NCDataMatrix<float> GetAlignMatrix(const ModelProject& rProject, const ModelPredictionBase& rSource,
                                   const NCDataVector<float>& values, const IntegerList* pBatches, const char* szPrefix,
                                   NCStringVector* pNames, const ObservationInfoVector* pObs, bool bNoRearrange);
// The per-segment aligned scores of components 1..A of the source (its
// orthogonal scores after its predictive ones); NCError "Component out of
// range." beyond them.
std::vector<NCDataMatrix<float>> GetAlignedTVectorWithPhaseIterations(const ModelProject& rProject, int A,
                                                                      const ModelPredictionBase& rSource);
// The T2 range of the model over components a1..a2 (either order) as one
// row; pModel defaults to the project's model. Batch evolution models give
// their batch T2 range against their own aligned scores.
std::unique_ptr<NCDataMatrix<float>> GetT2RangeMatrix(const ModelProject& rProject, int iModel, int a1, int a2,
                                                      std::shared_ptr<const ProjectionModel> pModel);
// The same for a prediction set, a batch prediction set judged against the
// aligned scores of its batch evolution model. NCError "T2Range: At least
// one component is required." for a set without components.
std::unique_ptr<NCDataMatrix<float>> GetT2RangePSMatrix(const ModelProject& rProject, int a1, int a2,
                                                        const NCPredictions& rPredictions);
// A new aligner for one phase of a batch dataset, from the phase's maturity
// with its default treatment; null when the phase has no observations.
std::unique_ptr<BatchAligner> GetBatchAligner(const ModelProject& rProject, int iDataset, int iPhase);
// Complete X observations of one batch of a batch evolution model at the
// given maturities, each interpolated (or extrapolated) linearly between the
// two observations of the batch around it; one row per maturity, one column
// per X term, a missing maturity a row of -99. Empty for no maturities, no
// batch name and a batch without observations in the model. NCError for a
// model that is not a batch evolution model and a batch of one observation.
std::unique_ptr<NCDataMatrix<float>> GetAlignedXObs(const ModelProject& rProject, const ProjectionModel& rModel,
                                                    bool bUnscaled, bool bBackTransformed,
                                                    const NCDataVector<float>& maturities, const char* szBatch,
                                                    TriState::State eReconstruct);

// ---- models as projection models ---------------------------------------------------------------------
// The model as a projection model. NCError "Model {1} does not exist." or
// "Model {1} is not a projection model.".
std::shared_ptr<const ProjectionModel> GetProjectionModel(const ModelProject& rProject, int iModel);
// The projection model as a batch evolution model object, whatever its
// descriptor says: the errors of GetProjectionModel, then NCError "Model {1}
// is not a batch model." for a projection model of any other class. Never
// null.
std::shared_ptr<const NCBatchModel> GetBatchModel(const ModelProject& rProject, int iModel);

// The observations shared by models and datasets, by unique identifier.
class ObservationMatcher
{
public:
    explicit ObservationMatcher(const ModelProject& rProject) : mrProject(rProject) {}

    // Adds the observations at 1-based positions iFirst..iLast (-1: to the
    // end); nothing when iLast < iFirst.
    void AddObservations(const ObservationInfoVector& rObs, int iFirst, int iLast);
    void AddModel(int iModel);
    void AddDataset(int iDataset);

    // The matches among positions iFirst..iLast, counting stops at iRequired.
    int GetMatchingObservations(const ObservationInfoVector& rObs, int iFirst, int iLast, int iRequired) const;
    bool ModelHasMatchingObservations(int iModel, int iRequired) const;
    bool HaveMatchingObservations(int iDataset, int iRequired) const;
    // Whether datasets A and B share at least iRequired observations; the
    // first 20 of each are compared before the rest is indexed.
    static bool HaveMatchingObservations(const ModelProject& rProject, int iDatasetA, int iDatasetB, int iRequired);

private:
    const ModelProject& mrProject;
    std::unordered_set<unsigned int> mIDs;
};
} // namespace ModelUtilities
