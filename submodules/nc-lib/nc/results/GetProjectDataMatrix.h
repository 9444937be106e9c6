// GetProjectDataMatrix: the matrix layer of the result accessors. It finds the
// model, prediction set or dataset a result is about, checks its kind, asks it
// for the numbers and returns a bare float matrix (or a scalar); the table
// layer (GetProjectData) names the rows and identifies the columns.
//
// 1. Lookups use a model number as it comes: -1 is no model here and fails
//    like any number the project does not list ("Model {1} does not exist.").
// 2. A lookup never returns null (GetSpectralModel and GetProject excepted);
//    the OrDefault twins return a given object unchanged, without a kind test.
// 3. Prediction-set results come from the explicit predictions object when it
//    belongs to the requested model, else from the project.
// 4. Component lists are used in the caller's order with repeats; an entry
//    that names no row of a source matrix gives a row of -99 (FillMatrix).
// 5. Nothing is cached: the object holds the project (not owned) and the
//    explicit predictions (shared) for one call; every matrix is new.
//
// Errors: NCError (level 2) with a text for the user; nothing is caught here.
// One thread per accessor; calls on one project are serialised by the caller.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "nc/model/ContributionPoint.h"
#include "nc/model/TriState.h"
#include "nc/model/WeightTypeE.h"

class BoolVector;
class MOCAModel;
class ModelInfo;
class ModelBase;
class ColumnTerm;
class ColumnTerms;
class NCDataSet;
class ModelPredictionBase;
class NCBatchModel;
class NCO2PLSModel;
class NCO2PLSPredictions;
class NCPCModel;
class NCPLSModel;
class NCPredictions;
class NCStringVector;
class ObservationInfo;
class NCProject;
class PredictiveModel;
class PredictivePredictions;
class ProjectionModel;
class SpectralModel;
template <class Info>
class VarObsInfoVector;
template <typename FloatType>
class NCDataMatrix;
template <typename FloatType>
class NCDataVector;
// The rows of the result catalogue (nc/project/ResultCatalogue.h).
namespace ResultCatalogue
{
enum class Family : unsigned char;
enum class Columns : unsigned char;
enum class Round : unsigned char;
enum class RoundJoin : unsigned char;
enum class Variable : unsigned char;
enum class Observation : unsigned char;
enum class Distance : unsigned char;
enum class Term : unsigned char;
enum class RoundTerm : unsigned char;
enum class RoundTermColumns : unsigned char;
enum class Coefficient : unsigned char;
enum class VIP : unsigned char;
enum class CoefficientLag : unsigned char;
enum class Error : unsigned char;
enum class Explained : unsigned char;
enum class Block : unsigned char;
enum class BlockCount : unsigned char;
enum class AlignedDistance : unsigned char;
enum class AlignedScore : unsigned char;
enum class AlignedTerm : unsigned char;
enum class AlignedRange : unsigned char;
struct ExplainedFrom;
enum class DistanceSource : unsigned char;
enum class Items : unsigned char;
struct DistanceFrom;
struct Model;
struct PredictionSource;
enum class ObservationStatistic : unsigned char;
enum class ModelVector : unsigned char;
enum class RoundScore : unsigned char;
struct RoundScoreFrom;
enum class ObservationRange : unsigned char;
enum class CrossBlock : unsigned char;
enum class CrossBlockCount : unsigned char;
enum class Residual : unsigned char;
enum class ObservationResidual : unsigned char;
enum class Reproduced : unsigned char;
enum class ObservationReproduced : unsigned char;
enum class O2PLSResidual : unsigned char;
struct ComponentTriple;
enum class O2PLSProfile : unsigned char;
} // namespace ResultCatalogue
// The model summary rows of the catalogue.
namespace ResultCatalogue
{
enum class Summary : unsigned char;
} // namespace ResultCatalogue

// The catalogue's joined-row parts and batch-level importance rows.
namespace ResultCatalogue
{
enum class VariablePart : unsigned char;
enum class BatchImportance : unsigned char;
} // namespace ResultCatalogue

class GetProjectDataMatrix
{
public:
    using IntegerList = std::list<int>;
    using Matrix = NCDataMatrix<float>;
    using MatrixPtr = std::unique_ptr<Matrix>;

    // Stores the three; nothing is looked up. bYFromPrediction asks the
    // prediction-set Y accessors for the observed Y of the predictions object.
    GetProjectDataMatrix(const NCProject& project, std::shared_ptr<const NCPredictions> pPredictions,
                         bool bYFromPrediction);

    bool IsYFromPrediction() const { return mbYFromPrediction; }
    // The switch stays as set for every later call on this accessor.
    void SetYFromPrediction(bool bYFromPrediction) { mbYFromPrediction = bYFromPrediction; }

    // ---- lookups (NCError texts in the source file) ---------------------------------------------
    std::shared_ptr<const ProjectionModel> GetProjectionModel(int iModel) const;
    std::shared_ptr<const ModelBase> GetModel(int iModel) const;
    // The model as a batch evolution model (ModelUtilities::GetBatchModel).
    std::shared_ptr<const ProjectionModel> GetBatchModel(int iModel) const;
    std::shared_ptr<const MOCAModel> GetMOCAModel(int iModel) const;
    std::shared_ptr<const NCPCModel> GetPCModel(int iModel) const;
    std::shared_ptr<const PredictiveModel> GetPredictiveModel(int iModel) const;
    std::shared_ptr<const NCPLSModel> GetPLSModel(int iModel) const;
    std::shared_ptr<const NCO2PLSModel> GetO2PLSModel(int iModel) const;
    std::shared_ptr<const NCPredictions> GetPredictions(int iModel, bool bNoCache) const;
    std::shared_ptr<const NCPredictions> GetBatchPredictions(int iModel,
                                                             std::shared_ptr<const NCPredictions> pGiven) const;
    std::shared_ptr<const PredictivePredictions> GetPredictivePredictions(int iModel) const;
    std::shared_ptr<const NCO2PLSPredictions> GetO2PLSPredictions(int iModel) const;
    std::shared_ptr<const NCDataSet> GetDataSet(int iDataSet) const;
    // A dataset's stored values (no local centring) by variable: one row per
    // listed 1-based variable (null: all, in dataset order), one column per
    // observation, or with iPhase above 0 per observation of that phase only.
    // The dataset given or looked up by number. NCError "Illegal index for
    // dataset." outside 1 to the last dataset's number, "Illegal phase
    // number." for a phase the dataset lacks, "Invalid value." for a
    // variable outside the dataset.
    MatrixPtr GetVarDSMatrix(int iDataSet, const IntegerList* pVariables, std::shared_ptr<const NCDataSet> pDataSet,
                             int iPhase) const;
    // The same by observation: one row per listed 1-based observation (null
    // or empty: all), rebuilt over the reconstructed variables when the
    // project's default asks for it and the dataset's spectral filter holds a
    // wavelet compression. "Illegal index for dataset." below 1 only.
    MatrixPtr GetObsDSMatrix(int iDataSet, const IntegerList* pObservations,
                             std::shared_ptr<const NCDataSet> pDataSet) const;
    // The filter of a spectral dataset (its chain for a chained filter); null
    // for a dataset that is not spectral or whose filter cannot be read.
    std::shared_ptr<const SpectralModel> GetSpectralModel(int iDataSet) const;
    // The accessor's project, shared from itself; null when nobody owns it.
    std::shared_ptr<NCProject> GetProject() const;

    std::shared_ptr<const ProjectionModel> GetProjectionModelOrDefault(int iModel,
                                                                       std::shared_ptr<const ProjectionModel> p) const;
    std::shared_ptr<const ProjectionModel> GetBatchModelOrDefault(int iModel,
                                                                  std::shared_ptr<const ProjectionModel> p) const;
    std::shared_ptr<const NCPCModel> GetPCModelOrDefault(int iModel, std::shared_ptr<const NCPCModel> p) const;
    std::shared_ptr<const PredictiveModel> GetPredictiveModelOrDefault(int iModel,
                                                                       std::shared_ptr<const PredictiveModel> p) const;
    std::shared_ptr<const NCPLSModel> GetPLSModelOrDefault(int iModel, std::shared_ptr<const NCPLSModel> p) const;
    std::shared_ptr<const NCO2PLSModel> GetO2PLSModelOrDefault(int iModel, std::shared_ptr<const NCO2PLSModel> p) const;
    std::shared_ptr<const NCPredictions> GetPredictionsOrDefault(int iModel,
                                                                 std::shared_ptr<const NCPredictions> p) const;
    std::shared_ptr<const PredictivePredictions>
    GetPredictivePredictionsOrDefault(int iModel, std::shared_ptr<const PredictivePredictions> p) const;
    std::shared_ptr<const NCO2PLSPredictions>
    GetO2PLSPredictionsOrDefault(int iModel, std::shared_ptr<const NCO2PLSPredictions> p) const;
    std::shared_ptr<const NCDataSet> GetDataSetOrDefault(int iDataSet, std::shared_ptr<const NCDataSet> p) const;
    std::shared_ptr<const SpectralModel> GetSpectralModelOrDefault(int iDataSet,
                                                                   std::shared_ptr<const SpectralModel> p) const;

    // ---- framework ------------------------------------------------------------------------------
    // One row per list entry: row v of the source for 1 <= v <= its rows, a
    // row of -99 otherwise; a copy of the source without a list.
    Matrix FillMatrix(const Matrix& rSource, const IntegerList* pList) const;
    // NCError "Component out of range ({1}).\nModel {2} has {3} components."
    // for a component below 0 or above iCount.
    static void CheckScoreComponents(int iModel, int iComponent, int iCount);
    // Rounds of the model's jack-knife standard errors less one (0 without
    // cross-validation sets).
    float GetcvSEDF(int iModel, int iComponent) const;
    // Cross-validation rounds of the model's descriptor; 0 without one.
    int GetCVNumVectors(int iModel) const;
    float GetDefaultProbabilityLevel(int iModel) const;

    // ---- scores ---------------------------------------------------------------------------------
    MatrixPtr GetTMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetToMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const NCO2PLSModel> p) const;
    // The rotated Y scores for a model fitted by the O2PLS method.
    MatrixPtr GetUMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetUoMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const NCO2PLSModel> p) const;

    // ---- cross-validated scores (rows picked by FillMatrix) --------------------------------------
    // The t set of a component, one row per listed round; NCError when the
    // model holds none.
    MatrixPtr GetTcvMatrix(int iModel, int iComponent, const IntegerList* pRounds,
                           std::shared_ptr<const ProjectionModel> p) const;
    // The scores of each observation from the round that left it out.
    MatrixPtr GetTcvExcludedmatrix(int iModel, const IntegerList* pComps,
                                   std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetTocvExcludedmatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetUocvExcludedmatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetUcvMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const NCO2PLSModel> p) const;
    // One row: the jack-knife standard error (no values without a set).
    MatrixPtr GetTcvSEMatrix(int iModel, int iComponent, std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetTocvSEMatrix(int iModel, int iComponent, std::shared_ptr<const NCO2PLSModel> p) const;
    // The source of a per-round score row: the given model of its family or
    // the given predictions when set, else looked up (NCError of the lookup).
    ResultCatalogue::RoundScoreFrom GetRoundScoreFrom(ResultCatalogue::RoundScore e, int iModel,
                                                      const ResultCatalogue::RoundScoreFrom& given) const;
    // A per-round score of the catalogue: the set of component iComponent
    // with the listed rounds picked by FillMatrix (NCError with the row's
    // text without a set), the table of every component with the listed
    // components picked, or the one row of the standard errors of
    // iComponent (no columns without a set).
    MatrixPtr GetRoundScoreMatrix(ResultCatalogue::RoundScore e, int iModel, int iComponent, const IntegerList* pList,
                                  const ResultCatalogue::RoundScoreFrom& given) const;

    // ---- leverages, risks, correlation-scaled scores, side information -------------------------
    MatrixPtr GetOLevXMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetOLevYMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const PredictiveModel> p) const;
    // Components must lie in 1..A; the term must be a Y term of the model.
    MatrixPtr GetORiskPooledMatrix(int iModel, const IntegerList* pComps,
                                   std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetORiskMatrix(int iModel, const ColumnTerm& term, const IntegerList* pComps,
                             std::shared_ptr<const PredictiveModel> p) const;
    // One row: the first listed component's scores on the common scale of
    // all listed ones (flags: predictive or orthogonal).
    MatrixPtr GetTCorrMatrixExt(int iModel, const IntegerList& comps, const std::vector<bool>& flags,
                                std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetToCorrMatrix(int iModel, const IntegerList& comps, const std::vector<bool>& flags,
                              std::shared_ptr<const NCO2PLSModel> p) const;
    // An observation statistic of the catalogue (the model given or looked up
    // by the row's family): one row per listed component, each checked, or one
    // row from the whole list and its predictive flags (pFlags) for a joint
    // row; pTerm the Y term of a row read for one (NCError with the row's text
    // when it is no Y term of the model, before the components are checked).
    MatrixPtr GetObservationStatisticMatrix(ResultCatalogue::ObservationStatistic e, int iModel,
                                            const IntegerList* pComps, const ColumnTerm* pTerm,
                                            const std::vector<bool>* pFlags, const ResultCatalogue::Model& given) const;
    // The default time variable's values of the model's observations (-99
    // without one); NCError when the model's data do not hold it.
    NCDataVector<float> GetDateTimeVector(int iModel, std::shared_ptr<const ProjectionModel> p) const;
    // The same of the observations of the model's prediction set (given, or
    // looked up), read from the project's active prediction set; NCError
    // "Date Time PS Vector is not available." when that set does not hold
    // the time variable or one of the observations.
    NCDataVector<float> GetDateTimePSVector(int iModel, std::shared_ptr<const NCPredictions> p) const;
    // Cross-validation group of each model observation, counted from 1.
    NCDataVector<float> GetCVGroupsVector(int iModel) const;

    // ---- the result catalogue -------------------------------------------------------------------
    // The model of a row's family: the given pointer of the family when set,
    // else looked up (NCError of the family's lookup).
    ResultCatalogue::Model GetCatalogueModel(ResultCatalogue::Family eFamily, int iModel,
                                             const ResultCatalogue::Model& given) const;
    // The predictions of a prediction-set row: the given ones of its source
    // when set, else looked up (NCError of the lookup).
    ResultCatalogue::PredictionSource GetCataloguePredictions(ResultCatalogue::Observation e, int iModel,
                                                              const ResultCatalogue::PredictionSource& given) const;
    // A variable-wise quantity: the row's getter (eReconstruct refused on a
    // wavelet model where the row takes it), rows picked by FillMatrix, the
    // row's form; the model given or looked up by the row's family.
    MatrixPtr GetVariableMatrix(ResultCatalogue::Variable e, int iModel, const IntegerList* pComps,
                                TriState::State eReconstruct) const;
    MatrixPtr GetVariableMatrix(ResultCatalogue::Variable e, int iModel, const IntegerList* pComps,
                                TriState::State eReconstruct, const ResultCatalogue::Model& given) const;
    // A per-round quantity: the set of every cross-validation round of one
    // component, rows picked by FillMatrix (null: every round). NCError with
    // the row's text when the component has no set or the model keeps none.
    MatrixPtr GetRoundMatrix(ResultCatalogue::Round e, int iModel, int iComponent, const IntegerList* pRounds,
                             TriState::State eReconstruct) const;
    MatrixPtr GetRoundMatrix(ResultCatalogue::Round e, int iModel, int iComponent, const IntegerList* pRounds,
                             TriState::State eReconstruct, const ResultCatalogue::Model& given) const;
    // The jack-knife standard errors of a per-round quantity's component: one
    // row, none for a component without a set.
    MatrixPtr GetRoundErrorMatrix(ResultCatalogue::Round e, int iModel, int iComponent, TriState::State eReconstruct,
                                  const ResultCatalogue::Model& given) const;
    // Joined standard errors over the rounds: the X row's errors followed by
    // the Y row's; no values without the X row's.
    MatrixPtr GetRoundJoinMatrix(ResultCatalogue::RoundJoin e, int iModel, int iComponent, TriState::State eReconstruct,
                                 const ResultCatalogue::Model& given) const;
    // An observation-wise quantity (one row per listed component, one column
    // per observation): of the model, or of its predictions for a row of a
    // prediction-set form.
    MatrixPtr GetObservationMatrix(ResultCatalogue::Observation e, int iModel, const IntegerList* pComps) const;
    MatrixPtr GetObservationMatrix(ResultCatalogue::Observation e, int iModel, const IntegerList* pComps,
                                   const ResultCatalogue::Model& given,
                                   const ResultCatalogue::PredictionSource& givenSource) const;

    // The source of a distance row: the given pointer of the row's source
    // when set, else looked up (NCError of the lookup).
    ResultCatalogue::DistanceFrom GetDistanceFrom(ResultCatalogue::Distance e, int iModel,
                                                  ResultCatalogue::DistanceFrom from) const;
    // The source of a distance or term-wise row by its kind, by the same rule.
    ResultCatalogue::DistanceFrom GetSourceFrom(ResultCatalogue::DistanceSource eSource, int iModel,
                                                ResultCatalogue::DistanceFrom from) const;
    // A distance to the model: one row per listed component (null: 0..A of
    // the source), the row's getter with the switches as given.
    MatrixPtr GetDistanceMatrix(ResultCatalogue::Distance e, int iModel, const IntegerList* pComps,
                                TriState::State eWeighted, TriState::State eNormalised,
                                const ResultCatalogue::DistanceFrom& given) const;

    // ---- variable-wise results (rows picked by FillMatrix) ---------------------------------------
    MatrixPtr GetPMatrix(int iModel, const IntegerList* pComps, TriState::State eReconstruct,
                         std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetPCorrMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetPCtrMatrix(int iModel, const IntegerList* pComps, TriState::State eReconstruct,
                            std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetPParetoMatrix(int iModel, const IntegerList* pComps, TriState::State eReconstruct,
                               std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetPoMatrix(int iModel, const IntegerList* pComps, TriState::State eReconstruct,
                          std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetPoCorrMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetPoCtrMatrix(int iModel, const IntegerList* pComps, TriState::State eReconstruct,
                             std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetPoParetoMatrix(int iModel, const IntegerList* pComps, TriState::State eReconstruct,
                                std::shared_ptr<const NCO2PLSModel> p) const;
    // Loadings in the model's scaling back to a model that was only centred
    // (and, with bPareto, Pareto-scaled), in place. NCError without the
    // model's pipe or when the pipe cannot be run backwards.
    void RescaleMatrix(Matrix& rMatrix, int iModel, bool bCentre, bool bPareto,
                       std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetWMatrix(int iModel, const IntegerList* pComps, TriState::State eReconstruct,
                         std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetWCorrMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetWStarMatrix(int iModel, const IntegerList* pComps, TriState::State eReconstruct,
                             std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetWStarCorrMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const PredictiveModel> p) const;
    // c; the rotated c of a model fitted by the O2PLS method.
    MatrixPtr GetCMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetCCorrMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetQMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetQCorrMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetCoMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetQoMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetSMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetSCorrMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const NCO2PLSModel> p) const;
    // One part of a joined variable-wise row of the catalogue, read alone
    // (the joined row's model lookup and getter, rows picked by FillMatrix).
    MatrixPtr GetVariablePartMatrix(ResultCatalogue::VariablePart e, int iModel, const IntegerList* pComps,
                                    const ResultCatalogue::Model& given) const;
    MatrixPtr GetRMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetQorMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetWoMatrix(int iModel, const IntegerList* pComps, TriState::State eReconstruct,
                          std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetPCMatrix(int iModel, const IntegerList* pComps, TriState::State eReconstruct,
                          std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetWStarCMatrix(int iModel, const IntegerList* pComps, TriState::State eReconstruct,
                              std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetPQMatrix(int iModel, const IntegerList* pComps, TriState::State eReconstruct,
                          std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetPoSMatrix(int iModel, const IntegerList* pComps, TriState::State eReconstruct,
                           std::shared_ptr<const NCO2PLSModel> p) const;

    // ---- regression coefficients (rows: Y terms, columns: "$constant", then X terms) ------------
    // iType is a PredictiveModel::CoefficientType; a term that is no Y term
    // of the model is refused (NCError).
    // A coefficient table of the catalogue: the row's getter, its columns
    // picked by the listed terms (null: all Y terms) after the components are
    // checked; the interval's table (null when none can be formed).
    MatrixPtr GetCoefficientMatrix(ResultCatalogue::Coefficient e, int iModel, int iComponents,
                                   const ColumnTerms* pYTerms, TriState::State eReconstruct, TriState::State eResolve,
                                   int iType, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetCoefficientsMatrix(int iModel, int iComponents, const ColumnTerms* pYTerms,
                                    TriState::State eReconstruct, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetCoefficientsCenterdMatrix(int iModel, int iComponents, const ColumnTerms* pYTerms,
                                           TriState::State eReconstruct,
                                           std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetCoefficientsMLRMatrix(int iModel, int iComponents, const ColumnTerms* pYTerms,
                                       TriState::State eReconstruct, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetCoefficientsCenterdScaledMatrix(int iModel, int iComponents, const ColumnTerms* pYTerms,
                                                 TriState::State eReconstruct, TriState::State eResolve,
                                                 std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetCoefficientsRotatedMatrix(int iModel, int iComponents, const ColumnTerms* pYTerms,
                                           TriState::State eReconstruct, std::shared_ptr<const PredictiveModel> p,
                                           int iType) const;
    // Null when no interval can be formed (no rounds, level 0, no Y term).
    MatrixPtr GetCoefficientsCenterdScaledCIMatrix(int iModel, int iComponents, const ColumnTerms* pYTerms,
                                                   TriState::State eReconstruct,
                                                   std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetCoefficientsCenterdScaledcvMatrix(int iModel, int iComponents, const ColumnTerm& yTerm,
                                                   const IntegerList* pRounds, TriState::State eReconstruct,
                                                   std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetCoefficientsCenterdScaledcvSEMatrix(int iModel, int iComponents, const ColumnTerm& yTerm,
                                                     TriState::State eReconstruct,
                                                     std::shared_ptr<const PredictiveModel> p) const;
    // The 1-based position of a Y term of the model; NCError for another term.
    static int GetResponsePosition(const PredictiveModel& rModel, const ColumnTerm& yTerm, int iModel);

    // ---- VIP --------------------------------------------------------------------------------------
    // A VIP row's values: one row per listed component of a list row (null:
    // 1..A), the rounds of the row of rounds picked by FillMatrix, or the one
    // row of the others (the error's without values when the model has fewer
    // than two rounds); null for an interval that does not exist. The model
    // given or looked up by the row's family.
    MatrixPtr GetVIPQuantityMatrix(ResultCatalogue::VIP e, int iModel, int iComponent, const IntegerList* pList,
                                   TriState::State eReconstruct, const ResultCatalogue::Model& given) const;
    // The lag-profile form of a VIP row: the row's values at the lagged
    // versions of the X term.
    MatrixPtr GetVIPLagQuantityMatrix(ResultCatalogue::VIP e, int iModel, int iComponent, const ColumnTerm& xTerm,
                                      const ResultCatalogue::Model& given) const;
    MatrixPtr GetVIPMatrix(int iModel, const IntegerList* pComps, TriState::State eReconstruct,
                           std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetOPLSOrthVIPMatrix(int iModel, TriState::State eReconstruct,
                                   std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetOPLSPredVIPMatrix(int iModel, TriState::State eReconstruct,
                                   std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetVIPcvMatrix(int iModel, int iComponent, const IntegerList* pRounds, TriState::State eReconstruct,
                             std::shared_ptr<const PredictiveModel> p) const;
    // One row: the jack-knife error over the rounds (no values without sets).
    MatrixPtr GetVIPcvSEMatrix(int iModel, int iComponent, TriState::State eReconstruct,
                               std::shared_ptr<const PredictiveModel> p) const;
    // Null without rounds or at level 0; -99 where no t value exists.
    MatrixPtr GetVIPCIMatrix(int iModel, int iComponent, TriState::State eReconstruct,
                             std::shared_ptr<const PredictiveModel> p) const;

    // ---- cross-validated loadings and weights ------------------------------------------------------
    // The vectors of every round selected by FillMatrix; NCError when the
    // model holds no set for the component.
    MatrixPtr GetPcvMatrix(int iModel, int iComponent, const IntegerList* pRounds, TriState::State eReconstruct,
                           std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetPocvMatrix(int iModel, int iComponent, const IntegerList* pRounds, TriState::State eReconstruct,
                            std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetWocvMatrix(int iModel, int iComponent, const IntegerList* pRounds, TriState::State eReconstruct,
                            std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetWcvMatrix(int iModel, int iComponent, const IntegerList* pRounds, TriState::State eReconstruct,
                           std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetWStarcvMatrix(int iModel, int iComponent, const IntegerList* pRounds, TriState::State eReconstruct,
                               std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetCcvMatrix(int iModel, int iComponent, const IntegerList* pRounds,
                           std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetCocvMatrix(int iModel, int iComponent, const IntegerList* pRounds,
                            std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetQcvMatrix(int iModel, int iComponent, const IntegerList* pRounds,
                           std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetQocvMatrix(int iModel, int iComponent, const IntegerList* pRounds,
                            std::shared_ptr<const NCO2PLSModel> p) const;
    // One row of jack-knife standard errors (no values without sets).
    MatrixPtr GetPcvSEMatrix(int iModel, int iComponent, TriState::State eReconstruct,
                             std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetPocvSEMatrix(int iModel, int iComponent, TriState::State eReconstruct,
                              std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetWocvSEMatrix(int iModel, int iComponent, TriState::State eReconstruct,
                              std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetWcvSEMatrix(int iModel, int iComponent, TriState::State eReconstruct,
                             std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetWStarcvSEMatrix(int iModel, int iComponent, TriState::State eReconstruct,
                                 std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetCcvSEMatrix(int iModel, int iComponent, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetCocvSEMatrix(int iModel, int iComponent, std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetQcvSEMatrix(int iModel, int iComponent, std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetQocvSEMatrix(int iModel, int iComponent, std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetWStarCcvSEMatrix(int iModel, int iComponent, TriState::State eReconstruct,
                                  std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetPCcvSEMatrix(int iModel, int iComponent, TriState::State eReconstruct,
                              std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetPQcvSEMatrix(int iModel, int iComponent, TriState::State eReconstruct,
                              std::shared_ptr<const NCO2PLSModel> p) const;

    // ---- lag profiles (one row, one column per lagged version) -------------------------------------
    // The 1-based positions of the variable's lagged versions among the X
    // terms, in term order; NCError for a version of more than one variable.
    static std::vector<int> GetLaggedPositions(const ColumnTerms& xTerms, const ColumnTerm& xTerm);
    // The lag-profile form of a variable-wise row: row c of its stored values
    // at the lagged versions of the X term (the model given or looked up by
    // the row's family).
    MatrixPtr GetVariableLagQuantityMatrix(ResultCatalogue::Variable e, int iModel, int iComponent,
                                           const ColumnTerm& xTerm, const ResultCatalogue::Model& given) const;
    // A lag-profile form of a coefficient row: the coefficients of the Y
    // term (or their jack-knife errors, with the unit switch) at the lagged
    // versions of the X term.
    MatrixPtr GetCoefficientLagQuantityMatrix(ResultCatalogue::Coefficient e, ResultCatalogue::CoefficientLag eForm,
                                              int iModel, int iComponents, const ColumnTerm& xTerm,
                                              const ColumnTerm& yTerm, TriState::State eReconstruct,
                                              std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetCoeffCSLagMatrix(int iModel, int iComponents, const ColumnTerm& xTerm, const ColumnTerm& yTerm,
                                  std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetCoeffCScvSELagMatrix(int iModel, int iComponents, const ColumnTerm& xTerm, const ColumnTerm& yTerm,
                                      TriState::State eReconstruct, std::shared_ptr<const PredictiveModel> p) const;
    // The impulse-response form of a coefficient row: one row per listed
    // response position (null: all; NCError for one outside the Y terms).
    MatrixPtr GetCoefficientImpulseQuantityMatrix(ResultCatalogue::Coefficient e, int iModel, int iComponents,
                                                  const ColumnTerm& xTerm, int iStartLag, int iEndLag,
                                                  const IntegerList* pYPositions,
                                                  std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetImpulseResponseMatrix(int iModel, int iComponents, const ColumnTerm& xTerm, int iStartLag, int iEndLag,
                                       const IntegerList* pYPositions, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetPLagMatrix(int iModel, int iComponent, const ColumnTerm& xTerm,
                            std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetWLagMatrix(int iModel, int iComponent, const ColumnTerm& xTerm,
                            std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetWStarLagMatrix(int iModel, int iComponent, const ColumnTerm& xTerm,
                                std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetVIPLagMatrix(int iModel, int iComponent, const ColumnTerm& xTerm,
                              std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetVIPPredLagMatrix(int iModel, const ColumnTerm& xTerm, std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetVIPOrthLagMatrix(int iModel, const ColumnTerm& xTerm, std::shared_ptr<const NCO2PLSModel> p) const;

    // ---- scaling weights, offsets, Y-related profiles ------------------------------------------------
    MatrixPtr GetXWeightsMatrix(int iModel, std::shared_ptr<const ProjectionModel> p,
                                TriState::State eReconstruct) const;
    MatrixPtr GetXOffsetsMatrix(int iModel, std::shared_ptr<const ProjectionModel> p,
                                TriState::State eReconstruct) const;
    MatrixPtr GetYWeightsMatrix(int iModel, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetYOffsetsMatrix(int iModel, std::shared_ptr<const PredictiveModel> p) const;
    // A model vector of the catalogue: one row (the model given or looked up by
    // the row's family; eReconstruct read where the row takes it).
    MatrixPtr GetModelVectorMatrix(ResultCatalogue::ModelVector e, int iModel, TriState::State eReconstruct,
                                   const ResultCatalogue::Model& given) const;
    MatrixPtr GetYRelatedProfilesMatrix(int iModel, const ColumnTerms* pTerms,
                                        std::shared_ptr<const NCO2PLSModel> p) const;
    // A profile row of the catalogue: the rows of the listed terms (null:
    // the row's terms), each the column of its term in the row's values (the
    // model given or looked up by the row's family); NCError for a model
    // without components and for a term that is not one of the model's.
    MatrixPtr GetO2PLSProfileMatrix(ResultCatalogue::O2PLSProfile e, int iModel, const ColumnTerms* pTerms,
                                    const ResultCatalogue::Model& given) const;

    // ---- explained variation per variable (see GetProjectData) ---------------------------------------
    // Component tables: a list entry outside the components the model has a
    // value for gives a row of -99; R2VX, R2VXCum, R2VY and R2VYCum have as
    // many rows as the list, the others append one row per entry (no rows
    // and no columns for an empty list).
    // An explained-variation row of the catalogue by component (one row per
    // listed component, null: iFirst..A of the row) and by term (one row per
    // term, null: the block's terms; one column per component 1..A); the
    // row's model is looked up when not given.
    MatrixPtr GetExplainedMatrix(ResultCatalogue::Explained e, int iModel, const IntegerList* pComps,
                                 const ResultCatalogue::ExplainedFrom& given) const;
    MatrixPtr GetExplainedByTermMatrix(ResultCatalogue::Explained e, int iModel, const ColumnTerms* pTerms,
                                       const ResultCatalogue::ExplainedFrom& given) const;
    // The model of an explained-variation row (NCError of the lookup).
    ResultCatalogue::ExplainedFrom GetExplainedFrom(ResultCatalogue::Explained e, int iModel,
                                                    ResultCatalogue::ExplainedFrom from) const;
    MatrixPtr GetR2VXMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetR2VXCumMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetR2VXAdjMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetR2VXAdjCumMatrix(int iModel, const IntegerList* pComps,
                                  std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetS2VXMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const ProjectionModel> p) const;
    // -1: the project's active model.
    MatrixPtr GetMPowXMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const ProjectionModel> p) const;
    // The stored rows 1..A picked by FillMatrix; no columns when the model
    // keeps no table.
    MatrixPtr GetQ2VXMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const NCPCModel> p) const;
    MatrixPtr GetQ2VXCumMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const NCPCModel> p) const;
    MatrixPtr GetR2VYMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetR2VYCumMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetR2VYAdjMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetR2VYAdjCumMatrix(int iModel, const IntegerList* pComps,
                                  std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetS2VYMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const PredictiveModel> p) const;
    // Exception "The model is not cross-validated!" for a model without rounds.
    MatrixPtr GetQ2VYMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetQ2VYCumMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const PredictiveModel> p) const;
    // Term tables: one row per term (null: the block's terms), one column
    // per component 1..A; -99 for a term outside the block.
    MatrixPtr GetR2VXPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                        std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetR2VXCumPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                           std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetR2VXAdjCumPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                              std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetQ2VXPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                        std::shared_ptr<const NCPCModel> p) const;
    MatrixPtr GetQ2VXCumPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                           std::shared_ptr<const NCPCModel> p) const;
    MatrixPtr GetR2VYPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                        std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetR2VYCumPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                           std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetR2VYAdjCumPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                              std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetQ2VYPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                        std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetQ2VYCumPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                           std::shared_ptr<const PredictiveModel> p) const;

    // ---- prediction-set scores ------------------------------------------------------------------
    MatrixPtr GetTPSMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const NCPredictions> p) const;
    MatrixPtr GetToPSMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const NCO2PLSPredictions> p) const;
    // Rows: the listed rounds of the component's cross-validated score set.
    MatrixPtr GetTcvPSMatrix(int iModel, int iComponent, const IntegerList* pRounds,
                             std::shared_ptr<const NCPredictions> p) const;
    // One row: the jack-knife standard error per observation (no values when
    // the set has no such component).
    MatrixPtr GetTcvSEPSMatrix(int iModel, int iComponent, std::shared_ptr<const NCPredictions> p) const;

    // ---- T2, T2 ranges and limits ---------------------------------------------------------------
    MatrixPtr GetT2Matrix(int iModel, const IntegerList* pComps) const;
    MatrixPtr GetT2PSMatrix(int iModel, const IntegerList* pComps) const;
    // An observation-wise T2 range of the catalogue over iFirst..iLast (either
    // order): one row over the observations of the row's source, the given
    // one when set (else looked up); a batch evolution model's source its batch
    // form; the row's guard and its -99 beyond the source's components.
    MatrixPtr GetObservationRangeMatrix(ResultCatalogue::ObservationRange e, int iModel, int iFirst, int iLast,
                                        const ResultCatalogue::DistanceFrom& given) const;
    MatrixPtr GetT2RangeMatrix(int iModel, int iFirst, int iLast, std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetT2RangePSMatrix(int iModel, int iFirst, int iLast, std::shared_ptr<const NCPredictions> p) const;
    // Limits are -99 where they do not exist (see the source file); a level
    // (or significance) of -99 takes the model's default.
    float GetTCrit(int iModel, int iComponent, float fLevel, std::shared_ptr<const ProjectionModel> p) const;
    float GetToCrit(int iModel, int iComponent, float fLevel, std::shared_ptr<const ProjectionModel> p) const;
    float GetT2Crit(int iModel, int iComponent, float fAlpha, std::shared_ptr<const ProjectionModel> p) const;
    float GetT2RangeCrit(int iModel, int iFirst, int iLast, float fAlpha,
                         std::shared_ptr<const ProjectionModel> p) const;
    float GetTStandardDeviation(int iModel, int iComponent, float* pDF) const;

    // ---- distances to the model (note the order of the switches) ------------------------------
    MatrixPtr GetDModXMatrix(int iModel, const IntegerList* pComps, TriState::State eNormalised,
                             TriState::State eWeighted, std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetPModXMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetDModYMatrix(int iModel, const IntegerList* pComps, TriState::State eNormalised,
                             std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetPModYMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetDModXPSMatrix(int iModel, const IntegerList* pComps, TriState::State eNormalised,
                               TriState::State eWeighted, std::shared_ptr<const NCPredictions> p) const;
    MatrixPtr GetDModXPSCombinedMatrix(int iModel, const IntegerList* pComps, TriState::State eWeighted,
                                       TriState::State eNormalised, std::shared_ptr<const NCPredictions> p) const;
    MatrixPtr GetPModXPSMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const NCPredictions> p) const;
    MatrixPtr GetPModXPSCombinedMatrix(int iModel, const IntegerList* pComps,
                                       std::shared_ptr<const NCPredictions> p) const;
    MatrixPtr GetDModYPSMatrix(int iModel, const IntegerList* pComps, TriState::State eNormalised,
                               std::shared_ptr<const PredictivePredictions> p) const;
    MatrixPtr GetPModYPSMatrix(int iModel, const IntegerList* pComps,
                               std::shared_ptr<const PredictivePredictions> p) const;
    float GetDModXCrit(int iModel, int iComponent, float fLevel, TriState::State eNormalised,
                       std::shared_ptr<const ProjectionModel> p) const;

    // ---- predicted Y, standard errors and confidence limits -----------------------------------
    // A term-wise quantity of the catalogue: one row per listed term (null:
    // as the row says), one column per observation of the row's source; the
    // switches and the level fP go to the row's getters as given.
    MatrixPtr GetTermMatrix(ResultCatalogue::Term e, int iModel, int iComponent, TriState::State eUnscaled,
                            TriState::State eBackTransformed, const ColumnTerms* pTerms, float fP,
                            const ResultCatalogue::DistanceFrom& given) const;
    // One row per term (all Y terms without a list), one column per observation.
    MatrixPtr GetYPredMatrix(int iModel, int iComponent, TriState::State eUnscaled, TriState::State eBackTransformed,
                             const ColumnTerms* pTerms, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetYPredPSMatrix(int iModel, int iComponent, TriState::State eUnscaled, TriState::State eBackTransformed,
                               const ColumnTerms* pTerms, std::shared_ptr<const PredictivePredictions> p) const;
    MatrixPtr GetSerrUMatrix(int iModel, int iComponent, const ColumnTerms* pTerms,
                             std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetSerrLMatrix(int iModel, int iComponent, const ColumnTerms* pTerms,
                             std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetSerrUPSMatrix(int iModel, int iComponent, const ColumnTerms* pTerms,
                               std::shared_ptr<const PredictivePredictions> p, TriState::State eUnscaled,
                               TriState::State eBackTransformed) const;
    MatrixPtr GetSerrLPSMatrix(int iModel, int iComponent, const ColumnTerms* pTerms,
                               std::shared_ptr<const PredictivePredictions> p, TriState::State eUnscaled,
                               TriState::State eBackTransformed) const;
    // The prediction plus the upper (Plus) or lower (Minus) half-width of the
    // confidence interval from the cross-validation rounds' predictions; a p
    // outside [0, 1] takes the model's confidence level.
    MatrixPtr GetYPredPSCVConfIntMatrixPlus(int iModel, int iComponent, TriState::State eUnscaled,
                                            TriState::State eBackTransformed, const ColumnTerms* pTerms,
                                            std::shared_ptr<const PredictivePredictions> p, float fP) const;
    MatrixPtr GetYPredPSCVConfIntMatrixMinus(int iModel, int iComponent, TriState::State eUnscaled,
                                             TriState::State eBackTransformed, const ColumnTerms* pTerms,
                                             std::shared_ptr<const PredictivePredictions> p, float fP) const;
    // Two rows per term: the lower, then the upper half-width, at the model's
    // confidence level.
    MatrixPtr GetYPredPSCVConfIntMatrix(int iModel, int iComponent, TriState::State eUnscaled,
                                        TriState::State eBackTransformed, const ColumnTerms* pTerms,
                                        std::shared_ptr<const PredictivePredictions> p) const;

    // ---- model summary statistics: one row, a column per component ----------------------------
    // 1..A (the 0..A tables: S2X, S2Y, SSX, SSY); cells the model leaves
    // without a value hold -99. A given model replaces the lookup by number.
    // The generic path of a summary row: the row's getter for each component
    // from the row's first to the components of its family's model (given,
    // or looked up by the row's family).
    MatrixPtr GetSummaryMatrix(ResultCatalogue::Summary e, int iModel, const ResultCatalogue::Model& given) const;
    MatrixPtr GetR2XMatrix(int iModel, std::shared_ptr<const ProjectionModel> p) const;
    // One row, one column per X term of the phase model (see
    // GetProjectData::GetBatchVariableImportance).
    Matrix GetBatchVariableImportanceMat(int iModel, int iComponent, const ColumnTerm* pYTerm, int iPhase) const;
    // The batch-level importance of a catalogue row (its sources of
    // importance and the phase model's loadings).
    Matrix GetBatchImportanceMatrix(ResultCatalogue::BatchImportance e, int iModel, int iComponent,
                                    const ColumnTerm* pYTerm, int iPhase) const;
    // 100 sqrt(sum_k P(k,j)^2 W(k) R2X(k) / n_j) over the components k whose
    // loading of variable j is present (n_j of them); -99 when there is none.
    static Matrix BatchVariableImportance(const Matrix& P, const std::vector<float>& W, const Matrix& R2X);
    MatrixPtr GetR2XAdjMatrix(int iModel, std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetR2XCumMatrix(int iModel, std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetR2XAdjCumMatrix(int iModel, std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetR2YMatrix(int iModel, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetR2YAdjMatrix(int iModel, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetR2YCumMatrix(int iModel, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetR2YAdjCumMatrix(int iModel, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetQ2Matrix(int iModel, std::shared_ptr<const ProjectionModel> p) const;
    // bLast: one cell, Q2(cum) of component A (-99 without components).
    MatrixPtr GetQ2CumMatrix(int iModel, std::shared_ptr<const ProjectionModel> p, bool bLast) const;
    MatrixPtr GetS2XMatrix(int iModel, std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetS2YMatrix(int iModel, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetSSXMatrix(int iModel, std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetSSYMatrix(int iModel, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetSDTMatrix(int iModel, std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetSDUMatrix(int iModel, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetEigenValuesMatrix(int iModel, std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetIterationsMatrix(int iModel, std::shared_ptr<const ProjectionModel> p) const;
    // The model's progression as the one row (the model's own refusals apply).
    MatrixPtr GetR2CumProgressionMatrix(int iModel, std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetQ2CumProgressionMatrix(int iModel, std::shared_ptr<const NCO2PLSModel> p) const;

    // ---- classification: ROC and misclassification ---------------------------------------------
    // Three rows (false positive rate, true positive rate, threshold), one
    // column per point of the ROC curve of a PLS-DA model's class iYVar or
    // of a class model's own class over the prediction set. NCError for
    // other models, a class without members or without non-members, and a
    // class whose members (or non-members) all lack a score.
    MatrixPtr GetROCMatrix(int iModel, int iYVar) const;
    // The membership flags and scores of the classified observations.
    void GetClassROC(const ModelInfo& info, BoolVector& rFlags, NCDataVector<float>& rScores) const;
    void GetPLSDAROC(const ModelInfo& info, BoolVector& rFlags, NCDataVector<float>& rScores, int iYVar) const;
    // Rows: the classes, then "no class"; columns: the members, the classes,
    // no class and, with bCombinations, every set of two or more classes.
    // A limit of -99 takes the default (0, or 0.65 for PLS-DA and 0.1 for
    // class models with combinations).
    MatrixPtr GetMissClassificationMatrix(int iModel, bool bCombinations, float fLimit) const;
    // The classes the ten-class limit of the combinations counts.
    int GetNumMissClassificationClasses(const ModelInfo& info) const;
    std::unique_ptr<std::vector<std::vector<unsigned int>>>
    GetClassMissClassificationMatrix(int iModel, bool bCombinations, float fLimit) const;
    std::unique_ptr<std::vector<std::vector<unsigned int>>>
    GetPLSDAMissClassificationMatrix(int iModel, bool bCombinations, float fLimit) const;

    // ---- workset data and correlation ----------------------------------------------------------
    // The model's X (Y) data, one row per listed term (null: all; a term not
    // in the block keeps a row of -99) and one column per workset
    // observation; unscaled and back-transformed as asked. A given model
    // replaces the lookup by number.
    MatrixPtr GetXVarMatrix(int iModel, bool bUnscaled, bool bBackTransformed, const ColumnTerms* pTerms,
                            std::shared_ptr<const ModelBase> p) const;
    // The Y block is that of the model itself (a batch evolution model on
    // PCA has its maturity as Y): NCError "Model {1} is not a PLS model." for
    // a model that is neither predictive nor a batch evolution model.
    MatrixPtr GetYVarMatrix(int iModel, bool bUnscaled, bool bBackTransformed, const ColumnTerms* pTerms,
                            std::shared_ptr<const ModelBase> p) const;
    // The Pearson correlation of every pair of the model's X terms and then
    // Y terms on the preprocessed workset data (pairwise over the common
    // observations); -99 for a pair without one. Reports progress by row;
    // a cancel returns the matrix with the pairs not reached at -99.
    MatrixPtr GetWSCorrelationMatrix(int iModel, std::shared_ptr<const ModelBase> p) const;

    // ---- OPLS overview -------------------------------------------------------------------------
    // Six rows (R2X, R2X(cum), Q2, Q2(cum), R2Y, R2Y(cum)) by the predictive
    // and then the orthogonal components, from the model's descriptor; the
    // orthogonal sums restart after the components not estimated from the
    // residuals. NCError for a descriptor whose counts disagree.
    MatrixPtr GetOPLSR2Q2OverviewMatrix(int iModel) const;

    // ---- CV-ANOVA ------------------------------------------------------------------------------
    // Rows SS, DF, MS, F, p, SD; per Y variable a name column (-99) and the
    // total, regression and residual columns; a DA model one group of three
    // over all class columns but the last.
    MatrixPtr GetManovaTableMatrix(int iModel, std::shared_ptr<const PredictiveModel> p) const;

    // ---- errors of estimation, cross-validation and prediction ---------------------------------
    // An error of the catalogue by component: one row per listed component
    // (null: 1..A of the model or of its prediction set), one column per Y
    // variable; a listed component outside 1..A gives a row of -99. The
    // model (Predictive) or the set (PredictivePredictions) of the row's
    // getter is looked up when not given.
    MatrixPtr GetErrorMatrix(ResultCatalogue::Error e, int iModel, const IntegerList* pComps,
                             const ResultCatalogue::DistanceFrom& given) const;
    // An error of the catalogue by term: one row per term (null: the Y
    // terms), one column per component 1..A; a term that is no Y term keeps
    // a row of -99.
    MatrixPtr GetErrorByTermMatrix(ResultCatalogue::Error e, int iModel, const ColumnTerms* pTerms,
                                   const ResultCatalogue::DistanceFrom& given) const;
    MatrixPtr GetRMSEEMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetRMSEcvMatrix(int iModel, const IntegerList* pComps, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetRMSEPMatrix(int iModel, const IntegerList* pComps,
                             std::shared_ptr<const PredictivePredictions> p) const;
    MatrixPtr GetRMSEcvPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                          std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetRMSEPPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                         std::shared_ptr<const PredictivePredictions> p) const;
    // One row per term, one column per step of the OPLS progression.
    MatrixPtr GetRMSEcvProgressionMatrix(int iModel, const ColumnTerms* pTerms,
                                         std::shared_ptr<const NCO2PLSModel> p) const;

    // ---- data blocks: selections ---------------------------------------------------------------
    using ObservationList = VarObsInfoVector<ObservationInfo>;
    // One row per target term, one column per source row: row k is the source
    // column of target term k (found by term identity), -99 throughout when
    // the source lacks the term. PreconditionViolation ("rSourceMatrix.
    // SizeColumns() == rSourceColumns.Size()") when the source's columns do
    // not match its terms.
    static Matrix SelectColumnsAndTranspose(const Matrix& rSource, const ColumnTerms& rSourceColumns,
                                            const ColumnTerms& rTargetRows);
    // The source's rows by one column per target term, filled the same way.
    static Matrix SelectColumns(const Matrix& rSource, const ColumnTerms& rSourceColumns,
                                const ColumnTerms& rTargetColumns);

    // ---- X by observation: one row per listed observation (null: the source's own), one column
    // per X term. Unit switches as passed; a null source is looked up by number. A listed
    // observation the source lacks is refused (NCError or NCInternalError, see the source file).
    MatrixPtr GetXObsMatrix(int iModel, bool bUnscaled, bool bBackTransformed, const ObservationList* pObs,
                            std::shared_ptr<const ModelBase> p, TriState::State eReconstruct) const;
    // A reproduced row by observation of the catalogue: the listed rows
    // (null: every observation of the source) of the row's getter with the
    // switches as given, the prediction set's rows rebuilt where the row
    // says, read from the given source where it is set.
    MatrixPtr GetObservationReproducedMatrix(ResultCatalogue::ObservationReproduced e, int iModel, int iComponent,
                                             TriState::State eUnscaled, TriState::State eBackTransformed,
                                             const ObservationList* pObs, TriState::State eReconstruct,
                                             const ResultCatalogue::DistanceFrom& given) const;
    MatrixPtr GetXObsPredMatrix(int iModel, int iComponent, TriState::State eUnscaled, TriState::State eBackTransformed,
                                const ObservationList* pObs, std::shared_ptr<const ProjectionModel> p,
                                TriState::State eReconstruct) const;
    // A residual row of the catalogue by observation: the listed rows (null:
    // all) of the row's getter, unscaled where either switch is set, a
    // listed observation the source lacks refused as the row says, the
    // reconstruct switch applied where the row says; read from the given
    // source where it is set.
    MatrixPtr GetObservationResidualMatrix(ResultCatalogue::ObservationResidual e, int iModel, int iComponent,
                                           bool bUnscaled, bool bBackTransformed, const ObservationList* pObs,
                                           TriState::State eReconstruct,
                                           const ResultCatalogue::DistanceFrom& given) const;
    MatrixPtr GetXObsResMatrix(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                               const ObservationList* pObs, std::shared_ptr<const ProjectionModel> p,
                               TriState::State eReconstruct) const;
    MatrixPtr GetXObsPSMatrix(int iModel, TriState::State eUnscaled, TriState::State eBackTransformed,
                              const ObservationList* pObs, std::shared_ptr<const NCPredictions> p,
                              TriState::State eReconstruct) const;
    MatrixPtr GetXObsPredPSMatrix(int iModel, int iComponent, TriState::State eUnscaled,
                                  TriState::State eBackTransformed, const ObservationList* pObs,
                                  std::shared_ptr<const NCPredictions> p, TriState::State eReconstruct) const;
    MatrixPtr GetXObsResPSMatrix(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                                 const ObservationList* pObs, std::shared_ptr<const NCPredictions> p,
                                 TriState::State eReconstruct) const;

    // ---- X by term: one row per listed term (null: the source's X terms; a term the source
    // lacks gives a row of -99), one column per observation of the source.
    // A residual row of the catalogue (X or Y, of the model or of its
    // prediction set): the rows of the listed terms (null: the source's
    // terms) of the row's getter with the switches as given, read from the
    // given source where it is set.
    // A reproduced row of the catalogue: the rows of the listed X terms
    // (null: the source's X terms) of the row's getter with the switches as
    // given, read from the given source where it is set.
    MatrixPtr GetReproducedMatrix(ResultCatalogue::Reproduced e, int iModel, int iComponent, TriState::State eUnscaled,
                                  TriState::State eBackTransformed, const ColumnTerms* pTerms,
                                  const ResultCatalogue::DistanceFrom& given) const;
    MatrixPtr GetResidualMatrix(ResultCatalogue::Residual e, int iModel, int iComponent, bool bUnscaled,
                                bool bBackTransformed, const ColumnTerms* pTerms, TriState::State eStandardised,
                                const ResultCatalogue::DistanceFrom& given) const;
    MatrixPtr GetXVarPredMatrix(int iModel, int iComponent, TriState::State eUnscaled, TriState::State eBackTransformed,
                                const ColumnTerms* pTerms, std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetXVarResMatrix(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                               const ColumnTerms* pTerms, TriState::State eStandardised,
                               std::shared_ptr<const ProjectionModel> p) const;
    // An O2PLS residual row of the catalogue: the rows of the listed X terms
    // (null: the model's) of the row's getter after the three counts, the
    // switches as given (the model given or looked up by the row's family).
    MatrixPtr GetO2PLSResidualMatrix(ResultCatalogue::O2PLSResidual e, int iModel,
                                     const ResultCatalogue::ComponentTriple& counts, bool bUnscaled,
                                     bool bBackTransformed, const ColumnTerms* pTerms, TriState::State eStandardised,
                                     const ResultCatalogue::Model& given) const;
    // Residuals after iPredictive predictive, iXOrthogonal X-side and
    // iYOrthogonal Y-side orthogonal components of a model fitted by the O2PLS method.
    MatrixPtr GetXVarResO2PLSMatrix(int iModel, int iPredictive, int iXOrthogonal, int iYOrthogonal, bool bUnscaled,
                                    bool bBackTransformed, const ColumnTerms* pTerms, TriState::State eStandardised,
                                    std::shared_ptr<const NCO2PLSModel> p) const;
    MatrixPtr GetXVarPSMatrix(int iModel, bool bUnscaled, bool bBackTransformed, const ColumnTerms* pTerms,
                              std::shared_ptr<const NCPredictions> p) const;
    MatrixPtr GetXVarPredPSMatrix(int iModel, int iComponent, TriState::State eUnscaled,
                                  TriState::State eBackTransformed, const ColumnTerms* pTerms,
                                  std::shared_ptr<const NCPredictions> p) const;
    MatrixPtr GetXVarResPSMatrix(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                                 const ColumnTerms* pTerms, TriState::State eStandardised,
                                 std::shared_ptr<const NCPredictions> p) const;
    // The prediction set's X in dataset units, qualitative variables coded
    // as one column of setting numbers (NCPredictions::GetCodedXMatrix),
    // turned round: one row per coded column, the rows at the listed 1-based
    // positions in list order (null: all); a position outside the rows is
    // refused by the matrix's own check (PreconditionViolation).
    MatrixPtr GetCodedXVarPSMatrix(int iModel, const std::list<int>* pPositions,
                                   std::shared_ptr<const NCPredictions> p) const;

    // ---- multiblock (MOCA) results ---------------------------------------------------------------
    // A given model replaces the lookup by number; the counts still come
    // from the descriptor of the number. Blocks are 0-based indexes into the
    // model's block records ("Block is out of range."); components are
    // checked against J or U ("Component is out of range.").
    using MOCAPtr = std::shared_ptr<const MOCAModel>;
    // The joint (Y-side orthogonal) and unique (X-side orthogonal) counts of
    // the model's descriptor; "Model {1} does not exist." without one.
    int GetMOCAJointCount(int iModel) const;
    int GetMOCAUniqueCount(int iModel) const;
    int GetMOCACount(ResultCatalogue::BlockCount eCount, int iModel) const;
    // A block row of the catalogue (ResultCatalogue::Block): one row per
    // listed component of the row's count (null: all), each checked, one
    // column per item of the block, a row of -99 for a component the block
    // does not store; a row read from the block's whole table has its rows
    // picked by FillMatrix (unchecked); a row over the components is one
    // row of the descriptor's count.
    MatrixPtr GetBlockMatrix(ResultCatalogue::Block e, int iModel, const IntegerList* pComps, int iBlock,
                             MOCAPtr p) const;
    // The count of a cross-block row (ResultCatalogue::CrossBlock) from the
    // descriptor: J, J + U, or 0 for the score-vector rows.
    int GetCrossBlockCount(ResultCatalogue::CrossBlockCount eCount, int iModel) const;
    // A cross-block row of the catalogue: the running sums of the row's two
    // block rows (the block checked by them; then the listed rows, each in
    // 1..J+U); the score-vector rows (no list); or the listed components
    // (null: 1..count; an empty list stays empty), checked against the
    // count where the row says so, read by the getter.
    MatrixPtr GetCrossBlockMatrix(ResultCatalogue::CrossBlock e, int iModel, const IntegerList* pComps, int iBlock,
                                  MOCAPtr p) const;
    // One row per listed component (null: all), one column per observation;
    // a row of -99 where the block holds no such score vector.
    MatrixPtr GetTjMatrix(int iModel, const IntegerList* pComps, int iBlock, MOCAPtr p) const;
    MatrixPtr GetTuMatrix(int iModel, const IntegerList* pComps, int iBlock, MOCAPtr p) const;
    // The block mean of each block's joint scores over their standard
    // deviation (1 for fewer than two values or no spread); -99 where no
    // block has a value.
    MatrixPtr GetTjAVGMatrix(int iModel, int iComponent, MOCAPtr p) const;
    // The mean over the blocks taking part in every listed component (null:
    // all) of the distance of their standardised scores from the block
    // averages; -99 where no block counts. An empty list: every block takes
    // part at distance 0, so 0 at every observation (-99 without blocks).
    MatrixPtr GetTjSizeMatrix(int iModel, const IntegerList* pComps, MOCAPtr p) const;
    // The model's correlation loadings of the block, rows picked by FillMatrix.
    MatrixPtr GetPjCorrMatrix(int iModel, const IntegerList* pComps, int iBlock, MOCAPtr p) const;
    // R2VXj rows then R2VXu rows, cumulated down each column (a missing value
    // repeats the sum above it; a value under a missing sum starts again);
    // the listed rows (1..J+U) only.
    MatrixPtr GetR2VXCumMOCAMatrix(int iModel, const IntegerList* pComps, int iBlock, MOCAPtr p) const;
    // Correlations (mean-centred, pairwise complete) among all score vectors
    // of all blocks, and of them with the X terms in no block; -99 for a
    // vector a block does not hold.
    MatrixPtr GetMOCAScoreCorrelationMatrix(int iModel, MOCAPtr p) const;
    MatrixPtr GetMOCAScoreXVarCorrelationMatrix(int iModel, MOCAPtr p) const;
    // One row: the block's R2X of every joint (unique) component of the
    // descriptor; -99 beyond what the block stores.
    MatrixPtr GetR2XjMatrix(int iModel, int iBlock, MOCAPtr p) const;
    MatrixPtr GetR2XuMatrix(int iModel, int iBlock, MOCAPtr p) const;

    // ---- Y by observation: one row per listed observation (null: the source's own), one column
    // per Y term; unscaled passed on as (unscaled or back-transformed); residuals never
    // standardised. A listed observation the source lacks is refused.
    MatrixPtr GetYObsMatrix(int iModel, bool bUnscaled, bool bBackTransformed, const ObservationList* pObs,
                            std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetYObsResMatrix(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                               const ObservationList* pObs, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetYObsResPSMatrix(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                                 const ObservationList* pObs, std::shared_ptr<const PredictivePredictions> p) const;

    // ---- Y by term: one row per listed term (null: the source's Y terms; a term the source
    // lacks gives -99), one column per observation; switches passed on as received.
    MatrixPtr GetYVarResMatrix(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                               const ColumnTerms* pTerms, TriState::State eStandardised,
                               std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetYVarResPSMatrix(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                                 const ColumnTerms* pTerms, TriState::State eStandardised,
                                 std::shared_ptr<const PredictivePredictions> p) const;
    // The observed Y of a prediction set: rebuilt from the project's active
    // prediction set (GetYPSVariables) when both bUnscaled and
    // bBackTransformed are set, the accessor's switch is not, and the
    // model's Y can be read as the dataset holds it;
    // otherwise the prediction's own Y. A rebuild for a prediction of
    // observations the active set does not hold (in order) raises
    // "Incompatible prediction set". NCError "Model {1} is not a PLS model."
    // for a prediction without Y.
    MatrixPtr GetYVarPSMatrix(int iModel, bool bUnscaled, bool bBackTransformed, const ColumnTerms* pTerms,
                              std::shared_ptr<const NCPredictions> p) const;
    // The untreated Y of a batch evolution model (its dataset's maturity
    // column) as one row when the one term asked is the model's one Y term,
    // else no rows; of its prediction set, the stored Y by the terms.
    MatrixPtr GetYVarUntreatedMatrix(int iModel, const ColumnTerms* pTerms,
                                     std::shared_ptr<const ProjectionModel> pBatchModel) const;
    MatrixPtr GetYVarUntreatedPSMatrix(int iModel, const ColumnTerms* pTerms,
                                       std::shared_ptr<const NCPredictions> p) const;
    // The Y variable of a phase of a batch dataset with its default batch
    // treatment, one value per observation of the phase; rObs becomes those
    // observations.
    NCDataVector<float> GetYVarTreated(int iDataSet, int iPhase, VarObsInfoVector<ObservationInfo>& rObs) const;
    // The observed Y of the prediction's observations (rows) by the model's
    // Y terms, as the active prediction set stores them. NCInternalError
    // "Incompatible prediction set" when there is no active set, or when a
    // Y term is found in the set and the prediction has observations that
    // the set lacks or holds in another order (or the set has none); NCError
    // for a Y term with lags or of more than one variable.
    Matrix GetYPSVariables(const NCPredictions& rPredictions) const;

    // ---- cross-validated Y ------------------------------------------------------------------------
    // Each observation predicted by the round that left it out (errors:
    // observed less that), in the model options' default units: one row per
    // listed Y term (null: all), one column per workset observation. NCError
    // for a term that is no Y term of the model.
    //
    // A per-round term-wise quantity of the catalogue: the rows and columns
    // of GetProjectData::GetRoundTermQuantity; a term that is not a Y term of
    // the source, a component outside the model where the row checks it, and
    // a round outside the set where the row refuses it raise NCError.
    MatrixPtr GetRoundTermMatrix(ResultCatalogue::RoundTerm e, int iModel, int iComponent, const ColumnTerms* pTerms,
                                 const IntegerList* pRounds, TriState::State eUnscaled,
                                 TriState::State eBackTransformed, TriState::State eReconstruct,
                                 const ResultCatalogue::DistanceFrom& given) const;
    // The list of one term, for a row of one Y term.
    static ColumnTerms OneTerm(const ColumnTerm& term);
    MatrixPtr GetYPredCVMatrix(int iModel, int iComponent, const ColumnTerms* pTerms,
                               std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetYPredCVErrMatrix(int iModel, int iComponent, const ColumnTerms* pTerms,
                                  std::shared_ptr<const PredictiveModel> p) const;
    // The standard deviation of those errors, Y terms by components 1..A.
    MatrixPtr GetYPredCVErrSEMatrix(int iModel, const ColumnTerms* pTerms,
                                    std::shared_ptr<const PredictiveModel> p) const;
    // The prediction-set observations predicted by every listed round's model
    // (null: rounds 1..R), one row per round; -99 for workset observations.
    // NCError for a term that is no Y term of the prediction and for a round
    // outside 1..R.
    MatrixPtr GetYPredPSCVMatrix(int iModel, int iComponent, const ColumnTerm& term, TriState::State eUnscaled,
                                 TriState::State eBackTransformed, const IntegerList* pRounds,
                                 std::shared_ptr<const PredictivePredictions> p) const;
    // The jack-knife deviation of the rounds' predictions, one row per term.
    MatrixPtr GetYPredPScvSEMatrix(int iModel, int iComponent, const ColumnTerms* pTerms,
                                   std::shared_ptr<const PredictivePredictions> p) const;

    // ---- OSC tables of a filtered dataset --------------------------------------------------------
    // The rows of T, P, W or W* of the dataset's OSC filter (an empty filter
    // is looked up from the dataset number), or the overview rows.
    MatrixPtr GetOSCScoresMatrix(int iDataSet, const IntegerList* pComps, std::shared_ptr<const SpectralModel> p) const;
    MatrixPtr GetOSCPMatrix(int iDataSet, const IntegerList* pComps, std::shared_ptr<const SpectralModel> p) const;
    MatrixPtr GetOSCWMatrix(int iDataSet, const IntegerList* pComps, std::shared_ptr<const SpectralModel> p) const;
    MatrixPtr GetOSCWStarMatrix(int iDataSet, const IntegerList* pComps, std::shared_ptr<const SpectralModel> p) const;
    MatrixPtr GetOSCOverViewMatrix(int iDataSet, const IntegerList* pComps,
                                   std::shared_ptr<const SpectralModel> p) const;

    // ---- contributions (one row: X terms, DModY: Y terms) ------------------------------------
    // Groups are 1-based rows of the model (of the prediction set in the PS
    // forms); a null or empty reference is the model's average. A weight the
    // kind does not support is an internal error "Wrong weight type."; every
    // multi-weight list, one weight included, is checked against its kind's
    // table. Wavelet-compressed models rebuild the row on the spectral
    // variables when the switch is not no and the model's setting is on.
    MatrixPtr GetContributionScoresSingleWeightMatrix(int iModel, const IntegerList* pReference,
                                                      const IntegerList* pComparison, WeightTypeE::WeightType eWeight,
                                                      int iComponent, int iYVar, TriState::State eReconstruct,
                                                      std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetContributionScoresMultiWeightMatrix(int iModel, const IntegerList* pReference,
                                                     const IntegerList* pComparison,
                                                     const std::vector<WeightTypeE::WeightType>& weights,
                                                     const IntegerList& components, TriState::State eReconstruct,
                                                     std::shared_ptr<const ProjectionModel> p) const;
    // One weight for each listed component (null: 1..A, po: 1..Ao).
    MatrixPtr GetContributionScoresMultiWeightMatrix(int iModel, const IntegerList* pReference,
                                                     const IntegerList* pComparison, WeightTypeE::WeightType eWeight,
                                                     const IntegerList* pComponents, TriState::State eReconstruct,
                                                     std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetContributionDModXMatrix(int iModel, const IntegerList* pGroup, WeightTypeE::WeightType eWeight,
                                         int iComponent, int iYVar, TriState::State eReconstruct,
                                         std::shared_ptr<const ProjectionModel> p) const;
    MatrixPtr GetContributionDModYMatrix(int iModel, const IntegerList* pGroup, WeightTypeE::WeightType eWeight,
                                         int iComponent, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetContributionScoresPSSingleWeightMatrix(int iModel, const IntegerList* pReference,
                                                        const IntegerList* pComparison, WeightTypeE::WeightType eWeight,
                                                        int iComponent, int iYVar, TriState::State eReconstruct,
                                                        std::shared_ptr<const ProjectionModel> pModel,
                                                        std::shared_ptr<const NCPredictions> pSet) const;
    MatrixPtr GetContributionScoresPSMultiWeightMatrix(int iModel, const IntegerList* pReference,
                                                       const IntegerList* pComparison,
                                                       const std::vector<WeightTypeE::WeightType>& weights,
                                                       const IntegerList& components, TriState::State eReconstruct,
                                                       std::shared_ptr<const ProjectionModel> pModel,
                                                       std::shared_ptr<const NCPredictions> pSet) const;
    MatrixPtr GetContributionScoresPSMultiWeightMatrix(int iModel, const IntegerList* pReference,
                                                       const IntegerList* pComparison, WeightTypeE::WeightType eWeight,
                                                       const IntegerList* pComponents, TriState::State eReconstruct,
                                                       std::shared_ptr<const ProjectionModel> pModel,
                                                       std::shared_ptr<const NCPredictions> pSet) const;
    MatrixPtr GetContributionDModXPSMatrix(int iModel, const IntegerList* pGroup, WeightTypeE::WeightType eWeight,
                                           int iComponent, int iYVar, TriState::State eReconstruct,
                                           std::shared_ptr<const ProjectionModel> pModel,
                                           std::shared_ptr<const NCPredictions> pSet) const;
    MatrixPtr GetContributionDModYPSMatrix(int iModel, const IntegerList* pGroup, WeightTypeE::WeightType eWeight,
                                           int iComponent, std::shared_ptr<const PredictivePredictions> pSet) const;

    // ---- contributions at batch points (GetProjectDataMatrixContrib.cpp) ---------------------------
    // Points of the aligned trajectories of a batch evolution model (or of
    // its batch prediction set) instead of observation lists; the reference
    // comes first. bCombined: the one row of root mean squares over the
    // comparison points, each against the model's average batch at its
    // maturity (the reference is then not used).
    using Points = std::vector<ContributionPoint>;
    MatrixPtr GetContributionScoresSingleWeightMatrix(int iModel, const Points& reference, const Points& comparison,
                                                      WeightTypeE::WeightType eWeight, int iComponent, int iYVar,
                                                      TriState::State eReconstruct,
                                                      std::shared_ptr<const ProjectionModel> pBatchModel,
                                                      bool bCombined) const;
    MatrixPtr GetContributionScoresMultiWeightMatrix(int iModel, const Points& reference, const Points& comparison,
                                                     const std::vector<WeightTypeE::WeightType>& weights,
                                                     const IntegerList& components, TriState::State eReconstruct,
                                                     std::shared_ptr<const ProjectionModel> pBatchModel,
                                                     bool bCombined) const;
    MatrixPtr GetContributionScoresMultiWeightMatrix(int iModel, const Points& reference, const Points& comparison,
                                                     WeightTypeE::WeightType eWeight, const IntegerList* pComponents,
                                                     TriState::State eReconstruct,
                                                     std::shared_ptr<const ProjectionModel> pBatchModel,
                                                     bool bCombined) const;
    MatrixPtr GetContributionDModXMatrix(int iModel, const Points& points, WeightTypeE::WeightType eWeight,
                                         int iComponent, int iYVar, TriState::State eReconstruct,
                                         std::shared_ptr<const ProjectionModel> pBatchModel) const;
    MatrixPtr GetContributionDModYMatrix(int iModel, const Points& points, WeightTypeE::WeightType eWeight,
                                         int iComponent, std::shared_ptr<const PredictiveModel> p) const;
    MatrixPtr GetContributionScoresPSSingleWeightMatrix(int iModel, const Points& reference, const Points& comparison,
                                                        WeightTypeE::WeightType eWeight, int iComponent, int iYVar,
                                                        TriState::State eReconstruct,
                                                        std::shared_ptr<const ProjectionModel> pModel,
                                                        std::shared_ptr<const NCPredictions> pSet,
                                                        bool bCombined) const;
    MatrixPtr GetContributionScoresPSMultiWeightMatrix(int iModel, const Points& reference, const Points& comparison,
                                                       const std::vector<WeightTypeE::WeightType>& weights,
                                                       const IntegerList& components, TriState::State eReconstruct,
                                                       std::shared_ptr<const ProjectionModel> pModel,
                                                       std::shared_ptr<const NCPredictions> pSet, bool bCombined) const;
    MatrixPtr GetContributionScoresPSMultiWeightMatrix(int iModel, const Points& reference, const Points& comparison,
                                                       WeightTypeE::WeightType eWeight, const IntegerList* pComponents,
                                                       TriState::State eReconstruct,
                                                       std::shared_ptr<const ProjectionModel> pModel,
                                                       std::shared_ptr<const NCPredictions> pSet, bool bCombined) const;
    MatrixPtr GetContributionDModXPSMatrix(int iModel, const Points& points, WeightTypeE::WeightType eWeight,
                                           int iComponent, int iYVar, TriState::State eReconstruct,
                                           std::shared_ptr<const ProjectionModel> pModel,
                                           std::shared_ptr<const NCPredictions> pSet) const;
    MatrixPtr GetContributionDModYPSMatrix(int iModel, const Points& points, WeightTypeE::WeightType eWeight,
                                           int iComponent, std::shared_ptr<const PredictivePredictions> pSet) const;

    // ---- batch-aligned results (GetProjectDataAligned*.cpp) ---------------------------------------
    // Batch lists: b >= 1 the b-th batch of the source (batches numbered in
    // the order of their first observations), -1 the average row, 0 the
    // standard-deviation row; null: every batch in order. Aligned matrices
    // have one row per batch (or list entry) and one column per maturity
    // point of the grid, the grid repeated once per phase iteration; -99 is
    // missing.
    enum ELimitType
    {
        eLimitScore = 0,
        eLimitDModX = 1,
        eLimitT2Range = 2
    };
    // The listed rows of an aligned matrix: -1 the average, 0 the standard
    // deviation (the columns a shorter or absent vector leaves are -99),
    // another entry that row of the matrix (a row of -99 outside it).
    Matrix GetBatches(const Matrix& rAligned, const IntegerList& rList, const NCDataVector<float>* pAverage,
                      const NCDataVector<float>* pStdDev) const;
    // One value per observation of the source resampled onto its grid: one
    // row per run of one batch, phase and phase iteration with bRaw, else
    // one row per batch or list entry; names from the prefix when pNames is
    // given. pObs defaults to the source's observations.
    Matrix GetAlignMatrix(const ModelPredictionBase& rSource, const NCDataVector<float>& rValues,
                          const IntegerList* pBatches, const char* szPrefix, NCStringVector* pNames,
                          const VarObsInfoVector<ObservationInfo>* pObs, bool bRaw) const;
    // "<prefix>: <batch>" per batch or list entry, the average and
    // standard-deviation suffixes for -1 and 0; the batch names literally.
    void GetRowNames(const VarObsInfoVector<ObservationInfo>& rObs, const IntegerList* pBatches, const char* szPrefix,
                     NCStringVector& rNames) const;
    // The per-run alignment of the score rows 1..A of the source (the
    // orthogonal scores after the predictive ones of OPLS sources).
    std::vector<Matrix> GetAlignedTVectorWithPhaseIterations(int A, const ModelPredictionBase& rSource) const;

    // An aligned distance of the catalogue (ResultCatalogue::AlignedDistance):
    // its source looked up, the component checked against the row's limit,
    // then the model's stored trajectories (the listed rows by GetBatches,
    // no rows when none kept) or the distance row's values per observation
    // aligned by GetAlignMatrix.
    Matrix GetAlignedDistanceMat(ResultCatalogue::AlignedDistance e, int iModel, int iComponent,
                                 TriState::State eNormalized, TriState::State eWeighted,
                                 const IntegerList* pBatches) const;
    // One row: the stored average (with bStdDev the standard-deviation)
    // trajectory of a stored row, after the checks above; no rows when none
    // is kept.
    MatrixPtr GetAlignedDistanceStatistic(ResultCatalogue::AlignedDistance e, int iModel, int iComponent,
                                          TriState::State eNormalized, TriState::State eWeighted, bool bStdDev) const;
    // The source of an aligned distance: the batch model (also in rpModel)
    // or its prediction set's batch predictions.
    ResultCatalogue::DistanceFrom GetAlignedFrom(ResultCatalogue::AlignedDistance e, int iModel,
                                                 std::shared_ptr<const NCBatchModel>& rpModel) const;
    // An aligned score of the catalogue (ResultCatalogue::AlignedScore): the
    // row's family first where it is not the batch model's (to: the O2PLS
    // model), then the batch model or the batch predictions (a prediction of
    // a model fitted by the O2PLS method must have an aligner, "Model {1} is
    // not a batch model."); the stored trajectories of components 1..limit
    // (the listed rows by GetBatches, no rows when none kept), or the
    // observation row's values of the component aligned by GetAlignMatrix
    // (a component the source lacks: "Component out of range.").
    Matrix GetAlignedScoreMat(ResultCatalogue::AlignedScore e, int iModel, int iComponent,
                              const IntegerList* pBatches) const;
    // Scores, orthogonal scores, T2, DModX and the maturity grid of the
    // model's batches and of its prediction set's batches.
    Matrix GetAlignedTMat(int iModel, int iComponent, const IntegerList* pBatches) const;
    Matrix GetAlignedDModXMat(int iModel, int iComponent, TriState::State eNormalized, TriState::State eWeighted,
                              const IntegerList* pBatches) const;
    Matrix GetAlignedT2Mat(int iModel, int iComponent, const IntegerList* pBatches) const;
    Matrix GetAlignedTOMat(int iModel, int iComponent, const IntegerList* pBatches) const;
    Matrix GetAlignedTimeMat(int iModel) const;
    Matrix GetAlignedTPSMat(int iModel, int iComponent, const IntegerList* pBatches) const;
    Matrix GetAlignedT2PSMat(int iModel, int iComponent, const IntegerList* pBatches) const;
    Matrix GetAlignedDModXPSMat(int iModel, int iComponent, TriState::State eNormalized, TriState::State eWeighted,
                                const IntegerList* pBatches) const;
    Matrix GetAlignedTOPSMat(int iModel, int iComponent, const IntegerList* pBatches) const;
    Matrix GetAlignedTimePSMat(int iModel) const;

    // X and Y variables and predicted Y of the model's batches (false when
    // the term is no X (Y) term of the model; the outputs are then kept) and
    // of the prediction set's ("The selected variable was not found in the
    // model." for an X term the set lacks).
    bool GetAlignedXVarMatrix(const NCBatchModel& rModel, bool bUnscaled, bool bBackTransformed,
                              const ColumnTerm& rTerm, Matrix& rMatrix, NCStringVector* pNames,
                              const IntegerList* pBatches) const;
    bool GetAlignedYVarMatrix(const NCBatchModel& rModel, bool bUnscaled, bool bBackTransformed,
                              const ColumnTerm& rTerm, Matrix& rMatrix, NCStringVector* pNames,
                              const IntegerList* pBatches) const;
    Matrix GetAlignedXVarPSMat(int iModel, bool bUnscaled, bool bBackTransformed, const ColumnTerm& rTerm,
                               const IntegerList* pBatches) const;
    Matrix GetAlignedYVarPSMat(int iModel, bool bUnscaled, bool bBackTransformed, const IntegerList* pBatches) const;
    // An aligned predicted Y of the catalogue (ResultCatalogue::AlignedTerm):
    // the model's stored trajectories (the listed rows by GetBatches) after
    // the row's checks, or the first Y term of the term row's values of the
    // prediction set aligned by GetAlignMatrix.
    Matrix GetAlignedTermMat(ResultCatalogue::AlignedTerm e, int iModel, int iComponent, TriState::State eUnscaled,
                             TriState::State eBackTransformed, const IntegerList* pBatches) const;
    // An empty matrix for a PCA-based model, which predicts no Y (its table
    // then names the rows but cannot be made: "Could not create data.").
    Matrix GetAlignedYPredMat(int iModel, int iComponent, TriState::State eUnscaled, TriState::State eBackTransformed,
                              const IntegerList* pBatches) const;
    Matrix GetAlignedYPredPSMat(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                                const IntegerList* pBatches) const;

    // One phase of a batch dataset (its treated maturity is GetYVarTreated
    // above): a per-observation vector of the phase aligned on the phase's
    // own grid, a dataset variable (1-based column) aligned, and the grid
    // once per phase iteration.
    Matrix GetAlignMatrixDS(int iDataSet, int iPhase, const NCDataVector<float>& rValues, const IntegerList* pBatches,
                            const char* szPrefix, NCStringVector* pNames, bool bRaw) const;
    bool GetAlignedVarDSMatrix(int iDataSet, int iPhase, int iColumn, Matrix& rMatrix, NCStringVector* pNames,
                               const IntegerList* pBatches) const;
    Matrix GetAlignedTimeDSMat(int iDataSet, int iPhase) const;

    // Complete X observations of one batch of a batch evolution model (the
    // given one, else the model of the number) interpolated at the
    // maturities: one row per maturity; empty for no maturities, else
    // NCError "Model {1} is not a batch model." for any other model (whatever
    // the batch name), else empty for no batch name or a batch the model
    // lacks. The single form: that row.
    MatrixPtr GetAlignedXObs(int iModel, bool bUnscaled, bool bBackTransformed, const NCDataVector<float>& maturities,
                             const char* szBatch, std::shared_ptr<const ProjectionModel> p,
                             TriState::State eReconstruct) const;
    std::unique_ptr<NCDataVector<float>> GetAlignedXObs(int iModel, bool bUnscaled, bool bBackTransformed,
                                                        float fMaturity, const char* szBatch,
                                                        std::shared_ptr<const ProjectionModel> p,
                                                        TriState::State eReconstruct) const;

    // Average and standard-deviation rows (in that order, each when asked
    // for) of a per-observation vector over the batches of the model or of
    // the prediction set (given first).
    Matrix CreateAlignedStdDevAndAverageMatrix(const NCDataVector<float>& rValues, bool bAverage, bool bStdDev,
                                               const NCBatchModel& rModel) const;
    MatrixPtr CreateAlignedVarAverageProjectDataMat(const NCDataVector<float>& rValues, bool bAverage, bool bStdDev,
                                                    const NCPredictions* pPred, const NCBatchModel* pModel) const;
    // The average or the standard-deviation row of an aligned score of the
    // catalogue (a row with the model's stored statistics rows: one row, no
    // rows when the model has none; others the statistics of the aligned
    // values), and of an aligned predicted Y with stored trajectories
    // (after their checks; NCError "No result name." for a row without).
    MatrixPtr GetAlignedScoreStatistic(ResultCatalogue::AlignedScore e, int iModel, int iComponent, bool bStdDev) const;
    MatrixPtr GetAlignedTermStatistic(ResultCatalogue::AlignedTerm e, int iModel, int iComponent,
                                      TriState::State eUnscaled, TriState::State eBackTransformed, bool bStdDev) const;
    // One row: the model's stored trajectory (no rows when it has none).
    MatrixPtr GetAlignedTAverageBatch(int iModel, int iComponent) const;
    MatrixPtr GetAlignedTStdDevBatch(int iModel, int iComponent) const;
    MatrixPtr GetAlignedToAverageBatch(int iModel, int iComponent) const;
    MatrixPtr GetAlignedToStdDevBatch(int iModel, int iComponent) const;
    MatrixPtr GetAlignedDModXAverageBatch(int iModel, int iComponent, TriState::State eNormalized,
                                          TriState::State eWeighted) const;
    MatrixPtr GetAlignedDModXStdDevBatch(int iModel, int iComponent, TriState::State eNormalized,
                                         TriState::State eWeighted) const;
    MatrixPtr GetAlignedYPredAverageBatch(int iModel, int iComponent, TriState::State eUnscaled,
                                          TriState::State eBackTransformed) const;
    MatrixPtr GetAlignedYPredStdDevBatch(int iModel, int iComponent, TriState::State eUnscaled,
                                         TriState::State eBackTransformed) const;
    // The rows of the maturity (the first Y column) and of an X term (null
    // for a term that is no X term of the model).
    MatrixPtr GetAlignedYVarAverageBatch(int iModel, bool bUnscaled, bool bBackTransformed,
                                         const ColumnTerm& rTerm) const;
    MatrixPtr GetAlignedYVarStdDevBatch(int iModel, bool bUnscaled, bool bBackTransformed,
                                        const ColumnTerm& rTerm) const;
    MatrixPtr GetAlignedXVarAverageBatch(int iModel, bool bUnscaled, bool bBackTransformed,
                                         const ColumnTerm& rTerm) const;
    MatrixPtr GetAlignedXVarStdDevBatch(int iModel, bool bUnscaled, bool bBackTransformed,
                                        const ColumnTerm& rTerm) const;
    // The average batch of a phase model: one row per aligned maturity
    // point, one column per X term (unscaled, transformed values).
    MatrixPtr GetAvgBatchForPhaseModel(int iModel) const;

    // The T2 range over components first..last (either order) of the
    // source's aligned batches against the model's batches.
    Matrix GetALBT2Range(int iFirst, int iLast, const IntegerList* pBatches, const ModelPredictionBase& rSource) const;
    // An aligned T2 range of the catalogue (ResultCatalogue::AlignedRange):
    // GetALBT2Range over the row's source (the batch model or its batch
    // predictions); and the percentage of each batch's area above the limit
    // of the range's count of components over the model's batches.
    Matrix GetAlignedRangeMat(ResultCatalogue::AlignedRange e, int iModel, int iFirst, int iLast,
                              const IntegerList* pBatches) const;
    MatrixPtr GetAlignedRangeOOCBatchSumsMatrix(ResultCatalogue::AlignedRange e, int iModel, int iFirst,
                                                int iLast) const;
    Matrix GetAlignedT2RangeMat(int iModel, int iFirst, int iLast, const IntegerList* pBatches) const;
    Matrix GetAlignedT2RangePSMat(int iModel, int iFirst, int iLast, const IntegerList* pBatches) const;
    MatrixPtr GetAlignedT2RangeAverageBatch(int iModel, int iFirst, int iLast) const;
    MatrixPtr GetAlignedT2RangeStdDevBatch(int iModel, int iFirst, int iLast) const;
    // The percentage of each batch's area above the 99% T2 limit of the
    // model's batches; NCError "T2Crit can not be calculated." when the
    // range holds as many components as the model has batches.
    MatrixPtr GetT2RangeAlignedOOCBatchSumsMatrix(int iModel, int iFirst, int iLast) const;
    MatrixPtr GetT2RangePSAlignedOOCBatchSumsMatrix(int iModel, int iFirst, int iLast) const;

    // The mean and standard-deviation trajectories of a score, DModX or the
    // T2 range of the model's batches, the rows asked for in that order.
    MatrixPtr GetLLLimitsMatrix(ELimitType eLimit, int iModel, int iFirst, int iLast, bool bAverage,
                                bool bStdDev) const;

    // Out-of-control batch sums: for each row of the aligned matrix, the
    // area outside average + k * deviation in percent of the band's (k2 ==
    // -99: one limit, of the area under it); -99 when that area is not
    // positive. One row, one column per aligned row.
    Matrix GetOOCBatchSums(const Matrix& rAligned, const NCDataVector<float>& rAverage,
                           const NCDataVector<float>& rStdDev, double k1, double k2) const;
    // The out-of-control sums of an aligned score or predicted Y of the
    // catalogue against the band of the row's band row.
    MatrixPtr GetAlignedScoreOOCBatchSumsMatrix(ResultCatalogue::AlignedScore e, int iModel, int iComponent, double k1,
                                                double k2) const;
    MatrixPtr GetAlignedTermOOCBatchSumsMatrix(ResultCatalogue::AlignedTerm e, int iModel, int iComponent,
                                               bool bUnscaled, bool bBackTransformed, double k1, double k2) const;
    MatrixPtr GetTAlignedOOCBatchSumsMatrix(int iModel, int iComponent, double k1, double k2) const;
    MatrixPtr GetTPSAlignedOOCBatchSumsMatrix(int iModel, int iComponent, double k1, double k2) const;
    MatrixPtr GetTOAlignedOOCBatchSumsMatrix(int iModel, int iComponent, double k1, double k2) const;
    MatrixPtr GetTOPSAlignedOOCBatchSumsMatrix(int iModel, int iComponent, double k1, double k2) const;
    // The out-of-control sums (one limit, k1) of an aligned distance against
    // the stored band of the row's band row, whose limit is checked after the
    // trajectories are read.
    MatrixPtr GetAlignedDistanceOOCBatchSumsMatrix(ResultCatalogue::AlignedDistance e, int iModel, int iComponent,
                                                   double k1) const;
    MatrixPtr GetDModXAlignedOOCBatchSumsMatrix(int iModel, int iComponent, double k1) const;
    MatrixPtr GetDModXPSAlignedOOCBatchSumsMatrix(int iModel, int iComponent, double k1) const;
    MatrixPtr GetYPredAlignedOOCBatchSumsMatrix(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                                                double k1, double k2) const;
    MatrixPtr GetYPredPSAlignedOOCBatchSumsMatrix(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                                                  double k1, double k2) const;
    MatrixPtr GetXVarAlignedOOCBatchSumsMatrix(int iModel, bool bUnscaled, bool bBackTransformed,
                                               const ColumnTerm& rTerm, double k1, double k2) const;
    MatrixPtr GetXVarPSAlignedOOCBatchSumsMatrix(int iModel, bool bUnscaled, bool bBackTransformed,
                                                 const ColumnTerm& rTerm, double k1, double k2) const;
    // The model (prediction set) as a batch evolution model (NCError "Model
    // {1} is not a batch model.").
    const NCBatchModel& AsBatchModel(const ProjectionModel& rModel) const;
    std::shared_ptr<const NCBatchModel> GetNCBatchModel(int iModel) const;

private:
    bool mbYFromPrediction;
    const NCProject& mrProject;
    std::shared_ptr<const NCPredictions> mpPredictions;
};
