// GetProjectData: the table layer of the result accessors. It makes result
// tables (ProjectData) of a project's stored values (a dataset's values by
// variable and by observation) and of its models and prediction sets
// (scores, T2, distances to the model, predicted Y and their limits): it asks
// its matrix layer (GetProjectDataMatrix) for the values, names the rows and
// identifies the columns.
//
// 1. The accessor caches nothing: every call reads the dataset or the model
//    afresh through the project, which keeps its own caches.
// 2. Values are the stored ones, in dataset units, without local centring;
//    -99 marks a missing value. Every row of a dataset table is marked for
//    date-time decoding.
// 3. Position lists of datasets are 1-based, kept in their order with
//    repeats; the accessor checks them against the source (NCError), so that
//    no caller's position reaches a container unchecked.
// 4. Result tables of models have one row per result vector (a component, a
//    round, a Y term) and one column per observation. A component list is
//    used in the caller's order with repeats; null means all components.
// 5. Row names are built from fixed formats with the model number as passed
//    and the component; names that come from data (batch, observation and
//    term names) are only ever arguments, never formats.
// 6. A batch index of -1 keeps every observation; another value keeps the
//    columns of that batch (KeepSelectedBatch) and names the rows with it.
//
// Errors: NCError with a text for the user ("Illegal index for dataset.",
// "Dataset {1} could not be loaded.", ...). Not thread-safe beyond what the
// project's caches guard: calls on one project are serialised by the caller.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nc/mat/IntegralVector.h"
#include "nc/model/TriState.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/util/MissingValue.h"

class ColumnIDs;
class ColumnTerm;
class ColumnTerms;
class NCBatchModel;
class NCDataContainerBase;
class NCFullDataContainerBase;
class NCModelOptions;
class NCPredictions;
class NCProject;
class NCStringVector;
class OSCModel;
class PredictionData;
class ObservationInfo;
class ProjectData;
class ProjectionModel;
template <class Info>
class VarObsInfoVector;
template <typename FloatType>
class NCDataMatrix;
template <typename FloatType>
class NCDataVector;
namespace ResultCatalogue
{
enum class ObservationTerm : unsigned char;
} // namespace ResultCatalogue

// Keeps the columns of batch iBatch (1-based, counted among the columns'
// own batches) in the column identifiers (observation identifiers) and, when
// given, in the matrix (same columns); appends ": " and the batch name to
// the row-name format when given, escaped so that it reads literally once
// the format is filled. NCError for a project without a batch series, an
// index outside the batches and a batch whose observations are not one
// contiguous run of columns; nothing is changed then.
void KeepSelectedBatch(const NCProject& project, ColumnIDs* pColumns, NCDataMatrix<float>* pMatrix, int iBatch,
                       std::string* pFormat);

// The scale tag of a data block: "" when back-transformed, "(trans)" when
// unscaled, "(as WS)" as in the workset; the defaults (2) from the options.
std::string AddScaleTransformToRowID(const NCModelOptions& options, TriState::State eUnscaled,
                                     TriState::State eBackTransformed);

// Keeps the matrix rows (row i belongs to rows[i]) of the selected
// observations, matched by unique identifier, in the selected order with
// repeats; a null or empty selection keeps every row. NCError "The selected
// observation is no longer included." for a selected observation the rows
// lack, before the matrix changes. Of two rows with one identifier the
// first is taken.
void ReduceRows(const VarObsInfoVector<ObservationInfo>* pSelected, const VarObsInfoVector<ObservationInfo>& rows,
                NCDataMatrix<float>& rMatrix);
// Appends to positions the 1-based positions, in list order, of the list's
// observations that keep also holds (matched by unique identifier).
void KeepOnlyObservations(const VarObsInfoVector<ObservationInfo>& list, const VarObsInfoVector<ObservationInfo>& keep,
                          NCIntegralVector<int, NCMissing::kMisInt>& rPositions);

class GetProjectData
{
public:
    using IntegerList = std::list<int>;

    // Without predictions the prediction-set results are the project's.
    explicit GetProjectData(const NCProject& project, std::shared_ptr<const NCPredictions> pPredictions = {});

    const GetProjectDataMatrix& GetMatrix() const { return mMatrix; }

    // Names rows: the format's two integer conversions take the model number
    // as passed and the component (list entry i, else i = 1..iCount); "%%"
    // reads "%", all other text literally. A predictive count above 0 adds
    // "P" (component up to it) or "O". A name is as long as its text.
    static void FillRows(const IntegerList* pComponents, NCStringVector& rNames, const char* szFormat, int iModel,
                         int iCount, int iPredictive);
    // False only for a batch evolution model whose batch Y is treated.
    bool IsUntreated(int iModel) const;

    // ---- scores ---------------------------------------------------------------------------------
    // Observation columns of a model (-1: the active model), with its classes.
    ColumnIDs GetTColumnIDs(int iModel, int iBatch) const;
    ColumnIDs GetUColumnIDs(int iModel) const;
    // An observation-wise quantity of the catalogue: rows named by the row's
    // label (one per listed component, null: 1..the row's count), one column
    // per observation of the model or of its prediction set; iBatch as in 6
    // for a row that selects batches (else ignored).
    std::unique_ptr<ProjectData> GetObservationQuantity(ResultCatalogue::Observation e, int iModel,
                                                        const IntegerList* pComps, int iBatch) const;
    std::unique_ptr<ProjectData> GetT(int iModel, const IntegerList* pComps, int iBatch) const;
    std::unique_ptr<ProjectData> GetTo(int iModel, const IntegerList* pComps, int iBatch) const;
    std::unique_ptr<ProjectData> GetU(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetUo(int iModel, const IntegerList* pComps) const;

    // ---- prediction-set scores ------------------------------------------------------------------
    ColumnIDs GetTPSColumnIDs(int iModel, int iBatch) const;
    std::unique_ptr<ProjectData> GetTPS(int iModel, const IntegerList* pComps, int iBatch) const;
    std::unique_ptr<ProjectData> GetToPS(int iModel, const IntegerList* pComps, int iBatch) const;
    std::unique_ptr<ProjectData> GetTcvPS(int iModel, int iComponent, const IntegerList* pRounds) const;
    std::unique_ptr<ProjectData> GetTcvSEPS(int iModel, int iComponent) const;

    // ---- T2 and T2 ranges -----------------------------------------------------------------------
    std::unique_ptr<ProjectData> GetT2(int iModel, const IntegerList* pComps, int iBatch) const;
    std::unique_ptr<ProjectData> GetT2PS(int iModel, const IntegerList* pComps, int iBatch) const;
    // An observation-wise T2 range of the catalogue: one row named by the
    // row's name, the model number and the range in order ("M2.T2Range[1 -
    // 2]"), one column per observation of the row's source; iBatch as in 6.
    std::unique_ptr<ProjectData> GetObservationRangeQuantity(ResultCatalogue::ObservationRange e, int iModel,
                                                             int iFirst, int iLast, int iBatch) const;
    std::unique_ptr<ProjectData> GetT2Range(int iModel, int iFirst, int iLast, int iBatch) const;
    std::unique_ptr<ProjectData> GetT2RangePS(int iModel, int iFirst, int iLast, int iBatch) const;

    // ---- distances to the model (rows: components 0..A without a list) ------------------------
    // A distance to the model of the catalogue: one row per listed component
    // (null: 0..A of the row's source), named by the row's label, its norm
    // tag, batch suffix and weighting; one column per observation of the
    // model, its Y side or its prediction set; iBatch as in 6 for a row that
    // selects batches (else ignored).
    std::unique_ptr<ProjectData> GetDistanceQuantity(ResultCatalogue::Distance e, int iModel, const IntegerList* pComps,
                                                     TriState::State eWeighted, TriState::State eNormalised,
                                                     int iBatch) const;
    // DModX: a listed component above the model's components gives no table
    // (null, no error); one below 0 NCError "Component out of range".
    std::unique_ptr<ProjectData> GetDModX(int iModel, const IntegerList* pComps, TriState::State eWeighted,
                                          TriState::State eNormalised, int iBatch) const;
    std::unique_ptr<ProjectData> GetPModX(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetDModY(int iModel, const IntegerList* pComps, TriState::State eNormalised) const;
    std::unique_ptr<ProjectData> GetPModY(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetDModXPS(int iModel, const IntegerList* pComps, TriState::State eWeighted,
                                            TriState::State eNormalised, int iBatch) const;
    std::unique_ptr<ProjectData> GetDModXPSCombined(int iModel, const IntegerList* pComps, TriState::State eWeighted,
                                                    TriState::State eNormalised) const;
    std::unique_ptr<ProjectData> GetPModXPS(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetPModXPSCombined(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetDModYPS(int iModel, const IntegerList* pComps, TriState::State eNormalised) const;
    std::unique_ptr<ProjectData> GetPModYPS(int iModel, const IntegerList* pComps) const;

    // ---- predicted Y, standard errors and confidence limits (one row per Y term) --------------
    // A term-wise quantity of the catalogue: one row per listed term (null:
    // every Y term) named by the row's label, the term and the unit tags of
    // the switches as given; one column per observation of the model or of
    // its prediction set; fP the level of a confidence limit, iBatch as in 6
    // for a row that selects batches (else ignored).
    std::unique_ptr<ProjectData> GetTermQuantity(ResultCatalogue::Term e, int iModel, int iComponent,
                                                 TriState::State eUnscaled, TriState::State eBackTransformed,
                                                 const ColumnTerms* pTerms, float fP, int iBatch) const;
    std::unique_ptr<ProjectData> GetYPred(int iModel, int iComponent, TriState::State eUnscaled,
                                          TriState::State eBackTransformed, const ColumnTerms* pTerms,
                                          int iBatch) const;
    std::unique_ptr<ProjectData> GetYPredPS(int iModel, int iComponent, TriState::State eUnscaled,
                                            TriState::State eBackTransformed, const ColumnTerms* pTerms,
                                            int iBatch) const;
    std::unique_ptr<ProjectData> GetSerrU(int iModel, int iComponent, const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetSerrL(int iModel, int iComponent, const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetSerrUPS(int iModel, int iComponent, const ColumnTerms* pTerms,
                                            TriState::State eUnscaled, TriState::State eBackTransformed) const;
    std::unique_ptr<ProjectData> GetSerrLPS(int iModel, int iComponent, const ColumnTerms* pTerms,
                                            TriState::State eUnscaled, TriState::State eBackTransformed) const;
    std::unique_ptr<ProjectData> GetYPredPSCVConfIntPlus(int iModel, int iComponent, TriState::State eUnscaled,
                                                         TriState::State eBackTransformed, const ColumnTerms* pTerms,
                                                         float fP) const;
    std::unique_ptr<ProjectData> GetYPredPSCVConfIntMinus(int iModel, int iComponent, TriState::State eUnscaled,
                                                          TriState::State eBackTransformed, const ColumnTerms* pTerms,
                                                          float fP) const;

    // One result vector per listed variable of the dataset (all in column
    // order without a list, none for an empty list), named "DS<n>.<id>";
    // one item per observation, those of batch iBatch (1-based) and phase
    // iPhase only when they are not 0.
    std::unique_ptr<ProjectData> GetVarDS(int iDataSet, const IntegerList* pVariables, int iBatch, int iPhase) const;
    // One result vector per listed observation (all for a null or empty
    // list), named "DS<n>.<id>"; one item per variable of the dataset.
    std::unique_ptr<ProjectData> GetObsDS(int iDataSet, const IntegerList* pObservations) const;
    // The items of GetVarDS and of GetObsDS.
    ColumnIDs GetVarDSColumnIDs(int iDataSet, int iBatch, int iPhase) const;
    ColumnIDs GetObsDSColumnIDs(int iDataSet) const;

    // The values of the project's active prediction set by variable: one
    // result vector per listed variable (all without a list, none for an
    // empty list), named "PS.<id>"; one item per observation of the set,
    // those of batch iBatch and phase iPhase only when they are not 0.
    // NCError "There is no active prediction set." without one.
    std::unique_ptr<ProjectData> GetVarPS(const IntegerList* pVariables, int iBatch, int iPhase) const;
    // The batch conditions of the active prediction set: its batch-level
    // summary for the batch-level model iModel (one item per batch), one
    // result vector per variable of the summary named "PS.<id>"; null when
    // the set holds no batch data and so has no summary. NCError "There is
    // no active prediction set." without one.
    std::unique_ptr<ProjectData> GetBCVarPS(int iModel) const;
    // The items of GetVarPS. NCError "There is no active prediction set."
    // without one.
    ColumnIDs GetVarPSColumnIDs(int iBatch, int iPhase) const;

    // The values of a model's full data by variable: one result vector per
    // listed variable of the data (all without a list, none for an empty
    // list), named "M<m>.<id>"; one item per observation kept by the batch
    // and phase selection that the model also holds, in the data's order.
    std::unique_ptr<ProjectData> GetModelVarDS(int iModel, const IntegerList* pVariables, int iBatch, int iPhase) const;
    // The items of GetModelVarDS, from the model's own data.
    ColumnIDs GetModelVarDSColumnID(int iModel, int iBatch, int iPhase) const;

    // A per-round quantity of the catalogue: one row per listed round (null:
    // the rounds of the model's descriptor) of component iComponent, named by
    // the row's label, columns of the row's kind.
    std::unique_ptr<ProjectData> GetRoundQuantity(ResultCatalogue::Round e, int iModel, int iComponent,
                                                  const IntegerList* pRounds, TriState::State eReconstruct) const;
    // The jack-knife standard errors of a per-round quantity: one row named by
    // the row's error label; NCError "Could not create data." without a set.
    std::unique_ptr<ProjectData> GetRoundErrorQuantity(ResultCatalogue::Round e, int iModel, int iComponent,
                                                       TriState::State eReconstruct) const;
    // Joined standard errors over the rounds (w*c, pc, pq): one row named by
    // the row's label, columns of the row's kind; NCError "Could not create
    // data." without values.
    std::unique_ptr<ProjectData> GetRoundJoinQuantity(ResultCatalogue::RoundJoin e, int iModel, int iComponent,
                                                      TriState::State eReconstruct) const;
    // The cross-validated scores of component iComponent from every round of
    // the model: one result vector per round ("M<m>.t[<a>]cv[<r>]"), one
    // item per observation of the model. NCError "No set of crossvalidated
    // T's are available for model {1}." when the model keeps none.
    std::unique_ptr<ProjectData> GetTcv(int iModel, int iComponent) const;
    // The same for the listed rounds (null: all).
    std::unique_ptr<ProjectData> GetTcv(int iModel, int iComponent, const IntegerList* pRounds) const;
    // Scores of each observation from the round that left it out: t
    // ("M3.tcv[2]"), to, uo and rotated u; jack-knife errors of t and to.
    std::unique_ptr<ProjectData> GetTcvExcluded(int iModel, const IntegerList* pComps, int iBatch) const;
    std::unique_ptr<ProjectData> GetTocvExcluded(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetUocvExcluded(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetUcv(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetTcvSE(int iModel, int iComponent) const;
    std::unique_ptr<ProjectData> GetTocvSE(int iModel, int iComponent) const;
    // A per-round score of the catalogue: one row per listed round of
    // component iComponent (null: the rounds of the model's descriptor), per
    // listed component (null: 1..the row's count of the model) or the one row
    // of iComponent, named by the row's label and its P/O mark; one column per
    // observation of the model, its Y side or its prediction set; iBatch as in
    // 6 for a row that selects batches (else ignored).
    std::unique_ptr<ProjectData> GetRoundScoreQuantity(ResultCatalogue::RoundScore e, int iModel, int iComponent,
                                                       const IntegerList* pList, int iBatch) const;

    // ---- leverages, risks, correlation-scaled scores, side information -------------------------
    std::unique_ptr<ProjectData> GetOLevX(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetOLevY(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetORiskPooled(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetORisk(int iModel, const ColumnTerm& term, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetTCorrExt(int iModel, const IntegerList& comps,
                                             const std::vector<bool>& flags) const;
    std::unique_ptr<ProjectData> GetToCorr(int iModel, const IntegerList& comps, const std::vector<bool>& flags) const;
    // An observation statistic of the catalogue, one column per observation of
    // the model: one row per listed component (null: 1..A), each checked
    // before the columns, named by the row's label (and the Y term pTerm of a
    // row read for one); or one row named by the first listed component for a
    // joint row (pFlags the components' predictive flags).
    std::unique_ptr<ProjectData> GetObservationStatisticQuantity(ResultCatalogue::ObservationStatistic e, int iModel,
                                                                 const IntegerList* pComps, const ColumnTerm* pTerm,
                                                                 const std::vector<bool>* pFlags) const;
    // Null without a default time variable (tested first).
    std::unique_ptr<ProjectData> GetDateTimeVariable(int iModel) const;
    std::unique_ptr<ProjectData> GetDateTimeDSVariable(int iDataSet) const;
    // Over the observations of the model's prediction set (GetTPSColumnIDs),
    // the row named through the active prediction set's variable aliases.
    std::unique_ptr<ProjectData> GetDateTimePSVariable(int iModel) const;
    // "M3.CVGroups": the group of each model observation, from 1.
    std::unique_ptr<ProjectData> GetCVGroups(int iModel) const;

    // ---- variable-wise results (one row per result vector, one column per term) ---------------
    // Column builders: the model's X terms (block 0; -1 means the active
    // model), its Y terms (block 1) and the joined forms. With wavelet
    // reconstruction (the switch and the model's filters decide, as for the
    // values) the X columns are the variables the filters rebuild.
    ColumnIDs GetPColumnIDs(int iModel, TriState::State eReconstruct) const;
    // The importance a batch-level model gives to the score variables of the
    // phase-th of its batch evolution models (ascending model numbers),
    // carried back to that model's X variables: "M<model>.VIP[<a>]_<phase>".
    // With a Y term of a predictive model from its centred and scaled
    // coefficients, else from the cumulative R2VX.
    std::unique_ptr<ProjectData> GetBatchVariableImportance(int iModel, int iComponent, const ColumnTerm* pYTerm,
                                                            int iPhase) const;
    ColumnIDs GetBatchVariableImportanceColumnIDs(int iModel, int iPhase) const;
    // The same of a batch-level importance row of the catalogue.
    std::unique_ptr<ProjectData> GetBatchImportanceQuantity(ResultCatalogue::BatchImportance e, int iModel,
                                                            int iComponent, const ColumnTerm* pYTerm, int iPhase) const;
    // A variable-wise quantity of the catalogue: rows named by the row's
    // label (one per listed component, null: 1..the row's count), columns of
    // the row's kind; eReconstruct is No for a row without the switch.
    std::unique_ptr<ProjectData> GetVariableQuantity(ResultCatalogue::Variable e, int iModel, const IntegerList* pComps,
                                                     TriState::State eReconstruct) const;
    ColumnIDs GetWColumnIDs(int iModel, TriState::State eReconstruct) const;
    ColumnIDs GetWStarColumnIDs(int iModel, TriState::State eReconstruct) const;
    ColumnIDs GetCColumnIDs(int iModel) const;
    ColumnIDs GetWStarCColumnIDs(int iModel, TriState::State eReconstruct) const;
    ColumnIDs GetQorColumnIDs(int iModel) const;
    ColumnIDs GetPCcvSEColumnIDs(int iModel, TriState::State eReconstruct) const;
    // "$constant" (block 0), then the X terms or the resolved hierarchical terms.
    ColumnIDs GetCoefficientsCenterdScaledColumnIDs(int iModel, TriState::State eReconstruct,
                                                    TriState::State eResolve) const;

    // Loadings: rows "M<m>.p[<a>]" (+ "P"/"O" for the older OPLS kind), one
    // per listed component (null: all); a component outside the model gives a
    // row of -99 under its own number.
    std::unique_ptr<ProjectData> GetP(int iModel, const IntegerList* pComps, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetPCorr(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetAbsPCorr(int iModel, const IntegerList* pComps) const;
    // Loadings of a model that was only centred (and Pareto-scaled): NCError
    // with reconstruction of a wavelet-compressed model.
    std::unique_ptr<ProjectData> GetPCtr(int iModel, const IntegerList* pComps, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetPPareto(int iModel, const IntegerList* pComps, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetPo(int iModel, const IntegerList* pComps, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetPoCorr(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetPoCtr(int iModel, const IntegerList* pComps, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetPoPareto(int iModel, const IntegerList* pComps, TriState::State eReconstruct) const;

    // Weights and the loadings of OPLS/O2PLS models.
    std::unique_ptr<ProjectData> GetW(int iModel, const IntegerList* pComps, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetWCorr(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetWStar(int iModel, const IntegerList* pComps, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetWStarCorr(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetC(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetCCorr(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetQ(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetQCorr(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetCo(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetQo(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetS(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetR(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetQor(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetWo(int iModel, const IntegerList* pComps, TriState::State eReconstruct) const;
    // X part then Y part: joined first, then the listed rows picked.
    std::unique_ptr<ProjectData> GetPC(int iModel, const IntegerList* pComps, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetWStarC(int iModel, const IntegerList* pComps, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetPQ(int iModel, const IntegerList* pComps, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetPoS(int iModel, const IntegerList* pComps, TriState::State eReconstruct) const;
    // Correlation forms: both parts picked, then joined.
    std::unique_ptr<ProjectData> GetPCCorr(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetWStarCCorr(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetPQCorr(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetPoSCorr(int iModel, const IntegerList* pComps) const;

    // Regression coefficients of a components: one row per listed Y term
    // (null: all), "$constant" first. A term that is no Y term of the model
    // is refused (NCError).
    // A coefficient table of the catalogue, named by the row's label (the
    // OPLS label on an OPLS model of the older kind) and the term; eResolve
    // for a row that takes the resolve switch, iType for the rotated form.
    std::unique_ptr<ProjectData> GetCoefficientQuantity(ResultCatalogue::Coefficient e, int iModel, int iComponents,
                                                        const ColumnTerms* pYTerms, TriState::State eReconstruct,
                                                        TriState::State eResolve, int iType) const;
    std::unique_ptr<ProjectData> GetCoefficients(int iModel, int iComponents, const ColumnTerms* pYTerms,
                                                 TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetCoefficientsCenterd(int iModel, int iComponents, const ColumnTerms* pYTerms,
                                                        TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetCoefficientsMLR(int iModel, int iComponents, const ColumnTerms* pYTerms,
                                                    TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetCoefficientsCenterdScaled(int iModel, int iComponents, const ColumnTerms* pYTerms,
                                                              TriState::State eReconstruct,
                                                              TriState::State eResolve) const;
    std::unique_ptr<ProjectData> GetCoefficientsRotated(int iModel, int iComponents, const ColumnTerms* pYTerms,
                                                        TriState::State eReconstruct, int iType) const;
    // t times the jack-knife standard error; NCError when the model has no
    // rounds, its level is 0 or the list is empty (no table is made).
    std::unique_ptr<ProjectData> GetCoefficientsCenterdScaledCI(int iModel, int iComponents, const ColumnTerms* pYTerms,
                                                                TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetCoefficientsCenterdScaledcv(int iModel, int iComponents, const ColumnTerm& yTerm,
                                                                const IntegerList* pRounds,
                                                                TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetCoefficientsCenterdScaledcvSE(int iModel, int iComponents, const ColumnTerm& yTerm,
                                                                  TriState::State eReconstruct) const;

    // A VIP table of the catalogue, named by the row's label (on a model
    // fitted by the O2PLS method its O2PLS label where it has one): pList the
    // components of a list row (null: 1..A) or the rounds of the row of
    // rounds (null: all the descriptor records), iComponent the component of
    // a row of one; NCError with the row's text when it has no table.
    std::unique_ptr<ProjectData> GetVIPQuantity(ResultCatalogue::VIP e, int iModel, int iComponent,
                                                const IntegerList* pList, TriState::State eReconstruct) const;
    // VIP over components 1..c per listed component (null: all); a model
    // fitted by the O2PLS method has one total VIP, named
    // "M<m>.VIP[<A>+<Ax>+<Ay>]", and refuses any component but A (NCError).
    std::unique_ptr<ProjectData> GetVIP(int iModel, const IntegerList* pComps, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetOPLSOrthVIP(int iModel, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetOPLSPredVIP(int iModel, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetVIPcv(int iModel, int iComponent, const IntegerList* pRounds,
                                          TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetVIPcvSE(int iModel, int iComponent, TriState::State eReconstruct) const;
    // t times VIPcvSE (component below 1: A); NCError when the model has no
    // rounds or its level is 0.
    std::unique_ptr<ProjectData> GetVIPCI(int iModel, int iComponent, TriState::State eReconstruct) const;

    // Vectors of one component from every cross-validation round ("M2.p[1]cv[3]",
    // + "P"/"O" after the round where the older OPLS kind marks them), rounds
    // listed (null: all the descriptor records); NCError "No set of
    // crossvalidated ... " without a set or for a component outside the model.
    std::unique_ptr<ProjectData> GetPcv(int iModel, int iComponent, const IntegerList* pRounds,
                                        TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetPocv(int iModel, int iComponent, const IntegerList* pRounds,
                                         TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetWocv(int iModel, int iComponent, const IntegerList* pRounds,
                                         TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetWcv(int iModel, int iComponent, const IntegerList* pRounds,
                                        TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetWStarcv(int iModel, int iComponent, const IntegerList* pRounds,
                                            TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetCcv(int iModel, int iComponent, const IntegerList* pRounds) const;
    std::unique_ptr<ProjectData> GetCocv(int iModel, int iComponent, const IntegerList* pRounds) const;
    std::unique_ptr<ProjectData> GetQcv(int iModel, int iComponent, const IntegerList* pRounds) const;
    std::unique_ptr<ProjectData> GetQocv(int iModel, int iComponent, const IntegerList* pRounds) const;
    // Their jack-knife standard errors, one row; "Could not create data."
    // without sets.
    std::unique_ptr<ProjectData> GetPcvSE(int iModel, int iComponent, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetPocvSE(int iModel, int iComponent, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetWocvSE(int iModel, int iComponent, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetWcvSE(int iModel, int iComponent, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetWStarcvSE(int iModel, int iComponent, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetCcvSE(int iModel, int iComponent) const;
    std::unique_ptr<ProjectData> GetCocvSE(int iModel, int iComponent) const;
    std::unique_ptr<ProjectData> GetQcvSE(int iModel, int iComponent) const;
    std::unique_ptr<ProjectData> GetQocvSE(int iModel, int iComponent) const;
    std::unique_ptr<ProjectData> GetWStarCcvSE(int iModel, int iComponent, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetPCcvSE(int iModel, int iComponent, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetPQcvSE(int iModel, int iComponent, TriState::State eReconstruct) const;

    // Lag profiles of one X variable: one row named after the given term, one
    // "Lag[...]" column per lagged version of the variable the model holds
    // (none when it holds none), in term order. A term of more than one
    // variable, a component outside 1..A or a response that is no Y term
    // of the model is refused (NCError).
    ColumnIDs GetCoeffCSLagColumnIDs(int iModel, const ColumnTerm& xTerm) const;
    ColumnIDs GetCoeffCSLagColumnIDs(const ProjectionModel& rModel, int iModel,
                                     const std::vector<int>& positions) const;
    ColumnIDs GetImpulseResponseColumnIDs(int iModel, int iEndLag, const ColumnTerm& xTerm) const;
    // The lag-profile form of a variable-wise row (its lag label) and a
    // lag-profile form of a coefficient row (its lag label, the Y term's
    // name after it).
    std::unique_ptr<ProjectData> GetVariableLagQuantity(ResultCatalogue::Variable e, int iModel, int iComponent,
                                                        const ColumnTerm& xTerm) const;
    std::unique_ptr<ProjectData> GetCoefficientLagQuantity(ResultCatalogue::Coefficient e,
                                                           ResultCatalogue::CoefficientLag eForm, int iModel,
                                                           int iComponents, const ColumnTerm& xTerm,
                                                           const ColumnTerm& yTerm, TriState::State eReconstruct) const;
    // The impulse-response form of a coefficient row: one row per listed
    // response position (null: all), named by the row's impulse label.
    std::unique_ptr<ProjectData> GetCoefficientImpulseQuantity(ResultCatalogue::Coefficient e, int iModel,
                                                               int iComponents, const ColumnTerm& xTerm, int iStartLag,
                                                               int iEndLag, const IntegerList* pYPositions) const;
    std::unique_ptr<ProjectData> GetCoeffCSLag(int iModel, int iComponents, const ColumnTerm& xTerm,
                                               const ColumnTerm& yTerm) const;
    std::unique_ptr<ProjectData> GetCoeffCScvSELag(int iModel, int iComponents, const ColumnTerm& xTerm,
                                                   const ColumnTerm& yTerm, TriState::State eReconstruct) const;
    // The running trapezoid integral of the CS coefficients over the lags,
    // one row per listed response position (null: all), up to the end lag.
    std::unique_ptr<ProjectData> GetImpulseResponse(int iModel, int iComponents, const ColumnTerm& xTerm, int iStartLag,
                                                    int iEndLag, const IntegerList* pYPositions) const;
    std::unique_ptr<ProjectData> GetPLag(int iModel, int iComponent, const ColumnTerm& xTerm) const;
    std::unique_ptr<ProjectData> GetWLag(int iModel, int iComponent, const ColumnTerm& xTerm) const;
    std::unique_ptr<ProjectData> GetWStarLag(int iModel, int iComponent, const ColumnTerm& xTerm) const;
    // The lag-profile form of a VIP row (its lag label; iComponent unused on
    // a row without components).
    std::unique_ptr<ProjectData> GetVIPLagQuantity(ResultCatalogue::VIP e, int iModel, int iComponent,
                                                   const ColumnTerm& xTerm) const;
    std::unique_ptr<ProjectData> GetVIPLag(int iModel, int iComponent, const ColumnTerm& xTerm) const;
    std::unique_ptr<ProjectData> GetVIPPredLag(int iModel, const ColumnTerm& xTerm) const;
    std::unique_ptr<ProjectData> GetVIPOrthLag(int iModel, const ColumnTerm& xTerm) const;

    // The model's scaling weights and centring offsets, one row over its X
    // terms ("M1.Xws", "M1.Xavg") or its Y terms ("M1.Yws", "M1.Yavg").
    std::unique_ptr<ProjectData> GetXWeights(int iModel, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetXOffsets(int iModel, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetYWeights(int iModel) const;
    std::unique_ptr<ProjectData> GetYOffsets(int iModel) const;
    // A model vector of the catalogue: one row named by the row's label over
    // the row's columns (eReconstruct read where the row takes it).
    std::unique_ptr<ProjectData> GetModelVectorQuantity(ResultCatalogue::ModelVector e, int iModel,
                                                        TriState::State eReconstruct) const;
    // One row per listed Y term (null: all) over the X terms; NCError for a
    // model without components and for a term that is no Y term of the model.
    std::unique_ptr<ProjectData> GetYRelatedProfiles(int iModel, const ColumnTerms* pTerms) const;
    // A profile row of the catalogue: one row per listed term (null: the
    // row's terms of the model) named by the row's label and the term, over
    // the row's columns.
    std::unique_ptr<ProjectData> GetO2PLSProfileQuantity(ResultCatalogue::O2PLSProfile e, int iModel,
                                                         const ColumnTerms* pTerms) const;

    // ---- explained variation per variable -------------------------------------------------------
    // Component tables: one row per listed component (null: 1..A; S2VX and
    // S2VY 0..A), one column per X term (Y term for the Y tables), named
    // "M<m>.R2VX[<a>]", "M<m>.R2VX[<a>](cum)", ... A listed component the
    // model has no value for gives a row of -99. An empty list gives a table
    // without rows for R2VX, R2VXCum, R2VY, R2VYCum and the Q2 tables, and
    // NCError "Could not create data." for the adjusted, S2 and MPow tables.
    // MPow alone takes -1 for the active model.
    // An explained-variation row of the catalogue by component and by term
    // (NCInternalError for a row without a table by term).
    std::unique_ptr<ProjectData> GetExplainedQuantity(ResultCatalogue::Explained e, int iModel,
                                                      const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetExplainedByTermQuantity(ResultCatalogue::Explained e, int iModel,
                                                            const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetR2VX(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetR2VXCum(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetR2VXAdj(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetR2VXAdjCum(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetS2VX(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetMPowX(int iModel, const IntegerList* pComps) const;
    // PCA models; "Could not create data." when the model keeps no Q2VX
    // (never cross-validated).
    std::unique_ptr<ProjectData> GetQ2VX(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetQ2VXCum(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetR2VY(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetR2VYCum(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetR2VYAdj(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetR2VYAdjCum(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetS2VY(int iModel, const IntegerList* pComps) const;
    // Exception "The model is not cross-validated!" without rounds; rows
    // marked "P"/"O" for the older OPLS kind.
    std::unique_ptr<ProjectData> GetQ2VY(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetQ2VYCum(int iModel, const IntegerList* pComps) const;
    // Term tables: one row per term (null: the model's X or Y terms), named
    // from the term under the alias chosen when the name is read
    // ("M3.R2VX(Temp)(cum)"), one column per component 1..A; -99 for a term
    // outside the block.
    std::unique_ptr<ProjectData> GetR2VXPerComponent(int iModel, const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetR2VXCumPerComponent(int iModel, const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetR2VXAdjCumPerComponent(int iModel, const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetQ2VXPerComponent(int iModel, const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetQ2VXCumPerComponent(int iModel, const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetR2VYPerComponent(int iModel, const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetR2VYCumPerComponent(int iModel, const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetR2VYAdjCumPerComponent(int iModel, const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetQ2VYPerComponent(int iModel, const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetQ2VYCumPerComponent(int iModel, const ColumnTerms* pTerms) const;

    // The identifiers of the rows of GetVarDS: the variable identifiers of
    // the dataset's information at the listed positions, or those at 1 ..
    // iCount without a list. NCError "Dataset {1} could not be loaded."
    // without the information, "Invalid value." for a position outside it.
    void FillVariableDataSet(const IntegerList* pList, NCIntegralVector<unsigned int, 0u>& rIDs, int iDataSet,
                             int iCount) const;
    // The identifiers of the rows of GetObsDS: the unique identifiers of the
    // dataset's observations at the listed positions for a non-empty list,
    // else of those at 1 .. iCount. NCError "Dataset {1} could not be
    // loaded." without the dataset, "Invalid value." for a position outside.
    void FillObservationDataSet(const IntegerList* pList, NCIntegralVector<unsigned int, 0u>& rIDs, int iDataSet,
                                int iCount) const;
    // The values of a prediction set (observations by variables) by
    // variable, as FillVariableDataSetMatrix makes them, and the identifiers
    // of the set's variables in the same order (all without a list).
    NCDataMatrix<float> FillVariablePredSetMatrix(const NCDataMatrix<float>* pValues, const IntegerList* pList,
                                                  NCIntegralVector<unsigned int, 0u>& rIDs,
                                                  std::shared_ptr<const NCDataContainerBase> pSet) const;
    // Row k of the result is column list[k] of the values (observations by
    // variables); without a list the transposed values. NCError for a
    // position outside the columns.
    static NCDataMatrix<float> FillVariableDataSetMatrix(const NCDataMatrix<float>& values, const IntegerList* pList);
    // Row k of the result is row list[k] of the values for a non-empty list,
    // else a copy of the values.
    static NCDataMatrix<float> FillObservationDataSetMatrix(const NCDataMatrix<float>& values,
                                                            const IntegerList* pList);

    // The positions (1-based, in source order) of the container's
    // observations that belong to batch iBatch (1-based index into its
    // batches) and to phase iPhase; null when both are 0 (all). NCError
    // "Illegal batch index." for a batch index outside the batches, and for
    // any batch index in data without a batch list (one row per batch:
    // batch-level and batch-condition data).
    static std::unique_ptr<NCIntegralVector<int, NCMissing::kMisInt>>
    SelectBatchPhase(const NCProject& project, const NCDataContainerBase& container, int iBatch, int iPhase);

    // ---- model summary statistics (one row, one column per component) -------------------------
    // Components 1..A of the projection model, named "Comp[k]" (with "P" or
    // "O" for models with orthogonal components), header "Comp No.".
    ColumnIDs GetR2XCumColumnIDs(int iModel) const;
    // Components 0..A (0: before the first component).
    ColumnIDs GetSSXColumnIDs(int iModel) const;
    // One column "Last" under the header "Component".
    ColumnIDs GetLastCompColumnIDs(int iModel) const;
    // "Comp[1+0]" .. "Comp[1+n]", n = Ax - Px of an OPLS model.
    ColumnIDs GetQ2CumProgressionColumnIDs(int iModel) const;
    // The row is named "M<model>.<statistic>" with the model number as
    // passed; the values are the model's own, -99 where it gives none.
    // NCError from the model lookup before anything is built.
    // The generic path of a summary row: the model by the row's family, then
    // the columns (the projection model's components from the row's first),
    // the values and the row in that order.
    std::unique_ptr<ProjectData> GetSummaryQuantity(ResultCatalogue::Summary e, int iModel) const;
    std::unique_ptr<ProjectData> GetR2X(int iModel) const;
    std::unique_ptr<ProjectData> GetR2XAdj(int iModel) const;
    std::unique_ptr<ProjectData> GetR2XCum(int iModel) const;
    std::unique_ptr<ProjectData> GetR2XAdjCum(int iModel) const;
    std::unique_ptr<ProjectData> GetR2Y(int iModel) const;
    std::unique_ptr<ProjectData> GetR2YAdj(int iModel) const;
    std::unique_ptr<ProjectData> GetR2YCum(int iModel) const;
    std::unique_ptr<ProjectData> GetR2YAdjCum(int iModel) const;
    std::unique_ptr<ProjectData> GetQ2(int iModel) const;
    std::unique_ptr<ProjectData> GetQ2Cum(int iModel) const;
    // Q2(cum) of the last component; -99 for a model without components.
    std::unique_ptr<ProjectData> GetQ2CumLast(int iModel) const;
    std::unique_ptr<ProjectData> GetS2X(int iModel) const;
    std::unique_ptr<ProjectData> GetS2Y(int iModel) const;
    std::unique_ptr<ProjectData> GetSSX(int iModel) const;
    std::unique_ptr<ProjectData> GetSSY(int iModel) const;
    std::unique_ptr<ProjectData> GetSDT(int iModel) const;
    std::unique_ptr<ProjectData> GetSDU(int iModel) const;
    std::unique_ptr<ProjectData> GetEigenValues(int iModel) const;
    std::unique_ptr<ProjectData> GetIterations(int iModel) const;
    // R2(cum) and Q2(cum) of an OPLS model with one predictive component
    // after 0, 1, ... X-side orthogonal components.
    std::unique_ptr<ProjectData> GetR2CumProgression(int iModel) const;
    std::unique_ptr<ProjectData> GetQ2CumProgression(int iModel) const;

    // ---- classification over a prediction set -------------------------------------------------
    // The ROC curve: rows "FPR", "TPR", "Threshold", one column per point
    // ("Threshold = 0.5") under "ROC class=<class>". iYVar is the class
    // dummy of a PLS-DA model; a class model uses its own class.
    std::unique_ptr<ProjectData> GetROC(int iModel, int iYVar) const;
    // Rows: the classes and "No class"; columns "Members", the classes, the
    // no-class column and, with bCombinations, the sets of classes
    // ("A & B"). A limit of -99 takes the default.
    std::unique_ptr<ProjectData> GetMissClassification(int iModel, bool bCombinations, float fLimit) const;
    // "Misclassification Table for Model 3, 4, 5" (the class models of the
    // group, or the PLS-DA model).
    void GetMissClassificationCaption(int iModel, std::string& rCaption) const;

    // ---- workset correlation and PLS-tree list -------------------------------------------------
    // Rows and columns: the model's X terms, then its Y terms.
    ColumnIDs GetWSCorrelationColumnIDs(int iModel) const;
    std::unique_ptr<ProjectData> GetWSCorrelation(int iModel) const;
    // One column per model of the PLS tree below and including the model
    // ("M5"), rows Cut, Parent model, Observations, T Split, Y Min, Y Max,
    // Y Average and Y Std.
    ColumnIDs GetPLSTreeListColumnIDs(int iModel) const;
    std::unique_ptr<ProjectData> GetPLSTreeList(int iModel) const;

    // ---- OPLS overview -------------------------------------------------------------------------
    // Null (no error) for a predictive model that is not of the OPLS family.
    std::unique_ptr<ProjectData> GetOPLSR2Q2Overview(int iModel) const;

    // ---- CV-ANOVA ------------------------------------------------------------------------------
    // Rows "SS", "DF", "MS", "F", "p", "SD"; columns under "M<model>": per Y
    // variable its name (cells -99), "Total corr.", "Regression" and
    // "Residual"; a DA model has the last three once. NCError for a DA
    // model of one class and for a descriptor whose Y count disagrees with
    // the model's Y terms.
    ColumnIDs GetManovaTableColumnIDs(int iModel) const;
    std::unique_ptr<ProjectData> GetManovaTable(int iModel) const;

    // ---- errors of estimation, cross-validation and prediction ---------------------------------
    // Components 1..A of the predictive model, header "Comp No.".
    ColumnIDs GetYPredCVErrSEColumnIDs(int iModel) const;
    // One row per component ("M2.RMSEE[3]", "M2.MBEcv[1]", with the model's
    // scale tag), one column per Y variable. Without a list: 1..A, or only A
    // for models whose cross-validation covers the full model alone;
    // prediction-set tables: 1..A of the set. A listed component outside the
    // model gives a row of -99; an empty list is refused.
    // An error of the catalogue by component (one row per listed component)
    // and by term (one row per listed term, one column per component).
    std::unique_ptr<ProjectData> GetErrorQuantity(ResultCatalogue::Error e, int iModel,
                                                  const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetErrorByTermQuantity(ResultCatalogue::Error e, int iModel,
                                                        const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetRMSEE(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetRMSEcv(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetRMSEP(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetMBEE(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetMBEcv(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetMBEP(int iModel, const IntegerList* pComps) const;
    // One row per term (null: the model's Y terms), one column per
    // component; -99 for a term that is no Y term of the model.
    std::unique_ptr<ProjectData> GetRMSEcvPerComponent(int iModel, const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetMBEcvPerComponent(int iModel, const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetRMSEPPerComponent(int iModel, const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetMBEPPerComponent(int iModel, const ColumnTerms* pTerms) const;
    // The last column of the tables above, named "Last"; NCError for a model
    // (or prediction set) without components.
    std::unique_ptr<ProjectData> GetRMSEcvPerComponentLast(int iModel, const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetMBEcvPerComponentLast(int iModel, const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetRMSEPPerComponentLast(int iModel, const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetMBEPPerComponentLast(int iModel, const ColumnTerms* pTerms) const;
    // RMSEcv of an OPLS model with one predictive component after 0, 1, ...
    // X-side orthogonal components, one row per term.
    std::unique_ptr<ProjectData> GetRMSEcvProgression(int iModel, const ColumnTerms* pTerms) const;
    // The last column of a table by term, under the column "Last".
    std::unique_ptr<ProjectData> GetLastPerComponentProjectData(int iModel, std::unique_ptr<ProjectData> pTable) const;

    // ---- X data blocks ------------------------------------------------------------------------------
    // By observation: one result vector per listed observation (null: every
    // observation of the model or prediction set, in its order; repeats
    // kept; an empty list gives no result vectors), one item per X term.
    // Names "M<m>.XObs(<obs>)" and so on with the scale tag; bool switches
    // pass (U or B, B), TriStates resolve against the model's options (the
    // prediction set's own options for the prediction-set members). A listed
    // observation the source lacks is refused before any value is read.
    using ObservationList = VarObsInfoVector<ObservationInfo>;
    std::unique_ptr<ProjectData> GetXObs(int iModel, bool bUnscaled, bool bBackTransformed, const ObservationList* pObs,
                                         TriState::State eReconstruct) const;
    // A reproduced row by observation of the catalogue: one row per listed
    // observation (null: the source's) named by the row's label, the
    // observation and the unit tag of the switches resolved against the
    // row's options; one column per X term.
    std::unique_ptr<ProjectData> GetObservationReproducedQuantity(ResultCatalogue::ObservationReproduced e, int iModel,
                                                                  int iComponent, TriState::State eUnscaled,
                                                                  TriState::State eBackTransformed,
                                                                  const ObservationList* pObs,
                                                                  TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetXObsPred(int iModel, int iComponent, TriState::State eUnscaled,
                                             TriState::State eBackTransformed, const ObservationList* pObs,
                                             TriState::State eReconstruct) const;
    // A residual row of the catalogue by observation: one row per listed
    // observation (null: the source's own; one the source lacks refused as
    // the row says), named by the row's label, the observation and the unit
    // tag of the switches as given; one column per term of the row's side
    // (the X terms by the reconstruct switch); the values unscaled where
    // either switch is set. eReconstruct is read by the X rows only.
    std::unique_ptr<ProjectData> GetObservationResidualQuantity(ResultCatalogue::ObservationResidual e, int iModel,
                                                                int iComponent, bool bUnscaled, bool bBackTransformed,
                                                                const ObservationList* pObs,
                                                                TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetXObsRes(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                                            const ObservationList* pObs, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetXObsPS(int iModel, TriState::State eUnscaled, TriState::State eBackTransformed,
                                           const ObservationList* pObs, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetXObsPredPS(int iModel, int iComponent, TriState::State eUnscaled,
                                               TriState::State eBackTransformed, const ObservationList* pObs,
                                               TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetXObsResPS(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                                              const ObservationList* pObs, TriState::State eReconstruct) const;
    // By term: one result vector per listed term (null: the X terms; a term
    // the source lacks gives -99 throughout), one item per observation of
    // the model or prediction set. Standardised residuals append "ST" after
    // the tag. iBatch -1 keeps every observation, else that batch's only.
    std::unique_ptr<ProjectData> GetXVar(int iModel, bool bUnscaled, bool bBackTransformed, const ColumnTerms* pTerms,
                                         int iBatch) const;
    std::unique_ptr<ProjectData> GetXVarPred(int iModel, int iComponent, TriState::State eUnscaled,
                                             TriState::State eBackTransformed, const ColumnTerms* pTerms) const;
    // A residual row of the catalogue: one row per listed term (null: the
    // source's X or Y terms) named by the row's label, the term, the unit
    // tag of the switches as given and the standardised mark of the source's
    // model options; one column per observation of the model or of its
    // prediction set; the values unscaled where either switch is set.
    // A reproduced row of the catalogue: one row per listed X term (null: the
    // source's X terms) named by the row's label, the term and the unit tag
    // of the switches resolved against the row's options; one column per
    // observation of the model or of its prediction set.
    std::unique_ptr<ProjectData> GetReproducedQuantity(ResultCatalogue::Reproduced e, int iModel, int iComponent,
                                                       TriState::State eUnscaled, TriState::State eBackTransformed,
                                                       const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetResidualQuantity(ResultCatalogue::Residual e, int iModel, int iComponent,
                                                     bool bUnscaled, bool bBackTransformed, const ColumnTerms* pTerms,
                                                     TriState::State eStandardised) const;
    std::unique_ptr<ProjectData> GetXVarRes(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                                            const ColumnTerms* pTerms, TriState::State eStandardised) const;
    // An O2PLS residual row of the catalogue: one row per listed X term
    // (null: the model's) named by the row's label with the three counts as
    // given, the term, the unit tag of the switches and the standardised
    // mark of the model's options; one column per observation of the model;
    // the values unscaled where either switch is set.
    std::unique_ptr<ProjectData> GetO2PLSResidualQuantity(ResultCatalogue::O2PLSResidual e, int iModel,
                                                          const ResultCatalogue::ComponentTriple& counts,
                                                          bool bUnscaled, bool bBackTransformed,
                                                          const ColumnTerms* pTerms,
                                                          TriState::State eStandardised) const;
    // "M<m>.XVarRes[<a>+<ao>+<ayo>](<term>)" of a model fitted by the O2PLS method.
    std::unique_ptr<ProjectData> GetXVarResO2PLS(int iModel, int iPredictive, int iXOrthogonal, int iYOrthogonal,
                                                 bool bUnscaled, bool bBackTransformed, const ColumnTerms* pTerms,
                                                 TriState::State eStandardised) const;
    std::unique_ptr<ProjectData> GetXVarPS(int iModel, bool bUnscaled, bool bBackTransformed, const ColumnTerms* pTerms,
                                           int iBatch) const;
    std::unique_ptr<ProjectData> GetXVarPredPS(int iModel, int iComponent, TriState::State eUnscaled,
                                               TriState::State eBackTransformed, const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetXVarResPS(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                                              const ColumnTerms* pTerms, TriState::State eStandardised) const;
    // The prediction set's X in dataset units with every qualitative
    // variable as one row of setting numbers; lagged terms and terms of
    // several variables give no row. "M<m>.XVarPS(<variable>)", one item per
    // prediction-set observation; the rows at the listed 1-based positions
    // (null: all; a position outside the rows is refused by the matrix's
    // own check).
    std::unique_ptr<ProjectData> GetCodedXVarPS(int iModel, const IntegerList* pPositions) const;

    // ---- multiblock (MOCA) results ---------------------------------------------------------------
    // The model number is used as passed (-1 is no model). Blocks are 0-based
    // ("Block is out of range."); listed components are checked against the
    // descriptor's joint (J) or unique (U) count ("Component is out of
    // range."); a null list is all of them. Row names end in the block's
    // name as stored.
    // A block row of the catalogue (ResultCatalogue::Block): the model, the
    // row's count, the block and every listed component checked in that
    // order; one row per component named by the row's label and the block,
    // or one row ("M%i.R2Xj(block)") for a row over the components.
    std::unique_ptr<ProjectData> GetBlockQuantity(ResultCatalogue::Block e, int iModel, const IntegerList* pComps,
                                                  int iBlock) const;
    // The row of every block joined by columns, named by the row's
    // all-blocks label; a table without rows keeps the columns of all blocks.
    std::unique_ptr<ProjectData> GetAllBlocksQuantity(ResultCatalogue::Block e, int iModel,
                                                      const IntegerList* pComps) const;
    // Block scores, observation columns: "M%i.tj[%i](block)", "M%i.tu[%i](block)".
    std::unique_ptr<ProjectData> GetTj(int iModel, const IntegerList* pComps, int iBlock) const;
    std::unique_ptr<ProjectData> GetTu(int iModel, const IntegerList* pComps, int iBlock) const;
    // A cross-block row of the catalogue (ResultCatalogue::CrossBlock): the
    // model, the row's count, the list (null, or empty for a row read from
    // the list: all), the block of a row over a block's variables and every
    // listed component checked in that order; one row per component named
    // by the row's label (a unique row of a joint-then-unique count by its
    // own number), with "(block)" when bBlockName; one row "M%i.tj(size)[c1,
    // c2, ...]" from the list; or one row per score vector of all blocks.
    std::unique_ptr<ProjectData> GetCrossBlockQuantity(ResultCatalogue::CrossBlock e, int iModel,
                                                       const IntegerList* pComps, int iBlock, bool bBlockName) const;
    // "M%i.tj(avg)[%i]" and "M%i.tj(size)[c1, c2, ...]" (an empty list is all).
    std::unique_ptr<ProjectData> GetTjAVG(int iModel, int iComponent) const;
    std::unique_ptr<ProjectData> GetTjSize(int iModel, const IntegerList* pComps) const;
    // The block's variables (all blocks' for the "all" forms) as columns.
    ColumnIDs GetPjColumnIDs(int iModel, int iBlock) const;
    ColumnIDs GetPjAllColumnIDs(int iModel) const;
    std::unique_ptr<ProjectData> GetPj(int iModel, const IntegerList* pComps, int iBlock) const;
    std::unique_ptr<ProjectData> GetPjCorr(int iModel, const IntegerList* pComps, int iBlock) const;
    std::unique_ptr<ProjectData> GetWj(int iModel, const IntegerList* pComps, int iBlock) const;
    std::unique_ptr<ProjectData> GetPu(int iModel, const IntegerList* pComps, int iBlock) const;
    std::unique_ptr<ProjectData> GetWu(int iModel, const IntegerList* pComps, int iBlock) const;
    std::unique_ptr<ProjectData> GetR2VXj(int iModel, const IntegerList* pComps, int iBlock) const;
    std::unique_ptr<ProjectData> GetR2VXu(int iModel, const IntegerList* pComps, int iBlock) const;
    // Rows 1..J+U: the joint, then the unique cumulative rows
    // ("M%i.R2VXjCum[c]", "M%i.R2VXuCum[c - J]", with "(block)" when asked).
    std::unique_ptr<ProjectData> GetR2VXCumMOCA(int iModel, const IntegerList* pComps, int iBlock,
                                                bool bBlockName) const;
    // pj and pj(corr) of every block side by side; a table without rows
    // keeps the columns of all blocks.
    std::unique_ptr<ProjectData> GetPjAll(int iModel, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetPjAllCorr(int iModel, const IntegerList* pComps) const;
    // Score vectors "tj[k](block)" for k = 1..J by block, then "tu[k](block)"
    // for k = 1..U by block, with the counts of the stored blocks.
    ColumnIDs GetMOCAScoreCorrelationColumnIDs(int iModel) const;
    std::unique_ptr<ProjectData> GetMOCAScoreCorrelation(int iModel) const;
    // The X terms in no block.
    ColumnIDs GetMOCAScoreXVarCorrelationColumnIDs(int iModel) const;
    std::unique_ptr<ProjectData> GetMOCAScoreXVarCorrelation(int iModel) const;
    // Components 1..C of the descriptor (any model kind; the block is not used).
    ColumnIDs GetR2XjColumnIDs(int iModel, int iBlock) const;
    ColumnIDs GetR2XuColumnIDs(int iModel, int iBlock) const;
    // One row "M%i.R2Xj(block)" ("M%i.R2Xu(block)").
    std::unique_ptr<ProjectData> GetR2Xj(int iModel, int iBlock) const;
    std::unique_ptr<ProjectData> GetR2Xu(int iModel, int iBlock) const;

    // ---- Y data blocks ------------------------------------------------------------------------------
    // As the X blocks, one item per Y term (GetCColumnIDs); residuals by
    // observation are never standardised. GetYVarPS first sets the
    // accessor's prediction-Y switch to bYFromPrediction, where it stays for
    // later calls (also when the table fails): on, the prediction's own Y;
    // off, the Y rebuilt from the active prediction set where that applies
    // (GetProjectDataMatrix::GetYVarPSMatrix).
    std::unique_ptr<ProjectData> GetYObs(int iModel, bool bUnscaled, bool bBackTransformed,
                                         const ObservationList* pObs) const;
    std::unique_ptr<ProjectData> GetYObsRes(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                                            const ObservationList* pObs) const;
    std::unique_ptr<ProjectData> GetYObsResPS(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                                              const ObservationList* pObs) const;
    std::unique_ptr<ProjectData> GetYVar(int iModel, bool bUnscaled, bool bBackTransformed, const ColumnTerms* pTerms,
                                         int iBatch) const;
    std::unique_ptr<ProjectData> GetYVarRes(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                                            const ColumnTerms* pTerms, TriState::State eStandardised) const;
    std::unique_ptr<ProjectData> GetYVarResPS(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                                              const ColumnTerms* pTerms, TriState::State eStandardised) const;
    std::unique_ptr<ProjectData> GetYVarPS(int iModel, bool bUnscaled, bool bBackTransformed, const ColumnTerms* pTerms,
                                           int iBatch, bool bYFromPrediction);
    // The Y of a batch evolution model before its batch treatment, as its
    // dataset holds it ("M<m>.YVarDS(<term>)"), and of its prediction set
    // ("M<m>.YVarDSPS(<term>)"); iBatch -1 all observations, else the one batch.
    std::unique_ptr<ProjectData> GetYVarUntreated(int iModel, const ColumnTerms* pTerms, int iBatch) const;
    std::unique_ptr<ProjectData> GetYVarUntreatedPS(int iModel, const ColumnTerms* pTerms, int iBatch) const;
    // The Y variable of a phase of a batch dataset with its default batch
    // treatment ("DS<d>.<var>(<phase>) (<treatment>)"), one column per
    // observation of the phase; NCError "Dataset {1} is not a batch
    // evolution dataset" for another dataset.
    std::unique_ptr<ProjectData> GetYVarTreatedDS(int iDataSet, int iPhase) const;
    // The observations of that table; NCError "Illegal index for phase." for
    // a phase the dataset does not have (0 without phases).
    ColumnIDs GetYVarTreatedDSColumnIDs(int iDataSet, int iPhase) const;
    // The prediction set's observed Y ("M<m>.YObsPS(<obs>)"), predicted Y
    // ("M<m>.YObsPredPS[<a>](<obs>)") and the prediction plus the upper or
    // lower half-width of its confidence interval at level fP
    // ("M<m>.YObsPredPSConfInt+[<a>](<obs>)", "...ConfInt-..."): one
    // result vector per listed observation (null: the set's, in its order;
    // an empty list: none), one item per Y term of the model. Tags follow the
    // predicting model's options; observed Y takes a default switch as set.
    // NCError "The selected observation is no longer included." for a listed
    // observation the set lacks.
    std::unique_ptr<ProjectData> GetYObsPS(int iModel, TriState::State eUnscaled, TriState::State eBackTransformed,
                                           const ObservationList* pObs) const;
    std::unique_ptr<ProjectData> GetYObsPredPS(int iModel, int iComponent, TriState::State eUnscaled,
                                               TriState::State eBackTransformed, const ObservationList* pObs) const;
    std::unique_ptr<ProjectData> GetYObsPredPSCVConfIntPlus(int iModel, int iComponent, TriState::State eUnscaled,
                                                            TriState::State eBackTransformed,
                                                            const ObservationList* pObs, float fP) const;
    std::unique_ptr<ProjectData> GetYObsPredPSCVConfIntMinus(int iModel, int iComponent, TriState::State eUnscaled,
                                                             TriState::State eBackTransformed,
                                                             const ObservationList* pObs, float fP) const;
    // The three prediction tables by their row (fP: the confidence level of
    // the limits, -1 for the model's).
    std::unique_ptr<ProjectData> GetObservationTermQuantity(ResultCatalogue::ObservationTerm e, int iModel,
                                                            int iComponent, TriState::State eUnscaled,
                                                            TriState::State eBackTransformed,
                                                            const ObservationList* pObs, float fP) const;

    // ---- cross-validated Y --------------------------------------------------------------------------
    // "M<m>.YPredcv[<a>](<term>)", "M<m>.YPredErrcv[<a>](<term>)" over the
    // model's observations and "M<m>.YPredErrcvSE(<term>)" over components
    // 1..A, named with the tag of the model options' defaults; NCError for a
    // term that is no Y term of the model, before anything is computed.
    //
    // A per-round term-wise quantity of the catalogue: rows as the row says
    // (the listed Y terms, null: all; the listed rounds, null: all, of the
    // one term of pTerms; or the one row of that term), named by the row's
    // label, the term and the unit tag the row carries; columns as the row
    // says. The switches a row does not take are ignored.
    std::unique_ptr<ProjectData> GetRoundTermQuantity(ResultCatalogue::RoundTerm e, int iModel, int iComponent,
                                                      const ColumnTerms* pTerms, const IntegerList* pRounds,
                                                      TriState::State eUnscaled, TriState::State eBackTransformed,
                                                      TriState::State eReconstruct) const;
    ColumnIDs GetYPredCVErrColumnIDs(int iModel) const;
    std::unique_ptr<ProjectData> GetYPredCV(int iModel, int iComponent, const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetYPredCVErr(int iModel, int iComponent, const ColumnTerms* pTerms) const;
    std::unique_ptr<ProjectData> GetYPredCVErrSE(int iModel, const ColumnTerms* pTerms) const;
    // One result vector per listed round (null: all), "M1.YPredPS[2]cv[3](y1)"
    // with the tag of the switches; over the prediction-set observations.
    std::unique_ptr<ProjectData> GetYPredPSCV(int iModel, int iComponent, const ColumnTerm& term,
                                              TriState::State eUnscaled, TriState::State eBackTransformed,
                                              const IntegerList* pRounds) const;
    std::unique_ptr<ProjectData> GetYPredPScvSE(int iModel, int iComponent, const ColumnTerms* pTerms) const;

    // ---- OSC tables of a filtered dataset (by dataset number) ---------------------------------
    // The OSC filter behind the dataset: scores (columns: the filter's
    // observations), loadings, weights and W* (columns: its input
    // variables), one row per listed component in list order (null: all),
    // and the overview. A dataset number naming no filtered dataset is
    // "Not a OSC dataset" (Exception); a filter without an OSC part and a
    // listed component outside 1..rows are NCErrors.
    std::unique_ptr<ProjectData> GetOSCScores(int iDataSet, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetOSCP(int iDataSet, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetOSCW(int iDataSet, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetOSCWStar(int iDataSet, const IntegerList* pComps) const;
    std::unique_ptr<ProjectData> GetOSCOverView(int iDataSet, const IntegerList* pComps) const;
    // An empty OSC part is looked up from the dataset.
    ColumnIDs GetOSCScoresColumnIDs(int iDataSet, std::shared_ptr<const OSCModel> pOSC) const;
    ColumnIDs GetOSCPColumnIDs(int iDataSet, std::shared_ptr<const OSCModel> pOSC) const;
    ColumnIDs GetOSCOverViewColumnIDs() const;

    // ---- local centering tables ------------------------------------------------------------------
    // The project's values: one row per key name ("Default", the batch, the
    // phase or "phase - batch"), one column per centred variable; -99 where a
    // variable has no value for a key. NCError without local centering values.
    ColumnIDs GetLocalCenteringColumnIDs() const;
    std::unique_ptr<ProjectData> GetLocalCentering() const;
    // The centres subtracted from the model's (prediction set's) observations:
    // one row per X variable with a non-zero centre, one column per
    // observation. Values and defaults both absent: "Could not create data.".
    ColumnIDs GetModelLocalCenteringColumnIDs(int iModel) const;
    ColumnIDs GetModelLocalCenteringPSColumnIDs(int iModel) const;
    std::unique_ptr<ProjectData> GetModelLocalCentering(int iModel) const;
    std::unique_ptr<ProjectData> GetModelLocalCenteringPS(int iModel) const;

    // ---- contributions of observation groups (one row) -----------------------------------------
    // Groups are 1-based rows of the model (PS forms: of the prediction set);
    // an empty reference is the model's average. Columns: the X terms (DModY:
    // the Y terms). The row is named after the model, the kind, the groups
    // and the weight ("M1.DModY Contrib PS[2](O3), Weight=RYCum2"); names
    // from data enter the name literally. NCError "Comparison group of
    // observations expected to have at least one observation." for an empty
    // (comparison) group; the errors of the matrices pass through.
    std::unique_ptr<ProjectData> GetContributionScoresSingleWeight(int iModel, const IntegerList& reference,
                                                                   const IntegerList& comparison,
                                                                   WeightTypeE::WeightType eWeight, int iComponent,
                                                                   int iYVar, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetContributionScoresMultiWeight(int iModel, const IntegerList& reference,
                                                                  const IntegerList& comparison,
                                                                  const std::vector<WeightTypeE::WeightType>& weights,
                                                                  const IntegerList& components,
                                                                  TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetContributionScoresMultiWeight(int iModel, const IntegerList& reference,
                                                                  const IntegerList& comparison,
                                                                  WeightTypeE::WeightType eWeight,
                                                                  const IntegerList* pComponents,
                                                                  TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetContributionDModX(int iModel, const IntegerList& group,
                                                      WeightTypeE::WeightType eWeight, int iComponent, int iYVar,
                                                      TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetContributionDModY(int iModel, const IntegerList& group,
                                                      WeightTypeE::WeightType eWeight, int iComponent) const;
    std::unique_ptr<ProjectData> GetContributionScoresPSSingleWeight(int iModel, const IntegerList& reference,
                                                                     const IntegerList& comparison,
                                                                     WeightTypeE::WeightType eWeight, int iComponent,
                                                                     int iYVar, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetContributionScoresPSMultiWeight(int iModel, const IntegerList& reference,
                                                                    const IntegerList& comparison,
                                                                    const std::vector<WeightTypeE::WeightType>& weights,
                                                                    const IntegerList& components,
                                                                    TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetContributionScoresPSMultiWeight(int iModel, const IntegerList& reference,
                                                                    const IntegerList& comparison,
                                                                    WeightTypeE::WeightType eWeight,
                                                                    const IntegerList* pComponents,
                                                                    TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetContributionDModXPS(int iModel, const IntegerList& group,
                                                        WeightTypeE::WeightType eWeight, int iComponent, int iYVar,
                                                        TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetContributionDModYPS(int iModel, const IntegerList& group,
                                                        WeightTypeE::WeightType eWeight, int iComponent) const;

    // ---- contributions at batch points (one row) ------------------------------------------------
    // Points of the aligned trajectories of a batch evolution model (PS
    // forms: of its batch prediction set); a reference point without a batch
    // name is the model's average batch at its maturity. bCombined: the root
    // mean square over the comparison points, each against the average batch
    // (the name then starts "M1.Combined square "). The caption is the batch
    // caption ("(B1:P1:0.5 - Avg::0.5)"). NCError for an empty comparison
    // group, an empty reference of a score request that is not combined
    // (multi-weight: always), and weights and components of different
    // counts. The DModX and DModY forms leave an empty group to the
    // contribution, which refuses it with the same text after the matrix's
    // own checks (component, weight, kind) and the weight vector.
    using Points = GetProjectDataMatrix::Points;
    std::unique_ptr<ProjectData> GetContributionScoresSingleWeight(int iModel, const Points& reference,
                                                                   const Points& comparison,
                                                                   WeightTypeE::WeightType eWeight, int iComponent,
                                                                   int iYVar, TriState::State eReconstruct,
                                                                   bool bCombined) const;
    std::unique_ptr<ProjectData> GetContributionScoresMultiWeight(int iModel, const Points& reference,
                                                                  const Points& comparison,
                                                                  const std::vector<WeightTypeE::WeightType>& weights,
                                                                  const IntegerList& components,
                                                                  TriState::State eReconstruct, bool bCombined) const;
    std::unique_ptr<ProjectData> GetContributionScoresMultiWeight(int iModel, const Points& reference,
                                                                  const Points& comparison,
                                                                  WeightTypeE::WeightType eWeight,
                                                                  const IntegerList* pComponents,
                                                                  TriState::State eReconstruct, bool bCombined) const;
    std::unique_ptr<ProjectData> GetContributionDModX(int iModel, const Points& points, WeightTypeE::WeightType eWeight,
                                                      int iComponent, int iYVar, TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetContributionDModY(int iModel, const Points& points, WeightTypeE::WeightType eWeight,
                                                      int iComponent) const;
    std::unique_ptr<ProjectData> GetContributionScoresPSSingleWeight(int iModel, const Points& reference,
                                                                     const Points& comparison,
                                                                     WeightTypeE::WeightType eWeight, int iComponent,
                                                                     int iYVar, TriState::State eReconstruct,
                                                                     bool bCombined) const;
    std::unique_ptr<ProjectData> GetContributionScoresPSMultiWeight(int iModel, const Points& reference,
                                                                    const Points& comparison,
                                                                    const std::vector<WeightTypeE::WeightType>& weights,
                                                                    const IntegerList& components,
                                                                    TriState::State eReconstruct, bool bCombined) const;
    std::unique_ptr<ProjectData> GetContributionScoresPSMultiWeight(int iModel, const Points& reference,
                                                                    const Points& comparison,
                                                                    WeightTypeE::WeightType eWeight,
                                                                    const IntegerList* pComponents,
                                                                    TriState::State eReconstruct, bool bCombined) const;
    std::unique_ptr<ProjectData> GetContributionDModXPS(int iModel, const Points& points,
                                                        WeightTypeE::WeightType eWeight, int iComponent, int iYVar,
                                                        TriState::State eReconstruct) const;
    std::unique_ptr<ProjectData> GetContributionDModYPS(int iModel, const Points& points,
                                                        WeightTypeE::WeightType eWeight, int iComponent) const;

    // ---- batch-aligned tables (GetProjectDataAligned*.cpp) -----------------------------------------
    // Rows: one trajectory per batch or batch-list entry (see
    // GetProjectDataMatrix), named "<result> (Aligned): <batch>" with the
    // batch name taken literally; columns: the maturity grid of the model
    // (its prediction set's batches, a dataset phase), once per phase
    // iteration.
    ColumnIDs GetAlignedColumnIDs(int iModel, const IntegerList* pBatches) const;
    ColumnIDs GetAlignedPSColumnIDs(int iModel, const IntegerList* pBatches) const;
    ColumnIDs GetAlignedDSColumnIDs(int iDataSet, int iPhase, const IntegerList* pBatches) const;

    // An aligned distance of the catalogue (ResultCatalogue::AlignedDistance):
    // rows "M<m>.<name>[<c>] (Aligned): <batch>" (the component left out
    // where the row says so, on a source fitted by the O2PLS method), the
    // maturity columns of the model or of its prediction set; and the
    // average and standard-deviation rows of its trajectories.
    std::unique_ptr<ProjectData> GetAlignedDistanceQuantity(ResultCatalogue::AlignedDistance e, int iModel,
                                                            int iComponent, TriState::State eNormalized,
                                                            TriState::State eWeighted,
                                                            const IntegerList* pBatches) const;
    std::unique_ptr<ProjectData> GetAlignedDistanceStatistics(ResultCatalogue::AlignedDistance e, int iModel,
                                                              int iComponent, TriState::State eNormalized,
                                                              TriState::State eWeighted, bool bAverage,
                                                              bool bStdDev) const;
    // An aligned score of the catalogue (ResultCatalogue::AlignedScore): its
    // source's batches (the model's or its prediction set's) named
    // "M%i.<name>[c] (Aligned): <batch>", the maturity columns of the source.
    std::unique_ptr<ProjectData> GetAlignedScoreQuantity(ResultCatalogue::AlignedScore e, int iModel, int iComponent,
                                                         const IntegerList* pBatches) const;
    std::unique_ptr<ProjectData> GetAlignedT(int iModel, int iComponent, const IntegerList* pBatches) const;
    std::unique_ptr<ProjectData> GetAlignedT2(int iModel, int iComponent, const IntegerList* pBatches) const;
    std::unique_ptr<ProjectData> GetAlignedTO(int iModel, int iComponent, const IntegerList* pBatches) const;
    std::unique_ptr<ProjectData> GetAlignedDModX(int iModel, int iComponent, TriState::State eNormalized,
                                                 TriState::State eWeighted, const IntegerList* pBatches) const;
    std::unique_ptr<ProjectData> GetAlignedTimeMaturity(int iModel) const;
    std::unique_ptr<ProjectData> GetAlignedTPS(int iModel, int iComponent, const IntegerList* pBatches) const;
    std::unique_ptr<ProjectData> GetAlignedT2PS(int iModel, int iComponent, const IntegerList* pBatches) const;
    std::unique_ptr<ProjectData> GetAlignedTOPS(int iModel, int iComponent, const IntegerList* pBatches) const;
    std::unique_ptr<ProjectData> GetAlignedDModXPS(int iModel, int iComponent, TriState::State eNormalized,
                                                   TriState::State eWeighted, const IntegerList* pBatches) const;
    std::unique_ptr<ProjectData> GetAlignedTimeMaturityPS(int iModel) const;

    // One phase of a batch dataset: a variable (by its identifier) and the
    // maturity grid; the phase name enters the names literally.
    std::unique_ptr<ProjectData> GetAlignedVarDS(int iDataSet, int iPhase, unsigned int uVariable,
                                                 const IntegerList* pBatches) const;
    std::unique_ptr<ProjectData> GetAlignedVarDSStdDevAndAverage(int iDataSet, int iPhase, unsigned int uVariable,
                                                                 bool bAverage, bool bStdDev) const;
    std::unique_ptr<ProjectData> GetAlignedTimeMaturityDS(int iDataSet, int iPhase) const;

    // Variables and predicted Y; the rows show the term's name in place of
    // "%s". Null for a term that is no X (Y) term of the model.
    std::unique_ptr<ProjectData> GetAlignedXVar(int iModel, bool bUnscaled, bool bBackTransformed,
                                                const ColumnTerm& rTerm, const IntegerList* pBatches) const;
    std::unique_ptr<ProjectData> GetAlignedYVar(int iModel, bool bUnscaled, bool bBackTransformed,
                                                const ColumnTerm& rTerm, const IntegerList* pBatches) const;
    std::unique_ptr<ProjectData> GetAlignedXVarPS(int iModel, bool bUnscaled, bool bBackTransformed,
                                                  const ColumnTerm& rTerm, const IntegerList* pBatches) const;
    std::unique_ptr<ProjectData> GetAlignedYVarPS(int iModel, bool bUnscaled, bool bBackTransformed,
                                                  const ColumnTerm& rTerm, const IntegerList* pBatches) const;
    // An aligned predicted Y of the catalogue (ResultCatalogue::AlignedTerm):
    // rows "M%i.<name>[c](<term>)" with the unit tags, then "(Aligned): "
    // and the batch; the maturity columns of the model or of its prediction set.
    std::unique_ptr<ProjectData> GetAlignedTermQuantity(ResultCatalogue::AlignedTerm e, int iModel, int iComponent,
                                                        bool bUnscaled, bool bBackTransformed, const ColumnTerm& rTerm,
                                                        const IntegerList* pBatches) const;
    std::unique_ptr<ProjectData> GetAlignedYPred(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                                                 const ColumnTerm& rTerm, const IntegerList* pBatches) const;
    std::unique_ptr<ProjectData> GetAlignedYPredPS(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                                                   const ColumnTerm& rTerm, const IntegerList* pBatches) const;

    // Average and standard-deviation trajectories (rows in that order, each
    // when asked for).
    std::unique_ptr<ProjectData>
    CreateAlignedComponentAverageProjectData(const NCDataMatrix<float>& rCompMat, int iModel, int iComponent,
                                             bool bAverage, bool bStdDev, std::shared_ptr<const NCPredictions> pPred,
                                             const char* szType, bool bWithComponent) const;
    std::unique_ptr<ProjectData>
    CreateAlignedComponentAverageProjectData(const NCDataVector<float>& rValues, int iModel, int iComponent,
                                             bool bAverage, bool bStdDev, std::shared_ptr<const NCPredictions> pPred,
                                             std::shared_ptr<const NCBatchModel> pModel, const char* szType,
                                             bool bWithComponent) const;
    std::unique_ptr<ProjectData> CreateAlignedComponentAverageProjectData(const NCDataMatrix<float>& rCompMat,
                                                                          int iModel, int iFirst, int iLast,
                                                                          bool bAverage, bool bStdDev,
                                                                          std::shared_ptr<const NCPredictions> pPred,
                                                                          const char* szType) const;
    std::unique_ptr<ProjectData>
    CreateAlignedComponentAverageProjectData(const NCDataVector<float>& rValues, int iModel, int iFirst, int iLast,
                                             bool bAverage, bool bStdDev, std::shared_ptr<const NCPredictions> pPred,
                                             std::shared_ptr<const NCBatchModel> pModel, const char* szType) const;
    std::unique_ptr<ProjectData>
    CreateAlignedVarAverageProjectData(const NCDataVector<float>& rValues, int iModel, bool bUnscaled,
                                       bool bBackTransformed, const ColumnTerm& rTerm, bool bAverage, bool bStdDev,
                                       std::shared_ptr<const NCPredictions> pPred,
                                       std::shared_ptr<const NCBatchModel> pModel, const char* szName) const;
    // The average and standard-deviation rows (each when asked for) of an
    // aligned score of the catalogue, named "M%i.<name>[%i]<suffix> (Avg)"
    // (null: above the row's table limit), and of an aligned predicted Y,
    // "M%i.<name>:%s (Avg)" (the term row's values of its source aligned).
    std::unique_ptr<ProjectData> GetAlignedScoreStatistics(ResultCatalogue::AlignedScore e, int iModel, int iComponent,
                                                           bool bAverage, bool bStdDev) const;
    std::unique_ptr<ProjectData> GetAlignedTermStatistics(ResultCatalogue::AlignedTerm e, int iModel, int iComponent,
                                                          bool bUnscaled, bool bBackTransformed,
                                                          const ColumnTerm& rTerm, bool bAverage, bool bStdDev) const;
    std::unique_ptr<ProjectData> GetAlignedTStdDevAndAverage(int iModel, int iComponent, bool bAverage,
                                                             bool bStdDev) const;
    std::unique_ptr<ProjectData> GetAlignedTOStdDevAndAverage(int iModel, int iComponent, bool bAverage,
                                                              bool bStdDev) const;
    std::unique_ptr<ProjectData> GetAlignedDModXStdDevAndAverage(int iModel, int iComponent,
                                                                 TriState::State eNormalized, TriState::State eWeighted,
                                                                 bool bAverage, bool bStdDev) const;
    std::unique_ptr<ProjectData> GetAlignedXVarStdDevAndAverage(int iModel, bool bUnscaled, bool bBackTransformed,
                                                                const ColumnTerm& rTerm, bool bAverage,
                                                                bool bStdDev) const;
    std::unique_ptr<ProjectData> GetAlignedT2StdDevAndAverage(int iModel, int iComponent, bool bAverage,
                                                              bool bStdDev) const;
    std::unique_ptr<ProjectData> GetAlignedTPSStdDevAndAverage(int iModel, int iComponent, bool bAverage,
                                                               bool bStdDev) const;
    std::unique_ptr<ProjectData> GetAlignedTOPSStdDevAndAverage(int iModel, int iComponent, bool bAverage,
                                                                bool bStdDev) const;
    std::unique_ptr<ProjectData> GetAlignedT2PSStdDevAndAverage(int iModel, int iComponent, bool bAverage,
                                                                bool bStdDev) const;
    std::unique_ptr<ProjectData> GetAlignedDModXPSStdDevAndAverage(int iModel, int iComponent,
                                                                   TriState::State eNormalized,
                                                                   TriState::State eWeighted, bool bAverage,
                                                                   bool bStdDev) const;
    std::unique_ptr<ProjectData> GetAlignedYVarStdDevAndAverage(int iModel, bool bUnscaled, bool bBackTransformed,
                                                                const ColumnTerm& rTerm, bool bAverage,
                                                                bool bStdDev) const;
    std::unique_ptr<ProjectData> GetAlignedXVarPSStdDevAndAverage(int iModel, bool bUnscaled, bool bBackTransformed,
                                                                  const ColumnTerm& rTerm, bool bAverage,
                                                                  bool bStdDev) const;
    std::unique_ptr<ProjectData> GetAlignedYVarPSStdDevAndAverage(int iModel, bool bUnscaled, bool bBackTransformed,
                                                                  const ColumnTerm& rTerm, bool bAverage,
                                                                  bool bStdDev) const;
    std::unique_ptr<ProjectData> GetAlignedYPredStdDevAndAverage(int iModel, int iComponent, bool bUnscaled,
                                                                 bool bBackTransformed, const ColumnTerm& rTerm,
                                                                 bool bAverage, bool bStdDev) const;
    std::unique_ptr<ProjectData> GetAlignedYPredPSStdDevAndAverage(int iModel, int iComponent, bool bUnscaled,
                                                                   bool bBackTransformed, const ColumnTerm& rTerm,
                                                                   bool bAverage, bool bStdDev) const;

    // The T2 range over components first..last (either order).
    // An aligned T2 range of the catalogue (ResultCatalogue::AlignedRange):
    // the source's batches named "M%i.<name>[lo - hi] (Aligned): <batch>";
    // its average and deviation rows named as the row says; its
    // out-of-control sums (one row, one column per batch).
    std::unique_ptr<ProjectData> GetAlignedRangeQuantity(ResultCatalogue::AlignedRange e, int iModel, int iFirst,
                                                         int iLast, const IntegerList* pBatches) const;
    std::unique_ptr<ProjectData> GetAlignedRangeStatistics(ResultCatalogue::AlignedRange e, int iModel, int iFirst,
                                                           int iLast, bool bAverage, bool bStdDev) const;
    std::unique_ptr<ProjectData> GetAlignedRangeOOCBatchSums(ResultCatalogue::AlignedRange e, int iModel, int iFirst,
                                                             int iLast) const;
    std::unique_ptr<ProjectData> GetAlignedT2Range(int iModel, int iFirst, int iLast,
                                                   const IntegerList* pBatches) const;
    std::unique_ptr<ProjectData> GetAlignedT2RangeStdDevAndAverage(int iModel, int iFirst, int iLast, bool bAverage,
                                                                   bool bStdDev) const;
    std::unique_ptr<ProjectData> GetAlignedT2RangePS(int iModel, int iFirst, int iLast,
                                                     const IntegerList* pBatches) const;
    std::unique_ptr<ProjectData> GetAlignedT2RangePSStdDevAndAverage(int iModel, int iFirst, int iLast, bool bAverage,
                                                                     bool bStdDev) const;
    std::unique_ptr<ProjectData> GetT2RangeAlignedOOCBatchSums(int iModel, int iFirst, int iLast) const;
    std::unique_ptr<ProjectData> GetT2RangePSAlignedOOCBatchSums(int iModel, int iFirst, int iLast) const;

    // Rows "M<m>(<kind>(Mean))" and "M<m>(<kind>(StdDev))".
    std::unique_ptr<ProjectData> GetLLLimits(GetProjectDataMatrix::ELimitType eLimit, int iModel, int iFirst,
                                             int iLast) const;
    ColumnIDs GetLLLimitsColumnIDs(int iModel) const;

    // Out-of-control batch sums: one row, one column per batch.
    ColumnIDs GetOOCBatchSumsColumnIDs(int iModel) const;
    ColumnIDs GetPSOOCBatchSumsColumnIDs(int iModel) const;
    // The out-of-control sums of an aligned score or predicted Y of the
    // catalogue, the row named by the row's out-of-control text.
    std::unique_ptr<ProjectData> GetAlignedScoreOOCBatchSums(ResultCatalogue::AlignedScore e, int iModel,
                                                             int iComponent, double k1, double k2) const;
    std::unique_ptr<ProjectData> GetAlignedTermOOCBatchSums(ResultCatalogue::AlignedTerm e, int iModel, int iComponent,
                                                            bool bUnscaled, bool bBackTransformed,
                                                            const ColumnTerm& rTerm, double k1, double k2) const;
    std::unique_ptr<ProjectData> GetTAlignedOOCBatchSums(int iModel, int iComponent, double k1, double k2) const;
    std::unique_ptr<ProjectData> GetTPSAlignedOOCBatchSums(int iModel, int iComponent, double k1, double k2) const;
    std::unique_ptr<ProjectData> GetTOAlignedOOCBatchSums(int iModel, int iComponent, double k1, double k2) const;
    std::unique_ptr<ProjectData> GetTOPSAlignedOOCBatchSums(int iModel, int iComponent, double k1, double k2) const;
    // The out-of-control sums of an aligned distance of the catalogue, the
    // row named by the row's out-of-control text ("No result name." for a
    // row without sums).
    std::unique_ptr<ProjectData> GetAlignedDistanceOOCBatchSums(ResultCatalogue::AlignedDistance e, int iModel,
                                                                int iComponent, double k1) const;
    std::unique_ptr<ProjectData> GetDModXAlignedOOCBatchSums(int iModel, int iComponent, double k1) const;
    std::unique_ptr<ProjectData> GetDModXPSAlignedOOCBatchSums(int iModel, int iComponent, double k1) const;
    std::unique_ptr<ProjectData> GetYPredAlignedOOCBatchSums(int iModel, int iComponent, bool bUnscaled,
                                                             bool bBackTransformed, const ColumnTerm& rTerm, double k1,
                                                             double k2) const;
    std::unique_ptr<ProjectData> GetYPredPSAlignedOOCBatchSums(int iModel, int iComponent, bool bUnscaled,
                                                               bool bBackTransformed, const ColumnTerm& rTerm,
                                                               double k1, double k2) const;
    std::unique_ptr<ProjectData> GetXVarAlignedOOCBatchSums(int iModel, bool bUnscaled, bool bBackTransformed,
                                                            const ColumnTerm& rTerm, double k1, double k2) const;
    std::unique_ptr<ProjectData> GetXVarPSAlignedOOCBatchSums(int iModel, bool bUnscaled, bool bBackTransformed,
                                                              const ColumnTerm& rTerm, double k1, double k2) const;

private:
    // The same with rows of one term shown through the names as formats.
    std::unique_ptr<ProjectData> AlignedTermTable(int iModel, const ColumnTerm& rTerm, const NCStringVector& names,
                                                  bool bDecodeTime, const NCDataMatrix<float>& values,
                                                  const ColumnIDs& columns) const;
    // Average and standard-deviation rows named "<prefix><suffix>".
    std::unique_ptr<ProjectData> StatisticTable(const std::string& strPrefix, bool bAverage, bool bStdDev,
                                                const NCDataMatrix<float>& values, const ColumnIDs& columns) const;
    // A batch-aligned table: rows named from the prefix over the
    // observations and batch list, the given values and columns.
    std::unique_ptr<ProjectData> AlignedTable(const VarObsInfoVector<ObservationInfo>& rObs,
                                              const IntegerList* pBatches, const std::string& strPrefix,
                                              const NCDataMatrix<float>& values, const ColumnIDs& columns) const;
    // A table of a data block by observation: rows named from the
    // identifiers of the listed observations, items as given.
    std::unique_ptr<ProjectData> ObservationBlock(int iModel, const NCIntegralVector<unsigned int, 0u>& ids,
                                                  const std::string& strFormat, bool bDecodeTime,
                                                  const ColumnIDs& columns, const NCDataMatrix<float>& values) const;
    // One result vector per row identifier (variables of the source), one
    // item per observation kept by the batch and phase selection.
    // pKept: the positions of the observations kept (null: all of them);
    // values: the rows' variables by all of the source's observations.
    std::unique_ptr<ProjectData> VariableTable(const NCDataContainerBase& source,
                                               const NCIntegralVector<unsigned int, 0u>& rowIDs,
                                               const std::vector<int>& varAliases,
                                               const NCIntegralVector<int, NCMissing::kMisInt>* pKept,
                                               const std::string& strPattern, NCDataMatrix<float> values) const;
    // Observation items of the source's observations at the kept positions
    // (all without), flagged as batch data by the source's data type.
    ColumnIDs ObservationItems(const NCDataContainerBase& source,
                               const NCIntegralVector<int, NCMissing::kMisInt>* pKept) const;
    // The positions of the source's observations kept by the batch and
    // phase selection and, when the model holds fewer of them, restricted
    // to the model's observations; null when every observation is kept.
    std::unique_ptr<NCIntegralVector<int, NCMissing::kMisInt>> ModelRows(const NCDataContainerBase& source, int iModel,
                                                                         int iBatch, int iPhase) const;
    // The dataset number, checked against 1 .. the project's last dataset.
    void CheckDataSetNumber(int iDataSet, bool bUpperBound) const;
    // A table of scores, T2 or distances: rows named from the names, the
    // columns and the values restricted to the batch first when iBatch != -1.
    std::unique_ptr<ProjectData> ScoreTable(const IntegerList* pComps, int iCount, std::string strFormat, int iModel,
                                            int iPredictive, ColumnIDs columns, NCDataMatrix<float> values,
                                            int iBatch) const;
    // Predicted Y and its standard errors and limits: one row per term.
    std::unique_ptr<ProjectData> TermTable(int iModel, const ColumnTerms& terms, const std::string& strFormat,
                                           bool bDecodeTime, const ColumnIDs& columns,
                                           const NCDataMatrix<float>& values) const;

    // The columns of a variable-wise quantity.
    ColumnIDs TermColumns(ResultCatalogue::Columns eColumns, int iModel, TriState::State eReconstruct) const;
    // The observation columns of an observation-wise quantity.
    ColumnIDs ObservationColumns(ResultCatalogue::Observation e, int iModel) const;
    // The observation columns of the model, its Y side or its prediction set.
    ColumnIDs ItemColumns(ResultCatalogue::Items eItems, int iModel) const;
    // The columns of a per-round term-wise quantity (bSet: of a prediction set).
    ColumnIDs RoundTermColumns(ResultCatalogue::RoundTermColumns eColumns, bool bSet, int iModel,
                               TriState::State eReconstruct) const;
    // The defaults of the normalised and the weighted switch.
    std::pair<bool, bool> DistanceDefaults(ResultCatalogue::DistanceSource eSource,
                                           const ResultCatalogue::DistanceFrom& rFrom, int iModel) const;
    // A variable-wise table: iCount rows (or one per list entry) named by
    // FillRows, the given columns and values.
    std::unique_ptr<ProjectData> VectorTable(const IntegerList* pComps, int iCount, const char* szFormat, int iModel,
                                             int iPredictive, const ColumnIDs& columns,
                                             const NCDataMatrix<float>& values) const;

    // A Y block of the prediction set by observation (GetYObsPS and the
    // three prediction tables): the values (rows: Y terms, columns: the
    // set's observations) turned round, named by the label filled with the
    // model and the component, one item per column (the model's Y terms).
    std::unique_ptr<ProjectData>
    PredictionSetYByObservation(int iModel, int iComponent, const char* szLabel, TriState::State eUnscaled,
                                TriState::State eBackTransformed, const ObservationList* pObs,
                                const PredictivePredictions& rPredictions, const ColumnIDs& columns,
                                NCDataMatrix<float> values) const;

    // The model or prediction-set local centering table.
    std::unique_ptr<ProjectData> LocalCenteringTable(int iModel, bool bPredictionSet) const;

    GetProjectDataMatrix mMatrix;
    const NCProject& mrProject;
};
