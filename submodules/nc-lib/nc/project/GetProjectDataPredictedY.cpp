// Predicted Y of models and prediction sets, their standard errors and the
// confidence limits of prediction sets: one result vector per Y term.
#include <string>

#include "nc/mat/DataMatrix.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/ColumnIDs.h"
#include "nc/project/GetProjectData.h"
#include "nc/project/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectData.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

using GetProjectDataDetail::FormatInts;

namespace
{
// Every given term must be among the Y terms (the first that is not raises).
void CheckYTerms(const ColumnTerms* pTerms, const ColumnTerms* pYTerms, const NCProject& project, int iModel)
{
    // No list stands for all Y terms of the model, which need no check.
    if (!pTerms)
        return;
    // Positions count from 1, so a result of Find below 1 means not found. Without any Y terms the
    // first given term already raises, while an empty list passes because the loop does not run.
    for (int i = 1; i <= pTerms->Size(); ++i)
        if (!pYTerms || pYTerms->Find((*pTerms)[i]) < 1)
            throw NCError(ExceptionMessage("Cannot get predicted values for variable {1}, model {2}. The variable is "
                                           "not a Y-variable in the model.") %
                          (*pTerms)[i].GetPrimaryName(&project.GetVariables()) % iModel);
}

// Only a null list is replaced by the model's terms; an empty list stays empty. The result is a
// reference into one of the lists, so the model or prediction object that owns the Y terms must be
// kept alive while it is used, as the callers do with their local pointers.
const ColumnTerms& TermsOrAll(const ColumnTerms* pTerms, const ColumnTerms* pYTerms)
{
    return pTerms ? *pTerms : (pYTerms ? *pYTerms : ColumnTerms::GetEmptyTerms());
}

// Turns a decided switch back into the three-state type, so the result is Yes or No but not
// Default.
TriState::State Resolved(bool b)
{
    return b ? TriState::Yes : TriState::No;
}
} // namespace

std::unique_ptr<ProjectData> GetProjectData::GetYPred(int iModel, int iComponent, TriState::State eUnscaled,
                                                      TriState::State eBackTransformed, const ColumnTerms* pTerms,
                                                      int iBatch) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    // Not const, because selecting a batch further down may change the columns along with the
    // values.
    ColumnIDs columns = GetTColumnIDs(iModel, -1);
    const NCModelOptions options = mMatrix.GetProjectionModel(iModel)->GetModelOptions();
    // The name is filled in two stages. The doubled percent sign survives the first, so model 2
    // and component 3 give "M2.YPred[3](%s)", and the remaining place is for the name of each
    // term. The scaling suffix is added after the numbers are in.
    std::string strFormat = FormatInts("M%i.YPred[%i](%%s)", {iModel, iComponent}) +
                            AddScaleTransformToRowID(options, eUnscaled, eBackTransformed);
    // Done before the values are computed, so that a variable outside the model's Y terms is
    // reported by name.
    CheckYTerms(pTerms, pModel->GetYTerms(), mrProject, iModel);
    auto pValues = mMatrix.GetYPredMatrix(iModel, iComponent, eUnscaled, eBackTransformed, pTerms, pModel);
    // A batch of -1 means no selection. Otherwise columns, values and row format go through the
    // same call so that they stay in step, and this must happen before the table is built from
    // them.
    if (iBatch != -1)
        KeepSelectedBatch(mrProject, &columns, pValues.get(), iBatch, &strFormat);
    // The switches are compared as passed: Default does not count as Yes, so decoding needs both
    // to be requested outright as well as an untreated model.
    const bool bDecode = eUnscaled == TriState::Yes && eBackTransformed == TriState::Yes && IsUntreated(iModel);
    return TermTable(iModel, TermsOrAll(pTerms, pModel->GetYTerms()), strFormat, bDecode, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetYPredPS(int iModel, int iComponent, TriState::State eUnscaled,
                                                        TriState::State eBackTransformed, const ColumnTerms* pTerms,
                                                        int iBatch) const
{
    // Follows the same steps as GetYPred, but the Y terms, the model options and the values come
    // from the prediction object, and the columns are those of the prediction set.
    const auto pPredictions = mMatrix.GetPredictivePredictions(iModel);
    ColumnIDs columns = GetTPSColumnIDs(iModel, -1);
    const NCModelOptions options = pPredictions->GetModel().GetModelOptions();
    std::string strFormat = FormatInts("M%i.YPredPS[%i](%%s)", {iModel, iComponent}) +
                            AddScaleTransformToRowID(options, eUnscaled, eBackTransformed);
    CheckYTerms(pTerms, pPredictions->GetYTerms(), mrProject, iModel);
    auto pValues = mMatrix.GetYPredPSMatrix(iModel, iComponent, eUnscaled, eBackTransformed, pTerms, pPredictions);
    if (iBatch != -1)
        KeepSelectedBatch(mrProject, &columns, pValues.get(), iBatch, &strFormat);
    const bool bDecode = eUnscaled == TriState::Yes && eBackTransformed == TriState::Yes && IsUntreated(iModel);
    // The matrix call was given the list as passed, possibly null, while the table needs real
    // terms for its names. For a null list both must therefore mean all Y terms in the model's
    // order.
    return TermTable(iModel, TermsOrAll(pTerms, pPredictions->GetYTerms()), strFormat, bDecode, columns, *pValues);
}

// Shared body of the upper and lower standard errors; the flag picks the row pattern and the
// matrix method, and the two choices must stay paired.
std::unique_ptr<ProjectData> GetProjectData::ModelStandardErrors(int iModel, int iComponent, const ColumnTerms* pTerms,
                                                                 bool bUpper) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetTColumnIDs(iModel, -1);
    const NCModelOptions options = mMatrix.GetProjectionModel(iModel)->GetModelOptions();
    // There are no scaling switches among the parameters, so the suffix is worked out from Default
    // for both and the model's options. Model 2, component 3, upper starts as "M2.SerrU[3](%s)".
    const std::string strFormat =
        FormatInts(bUpper ? "M%i.SerrU[%i](%%s)" : "M%i.SerrL[%i](%%s)", {iModel, iComponent}) +
        AddScaleTransformToRowID(options, TriState::Default, TriState::Default);
    // Resolved before the matrix call, which thus gets a list that is not null, and the same list
    // names the rows.
    const ColumnTerms& terms = TermsOrAll(pTerms, pModel->GetYTerms());
    const auto pValues = bUpper ? mMatrix.GetSerrUMatrix(iModel, iComponent, &terms, pModel)
                                : mMatrix.GetSerrLMatrix(iModel, iComponent, &terms, pModel);
    // False: standard errors are not decoded, whatever the treatment of the model.
    return TermTable(iModel, terms, strFormat, false, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetSerrU(int iModel, int iComponent, const ColumnTerms* pTerms) const
{
    return ModelStandardErrors(iModel, iComponent, pTerms, true);
}

std::unique_ptr<ProjectData> GetProjectData::GetSerrL(int iModel, int iComponent, const ColumnTerms* pTerms) const
{
    return ModelStandardErrors(iModel, iComponent, pTerms, false);
}

// Shared body of the four public methods below: the kind of limit selects the row pattern, the
// matrix method and whether decoding is considered.
std::unique_ptr<ProjectData> GetProjectData::PredictionLimits(int iModel, int iComponent, const ColumnTerms* pTerms,
                                                              TriState::State eUnscaled,
                                                              TriState::State eBackTransformed, float fP,
                                                              PredictionLimit eLimit) const
{
    const auto pPredictions = mMatrix.GetPredictivePredictions(iModel);
    const ColumnIDs columns = GetTPSColumnIDs(iModel, -1);
    const NCModelOptions& options = pPredictions->GetModel().GetModelOptions();
    // Names and values follow the switches resolved against the model's options.
    const TriState::State eU = Resolved(TriState::Resolve(eUnscaled, !options.mbKeepScaled));
    // The second argument is the model's own setting. For scaling it is negated, because the
    // option says "keep scaled" and the switch says "unscaled": mbKeepScaled = true stands for No.
    // After this the matrix calls and the decoding test deal with Yes or No only.
    const TriState::State eB = Resolved(TriState::Resolve(eBackTransformed, options.mbBackTransform));
    // Indexed by the kind of limit, so the order here must match the values of the enumeration.
    // ConfIntUpper for model 2 and component 3 gives "M2.YPredPSConfInt+[3](%s)".
    static const char* const szPatterns[] = {"M%i.SerrUPS[%i](%%s)", "M%i.SerrLPS[%i](%%s)",
                                             "M%i.YPredPSConfInt+[%i](%%s)", "M%i.YPredPSConfInt-[%i](%%s)"};
    const std::string strFormat = FormatInts(szPatterns[eLimit], {iModel, iComponent}) +
                                  AddScaleTransformToRowID(options, eUnscaled, eBackTransformed);
    const ColumnTerms& terms = TermsOrAll(pTerms, pPredictions->GetYTerms());
    GetProjectDataMatrix::MatrixPtr pValues;
    // There is no default case, and the pointer is dereferenced at the end. A new kind of limit
    // needs a case here as well as a pattern above.
    switch (eLimit) {
    case SerrUpper:
        pValues = mMatrix.GetSerrUPSMatrix(iModel, iComponent, &terms, pPredictions, eU, eB);
        break;
    case SerrLower:
        pValues = mMatrix.GetSerrLPSMatrix(iModel, iComponent, &terms, pPredictions, eU, eB);
        break;
    case ConfIntUpper:
        // Only the two confidence interval calls take fP; the standard error calls have no such
        // argument.
        pValues = mMatrix.GetYPredPSCVConfIntMatrixPlus(iModel, iComponent, eU, eB, &terms, pPredictions, fP);
        break;
    case ConfIntLower:
        pValues = mMatrix.GetYPredPSCVConfIntMatrixMinus(iModel, iComponent, eU, eB, &terms, pPredictions, fP);
        break;
    }
    // Decoding is limited to the confidence limits and uses the resolved switches, so a Default
    // that the model's options turn into Yes counts here.
    const bool bDecode = (eLimit == ConfIntUpper || eLimit == ConfIntLower) && eU == TriState::Yes &&
                         eB == TriState::Yes && IsUntreated(iModel);
    return TermTable(iModel, terms, strFormat, bDecode, columns, *pValues);
}

// The -1 fills the place of fP, which is not read for standard errors.
std::unique_ptr<ProjectData> GetProjectData::GetSerrUPS(int iModel, int iComponent, const ColumnTerms* pTerms,
                                                        TriState::State eUnscaled,
                                                        TriState::State eBackTransformed) const
{
    return PredictionLimits(iModel, iComponent, pTerms, eUnscaled, eBackTransformed, -1.0f, SerrUpper);
}

std::unique_ptr<ProjectData> GetProjectData::GetSerrLPS(int iModel, int iComponent, const ColumnTerms* pTerms,
                                                        TriState::State eUnscaled,
                                                        TriState::State eBackTransformed) const
{
    return PredictionLimits(iModel, iComponent, pTerms, eUnscaled, eBackTransformed, -1.0f, SerrLower);
}

// The term list comes after the switches here but before them in PredictionLimits. The two
// switches have the same type, so exchanging them by mistake would still compile.
std::unique_ptr<ProjectData> GetProjectData::GetYPredPSCVConfIntPlus(int iModel, int iComponent,
                                                                     TriState::State eUnscaled,
                                                                     TriState::State eBackTransformed,
                                                                     const ColumnTerms* pTerms, float fP) const
{
    return PredictionLimits(iModel, iComponent, pTerms, eUnscaled, eBackTransformed, fP, ConfIntUpper);
}

std::unique_ptr<ProjectData> GetProjectData::GetYPredPSCVConfIntMinus(int iModel, int iComponent,
                                                                      TriState::State eUnscaled,
                                                                      TriState::State eBackTransformed,
                                                                      const ColumnTerms* pTerms, float fP) const
{
    return PredictionLimits(iModel, iComponent, pTerms, eUnscaled, eBackTransformed, fP, ConfIntLower);
}
