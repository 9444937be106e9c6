// The Y blocks of a predictive model or of its predictions for a
// prediction set, in the table layer: observed Y and the residuals by
// observation and by term, the cross-validated predictions with their
// errors and spreads.
//
// 1. Names carry the scale tag of every data block: none in dataset
//    units, "(trans)" unscaled, "(as WS)" as in the workset; standardised
//    residuals add "ST". The cross-validated tables take the tag of the
//    model options' defaults.
// 2. A listed observation or term is checked before any value is read.
#include <string>
#include <vector>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/NCError.h"
#include "nc/workset/BatchYVarTreatment.h"
#include "nc/workset/ColumnTerm.h"

using GetProjectDataDetail::EscapePercent;
using GetProjectDataDetail::FormatInts;
using GetProjectDataDetail::ListedObservationIDs;
using GetProjectDataDetail::ScaleTag;
using GetProjectDataDetail::StandardisedMark;

namespace
{
using ObservationList = GetProjectData::ObservationList;

// The caller's list wins, then the default, then a shared empty list. An empty list from the
// caller is returned as it is and does not fall back to the default. The result is a reference to
// one of these, so whatever owns the chosen list must outlive its use.
const ColumnTerms& YTermsOr(const ColumnTerms* pTerms, const ColumnTerms* pDefault)
{
    return pTerms ? *pTerms : (pDefault ? *pDefault : ColumnTerms::GetEmptyTerms());
}

// Every given term must be a Y term (the first that is not raises).
void CheckYTerms(const ColumnTerms* pTerms, const ColumnTerms* pYTerms, const NCProject& project, int iModel,
                 const char* szText)
{
    // A null list means that the caller named no terms, so there is nothing to refuse.
    if (!pTerms)
        return;
    // Terms count from 1, and a Find result below 1 means absent. Without a Y term list every
    // given term is refused. With three given terms of which the second is unknown, the message
    // names the second and the third is never looked at.
    for (int i = 1; i <= pTerms->Size(); ++i)
        if (!pYTerms || pYTerms->Find((*pTerms)[i]) < 1)
            throw NCError(ExceptionMessage(szText) % (*pTerms)[i].GetPrimaryName(&project.GetVariables()) % iModel);
}

} // namespace

// ---- Y by observation ----------------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetYObs(int iModel, bool bUnscaled, bool bBackTransformed,
                                                     const ObservationList* pObs) const
{
    // The doubled percent survives the first fill: model 3 turns "M%i.YObs(%%s)" into
    // "M3.YObs(%s)", which leaves a place for each observation's name.
    const std::string strFormat = FormatInts("M%i.YObs(%%s)", {iModel}) + ScaleTag(bUnscaled, bBackTransformed);
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    const auto ids = ListedObservationIDs(pModel->GetProjectionPart().GetObservationInfoVector(), pObs,
                                          GetProjectDataDetail::NotInModel(iModel));
    // Decoding needs both back-transformed values and a model for which IsUntreated holds;
    // unscaled values alone leave it off.
    const bool bDecode = bBackTransformed && IsUntreated(iModel);
    // Back-transformed implies unscaled here, so the pair false/true is fetched as true/true,
    // while the tag above is built from the switches as given. The same pObs goes to the names and
    // to the values, which keeps the rows in step.
    const auto pValues = mMatrix.GetYObsMatrix(iModel, bUnscaled || bBackTransformed, bBackTransformed, pObs, pModel);
    return ObservationBlock(iModel, ids, strFormat, bDecode, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetYObsRes(int iModel, int iComponent, bool bUnscaled,
                                                        bool bBackTransformed, const ObservationList* pObs) const
{
    // The last switch is fixed to No, so callers of the by-observation residuals have no say in
    // it, unlike those of GetYVarRes.
    return GetObservationResidualQuantity(ResultCatalogue::ObservationResidual::YObsRes, iModel, iComponent, bUnscaled,
                                          bBackTransformed, pObs, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetYObsResPS(int iModel, int iComponent, bool bUnscaled,
                                                          bool bBackTransformed, const ObservationList* pObs) const
{
    return GetObservationResidualQuantity(ResultCatalogue::ObservationResidual::YObsResPS, iModel, iComponent,
                                          bUnscaled, bBackTransformed, pObs, TriState::No);
}

// Shared last step of the by-observation tables of a prediction set: builds the row format, turns
// the matrix so that observations are rows, cuts it to the listed ones and labels it. The matrix
// is taken by value because it is changed in place; callers move theirs in.
std::unique_ptr<ProjectData>
GetProjectData::PredictionSetYByObservation(int iModel, int iComponent, const char* szLabel, TriState::State eUnscaled,
                                            TriState::State eBackTransformed, const ObservationList* pObs,
                                            const PredictivePredictions& rPredictions, const ColumnIDs& columns,
                                            NCDataMatrix<float> values) const
{
    const std::string strFormat =
        FormatInts(szLabel, {iModel, iComponent}) +
        AddScaleTransformToRowID(rPredictions.GetModel().GetModelOptions(), eUnscaled, eBackTransformed);
    // Must come before ReduceRows, which picks observations by row; until this point they lie
    // along the columns.
    values.Transpose();
    // A reference into the predictions object, which both callers keep in a local for the length
    // of the call.
    const ObservationList& held = rPredictions.GetObservationInfoVector();
    // An empty list leaves the matrix whole, and its rows then outnumber the
    // listed ones: the table refuses them ("Could not create data.").
    ReduceRows(pObs, held, values);
    // Only an explicit Yes on both switches turns decoding on; Default on either one leaves it
    // off.
    const bool bDecode = eUnscaled == TriState::Yes && eBackTransformed == TriState::Yes;
    // The names come from the same choice that ReduceRows worked with: the given list, or all held
    // observations when it is null.
    return ObservationBlock(iModel, (pObs ? *pObs : held).ToUniqueIDVector(), strFormat, bDecode, columns, values);
}

// One body for the predicted values and both confidence bounds: the catalogue row for e supplies
// the kind of matrix and the label, and fP is handed through to the matrix call. The observation
// list plays no part in the fetch; it is applied afterwards in PredictionSetYByObservation.
std::unique_ptr<ProjectData> GetProjectData::GetObservationTermQuantity(ResultCatalogue::ObservationTerm e, int iModel,
                                                                        int iComponent, TriState::State eUnscaled,
                                                                        TriState::State eBackTransformed,
                                                                        const ObservationList* pObs, float fP) const
{
    const ResultCatalogue::ObservationTermRow& row = ResultCatalogue::Row(e);
    const auto pPredictions = mMatrix.GetPredictivePredictions(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    // The predictions object is passed along so that the values are read from the same one that
    // later supplies the observation names and the model options. The pointer is not const because
    // the matrix is moved on below.
    auto pValues = mMatrix.GetTermMatrix(row.eTerm, iModel, iComponent, eUnscaled, eBackTransformed, nullptr, fP,
                                         {{}, {}, {}, pPredictions});
    return PredictionSetYByObservation(iModel, iComponent, row.szLabel, eUnscaled, eBackTransformed, pObs,
                                       *pPredictions, columns, std::move(*pValues));
}

std::unique_ptr<ProjectData> GetProjectData::GetYObsPS(int iModel, TriState::State eUnscaled,
                                                       TriState::State eBackTransformed,
                                                       const ObservationList* pObs) const
{
    const auto pPredictions = mMatrix.GetPredictivePredictions(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    // A default switch counts as set for the values.
    auto pValues =
        mMatrix.GetYVarPSMatrix(iModel, eUnscaled != TriState::No, eBackTransformed != TriState::No, nullptr, nullptr);
    // Observed Y has no component, so 0 is passed; the label holds a single "%i", which takes the
    // model number, and the 0 does not show in the name.
    return PredictionSetYByObservation(iModel, 0, "M%i.YObsPS(%%s)", eUnscaled, eBackTransformed, pObs, *pPredictions,
                                       columns, std::move(*pValues));
}

std::unique_ptr<ProjectData> GetProjectData::GetYObsPredPS(int iModel, int iComponent, TriState::State eUnscaled,
                                                           TriState::State eBackTransformed,
                                                           const ObservationList* pObs) const
{
    // The plain prediction offers no fP to its callers, so a fixed -1.0f fills the place that the
    // two bounds use for theirs.
    return GetObservationTermQuantity(ResultCatalogue::ObservationTerm::YObsPredPS, iModel, iComponent, eUnscaled,
                                      eBackTransformed, pObs, -1.0f);
}

std::unique_ptr<ProjectData> GetProjectData::GetYObsPredPSCVConfIntPlus(int iModel, int iComponent,
                                                                        TriState::State eUnscaled,
                                                                        TriState::State eBackTransformed,
                                                                        const ObservationList* pObs, float fP) const
{
    // The upper and lower bounds differ only in the catalogue row they name; the caller's fP
    // reaches both unchanged.
    return GetObservationTermQuantity(ResultCatalogue::ObservationTerm::YObsPredPSConfIntPlus, iModel, iComponent,
                                      eUnscaled, eBackTransformed, pObs, fP);
}

std::unique_ptr<ProjectData> GetProjectData::GetYObsPredPSCVConfIntMinus(int iModel, int iComponent,
                                                                         TriState::State eUnscaled,
                                                                         TriState::State eBackTransformed,
                                                                         const ObservationList* pObs, float fP) const
{
    return GetObservationTermQuantity(ResultCatalogue::ObservationTerm::YObsPredPSConfIntMinus, iModel, iComponent,
                                      eUnscaled, eBackTransformed, pObs, fP);
}

// ---- Y by term ---------------------------------------------------------------------------------------------

namespace
{
// " (<treatment>)" for a batch evolution model whose maturity is treated.
std::string BatchTreatmentMark(const NCProject& rProject, const GetProjectDataMatrix& rMatrix, int iModel)
{
    // The project's info is asked first, so the model itself is fetched only when it is flagged as
    // a batch model; missing info gives no mark.
    const auto pInfo = rProject.GetModelInfo(iModel);
    if (!pInfo || !pInfo->mbIsBatchModel)
        return {};
    // A batch model of another class makes the cast null. That counts as zero treatment bits, and
    // the name stays without a mark.
    const auto pBatch = std::dynamic_pointer_cast<const NCBatchModel>(rMatrix.GetBatchModel(iModel));
    const int iBits = pBatch ? pBatch->GetYVarTreatment().miTreatment : 0;
    return iBits != 0 ? " (" + BatchYVarTreatment::ToString(iBits) + ")" : std::string();
}
} // namespace

// Observed Y with one row per term, optionally cut to one batch. Columns, values and row format
// are built for all observations first, then narrowed together by KeepSelectedBatch, and only then
// made into a table.
std::unique_ptr<ProjectData> GetProjectData::GetYVar(int iModel, bool bUnscaled, bool bBackTransformed,
                                                     const ColumnTerms* pTerms, int iBatch) const
{
    // A batch evolution model has its maturity as Y, a PCA-based one too.
    const auto pModel = mMatrix.GetModel(iModel);
    // The model is refused only when it has neither a predictive part nor a batch aligner; either
    // one is enough to go on.
    if (!pModel->GetPredictiveModel() && !pModel->GetBatchAligner())
        throw NCError(ExceptionMessage("Model {1} is not a PLS model.") % iModel);
    ColumnIDs columns = GetTColumnIDs(iModel, -1);
    // With no list given, all Y terms of the model are used. The reference may point into the
    // model, which pModel holds until the table is made.
    const ColumnTerms& terms = YTermsOr(pTerms, pModel->GetYTerms());
    std::string strFormat = FormatInts("M%i.YVar(%%s)", {iModel}) + ScaleTag(bUnscaled, bBackTransformed);
    strFormat += BatchTreatmentMark(mrProject, mMatrix, iModel);
    // The resolved list is passed, not pTerms, so values and row names rest on the same terms even
    // when the caller gave none.
    auto pValues = mMatrix.GetYVarMatrix(iModel, bUnscaled || bBackTransformed, bBackTransformed, &terms, pModel);
    // The value -1 means every batch. Otherwise columns, values and format are handed over
    // together, since a table whose columns and values were cut differently would not fit; this
    // has to happen before TermTable reads them.
    if (iBatch != -1)
        KeepSelectedBatch(mrProject, &columns, pValues.get(), iBatch, &strFormat);
    return TermTable(iModel, terms, strFormat, bBackTransformed && IsUntreated(iModel), columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetYVarRes(int iModel, int iComponent, bool bUnscaled,
                                                        bool bBackTransformed, const ColumnTerms* pTerms,
                                                        TriState::State eStandardised) const
{
    // The by-term residuals hand the caller's eStandardised on, where the by-observation ones have
    // a fixed value.
    return GetResidualQuantity(ResultCatalogue::Residual::YVarRes, iModel, iComponent, bUnscaled, bBackTransformed,
                               pTerms, eStandardised);
}

std::unique_ptr<ProjectData> GetProjectData::GetYVarResPS(int iModel, int iComponent, bool bUnscaled,
                                                          bool bBackTransformed, const ColumnTerms* pTerms,
                                                          TriState::State eStandardised) const
{
    return GetResidualQuantity(ResultCatalogue::Residual::YVarResPS, iModel, iComponent, bUnscaled, bBackTransformed,
                               pTerms, eStandardised);
}

// The prediction set's counterpart of GetYVar, with the same steps for tag, batch mark and batch
// cut. It is not const, because it sets a switch on mMatrix before reading from it.
std::unique_ptr<ProjectData> GetProjectData::GetYVarPS(int iModel, bool bUnscaled, bool bBackTransformed,
                                                       const ColumnTerms* pTerms, int iBatch, bool bYFromPrediction)
{
    const auto pPredictions = mMatrix.GetPredictions(iModel, false);
    ColumnIDs columns = GetTPSColumnIDs(iModel, -1);
    const ColumnTerms& terms = YTermsOr(pTerms, pPredictions->GetYTerms());
    std::string strFormat = FormatInts("M%i.YVarPS(%%s)", {iModel}) + ScaleTag(bUnscaled, bBackTransformed) +
                            BatchTreatmentMark(mrProject, mMatrix, iModel);
    // Has to come before the fetch below, which takes no such argument and can learn of the choice
    // only through mMatrix.
    mMatrix.SetYFromPrediction(bYFromPrediction);
    auto pValues =
        mMatrix.GetYVarPSMatrix(iModel, bUnscaled || bBackTransformed, bBackTransformed, &terms, pPredictions);
    if (iBatch != -1)
        KeepSelectedBatch(mrProject, &columns, pValues.get(), iBatch, &strFormat);
    return TermTable(iModel, terms, strFormat, bBackTransformed && IsUntreated(iModel), columns, *pValues);
}

// ---- cross-validated Y ---------------------------------------------------------------------------------------

ColumnIDs GetProjectData::GetYPredCVErrColumnIDs(int iModel) const
{
    // The same call as in GetYVar, so the cross-validated errors stand under the same columns as
    // the observed Y.
    return GetTColumnIDs(iModel, -1);
}

namespace
{
// The row text with the term put in for its "%s".
std::string WithTerm(std::string s, const std::string& strTerm)
{
    // Only the first "%s" is replaced, and the inserted name is not searched again, so a term name
    // that itself holds "%s" stays whole. Text without a placeholder comes back unchanged.
    const std::size_t i = s.find("%s");
    if (i != std::string::npos)
        s.replace(i, 2, strTerm);
    return s;
}
} // namespace

// Chooses the columns for a catalogue row. The flag bSet matters only for observation columns and
// eReconstruct only for coefficient columns; the other cases ignore them.
ColumnIDs GetProjectData::RoundTermColumns(ResultCatalogue::RoundTermColumns eColumns, bool bSet, int iModel,
                                           TriState::State eReconstruct) const
{
    switch (eColumns) {
    case ResultCatalogue::RoundTermColumns::Components:
        return GetYPredCVErrSEColumnIDs(iModel);
    case ResultCatalogue::RoundTermColumns::Coefficients:
        return GetCoefficientsCenterdScaledColumnIDs(iModel, eReconstruct, TriState::No);
    case ResultCatalogue::RoundTermColumns::Observations:
        break;
    }
    // Reached for Observations, the one case that leaves the switch instead of returning.
    return ItemColumns(bSet ? ResultCatalogue::Items::PredictionSet : ResultCatalogue::Items::ModelObservations,
                       iModel);
}

// Common body of the cross-validated Y tables. The catalogue row decides the source, the columns,
// whether units can be chosen, the term check and the shape of the result: one row per term, a
// single row for one term, or one row per round for one term.
std::unique_ptr<ProjectData> GetProjectData::GetRoundTermQuantity(ResultCatalogue::RoundTerm e, int iModel,
                                                                  int iComponent, const ColumnTerms* pTerms,
                                                                  const IntegerList* pRounds, TriState::State eUnscaled,
                                                                  TriState::State eBackTransformed,
                                                                  TriState::State eReconstruct) const
{
    const ResultCatalogue::RoundTermRow& row = ResultCatalogue::Row(e);
    // Fetched once and reused for the options, the Y terms, the round count and the values, so
    // that all of them describe the same model or predictions.
    const ResultCatalogue::DistanceFrom from = mMatrix.GetSourceFrom(row.eSource, iModel, {});
    const bool bSet = row.eSource == ResultCatalogue::DistanceSource::PredictivePredictions;
    const ColumnIDs columns = RoundTermColumns(row.eColumns, bSet, iModel, eReconstruct);
    // With fixed units the caller's switches are dropped before either the tag or the values are
    // made; resetting them later would let the name claim units that the values do not have.
    if (row.eUnits == ResultCatalogue::Units::Fixed) {
        eUnscaled = TriState::Default;
        eBackTransformed = TriState::Default;
    }
    std::string strTag;
    if (row.bUnitTag)
        strTag = AddScaleTransformToRowID(bSet ? from.pPredictivePredictions->GetModel().GetModelOptions()
                                               : from.pPredictive->GetProjectionPart().GetModelOptions(),
                                          eUnscaled, eBackTransformed);
    const ColumnTerms* pYTerms = bSet ? from.pPredictivePredictions->GetYTerms() : from.pPredictive->GetYTerms();
    // The text is both the switch and the message: a null text means that no check is made here.
    // The check stays ahead of the matrix call so that a foreign term raises before values are
    // fetched.
    if (row.szNotYTable)
        CheckYTerms(pTerms, pYTerms, mrProject, iModel, row.szNotYTable);
    const auto pValues = mMatrix.GetRoundTermMatrix(e, iModel, iComponent, pTerms, pRounds, eUnscaled, eBackTransformed,
                                                    eReconstruct, from);
    // The only shape that accepts a null pTerms, which then stands for all Y terms. The two shapes
    // below read the first entry of the list and so need at least one term.
    if (row.eRows == ResultCatalogue::RoundTermRows::Terms)
        return TermTable(iModel, YTermsOr(pTerms, pYTerms), FormatInts(row.szLabel, {iModel, iComponent}) + strTag,
                         row.bDecode && IsUntreated(iModel), columns, *pValues);
    // The one term's name: literal once a round format holding it is filled.
    const std::string strTerm = (*pTerms)[1].GetPrimaryName(&mrProject.GetVariables());
    // The single name is finished here and never used as a format again, so term and tag go in
    // without escaping.
    if (row.eRows == ResultCatalogue::RoundTermRows::OneTerm) {
        const NCStringVector names(
            std::vector<std::string>{WithTerm(FormatInts(row.szLabel, {iModel, iComponent}), strTerm) + strTag});
        return std::make_unique<ProjectData>(RowIDs(names, mrProject, nullptr, nullptr, nullptr), columns, *pValues);
    }
    // Only the component is filled now; model and round follow in a second fill. Term and tag are
    // therefore escaped: a term "Yield%" goes in as "Yield%%" and comes out of the second fill as
    // "Yield%" again.
    std::string strFormat =
        WithTerm(FormatInts(row.szLabel, {iComponent}), EscapePercent(strTerm)) + EscapePercent(strTag);
    // A mark of 0 or below adds nothing. With a mark of 2, component 2 gets "P" and component 3
    // gets "O".
    const int iMark = row.bMarkPredictive ? ResultCatalogue::PredictiveMark({{}, from.pPredictive, {}}) : -1;
    if (iMark > 0)
        strFormat += iComponent > iMark ? "O" : "P";
    // The number of rounds comes either from the rows actually delivered or from the model's
    // cross-validation setting, as the catalogue row says.
    const int iCount = row.bRoundsOfValues ? pValues->SizeRows() : from.pPredictive->GetProjectionPart().GetCVRounds();
    // This path leaves the row names to VectorTable, which gets the unfinished format together
    // with the model number, the round list and the count.
    if (row.bKeepsColumnsWhenEmpty)
        return VectorTable(pRounds, iCount, strFormat.c_str(), iModel, -1, columns, *pValues);
    // A null list stands for all rounds: a count of 7 gives 1 to 7. A given list is taken over as
    // it is, without a comparison with the count here.
    IntegerList rounds;
    if (pRounds)
        rounds = *pRounds;
    else
        for (int r = 1; r <= iCount; ++r)
            rounds.push_back(r);
    // Sized before filling, and filled from index 1 because of the pre-increment. Rounds 2, 5 and
    // 7 give names 1 to 3, each carrying its round number and not its position.
    NCStringVector names(static_cast<int>(rounds.size()));
    int i = 0;
    for (int r : rounds)
        names(++i, FormatInts(strFormat, {iModel, r}));
    return std::make_unique<ProjectData>(RowIDs(names, mrProject, nullptr, nullptr, nullptr), columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetYPredCV(int iModel, int iComponent, const ColumnTerms* pTerms) const
{
    // No rounds are listed and both unit switches stay at Default, so the caller chooses only
    // component and terms.
    return GetRoundTermQuantity(ResultCatalogue::RoundTerm::YPredcv, iModel, iComponent, pTerms, nullptr,
                                TriState::Default, TriState::Default, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetYPredCVErr(int iModel, int iComponent, const ColumnTerms* pTerms) const
{
    return GetRoundTermQuantity(ResultCatalogue::RoundTerm::YPredErrcv, iModel, iComponent, pTerms, nullptr,
                                TriState::Default, TriState::Default, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetYPredCVErrSE(int iModel, const ColumnTerms* pTerms) const
{
    // The signature has no component, so 0 is passed in its place.
    return GetRoundTermQuantity(ResultCatalogue::RoundTerm::YPredErrcvSE, iModel, 0, pTerms, nullptr, TriState::Default,
                                TriState::Default, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetYPredPScvSE(int iModel, int iComponent, const ColumnTerms* pTerms) const
{
    return GetRoundTermQuantity(ResultCatalogue::RoundTerm::YPredPScvSE, iModel, iComponent, pTerms, nullptr,
                                TriState::Default, TriState::Default, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetYPredPSCV(int iModel, int iComponent, const ColumnTerm& term,
                                                          TriState::State eUnscaled, TriState::State eBackTransformed,
                                                          const IntegerList* pRounds) const
{
    // The shared body takes a list by pointer and reads its first entry, so the one term is
    // wrapped in a local list that lives until the call returns. This also guarantees the entry
    // that the per-round shape needs.
    const ColumnTerms terms = GetProjectDataMatrix::OneTerm(term);
    return GetRoundTermQuantity(ResultCatalogue::RoundTerm::YPredPScv, iModel, iComponent, &terms, pRounds, eUnscaled,
                                eBackTransformed, TriState::No);
}
