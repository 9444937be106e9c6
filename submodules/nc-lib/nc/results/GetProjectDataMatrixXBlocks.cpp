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
// 3. Prediction-set rows are rebuilt on the spectral variables when the
//    model reconstructs wavelets for the switch: every selected row passes
//    through each wavelet-compression filter of the model in its order, the
//    labels recomputed after each filter. The model rows come rebuilt from
//    the model itself.
#include <map>
#include <string>
#include <vector>

#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataMatrix.h"
#include "nc/model/ModelBase.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Precondition.h"

namespace
{
using Matrix = NCDataMatrix<float>;
using ObservationList = GetProjectDataMatrix::ObservationList;

using NCMissing::kMis;

using GetProjectDataDetail::NotInModel;
using GetProjectDataDetail::RefuseObservation;

// The refusals of a listed observation the source lacks.
RefuseObservation Internal(const char* szWhere, const char* szText)
{
    // The lambda keeps the two pointers, not copies of the text, so both strings must outlive the
    // returned refusal. The observation is ignored: these refusals report an internal fault with a
    // fixed text and don't tell which observation was asked for.
    return [szWhere, szText](const ObservationInfo*) { throw NCInternalError(szWhere, ExceptionMessage(szText)); };
}

std::unique_ptr<Matrix> SelectObservations(Matrix full, const ObservationList& source, const ObservationList* pObs,
                                           const RefuseObservation& refuse)
{
    return GetProjectDataDetail::SelectObservationRows(std::move(full), source, pObs, refuse);
}

// The selected rows of a prediction set over the model's terms, rebuilt
// when the model reconstructs for the switch.
std::unique_ptr<Matrix> ReconstructPredictionRows(const NCProject& rProject, const NCPredictions& rPredictions,
                                                  std::unique_ptr<Matrix> pRows, TriState::State eReconstruct)
{
    // The terms may be null, in which case the rebuild gets an empty list rather than a null
    // pointer.
    const ColumnTerms* pTerms = rPredictions.GetXTerms();
    // The rows are moved out of the matrix pRows owns, so pRows holds nothing usable afterwards.
    // The switch is passed on untested: whether anything is rebuilt is settled inside
    // ReconstructRows, and callers can come here for any value of it.
    return std::make_unique<Matrix>(GetProjectDataDetail::ReconstructRows(
        rProject, rPredictions.GetModel(), std::move(*pRows), pTerms ? *pTerms : ColumnTerms(), eReconstruct));
}

} // namespace

// ---- shared pieces of the data-block matrices ----------------------------------------------------------

RefuseObservation GetProjectDataDetail::NotInModel(int iModel)
{
    // The model number is captured by value, so the refusal stays valid after this function
    // returns. A null entry in the caller's list reaches this point too, and then the message
    // carries an empty name instead of reading through the pointer. Unlike the internal refusals
    // this is an NCError naming the observation and the model.
    return [iModel](const ObservationInfo* pInfo) {
        throw NCError(ExceptionMessage("Error when trying to get the residuals for observation {1}, model {2}.\nThe "
                                       "observation is not present in the model.") %
                      (pInfo ? pInfo->GetUserID(1) : std::string()) % iModel);
    };
}

// Turns a matrix of observations by terms into one of terms by observations. A null pTerms means
// all terms of the source in their own order. Example: a source of 5 observations by the terms A,
// B, C, asked for C and D, gives 2 rows of 5 values: row 1 is column 3 of the source, row 2 is -99
// throughout.
std::unique_ptr<Matrix> GetProjectDataDetail::TermRows(const Matrix& source, const ColumnTerms* pSourceTerms,
                                                       const ColumnTerms* pTerms)
{
    // A source without a term list counts as having no terms. The size check in
    // SelectColumnsAndTranspose then holds only if the matrix has no columns either.
    const ColumnTerms& sourceTerms = pSourceTerms ? *pSourceTerms : ColumnTerms::GetEmptyTerms();
    return std::make_unique<Matrix>(
        GetProjectDataMatrix::SelectColumnsAndTranspose(source, sourceTerms, pTerms ? *pTerms : sourceTerms));
}

// Gives the observations that stand behind the rows of the values read from the same source.
// SelectObservationRows uses positions in this list as row numbers, so list and values must come
// from the same object. The result is a reference, which is why callers keep their DistanceFrom in
// a local until the selection is done.
const VarObsInfoVector<ObservationInfo>&
GetProjectDataDetail::ResidualObservations(const ResultCatalogue::ResidualRow& rRow,
                                           const ResultCatalogue::DistanceFrom& rFrom)
{
    // Only the pointer that belongs to the source is read, and it is read without a null check;
    // rFrom must therefore have been filled for this very source.
    switch (rRow.eSource) {
    case ResultCatalogue::DistanceSource::Predictive:
        return rFrom.pPredictive->GetProjectionPart().GetObservationInfoVector();
    case ResultCatalogue::DistanceSource::Predictions:
        return rFrom.pPredictions->GetObservationInfoVector();
    case ResultCatalogue::DistanceSource::PredictivePredictions:
        return rFrom.pPredictivePredictions->GetObservationInfoVector();
    // Projection leaves the switch for the return below it, which gives the function a result on
    // every path.
    case ResultCatalogue::DistanceSource::Projection:
        break;
    }
    return rFrom.pProjection->GetObservationInfoVector();
}

// Chooses how a missing observation is reported. Tables use the row's table text as an internal
// error. Matrices use the row's matrix text where it has one, and otherwise the NCError that names
// the observation and the model; iModel matters only in that last case.
GetProjectDataDetail::RefuseObservation
GetProjectDataDetail::ResidualRefusal(const ResultCatalogue::ObservationResidualRow& rRow, int iModel, bool bTable)
{
    if (bTable)
        return Internal(rRow.szTableWhere, rRow.szTableText);
    // A null szMatrixWhere is the catalogue's mark for the user-facing refusal, so a row that sets
    // it must set szMatrixText as well.
    return rRow.szMatrixWhere ? Internal(rRow.szMatrixWhere, rRow.szMatrixText) : NotInModel(iModel);
}

// ---- observation rows --------------------------------------------------------------------------------------

std::unique_ptr<Matrix> GetProjectDataDetail::SelectObservationRows(Matrix full, const ObservationList& source,
                                                                    const ObservationList* pObs,
                                                                    const RefuseObservation& refuse)
{
    // No list means every row in source order, and the matrix is passed through without looking at
    // the observations. An empty list is a different request: it runs through the code below with
    // no rows to keep.
    if (!pObs)
        return std::make_unique<Matrix>(std::move(full));
    // Maps a unique identifier to its 1-based row. Since emplace doesn't overwrite, the first of
    // several equal identifiers wins. Example: source identifiers 40, 10, 40 give 40 to row 1 and
    // 10 to row 2, so a list of 10, 40 yields the rows 2, 1.
    std::map<unsigned int, int> rowOf;
    // Null entries are skipped but still use up their index, because the matrix has a row for them
    // as well; closing the gap would shift every later row.
    for (int i = 1; i <= source.Size(); ++i)
        if (source[i])
            rowOf.emplace(source[i]->GetUniqueID(), i);
    // All positions are collected before the matrix is touched, so a refusal halfway through the
    // list never leaves it partly reduced. They follow the order of the list, not that of the
    // source, and an observation listed twice is entered twice.
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(pObs->Size()));
    for (int k = 1; k <= pObs->Size(); ++k) {
        const ObservationInfo* pInfo = (*pObs)[k];
        // A null entry is treated like an observation that wasn't found, so every refusal has to
        // cope with a null pointer.
        const auto it = pInfo ? rowOf.find(pInfo->GetUniqueID()) : rowOf.end();
        if (it == rowOf.end()) {
            // The refusal is expected to throw. Should a callable return instead, the throw after
            // it stops the loop before the end iterator is dereferenced.
            refuse(pInfo);
            throw NCInternalError("SelectObservationRows", ExceptionMessage("The observation was not refused."));
        }
        rows.push_back(it->second);
    }
    // A matrix with fewer rows than the source has observations is refused
    // by its own check.
    full.ReduceRows(rows.begin(), rows.end());
    return std::make_unique<Matrix>(std::move(full));
}

// ---- selections by term -------------------------------------------------------------------------------

GetProjectDataMatrix::Matrix GetProjectDataMatrix::SelectColumnsAndTranspose(const Matrix& rSource,
                                                                             const ColumnTerms& rSourceColumns,
                                                                             const ColumnTerms& rTargetRows)
{
    // Callers pass a source with its own terms; a mismatch is an internal
    // fault, reported to the caller rather than ending the host process.
    DV_PRECONDITION_MSG(rSource.SizeColumns() == rSourceColumns.Size(),
                        "rSourceMatrix.SizeColumns() == rSourceColumns.Size()");
    // Everything starts as missing, so a term that isn't found needs no writing of its own: its
    // row is simply left as it is.
    Matrix result(rTargetRows.Size(), rSource.SizeRows(), kMis);
    for (int k = 1; k <= rTargetRows.Size(); ++k) {
        // Find gives a 1-based position, and anything below 1 means the source lacks the term.
        // Each target row is looked up on its own, so a term listed twice gives two equal rows.
        const int j = rSourceColumns.Find(rTargetRows[k]);
        if (j < 1)
            continue;
        // The transposition happens in the copy: observation l of the source becomes column l of
        // the result, and the source itself stays unchanged.
        for (int l = 1; l <= rSource.SizeRows(); ++l)
            result(k, l, rSource[l][j]);
    }
    return result;
}

GetProjectDataMatrix::Matrix GetProjectDataMatrix::SelectColumns(const Matrix& rSource,
                                                                 const ColumnTerms& rSourceColumns,
                                                                 const ColumnTerms& rTargetColumns)
{
    // Checked here as well as in SelectColumnsAndTranspose, because the early return below never
    // gets there; a mismatched source without rows would otherwise pass unnoticed.
    DV_PRECONDITION_MSG(rSource.SizeColumns() == rSourceColumns.Size(),
                        "rSourceMatrix.SizeColumns() == rSourceColumns.Size()");
    // With nothing to copy, the result is built directly in its final shape. Example: 0
    // observations and 4 target terms give a matrix of 0 rows by 4 columns, so callers can still
    // rely on the column count.
    if (rSource.SizeRows() == 0 || rTargetColumns.Size() == 0)
        return Matrix(rSource.SizeRows(), rTargetColumns.Size());
    // The shared selection delivers terms by observations, and transposing it restores
    // observations by terms. A term the source lacks thus ends up as a column of -99 here, not a
    // row.
    Matrix result = SelectColumnsAndTranspose(rSource, rSourceColumns, rTargetColumns);
    result.Transpose();
    return result;
}

// ---- X by observation -----------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXObsMatrix(int iModel, bool bUnscaled, bool bBackTransformed,
                                                                    const ObservationList* pObs,
                                                                    std::shared_ptr<const ModelBase> p,
                                                                    TriState::State eReconstruct) const
{
    // A model handed in takes precedence, and iModel then serves only the text of the refusal.
    // Holding the model in p also keeps it alive while its observation list is read below.
    if (!p)
        p = GetModel(iModel);
    // Back-transformed values are always requested unscaled too: the switches false and true reach
    // the model as true and true. The reconstruction switch goes straight to the model, so no
    // rebuilding of rows follows here.
    return SelectObservations(
        p->GetXVariables(bUnscaled || bBackTransformed, bBackTransformed, TriState::No, eReconstruct),
        p->GetObservationInfoVector(), pObs, NotInModel(iModel));
}

// One routine for all X values reproduced by observation; the catalogue row supplies the getter,
// the refusal texts and the kind of reconstruction. The kind Values hands the switch to the
// getter, the kind Rows rebuilds after the selection, and for any other kind eReconstruct has no
// effect.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetObservationReproducedMatrix(
    ResultCatalogue::ObservationReproduced e, int iModel, int iComponent, TriState::State eUnscaled,
    TriState::State eBackTransformed, const ObservationList* pObs, TriState::State eReconstruct,
    const ResultCatalogue::DistanceFrom& given) const
{
    const ResultCatalogue::ObservationReproducedRow& row = ResultCatalogue::Row(e);
    // The row names no source itself. It leads to its by-term counterpart, and that one to the
    // residual whose source is used, so changing the source of that residual in the catalogue also
    // changes where these values and observations come from.
    const ResultCatalogue::ResidualRow& residual =
        ResultCatalogue::Row(ResultCatalogue::Row(row.eReproduced).eResidual);
    const ResultCatalogue::DistanceFrom from = GetSourceFrom(residual.eSource, iModel, given);
    // The getter sees the caller's switch only for the kind Values. In the other cases it gets No,
    // which for the kind Rows keeps the rebuild to the single pass at the end.
    const bool bValues = row.eReconstruct == ResultCatalogue::Reconstruct::Values;
    auto pRows = SelectObservations(
        row.get(from, iComponent, eUnscaled, eBackTransformed, bValues ? eReconstruct : TriState::No),
        GetProjectDataDetail::ResidualObservations(residual, from), pObs,
        Internal(row.szMatrixWhere, row.szMatrixText));
    // Past this line pPredictions is dereferenced unchecked, so a catalogue row may be of the kind
    // Rows only if its source fills that pointer.
    if (row.eReconstruct != ResultCatalogue::Reconstruct::Rows)
        return pRows;
    return ReconstructPredictionRows(mrProject, *from.pPredictions, std::move(pRows), eReconstruct);
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetXObsPredMatrix(int iModel, int iComponent, TriState::State eUnscaled,
                                        TriState::State eBackTransformed, const ObservationList* pObs,
                                        std::shared_ptr<const ProjectionModel> p, TriState::State eReconstruct) const
{
    // The braces fill DistanceFrom by position: projection model, predictive model, predictions,
    // predictive predictions. The object passed in has to stand in the slot that the catalogue
    // source of this entry reads.
    return GetObservationReproducedMatrix(ResultCatalogue::ObservationReproduced::XObsPred, iModel, iComponent,
                                          eUnscaled, eBackTransformed, pObs, eReconstruct, {std::move(p), {}, {}, {}});
}

// The residual counterpart of GetObservationReproducedMatrix, with the same two ways of
// reconstructing. It reaches the source in one lookup instead of two, and its refusal is picked by
// ResidualRefusal, so a missing observation can end in either an internal error or an NCError,
// depending on the row.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetObservationResidualMatrix(
    ResultCatalogue::ObservationResidual e, int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
    const ObservationList* pObs, TriState::State eReconstruct, const ResultCatalogue::DistanceFrom& given) const
{
    const ResultCatalogue::ObservationResidualRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::ResidualRow& residual = ResultCatalogue::Row(row.eResidual);
    const ResultCatalogue::DistanceFrom from = GetSourceFrom(residual.eSource, iModel, given);
    const bool bValues = row.eReconstruct == ResultCatalogue::Reconstruct::Values;
    // Asking for back-transformed residuals switches unscaling on as well. The reproduced values
    // differ here: their three-state switches go to the getter exactly as given.
    auto pRows = SelectObservations(row.get(from, iComponent, bUnscaled || bBackTransformed, bBackTransformed,
                                            bValues ? eReconstruct : TriState::No),
                                    GetProjectDataDetail::ResidualObservations(residual, from), pObs,
                                    GetProjectDataDetail::ResidualRefusal(row, iModel, false));
    if (row.eReconstruct != ResultCatalogue::Reconstruct::Rows)
        return pRows;
    // Rebuilding comes after the selection, so only the listed observations are run through it.
    return ReconstructPredictionRows(mrProject, *from.pPredictions, std::move(pRows), eReconstruct);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXObsResMatrix(int iModel, int iComponent, bool bUnscaled,
                                                                       bool bBackTransformed,
                                                                       const ObservationList* pObs,
                                                                       std::shared_ptr<const ProjectionModel> p,
                                                                       TriState::State eReconstruct) const
{
    return GetObservationResidualMatrix(ResultCatalogue::ObservationResidual::XObsRes, iModel, iComponent, bUnscaled,
                                        bBackTransformed, pObs, eReconstruct, {std::move(p), {}, {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXObsPSMatrix(int iModel, TriState::State eUnscaled,
                                                                      TriState::State eBackTransformed,
                                                                      const ObservationList* pObs,
                                                                      std::shared_ptr<const NCPredictions> p,
                                                                      TriState::State eReconstruct) const
{
    // The resolved predictions replace the parameter, which keeps them alive for the values, the
    // observation list and the rebuild below, all of which must come from the same object.
    p = GetPredictionsOrDefault(iModel, std::move(p));
    // Values are read first, then selected, then rebuilt. Any state other than No counts as on for
    // the two unit switches, so TriState::Default asks for unscaled and back-transformed values.
    return ReconstructPredictionRows(
        mrProject, *p,
        SelectObservations(
            p->GetXVariables(eUnscaled != TriState::No, eBackTransformed != TriState::No, TriState::No),
            p->GetObservationInfoVector(), pObs,
            Internal("GetProjectDataMatrix::GetXObsPSMatrix", "Could not obtain residuals from the model.")),
        eReconstruct);
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetXObsPredPSMatrix(int iModel, int iComponent, TriState::State eUnscaled,
                                          TriState::State eBackTransformed, const ObservationList* pObs,
                                          std::shared_ptr<const NCPredictions> p, TriState::State eReconstruct) const
{
    return GetObservationReproducedMatrix(ResultCatalogue::ObservationReproduced::XObsPredPS, iModel, iComponent,
                                          eUnscaled, eBackTransformed, pObs, eReconstruct, {{}, {}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXObsResPSMatrix(int iModel, int iComponent, bool bUnscaled,
                                                                         bool bBackTransformed,
                                                                         const ObservationList* pObs,
                                                                         std::shared_ptr<const NCPredictions> p,
                                                                         TriState::State eReconstruct) const
{
    return GetObservationResidualMatrix(ResultCatalogue::ObservationResidual::XObsResPS, iModel, iComponent, bUnscaled,
                                        bBackTransformed, pObs, eReconstruct, {{}, {}, std::move(p), {}});
}

// ---- X by term --------------------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetReproducedMatrix(ResultCatalogue::Reproduced e, int iModel, int iComponent,
                                          TriState::State eUnscaled, TriState::State eBackTransformed,
                                          const ColumnTerms* pTerms, const ResultCatalogue::DistanceFrom& given) const
{
    // By term the path is shorter than by observation: the getter delivers observations by terms,
    // and TermRows picks and transposes. No observations are selected, so each observation of the
    // source becomes a column.
    const ResultCatalogue::ReproducedRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::ResidualRow& residual = ResultCatalogue::Row(row.eResidual);
    const ResultCatalogue::DistanceFrom from = GetSourceFrom(residual.eSource, iModel, given);
    // The values come from the reproduced row but the terms from its residual row, both read from
    // the same source object. Their sizes have to agree, or the precondition in
    // SelectColumnsAndTranspose fails.
    return GetProjectDataDetail::TermRows(row.get(from, iComponent, eUnscaled, eBackTransformed),
                                          residual.getTerms(from), pTerms);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXVarPredMatrix(int iModel, int iComponent,
                                                                        TriState::State eUnscaled,
                                                                        TriState::State eBackTransformed,
                                                                        const ColumnTerms* pTerms,
                                                                        std::shared_ptr<const ProjectionModel> p) const
{
    return GetReproducedMatrix(ResultCatalogue::Reproduced::XVarPred, iModel, iComponent, eUnscaled, eBackTransformed,
                               pTerms, {std::move(p), {}, {}, {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetResidualMatrix(ResultCatalogue::Residual e, int iModel, int iComponent, bool bUnscaled,
                                        bool bBackTransformed, const ColumnTerms* pTerms, TriState::State eStandardised,
                                        const ResultCatalogue::DistanceFrom& given) const
{
    // Here the residual row is the starting point and gives source, values and terms alike. Both
    // unit switches are passed on as they are; unlike in GetObservationResidualMatrix,
    // back-transforming doesn't turn unscaling on at this level.
    const ResultCatalogue::ResidualRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::DistanceFrom from = GetSourceFrom(row.eSource, iModel, given);
    return GetProjectDataDetail::TermRows(row.get(from, iComponent, bUnscaled, bBackTransformed, eStandardised),
                                          row.getTerms(from), pTerms);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXVarResMatrix(int iModel, int iComponent, bool bUnscaled,
                                                                       bool bBackTransformed, const ColumnTerms* pTerms,
                                                                       TriState::State eStandardised,
                                                                       std::shared_ptr<const ProjectionModel> p) const
{
    return GetResidualMatrix(ResultCatalogue::Residual::XVarRes, iModel, iComponent, bUnscaled, bBackTransformed,
                             pTerms, eStandardised, {std::move(p), {}, {}, {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetO2PLSResidualMatrix(ResultCatalogue::O2PLSResidual e, int iModel,
                                             const ResultCatalogue::ComponentTriple& counts, bool bUnscaled,
                                             bool bBackTransformed, const ColumnTerms* pTerms,
                                             TriState::State eStandardised, const ResultCatalogue::Model& given) const
{
    // These residuals depend on three component counts instead of one, and their row names a model
    // family rather than a source, so the model is resolved by GetCatalogueModel. From there on
    // the path is the same as in GetResidualMatrix.
    const ResultCatalogue::O2PLSResidualRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::Model model = GetCatalogueModel(row.eFamily, iModel, given);
    return GetProjectDataDetail::TermRows(row.get(model, counts, bUnscaled, bBackTransformed, eStandardised),
                                          row.getTerms(model), pTerms);
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetXVarResO2PLSMatrix(int iModel, int iPredictive, int iXOrthogonal, int iYOrthogonal,
                                            bool bUnscaled, bool bBackTransformed, const ColumnTerms* pTerms,
                                            TriState::State eStandardised, std::shared_ptr<const NCO2PLSModel> p) const
{
    // The counts are filled by position as predictive, X orthogonal, Y orthogonal. All three are
    // plain integers, so the compiler won't notice if two are swapped.
    return GetO2PLSResidualMatrix(ResultCatalogue::O2PLSResidual::XVarResO2PLS, iModel,
                                  {iPredictive, iXOrthogonal, iYOrthogonal}, bUnscaled, bBackTransformed, pTerms,
                                  eStandardised, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXVarPSMatrix(int iModel, bool bUnscaled, bool bBackTransformed,
                                                                      const ColumnTerms* pTerms,
                                                                      std::shared_ptr<const NCPredictions> p) const
{
    p = GetPredictionsOrDefault(iModel, std::move(p));
    // Values and terms are read from the same predictions, which keeps the columns and the term
    // list in step. There is no reconstruction switch here, unlike in GetXObsPSMatrix.
    return GetProjectDataDetail::TermRows(p->GetXVariables(bUnscaled, bBackTransformed, TriState::No), p->GetXTerms(),
                                          pTerms);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXVarPredPSMatrix(int iModel, int iComponent,
                                                                          TriState::State eUnscaled,
                                                                          TriState::State eBackTransformed,
                                                                          const ColumnTerms* pTerms,
                                                                          std::shared_ptr<const NCPredictions> p) const
{
    return GetReproducedMatrix(ResultCatalogue::Reproduced::XVarPredPS, iModel, iComponent, eUnscaled, eBackTransformed,
                               pTerms, {{}, {}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXVarResPSMatrix(int iModel, int iComponent, bool bUnscaled,
                                                                         bool bBackTransformed,
                                                                         const ColumnTerms* pTerms,
                                                                         TriState::State eStandardised,
                                                                         std::shared_ptr<const NCPredictions> p) const
{
    return GetResidualMatrix(ResultCatalogue::Residual::XVarResPS, iModel, iComponent, bUnscaled, bBackTransformed,
                             pTerms, eStandardised, {{}, {}, std::move(p), {}});
}

// Rows are chosen by position here, not by term identity, so a caller's list is tied to the column
// order of the coded matrix. The positions count from 1, as in the other uses of ReduceRows. A
// null list keeps all rows.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetCodedXVarPSMatrix(int iModel, const std::list<int>* pPositions,
                                                                           std::shared_ptr<const NCPredictions> p) const
{
    p = GetPredictionsOrDefault(iModel, std::move(p));
    auto pResult = std::make_unique<Matrix>(p->GetCodedXMatrix());
    // Must come before the reduction, since the positions refer to columns that only now become
    // rows; the other way round they would pick observations. Example: 6 rows by 4 columns become
    // 4 by 6, and the positions 2 and 4 then leave 2 by 6.
    pResult->Transpose();
    // A position outside the rows is refused by the matrix's own check.
    if (pPositions)
        pResult->ReduceRows(pPositions->begin(), pPositions->end());
    return pResult;
}
