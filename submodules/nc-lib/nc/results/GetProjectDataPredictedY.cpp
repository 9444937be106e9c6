// Predicted Y of models and prediction sets, their standard errors and the
// confidence limits of prediction sets: one result vector per Y term.
#include <string>

#include "nc/mat/DataMatrix.h"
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
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

using GetProjectDataDetail::FormatInts;

namespace
{
// Every given term must be among the Y terms (the first that is not raises).
void CheckYTerms(const ColumnTerms* pTerms, const ColumnTerms* pYTerms, const NCProject& project, int iModel)
{
    // A null list names no term, so there is nothing to refuse; the caller then falls back to the
    // whole Y term list.
    if (!pTerms)
        return;
    // Terms are counted from 1, and a Find result below 1 means the term is absent. Without a Y
    // term list the first given term is refused, while an empty given list passes because the loop
    // never runs.
    for (int i = 1; i <= pTerms->Size(); ++i)
        if (!pYTerms || pYTerms->Find((*pTerms)[i]) < 1)
            throw NCError(ExceptionMessage("Cannot get predicted values for variable {1}, model {2}. The variable is "
                                           "not a Y-variable in the model.") %
                          (*pTerms)[i].GetPrimaryName(&project.GetVariables()) % iModel);
}

const ColumnTerms& TermsOrAll(const ColumnTerms* pTerms, const ColumnTerms* pYTerms)
{
    // The result refers to one of the lists instead of copying it, so the chosen list has to stay
    // alive while it is used. An empty but non-null pTerms is kept as empty and is not replaced by
    // the Y terms; two null pointers give the shared empty list.
    return pTerms ? *pTerms : (pYTerms ? *pYTerms : ColumnTerms::GetEmptyTerms());
}

// Turns a decision that is already taken back into a switch holding Yes or No, so the matrix layer
// is not handed a Default to interpret again.
TriState::State Resolved(bool b)
{
    return b ? TriState::Yes : TriState::No;
}
} // namespace

// Shared path of the getters below: the catalogue row picks the source, the unit handling, the
// term check and the batch support, and the values then come from GetTermMatrix. The name is built
// first because the batch selection may still change it, and the table is put together last from
// the name, columns and values.
std::unique_ptr<ProjectData> GetProjectData::GetTermQuantity(ResultCatalogue::Term e, int iModel, int iComponent,
                                                             TriState::State eUnscaled,
                                                             TriState::State eBackTransformed,
                                                             const ColumnTerms* pTerms, float fP, int iBatch) const
{
    const ResultCatalogue::TermRow& row = ResultCatalogue::Row(e);
    // Looked up once and handed on to GetTermMatrix, so the options, the Y terms and the values
    // all come from the same source.
    const ResultCatalogue::DistanceFrom from = mMatrix.GetSourceFrom(row.eSource, iModel, {});
    const bool bSet = row.eSource == ResultCatalogue::DistanceSource::PredictivePredictions;
    ColumnIDs columns =
        ItemColumns(bSet ? ResultCatalogue::Items::PredictionSet : ResultCatalogue::Items::ModelObservations, iModel);
    // The options of the prediction set's model, or of the projection model
    // of the same number.
    std::shared_ptr<const ProjectionModel> pProjection;
    // Stays null for a prediction set, whose options come from the set's own model. Declared
    // outside the branch so that the model is held for as long as the options reference below is
    // used.
    if (!bSet)
        pProjection = mMatrix.GetProjectionModel(iModel);
    const NCModelOptions& options =
        bSet ? from.pPredictivePredictions->GetModel().GetModelOptions() : pProjection->GetModelOptions();
    // A row with fixed units ignores the caller's switches. Clearing them before the name is built
    // keeps a requested scale or transform out of both the name and the values.
    if (row.eUnits == ResultCatalogue::Units::Fixed) {
        eUnscaled = TriState::Default;
        eBackTransformed = TriState::Default;
    }
    // Built from the switches as they stand here, before they are resolved below; moving this
    // after the resolution would put the resolved values into the name.
    std::string strFormat =
        FormatInts(row.szLabel, {iModel, iComponent}) + AddScaleTransformToRowID(options, eUnscaled, eBackTransformed);
    // Names follow the caller's switches; the values of a resolving row those
    // resolved against the model's options.
    TriState::State eU = eUnscaled;
    TriState::State eB = eBackTransformed;
    // Rows that are neither Fixed nor Resolved hand the caller's switches on unchanged, Default
    // included.
    if (row.eUnits == ResultCatalogue::Units::Resolved) {
        // The option says "keep scaled" and the switch says "unscaled", so the option is negated:
        // with mbKeepScaled true the value passed beside the switch is false. The back-transform
        // option has the same sense as its switch and goes in as it is.
        eU = Resolved(TriState::Resolve(eUnscaled, !options.mbKeepScaled));
        eB = Resolved(TriState::Resolve(eBackTransformed, options.mbBackTransform));
    }
    const ColumnTerms* pYTerms = bSet ? from.pPredictivePredictions->GetYTerms() : from.pPredictive->GetYTerms();
    // Done before any values are computed, so an unsuitable term ends the request with an error
    // that names the variable and the model.
    if (row.bCheckTerms)
        CheckYTerms(pTerms, pYTerms, mrProject, iModel);
    const ColumnTerms& terms = TermsOrAll(pTerms, pYTerms);
    // A checked row passes the caller's list on as it came, possibly null; other rows pass the
    // list after the fallback. The row names are taken from terms in both cases, so the matrix
    // rows have to follow that same order.
    auto pValues = mMatrix.GetTermMatrix(e, iModel, iComponent, eU, eB, row.bCheckTerms ? pTerms : &terms, fP, from);
    // An iBatch of -1 keeps all batches. Columns, values and name are handed over together because
    // they must still describe the same observations when the table is built.
    if (row.bBatch && iBatch != -1)
        KeepSelectedBatch(mrProject, &columns, pValues.get(), iBatch, &strFormat);
    // Tests the resolved switches, so a Resolved row can decode even when the caller left both at
    // Default. A Fixed row does not decode, since both its switches are Default here.
    const bool bDecode = row.bDecode && eU == TriState::Yes && eB == TriState::Yes && IsUntreated(iModel);
    return TermTable(iModel, terms, strFormat, bDecode, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetYPred(int iModel, int iComponent, TriState::State eUnscaled,
                                                      TriState::State eBackTransformed, const ColumnTerms* pTerms,
                                                      int iBatch) const
{
    return GetTermQuantity(ResultCatalogue::Term::YPred, iModel, iComponent, eUnscaled, eBackTransformed, pTerms, -1.0f,
                           iBatch);
}

// Same request as GetYPred but through the prediction set row, so columns, options and Y terms
// come from the set.
std::unique_ptr<ProjectData> GetProjectData::GetYPredPS(int iModel, int iComponent, TriState::State eUnscaled,
                                                        TriState::State eBackTransformed, const ColumnTerms* pTerms,
                                                        int iBatch) const
{
    return GetTermQuantity(ResultCatalogue::Term::YPredPS, iModel, iComponent, eUnscaled, eBackTransformed, pTerms,
                           -1.0f, iBatch);
}

// Offers no unit switches and passes Default for both; the batch argument of -1 leaves the
// observations unfiltered.
std::unique_ptr<ProjectData> GetProjectData::GetSerrU(int iModel, int iComponent, const ColumnTerms* pTerms) const
{
    return GetTermQuantity(ResultCatalogue::Term::SerrU, iModel, iComponent, TriState::Default, TriState::Default,
                           pTerms, -1.0f, -1);
}

std::unique_ptr<ProjectData> GetProjectData::GetSerrL(int iModel, int iComponent, const ColumnTerms* pTerms) const
{
    return GetTermQuantity(ResultCatalogue::Term::SerrL, iModel, iComponent, TriState::Default, TriState::Default,
                           pTerms, -1.0f, -1);
}

// Unlike GetSerrU, the caller's unit switches are passed on here; whether they have an effect is
// decided by the catalogue row.
std::unique_ptr<ProjectData> GetProjectData::GetSerrUPS(int iModel, int iComponent, const ColumnTerms* pTerms,
                                                        TriState::State eUnscaled,
                                                        TriState::State eBackTransformed) const
{
    return GetTermQuantity(ResultCatalogue::Term::SerrUPS, iModel, iComponent, eUnscaled, eBackTransformed, pTerms,
                           -1.0f, -1);
}

std::unique_ptr<ProjectData> GetProjectData::GetSerrLPS(int iModel, int iComponent, const ColumnTerms* pTerms,
                                                        TriState::State eUnscaled,
                                                        TriState::State eBackTransformed) const
{
    return GetTermQuantity(ResultCatalogue::Term::SerrLPS, iModel, iComponent, eUnscaled, eBackTransformed, pTerms,
                           -1.0f, -1);
}

// The upper and lower limits differ just in the catalogue entry they name. fP travels unchanged to
// GetTermMatrix, where the other getters pass -1.0f.
std::unique_ptr<ProjectData> GetProjectData::GetYPredPSCVConfIntPlus(int iModel, int iComponent,
                                                                     TriState::State eUnscaled,
                                                                     TriState::State eBackTransformed,
                                                                     const ColumnTerms* pTerms, float fP) const
{
    return GetTermQuantity(ResultCatalogue::Term::YPredPSConfIntPlus, iModel, iComponent, eUnscaled, eBackTransformed,
                           pTerms, fP, -1);
}

std::unique_ptr<ProjectData> GetProjectData::GetYPredPSCVConfIntMinus(int iModel, int iComponent,
                                                                      TriState::State eUnscaled,
                                                                      TriState::State eBackTransformed,
                                                                      const ColumnTerms* pTerms, float fP) const
{
    return GetTermQuantity(ResultCatalogue::Term::YPredPSConfIntMinus, iModel, iComponent, eUnscaled, eBackTransformed,
                           pTerms, fP, -1);
}
