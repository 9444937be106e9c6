// ResultCatalogue: one row per result quantity of a model. A row holds what
// used to be spread over one method per quantity in each result layer: the
// row label, the columns, the model family and its error, the component
// kind, the unit switch, the form and the getter on the model. The table
// layer (GetProjectData) and the matrix layer (GetProjectDataMatrix) read a
// row through one generic path each; their named methods are one-line
// entries over it, and so are the C functions of the quantities.
//
// 1. Rows are constant and keyed by their enumerator; Row(e) costs an index.
// 2. A row says every rule in which its quantity differs from another (the
//    guard, the count a caller's list is checked against, the side test, the
//    form); nothing is special-cased around the table.
// 3. The getters read the model only; they never look a model up (the
//    generic path does, by the row's family, and gives the family's text).
//
// Adding a quantity: one enumerator and one row in ResultCatalogue.cpp, one
// line for each named method and C function that reaches it.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "nc/model/TriState.h"

class ColumnTerm;
class ColumnTerms;
class NCO2PLSModel;
class MOCAModel;
class ModelProject;
class NCBatchModel;
class NCModelOptions;
class NCPredictionOptions;
class NCPCModel;
class NCO2PLSPredictions;
class NCPredictions;
class PredictiveModel;
class PredictivePredictions;
class ProjectionModel;
template <typename FloatType>
class NCDataMatrix;
template <typename FloatType>
class NCDataVector;

namespace ResultCatalogue
{
// The models a row applies to, each with the lookup (and its error text:
// "Model {1} is not a PLS model.", "Model {1} is not an OPLS model") of the
// matrix layer.
enum class Family : unsigned char
{
    Projection,
    Predictive,
    O2PLS
};

// A count of components of a model: all, the predictive ones, the X-side or
// the Y-side orthogonal ones.
enum class Count : unsigned char
{
    Components,
    Predictive,
    XOrthogonal,
    YOrthogonal
};

// The C function of a table by component list: the models it takes, tested
// before its list (any; a model with Y, else code 18; a model without Y,
// else code 19), and how it makes the list of the caller's numbers (1..A;
// 0..A; the last component alone on a model of the OPLS family, else 1..A).
// A model the table layer does not serve is refused there, after the list.
enum class ListModels : unsigned char
{
    Any,
    WithY,
    WithoutY
};

enum class ListRule : unsigned char
{
    OneToA,
    ZeroToA,
    LastOnOPLS
};

struct ListCall
{
    ListModels eModels;
    ListRule eRule;
};

// The side test of the C boundary: none, the X side must hold orthogonal
// components (33), the Y side must (34), or the Y side must and its failure
// reports the code of the X side (33).
enum class Side : unsigned char
{
    None,
    X,
    Y,
    YWithXCode
};

// The columns of a variable-wise table: the X terms, the Y terms, X then Y,
// Y then X.
enum class Columns : unsigned char
{
    XTerms,
    YTerms,
    XThenY,
    YThenX
};

// What is done to the picked values: nothing, absolute values (-99 kept),
// back to a centred model, back to a centred and Pareto-scaled model.
enum class Form : unsigned char
{
    AsStored,
    Absolute,
    Centred,
    Pareto
};

// The model of a row, found by its family: the family's own pointer is set
// (Projection: projection; Predictive: predictive; O2PLS: o2pls).
struct Model
{
    std::shared_ptr<const ProjectionModel> pProjection;
    std::shared_ptr<const PredictiveModel> pPredictive;
    std::shared_ptr<const NCO2PLSModel> pO2PLS;
};

// The predictions of a prediction-set row, found by its source: all
// predictions of the model, or those of a model fitted by the O2PLS method.
struct PredictionSource
{
    std::shared_ptr<const NCPredictions> pAll;
    std::shared_ptr<const NCO2PLSPredictions> pO2PLS;
};

// A full result matrix of the model (rows: components), before the rows are
// picked; eReconstruct is the row's unit switch (No where it has none).
using Getter = NCDataMatrix<float> (*)(const Model& rModel, TriState::State eReconstruct);
// A full result matrix of the predictions of a model.
using PredictionGetter = NCDataMatrix<float> (*)(const PredictionSource& rSource);

// ---- variable-wise quantities (one row per component, one column per term) -------------------

enum class Variable : unsigned char
{
    P,
    PCorr,
    AbsPCorr,
    PCtr,
    PPareto,
    Po,
    PoCorr,
    PoCtr,
    PoPareto,
    W,
    WCorr,
    WStar,
    WStarCorr,
    C,
    CCorr,
    Q,
    QCorr,
    Co,
    Qo,
    S,
    R,
    Qor,
    Wo,
    PC,
    WStarC,
    PQ,
    PoS,
    PCCorr,
    WStarCCorr,
    PQCorr,
    PoSCorr,
    End
};

struct VariableRow
{
    Variable eId;
    // Row-name format: the model number and the component ("M%i.qo[%i]").
    const char* szLabel;
    // The lag-profile form of the row: one row named after an X term (the
    // model number and the component, "M%i.pLag[%i](%%s)"), component c of
    // the stored values (no unit switch, no form) at the term's lagged
    // versions; null where the row has none.
    const char* szLagLabel;
    Family eFamily;
    // The rows without a list (1..count) and the count of the model's
    // descriptor a caller's list is checked against.
    Count eRows;
    Count eListCount;
    Side eSide;
    // Row names get "P" or "O" on a model of the older OPLS kind.
    bool bMarkPredictive;
    // The row takes the reconstruct switch (refused on wavelet models).
    bool bReconstruct;
    Columns eColumns;
    Form eForm;
    // The values; with a second getter the two are picked apart and joined
    // by columns after (the correlation forms of the joined tables).
    Getter get;
    Getter getSecond;
    // The C function tests the row's family, side and count (null), or
    // takes the models and the list this names.
    const ListCall* pListCall;
};

const VariableRow& Row(Variable e);

// ---- per-round quantities (one row per cross-validation round, one column per term) -----------

enum class Round : unsigned char
{
    P,
    Po,
    Wo,
    W,
    WStar,
    C,
    Co,
    Q,
    Qo,
    End
};

// The set of every round of component c (rows: rounds); false when the
// model keeps none.
using RoundGetter = bool (*)(const Model& rModel, int c, TriState::State eReconstruct, NCDataMatrix<float>& rSet);
// The jack-knife standard errors of component c over the rounds.
using RoundErrorGetter = NCDataVector<float> (*)(const Model& rModel, int c, TriState::State eReconstruct);

struct RoundRow
{
    Round eId;
    // Row-name format filled in two stages: the component first
    // ("M%%i.p[%i]cv[%%i]"), then the model number and the round.
    const char* szLabel;
    Family eFamily;
    // The components of the kind that have sets, and the count of the
    // model's descriptor the caller's component is checked against.
    Count eSets;
    Count eListCount;
    Side eSide;
    // "P" or "O" after the round on a model of the older OPLS kind.
    bool bMarkPredictive;
    bool bReconstruct;
    Columns eColumns;
    // The error when the component has no set or the model keeps none.
    const char* szNoSet;
    RoundGetter get;
    // The one-row table of the standard errors: its label (the model number
    // and the component) and getter.
    const char* szErrorLabel;
    RoundErrorGetter getError;
};

const RoundRow& Row(Round e);

// The joined standard errors over the rounds: the X row of one per-round
// quantity followed by the Y row of another (w*c, pc, pq).
enum class RoundJoin : unsigned char
{
    WStarC,
    PC,
    PQ,
    End
};

struct RoundJoinRow
{
    RoundJoin eId;
    // Row-name format: the model number and the component ("M%i.pc[%i]cvSE").
    const char* szLabel;
    // The model looked up first (its family's error), and the count of the
    // model's descriptor the caller's component is checked against.
    Family eFamily;
    Count eListCount;
    Columns eColumns;
    // The two per-round quantities whose standard errors are joined: the X
    // row takes the reconstruct switch, the Y row is read without it. No
    // values without an X row; an X row alone when Y has none.
    Round eX;
    Round eY;
};

const RoundJoinRow& Row(RoundJoin e);

// ---- observation-wise quantities (one row per component, one column per observation) --------

enum class Observation : unsigned char
{
    T,
    To,
    U,
    Uo,
    TPS,
    ToPS,
    OLevX,
    OLevY,
    End
};

// The columns of an observation-wise table: the model's observations with
// their classes (and a batch selection), the observations of its Y side, the
// observations of its prediction set (and a batch selection).
enum class Items : unsigned char
{
    ModelObservations,
    YObservations,
    PredictionSet
};

// Where the values come from: the model, or its predictions (all, or those
// of a model fitted by the O2PLS method) for the prediction-set forms.
enum class Source : unsigned char
{
    Model,
    Predictions,
    O2PLSPredictions
};

struct ObservationRow
{
    Observation eId;
    const char* szLabel;
    // The family of the model (looked up for the "P"/"O" mark only on a row
    // of a prediction-set form).
    Family eFamily;
    // The rows without a list: 1..count of the model; for a prediction-set
    // form, every row of the predictions.
    Count eRows;
    Count eListCount;
    Side eSide;
    bool bMarkPredictive;
    Items eItems;
    // The row selects one batch's columns when asked.
    bool bBatch;
    Source eSource;
    Getter get;
    PredictionGetter getPredictions;
};

const ObservationRow& Row(Observation e);

// ---- distances to the model and T2 (one row per component, one column per observation) -------

enum class Distance : unsigned char
{
    T2,
    T2PS,
    DModX,
    PModX,
    DModY,
    PModY,
    DModXPS,
    DModXPSCombined,
    PModXPS,
    PModXPSCombined,
    DModYPS,
    PModYPS,
    End
};

// What a distance is read from: a projection model, a predictive model (its
// options are those of the projection model of the same number), the
// predictions of a model, or the predictions of a predictive model.
enum class DistanceSource : unsigned char
{
    Projection,
    Predictive,
    Predictions,
    PredictivePredictions
};

// The source of a distance row: the pointer of the row's source is set.
struct DistanceFrom
{
    std::shared_ptr<const ProjectionModel> pProjection;
    std::shared_ptr<const PredictiveModel> pPredictive;
    std::shared_ptr<const NCPredictions> pPredictions;
    std::shared_ptr<const PredictivePredictions> pPredictivePredictions;
};

// How a weighted distance says so in its row names: not at all, the
// translated ", Weighted residuals" appended, or the name put into the
// translated "%1%, Weighted residuals".
enum class Weighting : unsigned char
{
    None,
    Appended,
    Wrapped
};

// The values of component a (the switches as the caller gave them).
using DistanceGetter = NCDataVector<float> (*)(const DistanceFrom& rFrom, int a, TriState::State eWeighted,
                                               TriState::State eNormalised);
// The largest component the values are defined for.
using DistanceLimit = int (*)(const DistanceFrom& rFrom);

struct DistanceRow
{
    Distance eId;
    // Row-name format: the model number and the component ("M%i.PModX[%i]");
    // on a model fitted by the O2PLS method the second format (the model
    // number only) where one is given.
    const char* szLabel;
    const char* szO2PLSLabel;
    DistanceSource eSource;
    // "(Norm)" or "(Abs)" after the name, by the normalised switch resolved
    // on the model's options; the values get the switch resolved too.
    bool bNormTag;
    bool bResolvedNormalised;
    Weighting eWeighting;
    // The listed components are checked against the model's: one above them
    // gives no table, one below 0 NCError "Component out of range".
    bool bCheckComponents;
    // Row values shown with four decimals.
    bool bFourDecimals;
    // The row selects one batch's columns when asked (its suffix after the name).
    bool bBatch;
    // A table without rows still spans the observations.
    bool bSpanObservations;
    Items eItems;
    // The components without a list: iFirst..A of the source.
    int iFirst;
    // With a limit, a component outside 0..limit reads as a row of -99.
    DistanceLimit getLimit;
    // Rows named as score rows (the batch suffix in the format, names cut
    // to the longest row name) rather than one name per component.
    bool bScoreNames;
    DistanceGetter get;
};

const DistanceRow& Row(Distance e);

// ---- term-wise quantities (one row per Y term, one column per observation) -----------------------

// Predicted Y, its standard errors and its confidence limits, of the model
// (its observations) or of its prediction set.
enum class Term : unsigned char
{
    YPred,
    YPredPS,
    SerrU,
    SerrL,
    SerrUPS,
    SerrLPS,
    YPredPSConfIntPlus,
    YPredPSConfIntMinus,
    End
};

// How the unit switches (unscaled, back-transformed) reach a term-wise
// quantity: not at all (names and values take the defaults), as the caller
// gave them, or resolved against the model's options for the values while
// the names keep the caller's.
enum class Units : unsigned char
{
    Fixed,
    AsGiven,
    Resolved
};

// The values of component a for every Y term (rows: observations, columns:
// the Y terms in the model's order), with the switches the row's units give.
using TermTableGetter = NCDataMatrix<float> (*)(const DistanceFrom& rFrom, int a, TriState::State eUnscaled,
                                                TriState::State eBackTransformed);
// The values of component a for the Y term at position y (1-based) of the
// model's Y terms, one per observation; fP the level of a confidence limit.
using TermGetter = NCDataVector<float> (*)(const DistanceFrom& rFrom, int a, int y, TriState::State eUnscaled,
                                           TriState::State eBackTransformed, float fP);

struct TermRow
{
    Term eId;
    // Row-name format: the model number and the component, then the term
    // ("M%i.YPred[%i](%%s)"); the unit tags of the switches as the caller
    // gave them follow.
    const char* szLabel;
    // Predictive (the model's observations) or PredictivePredictions (the
    // prediction set's).
    DistanceSource eSource;
    Units eUnits;
    // A listed term that is not a Y term is refused before the values are
    // read (NCError "Cannot get predicted values ..."), and the values get
    // the caller's list as it is (null: every column of the table); without,
    // the values get the Y terms listed (null: every Y term) and the value
    // path refuses a term that is not one.
    bool bCheckTerms;
    // The row selects one batch's columns when asked.
    bool bBatch;
    // With both value switches Yes on an untreated model, the rows decode
    // date and time terms.
    bool bDecode;
    // At the C boundary: component 0 is accepted (on models outside the OPLS
    // family), and the result slot of a model's function is checked before
    // the Y terms are read.
    bool bComponentZero;
    bool bSlotFirst;
    // The values: the picked rows of the whole table, the rows of the terms,
    // or (with both) their sum; the table's picking refuses a term that is
    // not a Y term with "Can not get predicted values ...", the terms' rows
    // with "Cannot get standard errors ...".
    TermTableGetter getTable;
    TermGetter getTerm;
};

const TermRow& Row(Term e);

// ---- per-round term-wise quantities (cross-validation results of Y terms) ----------------------

// The cross-validated predictions of the model with their errors and the
// errors' spread, the spread of a prediction set's predictions over the
// rounds and those of every round, the centred and scaled coefficients of
// every round and their jack-knife standard error.
enum class RoundTerm : unsigned char
{
    YPredcv,
    YPredErrcv,
    YPredErrcvSE,
    YPredPScvSE,
    YPredPScv,
    CoeffCScv,
    CoeffCScvSE,
    End
};

// What a table row of a per-round term-wise quantity is: a listed Y term
// (null: every Y term), a listed round (null: every round) of one Y term,
// or the one row of one Y term.
enum class RoundTermRows : unsigned char
{
    Terms,
    Rounds,
    OneTerm
};

// The columns: the observations of the row's source (the model's or the
// prediction set's), the model's components, or the coefficients
// ("$constant", then the X terms).
enum class RoundTermColumns : unsigned char
{
    Observations,
    Components,
    Coefficients
};

// When the C boundary checks the result slot of a model's function: before
// the Y terms are read, after them (before the table), or after the table.
enum class SlotCheck : unsigned char
{
    BeforeTerms,
    BeforeTable,
    AfterTable
};

// The values of component a for the Y term at position y (1-based) of the
// source's Y terms: one row per round (a set), or one value per column (the
// spread over the rounds); the switches as the row's units give them.
using RoundTermSetGetter = NCDataMatrix<float> (*)(const DistanceFrom& rFrom, int a, int y, TriState::State eUnscaled,
                                                   TriState::State eBackTransformed, TriState::State eReconstruct);
using RoundTermErrorGetter = NCDataVector<float> (*)(const DistanceFrom& rFrom, int a, int y, TriState::State eUnscaled,
                                                     TriState::State eBackTransformed, TriState::State eReconstruct);
// The table the model keeps for every Y term (rows: Y terms, columns:
// components); false when the model keeps none.
using RoundTermStoredGetter = bool (*)(const DistanceFrom& rFrom, NCDataMatrix<float>& rTable);

struct RoundTermRow
{
    RoundTerm eId;
    // Row-name format. Rows of Y terms: the model number and the component,
    // then the term ("M%i.YPredcv[%i](%%s)"); rows of rounds: filled in two
    // stages, the component first, the term put in for "%s" (escaped), then
    // the model number and the round ("M%%i.CoeffCS[%i](%%s)cv[%%i]"); one
    // row: the model number, the component and the term put in for "%s".
    const char* szLabel;
    // Predictive (the model) or PredictivePredictions (its prediction set).
    DistanceSource eSource;
    RoundTermRows eRows;
    RoundTermColumns eColumns;
    // Fixed: no switch, names carry the tag of the options' defaults; AsGiven:
    // the caller's switches, names carry their tag. Without bUnitTag the
    // names carry none.
    Units eUnits;
    bool bUnitTag;
    // The row takes the reconstruct switch (the coefficients' columns and
    // values).
    bool bReconstruct;
    // The row takes a component, checked at the C boundary (an OPLS-family
    // model: its last predictive one only; others 1..A), and in the values
    // against the model's components where bCheckComponents (NCError
    // "Component out of range").
    bool bComponent;
    bool bCheckComponents;
    // "P" or "O" after the round on a model of the older OPLS kind.
    bool bMarkPredictive;
    // On an untreated model the rows decode date and time terms.
    bool bDecode;
    // The table refuses a listed term that is not a Y term with
    // szNotYTable before the values are read (null: no such check); the
    // values refuse it with szNotY (both filled with the term's name and the
    // model number; null: the coefficient tables' "The variable is not a
    // Y-variable in model {1}.").
    const char* szNotYTable;
    const char* szNotY;
    // A listed round outside the set is refused with szNoRound (filled with
    // the round and the count); null: it reads as a row of -99.
    const char* szNoRound;
    // Without a list, the rounds are those the values hold (else those the
    // model's descriptor records). A table without rounds still knows its
    // columns where bKeepsColumnsWhenEmpty.
    bool bRoundsOfValues;
    bool bKeepsColumnsWhenEmpty;
    SlotCheck eSlot;
    // One source of values: the whole table of every Y term (observations by
    // Y terms, TermTableGetter), the table the model keeps (szNone when it
    // keeps none, filled with the model number), the set of one term, or
    // its spread.
    TermTableGetter getTable;
    RoundTermStoredGetter getStored;
    const char* szNone;
    RoundTermSetGetter getSet;
    RoundTermErrorGetter getError;
};

const RoundTermRow& Row(RoundTerm e);

// ---- regression coefficients (one row per Y term, one column per coefficient) -------------------

enum class Coefficient : unsigned char
{
    Raw,
    Centred,
    MLR,
    CentredScaled,
    Rotated,
    Interval,
    End
};

// The coefficient matrix of a components (rows: "$constant", then the X
// terms; columns: the Y terms in the model's order); iType the coefficient
// type of the rotated form.
using CoefficientGetter = NCDataMatrix<float> (*)(const PredictiveModel& rModel, int a, TriState::State eReconstruct,
                                                  TriState::State eResolve, int iType);
// The jack-knife standard errors of the coefficients of a components for
// the Y term at position y (1-based): "$constant" first, then the X terms.
using CoefficientErrorGetter = NCDataVector<float> (*)(const PredictiveModel& rModel, int a, int y,
                                                       TriState::State eReconstruct);

// The finite impulse response of the Y term at position y to an X variable:
// the running trapezoid integral of the coefficients of a components over
// the variable's lags, from dFrom, up to dTo.
using CoefficientImpulseGetter = NCDataVector<float> (*)(const PredictiveModel& rModel, int a, const ColumnTerm& rXTerm,
                                                         int y, double dFrom, double dTo);

// The lag-profile forms of a coefficient row (one row named after an X
// term and a Y term, the term's lagged versions as columns): the row's
// values (read with no switch), or their jack-knife standard errors.
enum class CoefficientLag : unsigned char
{
    Values,
    Errors
};

struct CoefficientRow
{
    Coefficient eId;
    // Row-name format: the model number and the components, then the term
    // ("M%i.Coeff[%i](%%s)").
    const char* szLabel;
    // On an OPLS model of the older kind: the format with its predictive and
    // its other components ("M%i.CoeffRot[%i+%i](%%s)"), the components
    // never below its predictive count.
    const char* szOPLSLabel;
    // The row takes the resolve switch: "(resolved)" after the name and the
    // resolved hierarchical terms as columns when it resolves; its values
    // are read before its columns.
    bool bResolve;
    // The values are t times the jack-knife standard error of the centred
    // and scaled coefficients (-99 where either is missing); none when the
    // model has no rounds, its level is 0 or no term is listed, and then the
    // table is refused with szNone (the model number filled in).
    bool bInterval;
    const char* szNone;
    CoefficientGetter get;
    // The lag-profile forms: their labels (the model number and the
    // components, then the Y term's name: "M%i.CoeffCSLag[%i](%%s) Y=") and
    // the getter of the errors; null where the row has the form not.
    const char* szLagLabel;
    const char* szErrorLagLabel;
    CoefficientErrorGetter getError;
    // The impulse-response form (one row per Y term, the lags up to the end
    // lag as columns): the format of its row names, translated through the
    // global locale's catalogue before it is filled with the model number,
    // the components, the X term, the Y term, the start and the end lag
    // (%1% to %6%), and its getter; null where the row has none.
    const char* szImpulseLabel;
    CoefficientImpulseGetter getImpulse;
};

const CoefficientRow& Row(Coefficient e);

// ---- variable importance (rows: components or rounds, columns: the X terms) ----------------------

enum class VIP : unsigned char
{
    Total,
    Predictive,
    Orthogonal,
    Rounds,
    RoundError,
    Interval,
    End
};

// The components a VIP row is read for: a list (null: 1..A), one given
// component, or none (the one vector of the model).
enum class VIPComponents : unsigned char
{
    List,
    One,
    None
};

// The VIP of component c (over components 1..c), or the model's one vector
// of a row without components (c unused).
using VIPGetter = NCDataVector<float> (*)(const Model& rModel, int c, TriState::State eReconstruct);
// The VIP of component c of every cross-validation round (rows: rounds).
using VIPSetGetter = NCDataMatrix<float> (*)(const Model& rModel, int c, TriState::State eReconstruct);

struct VIPRow
{
    VIP eId;
    // Row-name format: the model number and the component ("M%i.VIP[%i]");
    // a row of rounds fills it in two stages like a per-round row
    // ("M%%i.VIP[%i]cv[%%i]"); a row without components, the model number
    // only ("M%i.VIPpred").
    const char* szLabel;
    // On a model fitted by the O2PLS method: one name for every row, with the
    // model number, A and the X- and Y-side orthogonal counts
    // ("M%i.VIP[%i+%i+%i]"); null where the row keeps szLabel.
    const char* szO2PLSLabel;
    // The lag-profile form of the row (one row named after an X term, its
    // lagged versions as columns; "M%i.VIPLag[%i](%%s)") and its label on a
    // model fitted by the O2PLS method; null where the row has none.
    const char* szLagLabel;
    const char* szO2PLSLagLabel;
    // Predictive (a PLS-kind model or one fitted by the O2PLS method) or
    // O2PLS. At the C boundary every row checks a predictive model (18); an
    // O2PLS row's own refusal is the table layer's.
    Family eFamily;
    VIPComponents eComponents;
    // A model fitted by the O2PLS method has the values of its last
    // component A only (NCError "OPLS models have a VIP for the full model
    // only (component A)." for any other). The rows of the rounds, their
    // error and interval instead read that model's total VIP of every round
    // whatever the component.
    bool bFullModelOnly;
    // "P" or "O" after the round on a model of the older OPLS kind.
    bool bMarkPredictive;
    // A component below 1 reads as A (names and values).
    bool bLastByDefault;
    // The values are the jack-knife standard error of the rounds' set: its
    // column deviations with the divisor n/(n-1), n the rounds of the
    // model's cross-validated loadings (its degrees of freedom plus one); no
    // values with fewer than two.
    bool bJackKnife;
    // The values are the jack-knife interval of that error (the rule of the
    // coefficients' interval: GetProjectDataDetail::JackKnifeInterval); none
    // without rounds or at level 0, and then the table is refused with
    // szNone (the model number filled in).
    bool bInterval;
    const char* szNone;
    // One source: the vector of each component, or the set of the rounds.
    VIPGetter get;
    VIPSetGetter getSet;
};

const VIPRow& Row(VIP e);
// The row's full-model rule for component c (NCError where it refuses c).
void CheckFullModel(VIP e, const Model& rModel, int c);
// The values of a row: the vector (get) or the set (getSet) of component c,
// after the row's full-model rule.
NCDataVector<float> VIPVector(VIP e, const Model& rModel, int c, TriState::State eReconstruct);
NCDataMatrix<float> VIPSet(VIP e, const Model& rModel, int c, TriState::State eReconstruct);
// The model fitted by the O2PLS method behind a row's model (null for any
// other model).
const NCO2PLSModel* O2PLSFit(const Model& rModel);
// The projection side of a row's model of any family.
const ProjectionModel& ProjectionPart(const Model& rModel);

// ---- errors of estimation, cross-validation and prediction (rows: components or Y terms) --------

enum class Error : unsigned char
{
    RMSEE,
    RMSEcv,
    MBEE,
    MBEcv,
    RMSEP,
    MBEP,
    End
};

// The statistic of component a, one value per Y variable: the model's own
// member, or its prediction set's.
using ModelErrorGetter = NCDataVector<float> (PredictiveModel::*)(int a) const;
using SetErrorGetter = NCDataVector<float> (PredictivePredictions::*)(int a) const;

struct ErrorRow
{
    Error eId;
    // The name in the row names: "M2.RMSEE[3]" by component, "M2.RMSEcv(y1)"
    // by term.
    const char* szName;
    // The rows of a prediction set's statistic name the model of the set
    // rather than the model asked for.
    bool bSetModelNumber;
    // One getter: the model's statistic, or the prediction set's.
    ModelErrorGetter getModel;
    SetErrorGetter getSet;
    // The models and the list of the C function of a model's row (null on a
    // prediction set's rows, whose C functions take no list).
    const ListCall* pListCall;
};

const ErrorRow& Row(Error e);

// ---- explained variation per variable (rows: components or terms) ------------------------------

enum class Explained : unsigned char
{
    R2VX,
    R2VXCum,
    R2VXAdj,
    R2VXAdjCum,
    S2VX,
    MPowX,
    Q2VX,
    Q2VXCum,
    R2VY,
    R2VYCum,
    R2VYAdj,
    R2VYAdjCum,
    S2VY,
    Q2VY,
    Q2VYCum,
    End
};

// The model of an explained-variation row: a projection model (over its X
// terms), a PCA model (X terms) or a predictive model (its Y terms).
enum class ExplainedModel : unsigned char
{
    Projection,
    PCA,
    Predictive
};

// The lowest component a row's values are defined for: 0, 1, or 0 on a
// model of the O2PLS kind and 1 on the others.
enum class Lowest : unsigned char
{
    Zero,
    One,
    ZeroOnO2PLS
};

// The model of an explained-variation row: the pointer of the row's model
// is set (a PCA row also sets the projection pointer).
struct ExplainedFrom
{
    std::shared_ptr<const ProjectionModel> pProjection;
    std::shared_ptr<const NCPCModel> pPCA;
    std::shared_ptr<const PredictiveModel> pPredictive;
};

// The values of component a, one per term of the block; or the stored
// table (rows: components) of a row read from the model's store (null:
// none kept).
using ExplainedGetter = NCDataVector<float> (*)(const ExplainedFrom& rFrom, int a);
using StoredGetter = const NCDataMatrix<float>* (*)(const ExplainedFrom& rFrom);

struct ExplainedRow
{
    Explained eId;
    // Row-name formats: by component ("M%i.R2VX[%i]"), by term
    // ("M%i.R2VX(%%s)"; null where the quantity has no table by term).
    const char* szLabel;
    const char* szTermLabel;
    ExplainedModel eModel;
    // The components without a list: iFirst..A.
    int iFirst;
    // The values: components from the lowest to A (X rows: to the last one
    // the stored X sums of squares cover) are read, others give -99.
    Lowest eLowest;
    // One appended row per entry: an empty list leaves the table without
    // columns (refused by the table layer), else it keeps the block's width.
    bool bAppended;
    // The model must be cross-validated (Exception "The model is not
    // cross-validated!").
    bool bCrossValidated;
    // Row names of an OPLS model of the older kind get "P" or "O".
    bool bMarkPredictive;
    // -1 reads the project's active model (whose number names the rows).
    bool bActiveModel;
    // One source: the values of a component, or the stored table (whose
    // rows a Y row without a stored table reads as -99 over the Y terms).
    ExplainedGetter get;
    StoredGetter getStored;
    // The models and the list of the row's C function.
    const ListCall* pListCall;
};

const ExplainedRow& Row(Explained e);

// ---- multiblock (MOCA) block results (one row per component, one column per item of the block) ------

// The per-block results of a multiblock model: block scores, loadings,
// weights, correlation loadings and explained variation per variable of a
// joint or a unique component, and the block's explained variation of every
// component (one row).
enum class Block : unsigned char
{
    Tj,
    Tu,
    Pj,
    PjCorr,
    Wj,
    Pu,
    Wu,
    R2VXj,
    R2VXu,
    R2Xj,
    R2Xu,
    End
};

// The components of a block row: the joint ones (the descriptor's Y-side
// orthogonal count) or the unique ones (its X-side orthogonal count).
enum class BlockCount : unsigned char
{
    Joint,
    Unique
};

// The columns of a block row: the model's observations, the block's
// variables, or the components of the row's count (one row per block).
enum class BlockItems : unsigned char
{
    Observations,
    Variables,
    Components
};

// Component c (1-based) of block b (0-based) of the model: one value per
// item; an empty vector where the block holds none (the row reads -99).
using BlockGetter = NCDataVector<float> (*)(const MOCAModel& rModel, int b, int c);
// The whole table of block b (rows: components), rows picked by the
// caller's list (null: every stored row; -99 for a row it lacks).
using BlockTableGetter = NCDataMatrix<float> (*)(const MOCAModel& rModel, int b);
// The one row of a row over components: the stored values of block b,
// -99 beyond them.
using BlockSummaryGetter = const NCDataVector<float>& (*)(const MOCAModel& rModel, int b);

struct BlockRow
{
    Block eId;
    // Row-name format: the model number and the component ("M%i.tj[%i]"),
    // the model number alone for a row over components ("M%i.R2Xj"); the
    // block's name as stored follows in brackets, never read as a format.
    const char* szLabel;
    BlockCount eCount;
    BlockItems eItems;
    // The row of every block joined by columns, named by this format (the
    // model number and the component; null: the row has no such join).
    const char* szAllLabel;
    // One source: one component's values (the matrix layer checks each
    // listed component), the block's whole table (the table layer alone
    // checks the list), or one stored row over the components.
    BlockGetter get;
    BlockTableGetter getTable;
    BlockSummaryGetter getSummary;
};

const BlockRow& Row(Block e);
// Entry c (1-based) of a block's per-joint-component vectors; null where
// the block holds none.
const NCDataVector<float>* JointEntry(const std::vector<std::shared_ptr<NCDataVector<float>>>& v, int c);

// ---- batch-aligned distances (one row per batch, one column per maturity point) ---------------------

// T2 and DModX of the batches of a batch evolution model and of its
// prediction set, aligned onto the model's maturity grid: a form of the
// distance rows, whose source (the model or its prediction set) and values
// per observation it reads.
enum class AlignedDistance : unsigned char
{
    T2,
    DModX,
    T2PS,
    DModXPS,
    End
};

// The trajectories a batch evolution model keeps of a distance of component
// a: one row per batch, and the average and the standard-deviation row
// (null: none kept).
using AlignedStored = const NCDataMatrix<float>* (*)(const NCBatchModel& rModel, int a, TriState::State eNormalised,
                                                     TriState::State eWeighted);
using AlignedStoredRow = const NCDataVector<float>* (*)(const NCBatchModel& rModel, int a, TriState::State eNormalised,
                                                        TriState::State eWeighted);

struct AlignedDistanceRow
{
    AlignedDistance eId;
    // The distance row read: its source and its getter of the values per
    // observation.
    Distance eDistance;
    // The name in the row names ("M%i.T2[%i] (Aligned): <batch>").
    const char* szName;
    // On a model or a prediction set fitted by the O2PLS method the names
    // leave the component out.
    bool bNoComponentOnO2PLS;
    // The largest component with values: components 0..limit are read,
    // others refused (NCError "Component out of range."); null: the
    // source's components.
    DistanceLimit getLimit;
    // The model's stored trajectories in place of the values per observation
    // aligned; their average and standard-deviation tables give no table
    // above the limit, where the aligned values' are read unchecked.
    AlignedStored getStored;
    AlignedStoredRow getStoredAverage;
    AlignedStoredRow getStoredStdDev;
    // The out-of-control sums judge the trajectories against the band of
    // this row's stored average and deviation (its limit checked too);
    // End: the row has none.
    AlignedDistance eBand;
    // The out-of-control sums' row name: its translation context and its
    // text, "%1%" the model, "%2%" the component, "%3%" the multiplier (the
    // text ends in its own " sigma"); null where the row has no sums.
    const char* szOOCContext;
    const char* szOOCText;
};

const AlignedDistanceRow& Row(AlignedDistance e);
// The largest component of an aligned row's source with values.
int LimitOf(const AlignedDistanceRow& rRow, const DistanceFrom& rFrom);
// The source (a projection model or predictions) was fitted by the O2PLS method.
bool FittedByO2PLS(const DistanceFrom& rFrom);

// ---- batch-aligned scores (one row per batch, one column per maturity point) ------------------------

// The scores t and to of the batches of a batch evolution model and of its
// prediction set, aligned onto the model's maturity grid: a form of the
// observation rows, whose source (the model or its predictions) and values
// it reads.
enum class AlignedScore : unsigned char
{
    T,
    To,
    TPS,
    ToPS,
    End
};

// The trajectories a batch evolution model keeps of a score of component a:
// one row per batch, and the average and the standard-deviation row (null:
// none kept).
using AlignedScoreStored = const NCDataMatrix<float>* (*)(const NCBatchModel& rModel, int a);
using AlignedScoreStoredRow = const NCDataVector<float>* (*)(const NCBatchModel& rModel, int a);

struct AlignedScoreRow
{
    AlignedScore eId;
    // The observation row read: its family, its source (the batch model, all
    // its predictions, or those of a model fitted by the O2PLS method) and
    // its getter of the values per observation (a component the source
    // lacks is refused, NCError "Component out of range.").
    Observation eObservation;
    // The name in the row names ("M%i.t[%i] (Aligned): <batch>").
    const char* szName;
    // The model's stored trajectories in place of the values per observation
    // aligned, for components 1..limit (others refused "Component out of
    // range."), with their average and standard-deviation rows.
    AlignedScoreStored getStored;
    AlignedScoreStoredRow getStoredAverage;
    AlignedScoreStoredRow getStoredStdDev;
    // The largest component of the stored trajectories (null: no stored ones).
    DistanceLimit getLimit;
    // The average and standard-deviation rows: the model's stored ones of
    // components 1..getStatisticsLimit (the batch model looked up first,
    // then the row's family: "Model {1} is not an OPLS model"; others
    // "Component out of range."), or, null, those of the aligned values by
    // the trajectories' rules.
    AlignedScoreStoredRow getAverage;
    AlignedScoreStoredRow getStdDev;
    DistanceLimit getStatisticsLimit;
    // The statistics table gives no table above this limit of the batch
    // model (null: no such rule).
    DistanceLimit getTableLimit;
    // What follows the component in the statistics' names ("M%i.to[%i]
    // (Aligned) (Avg)").
    const char* szStatisticsSuffix;
    // The out-of-control sums judge the trajectories against the band of
    // this row: the stored average and deviation of a row with stored
    // trajectories (another row judged against it checks its component
    // against the model's components first), otherwise the average and
    // deviation rows of its aligned trajectories.
    AlignedScore eBand;
    // The out-of-control sums' row name: its translation context and its
    // text, "%1%" the model, "%2%" the component, "%3%" the first multiplier.
    const char* szOOCContext;
    const char* szOOCText;
};

const AlignedScoreRow& Row(AlignedScore e);

// ---- batch-aligned predicted Y (one row per batch, one column per maturity point) ------------------

// Predicted Y of the batches of a batch evolution model and of its
// prediction set, aligned onto the model's maturity grid: a form of the term
// rows, whose values of the first Y term (the maturity) it reads.
enum class AlignedTerm : unsigned char
{
    YPred,
    YPredPS,
    End
};

// The trajectories a batch evolution model keeps of predicted Y of component
// a in the units of the switches: one row per batch, and the average and the
// standard-deviation row (null: none kept).
using AlignedTermStored = const NCDataMatrix<float>* (*)(const NCBatchModel& rModel, int a, TriState::State eUnscaled,
                                                         TriState::State eBackTransformed);
using AlignedTermStoredRow = const NCDataVector<float>* (*)(const NCBatchModel& rModel, int a,
                                                            TriState::State eUnscaled,
                                                            TriState::State eBackTransformed);

struct AlignedTermRow
{
    AlignedTerm eId;
    // The term row read: its source and its table getter.
    Term eTerm;
    // The name in the row names ("M%i.YPred[%i](%s) (Aligned): <batch>").
    const char* szName;
    // The model's stored trajectories in place of the term row's values
    // aligned: the model must be predictive ("Model {1} is not a PLS or OPLS
    // model.", also where none are kept), components 0..A (others "Component
    // out of range."). Without, the prediction set must be a batch one
    // ("Model {1} is not a batch model.").
    AlignedTermStored getStored;
    AlignedTermStoredRow getStoredAverage;
    AlignedTermStoredRow getStoredStdDev;
    // The out-of-control sums judge the trajectories against the column
    // means and deviations of this row's trajectories (the model's own: the
    // projection model looked up first).
    AlignedTerm eBand;
    // The out-of-control sums' row name: its translation context and its
    // text, "%1%" the model, "%2%" the component, "%3%" the first multiplier,
    // "%%s" the term.
    const char* szOOCContext;
    const char* szOOCText;
};

const AlignedTermRow& Row(AlignedTerm e);

// ---- batch-aligned T2 ranges (one row per batch, one column per maturity point) ----------------------

// The T2 over a range of components (a pair, in either order) of the
// batches of a batch evolution model and of its prediction set, aligned onto
// the model's maturity grid: a range form of the two T2 rows, whose source it
// reads.
enum class AlignedRange : unsigned char
{
    T2Range,
    T2RangePS,
    End
};

struct AlignedRangeRow
{
    AlignedRange eId;
    // The T2 row whose source (the batch model or its batch predictions) the
    // range reads.
    Distance eDistance;
    // The name in the row names ("M%i.T2Range[1 - 2] (Aligned): <batch>").
    const char* szName;
    // The average and standard-deviation rows are named as the aligned rows
    // of the batch list (-1, 0: "... (Aligned): (Avg)"), or as a statistics
    // table ("M%i.T2RangePS[1 - 2] (Avg)"): what each form has returned.
    bool bStatisticsAsBatches;
    // The out-of-control sums' row name: its translation context and its
    // text, "%1%" the model, "%2%" and "%3%" the range.
    const char* szOOCContext;
    const char* szOOCText;
};

const AlignedRangeRow& Row(AlignedRange e);

// Columns of b appended to a, which must have as many rows (NCError "Could
// not create data." otherwise; two matrices without rows join).
NCDataMatrix<float> JoinColumns(NCDataMatrix<float> a, const NCDataMatrix<float>& b);
// The count of the model (of the row's family).
int CountOf(const Model& rModel, Count eCount);
// The projection side of the model of any family.
std::shared_ptr<const ProjectionModel> ProjectionOf(const Model& rModel);
// The components of a distance row's source (the pointer of the source set).
int ComponentsOf(const DistanceFrom& rFrom, DistanceSource eSource);
// The observations of a distance row's source.
int ObservationsOf(const DistanceFrom& rFrom, DistanceSource eSource);
// The predictive count of an OPLS model of the older kind (row names get "P"
// or "O"), -1 for every other model.
int PredictiveMark(const Model& rModel);

// ---- observation statistics read by the listed components (one row per component, or one row) ------

// The risks of the model's observations and the correlation-scaled scores:
// each listed component is checked against the model's count, and the values
// are read by component or from the whole list.
enum class ObservationStatistic : unsigned char
{
    ORiskPooled,
    ORisk,
    TCorr,
    ToCorr,
    End
};

// How the listed components give the rows: one row per component, each in
// 1..count and read by itself (1..count without a list); or one row from
// the list and its predictive flags together, named by the first component,
// the list not empty and (on models outside the O2PLS kind, whose scores are
// indexed by the components) each in 1..count.
enum class Reduction : unsigned char
{
    PerComponent,
    Joint
};

// The values of component a; y the position of the row's Y term (0: none).
using ComponentGetter = NCDataVector<float> (*)(const Model& rModel, int a, int y);
// The values of the listed components with their predictive flags (row 1 is
// read).
using JointGetter = NCDataMatrix<float> (*)(const Model& rModel, const std::list<int>& comps,
                                            const std::vector<bool>& flags);

struct ObservationStatisticRow
{
    ObservationStatistic eId;
    // Row-name format: the model number and the component; with a Y term,
    // the term's name follows through "%%s" ("M%i.ORisk[%i], Y=%%s").
    const char* szLabel;
    Family eFamily;
    Reduction eReduction;
    // The row is read for one Y term of the model: the error when the term
    // is not one (the term's name and the model number filled in); null: no
    // term.
    const char* szNotYTerm;
    ComponentGetter get;
    JointGetter getJoint;
};

const ObservationStatisticRow& Row(ObservationStatistic e);

// The listed components (1..count without a list), each checked against
// 1..count (NCError "Component out of range ({1}).\nModel {2} has {3}
// components.").
std::list<int> CheckedComponents(const std::list<int>* pComps, int iModel, int nCount);

// ---- model vectors (one row per model, one column per term) ----------------------------------------

// The scaling weights and centring offsets of a model's X and Y terms.
enum class ModelVector : unsigned char
{
    XWeights,
    XOffsets,
    YWeights,
    YOffsets,
    End
};

// The values, one per term; eReconstruct the row's unit switch (No where it
// has none).
using ModelVectorGetter = NCDataVector<float> (*)(const Model& rModel, TriState::State eReconstruct);

struct ModelVectorRow
{
    ModelVector eId;
    // Row-name format: the model number ("M%i.Xws").
    const char* szLabel;
    Family eFamily;
    // The row takes the reconstruct switch (its columns and its values).
    bool bReconstruct;
    Columns eColumns;
    ModelVectorGetter get;
};

const ModelVectorRow& Row(ModelVector e);

// ---- per-round observation-wise scores (one row per round or per component, one column per observation) ----

// The cross-validated scores: the t of every round of one component (of the
// model or of its prediction set), the t, to, uo and rotated u of each
// observation from the round that left it out, and the jack-knife standard
// errors of t (model and prediction set) and of to.
enum class RoundScore : unsigned char
{
    Tcv,
    TcvPS,
    TcvExcluded,
    TocvExcluded,
    UocvExcluded,
    Ucv,
    TcvSE,
    TocvSE,
    TcvSEPS,
    End
};

// What a table row of a per-round score is: a listed round (null: the
// rounds of the model's descriptor) of one component, a listed component
// (null: 1..the row's count of the model), or the one row of one component.
enum class RoundScoreRows : unsigned char
{
    Rounds,
    Components,
    One
};

// The source of a per-round score row: the model of the row's family (its
// pointer set), or the predictions of the model.
struct RoundScoreFrom
{
    Model model;
    std::shared_ptr<const NCPredictions> pPredictions;
};

// The set of every round of component c (rows: rounds; null where the
// source keeps none), the table of every component (rows: components), or
// the jack-knife standard errors of component c.
using RoundScoreSetGetter = std::shared_ptr<const NCDataMatrix<float>> (*)(const RoundScoreFrom& rFrom, int c);
using RoundScoreTableGetter = NCDataMatrix<float> (*)(const RoundScoreFrom& rFrom);
using RoundScoreErrorGetter = NCDataVector<float> (*)(const RoundScoreFrom& rFrom, int c);

struct RoundScoreRow
{
    RoundScore eId;
    // Row-name format: the model number and the component ("M%i.tcv[%i]");
    // a row of rounds fills it in two stages, the component first
    // ("M%%i.t[%i]cv[%%i]"), then the model number and the round.
    const char* szLabel;
    RoundScoreRows eRows;
    // The source: the model of the family (its lookup's error), or the
    // predictions of the model (Source::Predictions; the family unused).
    Source eSource;
    Family eFamily;
    // The count of the model without a list (a row of components) and of the
    // model's descriptor the C boundary checks the caller's component or list
    // against.
    Count eListCount;
    Side eSide;
    // "P" or "O" on a model of the older OPLS kind: after each component's
    // name (a row of components), after the round (a row of rounds, by the
    // one component read; the prediction set's model decides).
    bool bMarkPredictive;
    Items eItems;
    // The row selects one batch's columns when asked.
    bool bBatch;
    // The error when component c has no set (c below 1 has none), the model
    // number filled in.
    const char* szNoSet;
    // One source of the row's shape; a component below 1 reads as no set
    // (refused) or no errors (one row of no columns).
    RoundScoreSetGetter getSet;
    RoundScoreTableGetter getTable;
    RoundScoreErrorGetter getError;
};

const RoundScoreRow& Row(RoundScore e);
// The predictive count of an OPLS model of the older kind behind the source
// (the prediction set's model where the source is predictions), -1 for
// every other model.
int PredictiveMark(const RoundScoreFrom& rFrom);

// ---- observation-wise T2 ranges (one row, one column per observation) -------------------------------

// The T2 over a range of components (a pair, in either order) of the model's
// observations and of its prediction set: a range form of the two T2 rows,
// whose source and columns it reads.
enum class ObservationRange : unsigned char
{
    T2Range,
    T2RangePS,
    End
};

// The range lo..hi (lo <= hi) of the source: one value per observation; the
// batch form one row (a batch evolution model's source: the batch T2 against
// the model's aligned score trajectories, read by the model layer).
using RangeGetter = NCDataVector<float> (*)(const DistanceFrom& rFrom, int lo, int hi);
using BatchRangeGetter = std::unique_ptr<NCDataMatrix<float>> (*)(const ModelProject& rProject,
                                                                  const DistanceFrom& rFrom, int iModel, int lo,
                                                                  int hi);

struct ObservationRangeRow
{
    ObservationRange eId;
    // The T2 row whose source (the model or its predictions) and columns the
    // range reads.
    Distance eDistance;
    // The name in the row name ("M%i.T2Range[1 - 2]", the model number and
    // the range in order).
    const char* szName;
    // A source without components is refused with this text; null: read as is.
    const char* szNoComponents;
    // A range beyond the components the source holds reads as a row of -99.
    bool bMissingBeyond;
    // The values of a source of a batch evolution model, and of any other.
    BatchRangeGetter getBatch;
    RangeGetter get;
    // The aligned form of the range, whose batch statistics are the limits of
    // a batch evolution model's T2 range.
    AlignedRange eAligned;
    // The C boundary's refusal of a range other than the whole one on a
    // model of the OPLS family.
    const char* szOPLSRange;
};

const ObservationRangeRow& Row(ObservationRange e);
// The model number of a distance row's source.
int ModelNumberOf(const DistanceFrom& rFrom, DistanceSource eSource);

// ---- multiblock (MOCA) cross-block statistics (rows: components or score vectors) ------------------

// The statistics of a multiblock model over all its blocks: the block
// average and the spread of the standardised joint scores, the cumulated
// explained variation per variable of a block, and the correlations of every
// block's score vectors among themselves and with the X terms in no block.
enum class CrossBlock : unsigned char
{
    TjAvg,
    TjSize,
    R2VXCum,
    ScoreCorrelation,
    ScoreXCorrelation,
    End
};

// The rows of a cross-block table: one per listed component (null: all),
// one from the whole list (null or empty: all), or one per score vector of
// all blocks (no list).
enum class CrossBlockRows : unsigned char
{
    PerComponent,
    FromList,
    ScoreVectors
};

// The components a list is checked against and the default list: the
// descriptor's joint count J, J + U (the joint rows, then the unique rows
// numbered from 1 again), or none (the rows are the score vectors the
// blocks hold).
enum class CrossBlockCount : unsigned char
{
    Joint,
    JointThenUnique,
    None
};

// The columns: the model's observations, the variables of the one block the
// row reads (the block is checked, "Block is out of range."), the score
// vectors of all blocks, or the X terms in no block.
enum class CrossBlockColumns : unsigned char
{
    Observations,
    BlockVariables,
    ScoreVectors,
    FreeTerms
};

// The values of the listed components (one row each, or one row from them
// all; the list is empty for the score-vector rows).
using CrossBlockGetter = NCDataMatrix<float> (*)(const MOCAModel& rModel, const std::list<int>& comps);

struct CrossBlockRow
{
    CrossBlock eId;
    // Row-name format of a row per component: the model number and the
    // component ("M%i.tj(avg)[%i]"); of a row from the list: the model
    // number, the list following in brackets ("M%i.tj(size)" then "[1, 2]");
    // null for the score-vector rows (named by their vectors).
    const char* szLabel;
    // The unique rows of a JointThenUnique count, by their own component
    // number (null otherwise).
    const char* szUniqueLabel;
    CrossBlockRows eRows;
    CrossBlockCount eCount;
    // The matrix layer checks the listed components against the count as
    // the table layer does; false: it leaves them to the getter, which
    // refuses a component beyond those the model's blocks store.
    bool bMatrixChecksCount;
    CrossBlockColumns eColumns;
    // One source: the running sums down the block's rows of these two block
    // rows (the joint one, then the unique one: a missing value repeats the
    // sum above it, a value under a missing sum starts again; Block::End:
    // none), or the getter.
    Block eJointRows;
    Block eUniqueRows;
    CrossBlockGetter get;
};

const CrossBlockRow& Row(CrossBlock e);

// ---- residuals by term (one row per term, one column per observation) ---------------------------

// The X and Y residuals of the model's observations and of its prediction
// set after a given number of components, by term.
enum class Residual : unsigned char
{
    XVarRes,
    XVarResPS,
    YVarRes,
    YVarResPS,
    End
};

// The residuals after component a (rows: the source's observations,
// columns: the source's X or Y terms in its order), the switches passed on
// as given.
using ResidualGetter = NCDataMatrix<float> (*)(const DistanceFrom& rFrom, int a, bool bUnscaled, bool bBackTransformed,
                                               TriState::State eStandardised);
// The terms the getter's columns stand for.
using ResidualTerms = const ColumnTerms* (*)(const DistanceFrom& rFrom);
// The options whose standardisation the row names' mark follows.
using ResidualOptions = const NCModelOptions& (*)(const DistanceFrom& rFrom);

struct ResidualRow
{
    Residual eId;
    // Row-name format: the model number and the component, then the term
    // ("M%i.XVarRes[%i](%%s)"); the unit tag of the caller's switches and the
    // standardised mark follow.
    const char* szLabel;
    // Projection or Predictions (X), Predictive or PredictivePredictions (Y):
    // the model's observations or the prediction set's.
    DistanceSource eSource;
    // The terms a caller lists at the C boundary: XTerms or YTerms.
    Columns eTerms;
    // At the C boundary, on a model of the OPLS family, the component
    // follows that family's rule (0 or its last predictive component);
    // without, and on other models, 0..A of all its components.
    bool bOPLSComponents;
    ResidualTerms getTerms;
    ResidualOptions getOptions;
    ResidualGetter get;
};

const ResidualRow& Row(Residual e);

// The same residuals by observation (one row per observation, one column
// per X or Y term of the source).
enum class ObservationResidual : unsigned char
{
    XObsRes,
    XObsResPS,
    YObsRes,
    YObsResPS,
    End
};

// Where the reconstruct switch of an observation residual goes: nowhere
// (the row has none), into the source's values, or into the selected rows
// of a prediction set rebuilt afterwards.
enum class Reconstruct : unsigned char
{
    None,
    Values,
    Rows
};

// The residuals after component a (rows: the source's observations,
// columns: its terms), the switches as given; eReconstruct No where the
// row's values take none.
using ObservationResidualGetter = NCDataMatrix<float> (*)(const DistanceFrom& rFrom, int a, bool bUnscaled,
                                                          bool bBackTransformed, TriState::State eReconstruct);

struct ObservationResidualRow
{
    ObservationResidual eId;
    // Row-name format: the model number and the component, then the
    // observation ("M%i.XObsRes[%i](%%s)"); the unit tag of the caller's
    // switches follows.
    const char* szLabel;
    // The by-term row whose source and side the row reads.
    Residual eResidual;
    Reconstruct eReconstruct;
    // A listed observation the source lacks: the table refuses it with
    // NCInternalError(szTableWhere, szTableText); the matrix with
    // NCInternalError(szMatrixWhere, szMatrixText), or the model's own
    // refusal naming the observation where szMatrixWhere is null.
    const char* szTableWhere;
    const char* szTableText;
    const char* szMatrixWhere;
    const char* szMatrixText;
    // At the C boundary: component 0 accepted, and on a model of the OPLS
    // family that family's rule; otherwise 0 (where accepted) or 1 to A.
    bool bComponentZero;
    bool bOPLSComponents;
    ObservationResidualGetter get;
};

const ObservationResidualRow& Row(ObservationResidual e);

// ---- the prediction set's predicted Y by observation ---------------------------------------------

// The prediction set's predicted Y and its confidence limits by observation
// (one row per observation, one column per Y term of the model): the
// observation-wise forms of the term-wise rows.
enum class ObservationTerm : unsigned char
{
    YObsPredPS,
    YObsPredPSConfIntPlus,
    YObsPredPSConfIntMinus,
    End
};

struct ObservationTermRow
{
    ObservationTerm eId;
    // Row-name format: the model number and the component, then the
    // observation ("M%i.YObsPredPS[%i](%%s)"); the unit tags of the caller's
    // switches follow.
    const char* szLabel;
    // The term-wise row whose source, units and values (every Y term,
    // turned round) the row reads.
    Term eTerm;
};

const ObservationTermRow& Row(ObservationTerm e);

// ---- X reproduced from the scores ----
// The X values rebuilt from the scores and loadings after a component, one
// row per X term, one column per observation of the model or of its
// prediction set (the residual row named gives the source and its terms).
enum class Reproduced : unsigned char
{
    XVarPred,
    XVarPredPS,
    End
};

// The options a tri-state unit switch left to its default resolves against
// (unscaled unless the options keep the values scaled, back-transformed as
// the options say): the projection model's, or the prediction set's own.
using ReproducedOptions = NCPredictionOptions (*)(const DistanceFrom& rFrom);
// X reproduced after component a (rows: the source's observations, columns:
// its X terms), the switches resolved.
using ReproducedGetter = NCDataMatrix<float> (*)(const DistanceFrom& rFrom, int a, TriState::State eUnscaled,
                                                 TriState::State eBackTransformed);

struct ReproducedRow
{
    Reproduced eId;
    // Row-name format: the model number and the component, then the term
    // ("M%i.XVarPred[%i](%%s)"); the unit tag of the resolved switches
    // follows, and with both resolved to yes the rows decode date and time
    // terms.
    const char* szLabel;
    // The residual row whose source and terms the row reads.
    Residual eResidual;
    // At the C boundary: component 0 accepted (by the OPLS family's rule on
    // a model of that family, 0..A on others).
    bool bComponentZero;
    ReproducedOptions getOptions;
    ReproducedGetter get;
};

const ReproducedRow& Row(Reproduced e);
// The same X reproduced by observation (one row per observation, one column
// per X term of the source).
enum class ObservationReproduced : unsigned char
{
    XObsPred,
    XObsPredPS,
    End
};

// X reproduced after component a (rows: the source's observations,
// columns: its X terms), the switches resolved; eReconstruct No where the
// row's values take none.
using ObservationReproducedGetter = NCDataMatrix<float> (*)(const DistanceFrom& rFrom, int a, TriState::State eUnscaled,
                                                            TriState::State eBackTransformed,
                                                            TriState::State eReconstruct);

struct ObservationReproducedRow
{
    ObservationReproduced eId;
    // Row-name format: the model number and the component, then the
    // observation ("M%i.XObsPred[%i](%%s)"); the unit tag of the resolved
    // switches follows.
    const char* szLabel;
    // The by-term row whose source and options the row reads.
    Reproduced eReproduced;
    Reconstruct eReconstruct;
    // A listed observation the source lacks: the table refuses it with
    // NCError(szTableText % the model), the matrix with
    // NCInternalError(szMatrixWhere, szMatrixText).
    const char* szTableText;
    const char* szMatrixWhere;
    const char* szMatrixText;
    // At the C boundary: component 0 accepted.
    bool bComponentZero;
    ObservationReproducedGetter get;
};

const ObservationReproducedRow& Row(ObservationReproduced e);

// ---- O2PLS residuals after three counts of components (one row per X term, one column per observation) ----

// The X residuals of a model fitted by the O2PLS method after a number of
// predictive, X-side orthogonal and Y-side orthogonal components, by term,
// over the observations of the model. At the C boundary a unit switch left
// to its default means no: the tables are in workset units unless asked.
enum class O2PLSResidual : unsigned char
{
    XVarResO2PLS,
    XVarResYRelated,
    End
};

// How one of the three counts of a row is found at the C boundary: the
// caller's number (checked against 0 to the model's count of its kind:
// codes 25, 26), none, or all the model has of its kind.
enum class CountRule : unsigned char
{
    Given,
    None,
    All
};

// The three counts of components a row is read after, in the label's
// order: predictive, X-side orthogonal, Y-side orthogonal.
struct ComponentTriple
{
    int iPredictive;
    int iXOrthogonal;
    int iYOrthogonal;
};

// The rule of each count of a row, in the same order; each is checked
// against the model's count of its kind (Count::Predictive, XOrthogonal,
// YOrthogonal), in that order.
struct TripleRule
{
    CountRule ePredictive;
    CountRule eXOrthogonal;
    CountRule eYOrthogonal;
};

// The residuals after the three counts (rows: the model's observations,
// columns: its X terms), the switches passed on as given.
using O2PLSResidualGetter = NCDataMatrix<float> (*)(const Model& rModel, const ComponentTriple& counts, bool bUnscaled,
                                                    bool bBackTransformed, TriState::State eStandardised);
// The terms a row's values stand for (its getter's columns, or its rows'
// terms for a profile row).
using O2PLSTerms = const ColumnTerms* (*)(const Model& rModel);
// The options whose standardisation the row names' mark follows.
using O2PLSOptions = const NCModelOptions& (*)(const Model& rModel);

struct O2PLSResidualRow
{
    O2PLSResidual eId;
    // Row-name format: the model number and the three counts, then the term
    // ("M%i.XVarRes[%i+%i+%i](%%s)"); the unit tag of the switches and the
    // standardised mark follow.
    const char* szLabel;
    Family eFamily;
    // The terms a caller lists at the C boundary.
    Columns eTerms;
    TripleRule counts;
    O2PLSTerms getTerms;
    O2PLSOptions getOptions;
    O2PLSResidualGetter get;
};

const O2PLSResidualRow& Row(O2PLSResidual e);

// The counts of a row at the C boundary from the caller's numbers and the
// model's counts (in the triple's order): Given the caller's, None 0, All
// the model's. The check of a given count is the caller's (it knows the
// codes).
ComponentTriple CountsOf(const TripleRule& rule, const ComponentTriple& given, const ComponentTriple& model);

// ---- O2PLS profiles (one row per Y term, one column per X term) ----------------------------------------

// The Y-related profiles of a model fitted by the O2PLS method: for each Y
// term, the X profile of its predictive coefficients rotated.
enum class O2PLSProfile : unsigned char
{
    YRelatedProfiles,
    End
};

// The profiles of every Y term (rows: the X terms, columns: the Y terms in
// the model's order).
using O2PLSProfileGetter = NCDataMatrix<float> (*)(const Model& rModel);

struct O2PLSProfileRow
{
    O2PLSProfile eId;
    // Row-name format: the model number, then the Y term
    // ("M%i.YRelatedProfile(%%s)").
    const char* szLabel;
    Family eFamily;
    // The terms of the rows (listed by a caller; null: all of the model's)
    // and of the columns.
    Columns eTerms;
    Columns eColumns;
    // A model without components is refused with NCError(szNoComponents).
    const char* szNoComponents;
    O2PLSTerms getTerms;
    O2PLSProfileGetter get;
};

const O2PLSProfileRow& Row(O2PLSProfile e);

// ---- model summary statistics (one row per model, one column per component) ----------------------

// The fit statistics of a model, one value per component: the explained and
// cross-validated variation (R2, adjusted, cumulative, Q2), the residual
// variances and sums of squares, the standard deviations of the scores, the
// eigenvalues and the iterations of each component.
enum class Summary : unsigned char
{
    R2X,
    R2XAdj,
    R2XCum,
    R2XAdjCum,
    R2Y,
    R2YAdj,
    R2YCum,
    R2YAdjCum,
    Q2,
    Q2Cum,
    S2X,
    S2Y,
    SSX,
    SSY,
    SDT,
    SDU,
    EigenValues,
    Iterations,
    End
};

// The value of component k (iFirst..A) of the row's model; -99 where the
// model keeps none.
using SummaryGetter = float (*)(const Model& rModel, int k);

struct SummaryRow
{
    Summary eId;
    // Row-name format: the model number ("M%i.R2X").
    const char* szLabel;
    // Projection (every model: its projection part) or Predictive (a model
    // with Y); the values run to the components of that model, the columns
    // to those of the projection model.
    Family eFamily;
    // The first component: 1, or 0 for the state before the first component
    // (the columns "Comp[0]".."Comp[A]").
    int iFirst;
    // At the C boundary: the fitted check (17) before the table; without it
    // the table is read from whatever the project holds for the number.
    bool bFitted;
    SummaryGetter get;
};

const SummaryRow& Row(Summary e);

// ---- one part of a joined variable-wise row (one row per component, one column per term) --------

// The X or the Y part of a row that joins two getters by columns, read on
// its own: the same model lookup (the joined row's family), the same getter
// and the same rows picked.
enum class VariablePart : unsigned char
{
    SCorr,
    End
};

struct VariablePartRow
{
    VariablePart eId;
    // The joined row and which of its two getters is read.
    Variable eJoined;
    bool bSecond;
};

const VariablePartRow& Row(VariablePart e);

// ---- batch-level variable importance (one row, one column per X term of a phase model) ------------

// The weight a batch-level model gives to the score variables of one
// phase, carried back to the X variables of that phase's batch evolution
// model.
enum class BatchImportance : unsigned char
{
    VIP,
    End
};

struct BatchImportanceRow
{
    BatchImportance eId;
    // Row-name format: the model number and the component ("M%i.VIP[%i]_");
    // the phase's name follows (empty on a project without phases).
    const char* szLabel;
    // The importance of each score variable of the phase: on a model with a
    // Y block and a Y term named, that term's coefficients of this row
    // (neither switch set), their first iCoefficientOffset columns before
    // the X terms; otherwise the X terms' explained variation of this row.
    Coefficient eCoefficient;
    int iCoefficientOffset;
    Explained eExplained;
    // The phase model's loadings (every component, no reconstruction),
    // weighted by the squared importances per component and by the
    // phase model's explained variation of each component.
    Variable eLoadings;
};

const BatchImportanceRow& Row(BatchImportance e);
} // namespace ResultCatalogue
