// The X blocks of a model or of its predictions for a prediction set, in the
// matrix layer: the data the model was fitted on, X as the model reproduces
// it from its components and the residuals, by observation (one row per
// listed observation) and by term (one row per listed term), and the two
// column selections by term they use.
//
// 1. Observations are matched by unique identifier, never by position; a
//    listed observation that the source lacks is refused before any value
//    is copied. Selected rows share storage with the source's matrix.
// 2. Terms are matched by term identity; a term the source lacks gives a
//    row of -99 (no error).
// 3. Wavelet reconstruction of prediction-set rows is not supported yet and
//    is refused where a switch asks for it on a wavelet-compressed model.
#include <map>
#include <string>
#include <vector>

#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataMatrix.h"
#include "nc/model/ModelBase.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/GetProjectDataDetail.h"
#include "nc/project/GetProjectDataMatrix.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

namespace
{
using Matrix = NCDataMatrix<float>;
using ObservationList = GetProjectDataMatrix::ObservationList;

constexpr float kMisValue = -99.0f;

// How a member refuses a listed observation its source lacks.
enum class Missing
{
    ModelResiduals,     // NCError naming the observation and the model
    ModelPrediction,    // NCInternalError of the reproduced X
    PredictionSet,      // NCInternalError of a prediction-set member
    PredictionResiduals // NCInternalError of the prediction-set residuals
};

// Each path ends in a throw, which the noreturn mark requires. SelectObservations relies on it:
// after the call it uses the found row without another test.
[[noreturn]] void RefuseObservation(Missing eHow, const ObservationInfo* pInfo, int iModel, const char* szWhere)
{
    switch (eHow) {
    case Missing::ModelResiduals:
        // The observation is named by its first user identifier. A null entry in the list has
        // none, so the name in the message is then empty.
        throw NCError(ExceptionMessage("Error when trying to get the residuals for observation {1}, model {2}.\nThe "
                                       "observation is not present in the model.") %
                      (pInfo ? pInfo->GetUserID(1) : std::string()) % iModel);
    case Missing::ModelPrediction:
    case Missing::PredictionSet:
        throw NCInternalError(szWhere, ExceptionMessage("Could not obtain residuals from the model."));
    // Leaves the switch for the throw at the end, which also serves any value without a case, so
    // control cannot run off the end of the function.
    case Missing::PredictionResiduals:
        break;
    }
    throw NCInternalError(szWhere, ExceptionMessage("Could not obtain residuals from the predictionset."));
}

// The rows of the listed observations (null: all rows as they are), in list
// order with repeats; rows are shared with the full matrix.
std::unique_ptr<Matrix> SelectObservations(Matrix full, const ObservationList& sourceObs, const ObservationList* pObs,
                                           Missing eHow, int iModel, const char* szWhere)
{
    // Without a list nothing is matched: the matrix is handed on whole and the identifiers of the
    // source are not read.
    if (!pObs)
        return std::make_unique<Matrix>(std::move(full));
    // Built once, so that each listed observation costs one lookup instead of a search through the
    // source. Null source entries are skipped, and emplace keeps the first row if an identifier
    // occurs twice.
    std::map<unsigned int, int> rowOf;
    for (int i = 1; i <= sourceObs.Size(); ++i)
        if (sourceObs[i])
            rowOf.emplace(sourceObs[i]->GetUniqueID(), i);
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(pObs->Size()));
    for (int k = 1; k <= pObs->Size(); ++k) {
        const ObservationInfo* pInfo = (*pObs)[k];
        // A null entry in the list is treated like an identifier that was not found, so it is
        // refused as well.
        const auto it = pInfo ? rowOf.find(pInfo->GetUniqueID()) : rowOf.end();
        // The second test covers a source with more observations than the matrix has rows; a row
        // number past the end would otherwise reach ReduceRows.
        if (it == rowOf.end() || it->second > full.SizeRows())
            RefuseObservation(eHow, pInfo, iModel, szWhere);
        // Only row numbers are collected here, so a refusal halfway through leaves the matrix
        // untouched. For source identifiers 11, 12, 13 and the list 13, 11, 13 the rows are 3, 1,
        // 3.
        rows.push_back(it->second);
    }
    full.ReduceRows(rows.begin(), rows.end());
    return std::make_unique<Matrix>(std::move(full));
}

// Values of the prediction-set members: reconstruction is refused where it
// would apply.
void RefusePredictionReconstruction(const NCPredictions& rPredictions, TriState::State eReconstruct)
{
    // The decision needs the model behind the predictions, so callers must fetch the predictions
    // first. They call this before reading any values, so that a refused request does no further
    // work.
    GetProjectDataDetail::RefuseReconstruction(rPredictions.GetModel(), eReconstruct);
}

// The by-term form of a source of observations by X terms.
std::unique_ptr<Matrix> ByTerm(const Matrix& source, const ColumnTerms* pSourceTerms, const ColumnTerms* pTerms)
{
    // A source without terms is treated as having an empty term list, which the shape check
    // accepts only for a matrix without columns. A null pTerms asks for all source terms in the
    // source's own order.
    const ColumnTerms& sourceTerms = pSourceTerms ? *pSourceTerms : ColumnTerms::GetEmptyTerms();
    return std::make_unique<Matrix>(
        GetProjectDataMatrix::SelectColumnsAndTranspose(source, sourceTerms, pTerms ? *pTerms : sourceTerms));
}

// Term number j is used directly as column number j, so both counts must agree. Without this check
// a term could read past the last column.
void CheckSourceShape(const Matrix& rSource, const ColumnTerms& rSourceColumns, const char* szWhere)
{
    if (rSource.SizeColumns() != rSourceColumns.Size())
        throw NCInternalError(szWhere, ExceptionMessage("The matrix has {1} columns but {2} column terms.") %
                                           rSource.SizeColumns() % rSourceColumns.Size());
}
} // namespace

// ---- selections by term -------------------------------------------------------------------------------

GetProjectDataMatrix::Matrix GetProjectDataMatrix::SelectColumnsAndTranspose(const Matrix& rSource,
                                                                            const ColumnTerms& rSourceColumns,
                                                                            const ColumnTerms& rTargetRows)
{
    // Checked before anything is allocated or copied. The name passed here appears in the error,
    // so SelectColumns makes the same check under its own name first.
    CheckSourceShape(rSource, rSourceColumns, "GetProjectDataMatrix::SelectColumnsAndTranspose");
    // Terms become rows and observations become columns: 5 observations by 3 terms with 2 target
    // terms gives 2 rows of 5. The cells start at -99, so a term that is not found needs no
    // further work.
    Matrix result(rTargetRows.Size(), rSource.SizeRows(), kMisValue);
    for (int k = 1; k <= rTargetRows.Size(); ++k) {
        // The position is looked up for each target term separately, so target terms may come in
        // any order, and a repeated term gives a repeated row. A result below 1 means that the
        // source lacks the term.
        const int j = rSourceColumns.Find(rTargetRows[k]);
        if (j < 1)
            continue;
        for (int l = 1; l <= rSource.SizeRows(); ++l)
            result(k, l, rSource[l][j]);
    }
    return result;
}

// Keeps observations as rows. It goes through the transposed selection and turns the result back,
// so a term the source lacks becomes a column of -99 by the same rule.
GetProjectDataMatrix::Matrix GetProjectDataMatrix::SelectColumns(const Matrix& rSource,
                                                                const ColumnTerms& rSourceColumns,
                                                                const ColumnTerms& rTargetColumns)
{
    // Comes before the shortcut below, so a mismatch is reported even when there are no rows or no
    // target terms.
    CheckSourceShape(rSource, rSourceColumns, "GetProjectDataMatrix::SelectColumns");
    // With nothing to copy, the result is made directly in its final shape: 0 rows by 4 target
    // terms gives a 0 by 4 matrix.
    if (rSource.SizeRows() == 0 || rTargetColumns.Size() == 0)
        return Matrix(rSource.SizeRows(), rTargetColumns.Size());
    // The intermediate matrix has one row per target term; only after the transpose do rows mean
    // observations again, so it must not be returned before that.
    Matrix result = SelectColumnsAndTranspose(rSource, rSourceColumns, rTargetColumns);
    result.Transpose();
    return result;
}

// ---- X by observation -----------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXObsMatrix(int iModel, bool bUnscaled,
                                                                   bool bBackTransformed, const ObservationList* pObs,
                                                                   std::shared_ptr<const ModelBase> p,
                                                                   TriState::State eReconstruct) const
{
    // The model is fetched only if the caller did not pass one. Values and observation list are
    // then both read from this same p, which keeps row i and observation i together.
    if (!p)
        p = GetModel(iModel);
    // Back-transformed values are requested as unscaled too: a call with bUnscaled false and
    // bBackTransformed true passes true for both.
    return SelectObservations(p->GetXVariables(bUnscaled || bBackTransformed, bBackTransformed, TriState::No,
                                               eReconstruct),
                              p->GetObservationInfoVector(), pObs, Missing::ModelResiduals, iModel,
                              "GetProjectDataMatrix::GetXObsMatrix");
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXObsPredMatrix(
    int iModel, int iComponent, TriState::State eUnscaled, TriState::State eBackTransformed,
    const ObservationList* pObs, std::shared_ptr<const ProjectionModel> p, TriState::State eReconstruct) const
{
    // Reassigning p keeps the model alive for the whole call, including the observation list that
    // SelectObservations reads by reference.
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    // The two switches go to the model in their three-state form, unlike in GetXObsMatrix, where
    // they are plain booleans. A listed observation that is absent leads to an internal error here
    // and not to the message that names it.
    return SelectObservations(p->GetXPred(iComponent, eUnscaled, eBackTransformed, eReconstruct),
                              p->GetObservationInfoVector(), pObs, Missing::ModelPrediction, iModel,
                              "GetProjectDataMatrix::GetXObsPredMatrix");
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXObsResMatrix(int iModel, int iComponent, bool bUnscaled,
                                                                      bool bBackTransformed,
                                                                      const ObservationList* pObs,
                                                                      std::shared_ptr<const ProjectionModel> p,
                                                                      TriState::State eReconstruct) const
{
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    // The fixed No stands where GetXVarResMatrix passes eStandardised, so residuals by observation
    // are not standardised. Asking for back-transformed values also asks for unscaled ones, as in
    // GetXObsMatrix.
    return SelectObservations(
        p->GetXResiduals(iComponent, bUnscaled || bBackTransformed, bBackTransformed, TriState::No, eReconstruct),
        p->GetObservationInfoVector(), pObs, Missing::ModelResiduals, iModel, "GetProjectDataMatrix::GetXObsResMatrix");
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXObsPSMatrix(int iModel, TriState::State eUnscaled,
                                                                     TriState::State eBackTransformed,
                                                                     const ObservationList* pObs,
                                                                     std::shared_ptr<const NCPredictions> p,
                                                                     TriState::State eReconstruct) const
{
    p = GetPredictionsOrDefault(iModel, std::move(p));
    // Has to follow the line above, since p may be null until then, and to precede the read below,
    // which has no argument for reconstruction.
    RefusePredictionReconstruction(*p, eReconstruct);
    // Any state other than No counts as yes, so a state that is neither yes nor no switches the
    // option on. The two switches are converted separately: back-transformed does not imply
    // unscaled here.
    return SelectObservations(
        p->GetXVariables(eUnscaled != TriState::No, eBackTransformed != TriState::No, TriState::No),
        p->GetObservationInfoVector(), pObs, Missing::PredictionSet, iModel, "GetProjectDataMatrix::GetXObsPSMatrix");
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXObsPredPSMatrix(
    int iModel, int iComponent, TriState::State eUnscaled, TriState::State eBackTransformed,
    const ObservationList* pObs, std::shared_ptr<const NCPredictions> p, TriState::State eReconstruct) const
{
    p = GetPredictionsOrDefault(iModel, std::move(p));
    RefusePredictionReconstruction(*p, eReconstruct);
    // The three-state switches are passed on unconverted, in contrast to GetXObsPSMatrix. Rows are
    // matched against the observations of the predictions, not those of the model.
    return SelectObservations(p->GetXPred(iComponent, eUnscaled, eBackTransformed), p->GetObservationInfoVector(),
                              pObs, Missing::PredictionSet, iModel, "GetProjectDataMatrix::GetXObsPredPSMatrix");
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXObsResPSMatrix(int iModel, int iComponent,
                                                                        bool bUnscaled, bool bBackTransformed,
                                                                        const ObservationList* pObs,
                                                                        std::shared_ptr<const NCPredictions> p,
                                                                        TriState::State eReconstruct) const
{
    p = GetPredictionsOrDefault(iModel, std::move(p));
    RefusePredictionReconstruction(*p, eReconstruct);
    // Combines the two flags in the same way as GetXObsResMatrix, but an absent observation is
    // refused with the error text for prediction-set residuals.
    return SelectObservations(
        p->GetXResiduals(iComponent, bUnscaled || bBackTransformed, bBackTransformed, TriState::No),
        p->GetObservationInfoVector(), pObs, Missing::PredictionResiduals, iModel,
        "GetProjectDataMatrix::GetXObsResPSMatrix");
}

// ---- X by term --------------------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXVarPredMatrix(int iModel, int iComponent,
                                                                       TriState::State eUnscaled,
                                                                       TriState::State eBackTransformed,
                                                                       const ColumnTerms* pTerms,
                                                                       std::shared_ptr<const ProjectionModel> p) const
{
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    // The last argument is the reconstruction switch, fixed to No, so the by-term form works on
    // columns as the model's terms describe them. The matrix returned by GetXPred is a temporary
    // that lives until ByTerm has copied from it.
    return ByTerm(p->GetXPred(iComponent, eUnscaled, eBackTransformed, TriState::No), p->GetXTerms(), pTerms);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXVarResMatrix(int iModel, int iComponent, bool bUnscaled,
                                                                      bool bBackTransformed,
                                                                      const ColumnTerms* pTerms,
                                                                      TriState::State eStandardised,
                                                                      std::shared_ptr<const ProjectionModel> p) const
{
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    // Both flags are passed on as given, so a caller that wants unscaled residuals must set
    // bUnscaled itself; the by-observation form derives it from bBackTransformed. Standardising is
    // open to the caller here.
    return ByTerm(p->GetXResiduals(iComponent, bUnscaled, bBackTransformed, eStandardised, TriState::No),
                  p->GetXTerms(), pTerms);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXVarResO2PLSMatrix(
    int iModel, int iPredictive, int iXOrthogonal, int iYOrthogonal, bool bUnscaled, bool bBackTransformed,
    const ColumnTerms* pTerms, TriState::State eStandardised, std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    // The three component counts replace the single iComponent of GetXVarResMatrix, so predictive
    // and both orthogonal parts can be cut off independently. Selection by term is the same as
    // there.
    return ByTerm(p->GetXResiduals(iPredictive, iXOrthogonal, iYOrthogonal, bUnscaled, bBackTransformed,
                                   eStandardised, TriState::No),
                  p->GetXTerms(), pTerms);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXVarPSMatrix(int iModel, bool bUnscaled,
                                                                     bool bBackTransformed, const ColumnTerms* pTerms,
                                                                     std::shared_ptr<const NCPredictions> p) const
{
    p = GetPredictionsOrDefault(iModel, std::move(p));
    // Terms are taken from the predictions and not from the model, so they describe the columns of
    // the matrix read in the same call; ByTerm throws if the two disagree in number.
    return ByTerm(p->GetXVariables(bUnscaled, bBackTransformed, TriState::No), p->GetXTerms(), pTerms);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXVarPredPSMatrix(int iModel, int iComponent,
                                                                         TriState::State eUnscaled,
                                                                         TriState::State eBackTransformed,
                                                                         const ColumnTerms* pTerms,
                                                                         std::shared_ptr<const NCPredictions> p) const
{
    p = GetPredictionsOrDefault(iModel, std::move(p));
    // A term in pTerms that the predictions lack gives a row of -99, so the result has one row per
    // listed term and stays aligned with the caller's list.
    return ByTerm(p->GetXPred(iComponent, eUnscaled, eBackTransformed), p->GetXTerms(), pTerms);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXVarResPSMatrix(int iModel, int iComponent,
                                                                        bool bUnscaled, bool bBackTransformed,
                                                                        const ColumnTerms* pTerms,
                                                                        TriState::State eStandardised,
                                                                        std::shared_ptr<const NCPredictions> p) const
{
    p = GetPredictionsOrDefault(iModel, std::move(p));
    // Follows GetXVarResMatrix, with the flags passed on as given, but reads from the predictions,
    // whose residual call takes no reconstruction switch.
    return ByTerm(p->GetXResiduals(iComponent, bUnscaled, bBackTransformed, eStandardised), p->GetXTerms(), pTerms);
}
