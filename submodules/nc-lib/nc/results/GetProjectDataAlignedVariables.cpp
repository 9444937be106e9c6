// Batch-aligned variables: X and Y (maturity) variables and the predicted Y
// of a batch evolution model's batches and of its prediction set's batches.
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataAlignedDetail.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Locales.h"

using Matrix = GetProjectDataMatrix::Matrix;
using IntegerList = GetProjectDataMatrix::IntegerList;
using namespace GetProjectDataAlignedDetail;

namespace
{
// The unit mark of variable names: "(as WS)" scaled, "(trans)" unscaled but
// transformed, none in original units. Rule 2 (model tables) marks
// back-transformed scaled values with nothing.
std::string Mark(bool bUnscaled, bool bBackTransformed, bool bRule2)
{
    // Unscaled values test back-transformation first, so only unscaled and still transformed
    // values get "(trans)"; unscaled and back-transformed ones are in original units and get an
    // empty mark.
    if (bUnscaled)
        return bBackTransformed ? std::string() : dv3::gettext<char>("(trans)");
    // Only scaled values reach this point. With bUnscaled false and bBackTransformed true, rule 2
    // gives an empty mark while rule 1 falls through to "(as WS)".
    if (bRule2 && bBackTransformed)
        return {};
    return dv3::gettext<char>("(as WS)");
}

// Appends the mark and "(Aligned)" straight after the head, with no space. A head of
// "M3.XVarPS(%s)" with both flags false gives "M3.XVarPS(%s)(as WS)(Aligned)" when the texts are
// untranslated. The rule 2 flag is fixed to false, so scaled values carry "(as WS)" even when they
// are back-transformed.
std::string Rule1Prefix(const std::string& strHead, bool bUnscaled, bool bBackTransformed)
{
    return strHead + Mark(bUnscaled, bBackTransformed, false) + dv3::gettext<char>("(Aligned)");
}

// Builds the whole prefix from the block name and model number: block "XVar", model 3, unscaled
// but not back-transformed starts "M3.XVar(%s) (trans)", followed by the text of Aligned(). The %s
// is left in the string for the code that makes the row names.
std::string Rule2Prefix(const char* szBlock, int iModel, bool bUnscaled, bool bBackTransformed)
{
    // The char 'M' is added to a std::string, which concatenates. Adding it to iModel directly
    // would be integer arithmetic.
    return 'M' + std::to_string(iModel) + "." + szBlock + "(%s) " + Mark(bUnscaled, bBackTransformed, true) + Aligned();
}

// The cast is to a reference, so a batch model that is not also a ProjectionModel raises
// std::bad_cast instead of giving null.
const ProjectionModel& AsProjection(const NCBatchModel& rModel)
{
    return dynamic_cast<const ProjectionModel&>(rModel);
}

// Takes column c, counted from 1, and turns an index outside the matrix into a user-readable
// error. An empty matrix has no valid column, so even c = 1 throws.
NCDataVector<float> ColumnOf(const Matrix& M, int c)
{
    if (c < 1 || c > M.SizeColumns())
        throw NCError(ExceptionMessage("The selected variable was not found in the model."));
    return M.GetColumn(c);
}
} // namespace

// Returns false when the model has no X terms or does not contain rTerm; rMatrix and pNames are
// then untouched, because both are written only by the alignment at the end. Other failures are
// thrown. Callers must test the result before using the matrix.
bool GetProjectDataMatrix::GetAlignedXVarMatrix(const NCBatchModel& rModel, bool bUnscaled, bool bBackTransformed,
                                                const ColumnTerm& rTerm, Matrix& rMatrix, NCStringVector* pNames,
                                                const IntegerList* pBatches) const
{
    const ColumnTerms* pTerms = rModel.GetXTerms();
    // Term positions count from 1, so anything below 1 means not found. A model without X terms is
    // folded into the same case by the -1.
    const int c = pTerms ? pTerms->Find(rTerm) : -1;
    if (c < 1)
        return false;
    // One row per term: the term's values without a walk over the observations.
    const auto pByTerm = rModel.GetXVariablesByTerm(bUnscaled, bBackTransformed);
    // The position came from the term list but indexes a separate matrix, so it is checked against
    // that matrix's row count before the row is read. This path reads a row and so does not pass
    // through ColumnOf, which makes the same check for columns.
    if (c > pByTerm->SizeRows())
        throw NCError(ExceptionMessage("The selected variable was not found in the model."));
    // The prefix is held in a named string because the alignment call receives only its c_str()
    // pointer, which must stay valid until that call returns.
    const std::string strPrefix = Rule2Prefix("XVar", rModel.GetModelNumber(), bUnscaled, bBackTransformed);
    rMatrix = GetAlignMatrix(rModel, (*pByTerm)[c], pBatches, strPrefix.c_str(), pNames,
                             &rModel.GetObservationInfoVector(), false);
    return true;
}

// Follows the same contract as the X version: false means the term is not in the model and the
// outputs are unchanged. Here the terms are the columns of the Y matrix, so the values are taken
// with ColumnOf, which throws if the matrix has fewer columns than the term's position.
bool GetProjectDataMatrix::GetAlignedYVarMatrix(const NCBatchModel& rModel, bool bUnscaled, bool bBackTransformed,
                                                const ColumnTerm& rTerm, Matrix& rMatrix, NCStringVector* pNames,
                                                const IntegerList* pBatches) const
{
    const ColumnTerms* pTerms = rModel.GetYTerms();
    const int c = pTerms ? pTerms->Find(rTerm) : -1;
    if (c < 1)
        return false;
    const Matrix Y = rModel.GetYVariables(bUnscaled, bBackTransformed);
    const std::string strPrefix = Rule2Prefix("YVar", rModel.GetModelNumber(), bUnscaled, bBackTransformed);
    rMatrix = GetAlignMatrix(rModel, ColumnOf(Y, c), pBatches, strPrefix.c_str(), pNames,
                             &rModel.GetObservationInfoVector(), false);
    return true;
}

// Prediction set counterpart of the X lookup. There is no bool result: a term that the predictions
// do not contain is an error. The matrix comes back without row names, so a caller that needs them
// must build them separately with the same batch list.
Matrix GetProjectDataMatrix::GetAlignedXVarPSMat(int iModel, bool bUnscaled, bool bBackTransformed,
                                                 const ColumnTerm& rTerm, const IntegerList* pBatches) const
{
    const auto pPred = GetBatchPredictions(iModel, nullptr);
    const ColumnTerms* pTerms = pPred->GetXTerms();
    const int c = pTerms ? pTerms->Find(rTerm) : -1;
    if (c < 1)
        throw NCError(ExceptionMessage("The selected variable was not found in the model."));
    const Matrix X = pPred->GetXVariables(bUnscaled, bBackTransformed, TriState::No);
    // The three null arguments stand where the model versions pass the name prefix, the name list
    // and the observation info, so this call aligns values only.
    return GetAlignMatrix(*pPred, ColumnOf(X, c), pBatches, nullptr, nullptr, nullptr, false);
}

// Takes no term: the first Y column is the one aligned. A prediction set whose Y matrix has no
// columns ends in the exception from ColumnOf.
Matrix GetProjectDataMatrix::GetAlignedYVarPSMat(int iModel, bool bUnscaled, bool bBackTransformed,
                                                 const IntegerList* pBatches) const
{
    const auto pPred = GetBatchPredictions(iModel, nullptr);
    const Matrix Y = pPred->GetYVariables(bUnscaled, bBackTransformed);
    return GetAlignMatrix(*pPred, ColumnOf(Y, 1), pBatches, nullptr, nullptr, nullptr, false);
}

// The catalogue row selects one of two routes. If it has a getStored function, the aligned matrix
// is read from the batch model and at most reduced to the chosen batches. Otherwise the values are
// computed from the prediction set and aligned here. Only the first route can return an empty
// matrix for a model without a predicted Y, and only it checks iComponent in this function.
Matrix GetProjectDataMatrix::GetAlignedTermMat(ResultCatalogue::AlignedTerm e, int iModel, int iComponent,
                                               TriState::State eUnscaled, TriState::State eBackTransformed,
                                               const IntegerList* pBatches) const
{
    const ResultCatalogue::AlignedTermRow& row = ResultCatalogue::Row(e);
    if (row.getStored) {
        // The Y terms are tested before the cast, so a model without them returns before
        // AsProjection is tried and cannot fail there with a bad cast.
        const auto pModel = GetNCBatchModel(iModel);
        // A model that predicts no Y (PCA) has no aligned predicted Y: an
        // empty matrix.
        if (!pModel->GetYTerms() || !AsProjection(*pModel).GetPredictiveModel())
            return {};
        // Component 0 is accepted as well as the last one: a model with 3 components allows 0 to
        // 3, and 4 or -1 throws.
        if (iComponent < 0 || iComponent > pModel->GetComponents())
            throw NCError(ExceptionMessage("Component out of range."));
        const Matrix* pY = row.getStored(*pModel, iComponent, eUnscaled, eBackTransformed);
        if (!pY)
            return {};
        // A null batch list means every batch, so the stored matrix is returned whole and neither
        // the stored average nor the standard deviation is fetched.
        if (!pBatches)
            return *pY;
        // The batch numbers pick rows of the stored matrix, so the list is checked against its row
        // count before GetBatches uses it. The stored average and standard deviation are requested
        // with the same component, scaling and transformation as the matrix; mixing these settings
        // would combine values in different units.
        CheckBatchList(pBatches, pY->SizeRows());
        return GetBatches(*pY, *pBatches, row.getStoredAverage(*pModel, iComponent, eUnscaled, eBackTransformed),
                          row.getStoredStdDev(*pModel, iComponent, eUnscaled, eBackTransformed));
    }
    // The term row's values of the prediction set: its first Y term aligned.
    ResultCatalogue::DistanceFrom from;
    from.pPredictivePredictions = GetPredictivePredictions(iModel);
    // Alignment needs the batch aligner of the predictions. Testing for it first gives an error
    // that names the model, before the table is computed.
    if (!from.pPredictivePredictions->GetBatchAligner())
        throw NCError(ExceptionMessage("Model {1} is not a batch model.") % iModel);
    // The aligned row names, through eTerm, a second catalogue row whose getTable yields the
    // unaligned values. Only the first column of that table is aligned; an empty table makes
    // ColumnOf throw.
    const Matrix Y = ResultCatalogue::Row(row.eTerm).getTable(from, iComponent, eUnscaled, eBackTransformed);
    return GetAlignMatrix(*from.pPredictivePredictions, ColumnOf(Y, 1), pBatches, nullptr, nullptr, nullptr, false);
}

Matrix GetProjectDataMatrix::GetAlignedYPredMat(int iModel, int iComponent, TriState::State eUnscaled,
                                                TriState::State eBackTransformed, const IntegerList* pBatches) const
{
    return GetAlignedTermMat(ResultCatalogue::AlignedTerm::YPred, iModel, iComponent, eUnscaled, eBackTransformed,
                             pBatches);
}

Matrix GetProjectDataMatrix::GetAlignedYPredPSMat(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                                                  const IntegerList* pBatches) const
{
    return GetAlignedTermMat(ResultCatalogue::AlignedTerm::YPredPS, iModel, iComponent, Tri(bUnscaled),
                             Tri(bBackTransformed), pBatches);
}

// Returns null for an empty maturity list, and does so before the model is looked up, so an
// invalid model number goes unreported in that case. Callers must handle the null.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetAlignedXObs(int iModel, bool bUnscaled, bool bBackTransformed,
                                                                     const NCDataVector<float>& maturities,
                                                                     const char* szBatch,
                                                                     std::shared_ptr<const ProjectionModel> p,
                                                                     TriState::State eReconstruct) const
{
    if (maturities.Size() == 0)
        return nullptr;
    // The model's kind is checked before the batch name is looked at.
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    return ModelUtilities::GetAlignedXObs(mrProject, *p, bUnscaled, bBackTransformed, maturities, szBatch,
                                          eReconstruct);
}

// Wraps the single maturity in a vector of length one and calls the overload above, which is
// chosen by the type of that argument. Null means that no row came back; otherwise the caller owns
// a vector holding the first row, row numbers being counted from 1.
std::unique_ptr<NCDataVector<float>> GetProjectDataMatrix::GetAlignedXObs(int iModel, bool bUnscaled,
                                                                          bool bBackTransformed, float fMaturity,
                                                                          const char* szBatch,
                                                                          std::shared_ptr<const ProjectionModel> p,
                                                                          TriState::State eReconstruct) const
{
    const NCDataVector<float> one(1, fMaturity);
    const auto pRows = GetAlignedXObs(iModel, bUnscaled, bBackTransformed, one, szBatch, std::move(p), eReconstruct);
    if (!pRows || pRows->SizeRows() < 1)
        return nullptr;
    return std::make_unique<NCDataVector<float>>((*pRows)[1]);
}

// ---- tables -----------------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::AlignedTermTable(int iModel, const ColumnTerm& rTerm,
                                                              const NCStringVector& names, bool bDecodeTime,
                                                              const NCDataMatrix<float>& values,
                                                              const ColumnIDs& columns) const
{
    // The term and the name list together label the rows, so names must hold the names in the row
    // order of values. The aliases in use for the model are passed along for building those
    // labels.
    const RowIDs rows(rTerm, names, mrProject, UsedVarAliases(mrProject, iModel), bDecodeTime);
    return std::make_unique<ProjectData>(rows, columns, values);
}

// Values and row names are filled by the same call and the columns come from the same batch list,
// which keeps labels and data in step. Returns null when the term is not an X term of the model.
std::unique_ptr<ProjectData> GetProjectData::GetAlignedXVar(int iModel, bool bUnscaled, bool bBackTransformed,
                                                            const ColumnTerm& rTerm, const IntegerList* pBatches) const
{
    const auto pModel = mMatrix.GetNCBatchModel(iModel);
    Matrix values;
    NCStringVector names;
    if (!mMatrix.GetAlignedXVarMatrix(*pModel, bUnscaled, bBackTransformed, rTerm, values, &names, pBatches))
        return nullptr;
    // Time decoding is requested only if the values are both unscaled and back-transformed, that
    // is, in original units. A scaled or transformed number no longer is a time value that could
    // be decoded.
    return AlignedTermTable(iModel, rTerm, names, bUnscaled && bBackTransformed, values,
                            GetAlignedColumnIDs(iModel, pBatches));
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedYVar(int iModel, bool bUnscaled, bool bBackTransformed,
                                                            const ColumnTerm& rTerm, const IntegerList* pBatches) const
{
    const auto pModel = mMatrix.GetNCBatchModel(iModel);
    Matrix values;
    NCStringVector names;
    if (!mMatrix.GetAlignedYVarMatrix(*pModel, bUnscaled, bBackTransformed, rTerm, values, &names, pBatches))
        return nullptr;
    // Y has one condition more than X: the model must also pass IsUntreated before its values may
    // be decoded as time.
    return AlignedTermTable(iModel, rTerm, names, bUnscaled && bBackTransformed && IsUntreated(iModel), values,
                            GetAlignedColumnIDs(iModel, pBatches));
}

// Unlike the table for the model's own batches, a missing term surfaces here as an exception from
// GetAlignedXVarPSMat and not as a null result.
std::unique_ptr<ProjectData> GetProjectData::GetAlignedXVarPS(int iModel, bool bUnscaled, bool bBackTransformed,
                                                              const ColumnTerm& rTerm,
                                                              const IntegerList* pBatches) const
{
    // The predictions are fetched here for their observation info, which the row names need;
    // GetAlignedXVarPSMat obtains them on its own for the values. Both calls pass the same model
    // number and a null second argument, and must keep doing so for names and values to describe
    // the same set.
    const auto pPred = mMatrix.GetBatchPredictions(iModel, nullptr);
    const Matrix values = mMatrix.GetAlignedXVarPSMat(iModel, bUnscaled, bBackTransformed, rTerm, pBatches);
    NCStringVector names;
    const std::string strPrefix =
        Rule1Prefix('M' + std::to_string(iModel) + ".XVarPS(%s)", bUnscaled, bBackTransformed);
    // The names are built in a second step because the matrix function returns values only.
    // pBatches must be the list used for the values and the columns, or the labels would no longer
    // match the rows.
    mMatrix.GetRowNames(pPred->GetObservationInfoVector(), pBatches, strPrefix.c_str(), names);
    return AlignedTermTable(iModel, rTerm, names, bUnscaled && bBackTransformed, values,
                            GetAlignedPSColumnIDs(iModel, pBatches));
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedYVarPS(int iModel, bool bUnscaled, bool bBackTransformed,
                                                              const ColumnTerm& rTerm,
                                                              const IntegerList* pBatches) const
{
    const auto pPred = mMatrix.GetBatchPredictions(iModel, nullptr);
    const Matrix values = mMatrix.GetAlignedYVarPSMat(iModel, bUnscaled, bBackTransformed, pBatches);
    NCStringVector names;
    const std::string strPrefix =
        Rule1Prefix('M' + std::to_string(iModel) + ".YVarPS(%s)", bUnscaled, bBackTransformed);
    mMatrix.GetRowNames(pPred->GetObservationInfoVector(), pBatches, strPrefix.c_str(), names);
    return AlignedTermTable(iModel, rTerm, names, bUnscaled && bBackTransformed, values,
                            GetAlignedPSColumnIDs(iModel, pBatches));
}

// Builds the table for either kind of aligned catalogue row. The test on getStored repeats the one
// in GetAlignedTermMat, so that the names and column IDs are taken from the source that supplies
// the values: the batch model for stored rows, the prediction set otherwise.
std::unique_ptr<ProjectData> GetProjectData::GetAlignedTermQuantity(ResultCatalogue::AlignedTerm e, int iModel,
                                                                    int iComponent, bool bUnscaled,
                                                                    bool bBackTransformed, const ColumnTerm& rTerm,
                                                                    const IntegerList* pBatches) const
{
    const ResultCatalogue::AlignedTermRow& row = ResultCatalogue::Row(e);
    // For model 3, component 2 and a row whose szName is "Q", unscaled and back-transformed values
    // give "M3.Q[2](%s)(Aligned)"; the mark between the two parentheses is empty in that case.
    const std::string strPrefix =
        Rule1Prefix('M' + std::to_string(iModel) + "." + row.szName + "[" + std::to_string(iComponent) + "](%s)",
                    bUnscaled, bBackTransformed);
    NCStringVector names;
    if (row.getStored) {
        const auto pModel = mMatrix.GetNCBatchModel(iModel);
        const Matrix values =
            mMatrix.GetAlignedTermMat(e, iModel, iComponent, Tri(bUnscaled), Tri(bBackTransformed), pBatches);
        mMatrix.GetRowNames(pModel->GetObservationInfoVector(), pBatches, strPrefix.c_str(), names);
        // The decode flag is fixed to false for these quantities, whatever the scaling and
        // transformation, so the values stay plain numbers.
        return AlignedTermTable(iModel, rTerm, names, false, values, GetAlignedColumnIDs(iModel, pBatches));
    }
    // The prediction set route takes its names from the predictions' observations and its columns
    // from GetAlignedPSColumnIDs. Pairing these values with the model's own column IDs would label
    // them with the wrong batches.
    const auto pPred = mMatrix.GetPredictivePredictions(iModel);
    const Matrix values =
        mMatrix.GetAlignedTermMat(e, iModel, iComponent, Tri(bUnscaled), Tri(bBackTransformed), pBatches);
    mMatrix.GetRowNames(pPred->GetObservationInfoVector(), pBatches, strPrefix.c_str(), names);
    return AlignedTermTable(iModel, rTerm, names, false, values, GetAlignedPSColumnIDs(iModel, pBatches));
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedYPred(int iModel, int iComponent, bool bUnscaled,
                                                             bool bBackTransformed, const ColumnTerm& rTerm,
                                                             const IntegerList* pBatches) const
{
    return GetAlignedTermQuantity(ResultCatalogue::AlignedTerm::YPred, iModel, iComponent, bUnscaled, bBackTransformed,
                                  rTerm, pBatches);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedYPredPS(int iModel, int iComponent, bool bUnscaled,
                                                               bool bBackTransformed, const ColumnTerm& rTerm,
                                                               const IntegerList* pBatches) const
{
    return GetAlignedTermQuantity(ResultCatalogue::AlignedTerm::YPredPS, iModel, iComponent, bUnscaled,
                                  bBackTransformed, rTerm, pBatches);
}
