// The Y blocks of a predictive model or of its predictions for a
// prediction set, in the matrix layer: the observed Y, the residuals, the
// cross-validated predictions, their errors and spreads, by observation and
// by term; and the observed Y of a prediction rebuilt from the project's
// active prediction set.
//
// 1. Observations are matched by unique identifier; terms by term identity.
//    A term that is no Y term of the source is an error where a value is
//    read through its position (cross-validated Y), else a row of -99.
// 2. Round numbers are checked against the rounds the source holds.
#include <string>
#include <utility>
#include <vector>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataMatrix.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/project/Project.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

using NCMissing::kMisInt;

namespace
{
using Matrix = NCDataMatrix<float>;
using ObservationList = GetProjectDataMatrix::ObservationList;
using GetProjectDataDetail::NotInModel;
using GetProjectDataDetail::RefuseObservation;

using NCMissing::kMis;

// The 1-based position of a term among the Y terms; NCError with the text
// (filled with the term's name and the model number) when it has none.
int YPosition(const ColumnTerm& term, const ColumnTerms* pYTerms, const NCProject& project, int iModel,
              const char* szText)
{
    const int k = pYTerms ? pYTerms->Find(term) : -1;
    if (k < 1)
        throw NCError(ExceptionMessage(szText) % term.GetPrimaryName(&project.GetVariables()) % iModel);
    return k;
}

// Rows: the listed terms (null: all Y terms) of a source of observations by
// Y terms, each checked to be a Y term.
std::unique_ptr<Matrix> CheckedByTerm(const Matrix& source, const ColumnTerms* pYTerms, const ColumnTerms* pTerms,
                                      const NCProject& project, int iModel, const char* szText)
{
    if (pTerms)
        for (int i = 1; i <= pTerms->Size(); ++i)
            YPosition((*pTerms)[i], pYTerms, project, iModel, szText);
    return GetProjectDataDetail::TermRows(source, pYTerms, pTerms);
}

} // namespace

// ---- Y by observation --------------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetYObsMatrix(int iModel, bool bUnscaled, bool bBackTransformed,
                                                                    const ObservationList* pObs,
                                                                    std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    return GetProjectDataDetail::SelectObservationRows(
        p->GetYVariables(bUnscaled || bBackTransformed, bBackTransformed),
        p->GetProjectionPart().GetObservationInfoVector(), pObs, NotInModel(iModel));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetYObsResMatrix(int iModel, int iComponent, bool bUnscaled,
                                                                       bool bBackTransformed,
                                                                       const ObservationList* pObs,
                                                                       std::shared_ptr<const PredictiveModel> p) const
{
    return GetObservationResidualMatrix(ResultCatalogue::ObservationResidual::YObsRes, iModel, iComponent, bUnscaled,
                                        bBackTransformed, pObs, TriState::No, {{}, std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetYObsResPSMatrix(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                                         const ObservationList* pObs,
                                         std::shared_ptr<const PredictivePredictions> p) const
{
    return GetObservationResidualMatrix(ResultCatalogue::ObservationResidual::YObsResPS, iModel, iComponent, bUnscaled,
                                        bBackTransformed, pObs, TriState::No, {{}, {}, {}, std::move(p)});
}

// ---- Y by term ----------------------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetYVarResMatrix(int iModel, int iComponent, bool bUnscaled,
                                                                       bool bBackTransformed, const ColumnTerms* pTerms,
                                                                       TriState::State eStandardised,
                                                                       std::shared_ptr<const PredictiveModel> p) const
{
    return GetResidualMatrix(ResultCatalogue::Residual::YVarRes, iModel, iComponent, bUnscaled, bBackTransformed,
                             pTerms, eStandardised, {{}, std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetYVarResPSMatrix(int iModel, int iComponent, bool bUnscaled, bool bBackTransformed,
                                         const ColumnTerms* pTerms, TriState::State eStandardised,
                                         std::shared_ptr<const PredictivePredictions> p) const
{
    return GetResidualMatrix(ResultCatalogue::Residual::YVarResPS, iModel, iComponent, bUnscaled, bBackTransformed,
                             pTerms, eStandardised, {{}, {}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetYVarPSMatrix(int iModel, bool bUnscaled, bool bBackTransformed,
                                                                      const ColumnTerms* pTerms,
                                                                      std::shared_ptr<const NCPredictions> p) const
{
    p = GetPredictionsOrDefault(iModel, std::move(p));
    if (!dynamic_cast<const PredictivePredictions*>(p.get()) && !p->GetBatchAligner())
        throw NCError(ExceptionMessage("Model {1} is not a PLS model.") % iModel);
    // Rebuilt from the stored set only in data units asked with both
    // switches, when the model's Y can be read as the dataset holds it.
    bool bRebuild = !mbYFromPrediction && bUnscaled && bBackTransformed;
    if (bRebuild) {
        const auto pInfo = mrProject.GetModelInfo(p->GetModelNumber());
        bRebuild = pInfo && pInfo->CanWeOptimizeYVariables(mrProject);
    }
    if (bRebuild)
        return GetProjectDataDetail::TermRows(GetYPSVariables(*p), p->GetYTerms(), pTerms);
    return GetProjectDataDetail::TermRows(p->GetYVariables(bUnscaled, bBackTransformed), p->GetYTerms(), pTerms);
}

NCDataMatrix<float> GetProjectDataMatrix::GetYPSVariables(const NCPredictions& rPredictions) const
{
    const auto Incompatible = [] {
        return NCInternalError("GetProjectDataMatrix::GetYPSVariables",
                               ExceptionMessage("Incompatible prediction set"));
    };
    const auto pSet = const_cast<NCProject&>(mrProject).GetPredSet(-1);
    // Without an active set there is nothing the prediction could be of.
    if (!pSet)
        throw Incompatible();
    const ColumnTerms* pYTerms = rPredictions.GetModel().GetPredictiveModel()
                                     ? rPredictions.GetModel().GetPredictiveModel()->GetYTerms()
                                     : rPredictions.GetYTerms();
    const ColumnTerms& yTerms = pYTerms ? *pYTerms : ColumnTerms::GetEmptyTerms();
    const ObservationList& wanted = rPredictions.GetObservationInfoVector();
    Matrix result(wanted.Size(), yTerms.Size(), kMis);
    const ObservationList& held = pSet->GetObservationInfoVector();
    const NCIntegralVector<unsigned int, 0u> varIDs = pSet->GetVarIDs();

    // Term k reads column[k] of the stored values (-99: no such variable);
    // the last variable of a term's mother wins. A qualitative term, met
    // while a variable is matched, makes the prediction's own Y the answer.
    std::vector<int> column(static_cast<std::size_t>(yTerms.Size()), kMisInt);
    for (int i = 1; i <= varIDs.Size(); ++i)
        for (int k = 1; k <= yTerms.Size(); ++k) {
            const ColumnTerm& term = yTerms[k];
            if (term.IsQualitative())
                return rPredictions.GetYVariables(true, true);
            if (term.HasLags() || term.GetTermOrder() != 1)
                throw NCError(ExceptionMessage("The observed Y of the prediction set cannot be read for a lagged Y "
                                               "term or one of several variables."));
            if (varIDs[i] == term.GetMother(1))
                column[static_cast<std::size_t>(k - 1)] = i;
        }

    bool bAny = false;
    for (int c : column)
        bAny = bAny || c != kMisInt;
    if (!bAny || wanted.Size() == 0)
        return result;
    if (held.Size() == 0)
        throw Incompatible();
    // The prediction's observations stand in the set in the same order:
    // one forward walk finds each (the same walk for every term).
    std::vector<int> rowOf(static_cast<std::size_t>(wanted.Size()));
    int cursor = 1;
    for (int r = 1; r <= wanted.Size(); ++r) {
        const unsigned int uID = wanted[r] ? wanted[r]->GetUniqueID() : UNIQUEID_UNKNOWN;
        while (cursor <= held.Size() && (!held[cursor] || held[cursor]->GetUniqueID() != uID))
            ++cursor;
        if (cursor > held.Size())
            throw Incompatible();
        rowOf[static_cast<std::size_t>(r - 1)] = cursor++;
    }
    // The set's values hold one row per observation and one column per
    // variable; a set that breaks this is refused by the matrix's own
    // checks rather than read as missing values.
    const Matrix values = pSet->GetData(false, nullptr);
    for (int k = 1; k <= yTerms.Size(); ++k) {
        const int c = column[static_cast<std::size_t>(k - 1)];
        if (c == kMisInt)
            continue;
        for (int r = 1; r <= wanted.Size(); ++r)
            result(r, k, values[rowOf[static_cast<std::size_t>(r - 1)]][c]);
    }
    return result;
}

// ---- cross-validated Y -----------------------------------------------------------------------------------

namespace
{
using IntegerList = GetProjectDataMatrix::IntegerList;

// The position of the one term of a row of one Y term; NCError with the
// row's text, or the coefficient tables' where the row has none.
int OneTermPosition(const ResultCatalogue::RoundTermRow& row, const ColumnTerms* pTerms, const ColumnTerms* pYTerms,
                    const ResultCatalogue::DistanceFrom& from, const NCProject& project, int iModel)
{
    if (!pTerms || pTerms->Size() != 1)
        throw NCError(ExceptionMessage("A table of one Y term needs the term."));
    if (!row.szNotY)
        return GetProjectDataMatrix::GetResponsePosition(*from.pPredictive, (*pTerms)[1], iModel);
    return YPosition((*pTerms)[1], pYTerms, project, iModel, row.szNotY);
}

// The listed rounds of a set (null: every round), each refused with the
// row's text unless it lies in the set.
std::unique_ptr<Matrix> CheckedRounds(const Matrix& set, const IntegerList* pRounds, const char* szNoRound)
{
    const int R = set.SizeRows();
    std::vector<int> rounds;
    if (pRounds)
        rounds.assign(pRounds->begin(), pRounds->end());
    else
        for (int r = 1; r <= R; ++r)
            rounds.push_back(r);
    for (int r : rounds)
        if (r < 1 || r > R)
            throw NCError(ExceptionMessage(szNoRound) % r % R);
    auto pOut = std::make_unique<Matrix>(static_cast<int>(rounds.size()), set.SizeColumns(), kMis);
    for (std::size_t i = 0; i < rounds.size(); ++i)
        for (int k = 1; k <= set.SizeColumns(); ++k)
            (*pOut)(static_cast<int>(i) + 1, k, set[rounds[i]][k]);
    return pOut;
}

// The rows of the listed terms (null: all) of a table the model keeps for
// every Y term.
std::unique_ptr<Matrix> StoredRows(const ResultCatalogue::RoundTermRow& row, const ResultCatalogue::DistanceFrom& from,
                                   const ColumnTerms* pTerms, const ColumnTerms* pYTerms, const NCProject& project,
                                   int iModel)
{
    Matrix all;
    if (!row.getStored(from, all))
        throw NCError(ExceptionMessage(row.szNone) % iModel);
    if (!pTerms)
        return std::make_unique<Matrix>(std::move(all));
    std::vector<int> rows;
    for (int i = 1; i <= pTerms->Size(); ++i)
        rows.push_back(YPosition((*pTerms)[i], pYTerms, project, iModel, row.szNotY));
    for (int r : rows)
        if (r > all.SizeRows())
            throw NCInternalError("GetProjectDataMatrix::GetRoundTermMatrix",
                                  ExceptionMessage("The model holds {1} rows of prediction error deviations.") %
                                      all.SizeRows());
    all.ReduceRows(rows.begin(), rows.end());
    return std::make_unique<Matrix>(std::move(all));
}
} // namespace

ColumnTerms GetProjectDataMatrix::OneTerm(const ColumnTerm& term)
{
    ColumnTerms terms;
    terms.AppendTerm(term);
    return terms;
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetRoundTermMatrix(ResultCatalogue::RoundTerm e, int iModel, int iComponent,
                                         const ColumnTerms* pTerms, const IntegerList* pRounds,
                                         TriState::State eUnscaled, TriState::State eBackTransformed,
                                         TriState::State eReconstruct, const ResultCatalogue::DistanceFrom& given) const
{
    const ResultCatalogue::RoundTermRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::DistanceFrom from = GetSourceFrom(row.eSource, iModel, given);
    const bool bSet = row.eSource == ResultCatalogue::DistanceSource::PredictivePredictions;
    const ColumnTerms* pYTerms = bSet ? from.pPredictivePredictions->GetYTerms() : from.pPredictive->GetYTerms();
    if (row.eUnits == ResultCatalogue::Units::Fixed) {
        eUnscaled = TriState::Default;
        eBackTransformed = TriState::Default;
    }
    if (row.bCheckComponents)
        GetProjectDataDetail::CheckComponentInRange(iComponent, from.pPredictive->GetComponents(),
                                                    from.pPredictive->GetProjectionPart().GetModelNumber());
    if (row.getTable)
        return CheckedByTerm(row.getTable(from, iComponent, eUnscaled, eBackTransformed), pYTerms, pTerms, mrProject,
                             iModel, row.szNotY);
    if (row.getStored)
        return StoredRows(row, from, pTerms, pYTerms, mrProject, iModel);
    if (row.eRows == ResultCatalogue::RoundTermRows::Terms) {
        // One spread per listed term (null: all), every position checked first.
        const ColumnTerms& terms = pTerms ? *pTerms : (pYTerms ? *pYTerms : ColumnTerms::GetEmptyTerms());
        std::vector<int> positions;
        for (int i = 1; i <= terms.Size(); ++i)
            positions.push_back(YPosition(terms[i], pYTerms, mrProject, iModel, row.szNotY));
        auto pOut = std::make_unique<Matrix>(0, ResultCatalogue::ObservationsOf(from, row.eSource));
        for (int y : positions)
            pOut->InsertRow(pOut->SizeRows() + 1,
                            row.getError(from, iComponent, y, eUnscaled, eBackTransformed, eReconstruct));
        return pOut;
    }
    const int y = OneTermPosition(row, pTerms, pYTerms, from, mrProject, iModel);
    if (row.eRows == ResultCatalogue::RoundTermRows::OneTerm)
        return GetProjectDataDetail::OneRow(
            row.getError(from, iComponent, y, eUnscaled, eBackTransformed, eReconstruct));
    const Matrix set = row.getSet(from, iComponent, y, eUnscaled, eBackTransformed, eReconstruct);
    if (row.szNoRound)
        return CheckedRounds(set, pRounds, row.szNoRound);
    return std::make_unique<Matrix>(FillMatrix(set, pRounds));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetYPredCVMatrix(int iModel, int iComponent,
                                                                       const ColumnTerms* pTerms,
                                                                       std::shared_ptr<const PredictiveModel> p) const
{
    return GetRoundTermMatrix(ResultCatalogue::RoundTerm::YPredcv, iModel, iComponent, pTerms, nullptr,
                              TriState::Default, TriState::Default, TriState::No, {{}, std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetYPredCVErrMatrix(int iModel, int iComponent, const ColumnTerms* pTerms,
                                          std::shared_ptr<const PredictiveModel> p) const
{
    return GetRoundTermMatrix(ResultCatalogue::RoundTerm::YPredErrcv, iModel, iComponent, pTerms, nullptr,
                              TriState::Default, TriState::Default, TriState::No, {{}, std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetYPredCVErrSEMatrix(int iModel, const ColumnTerms* pTerms,
                                            std::shared_ptr<const PredictiveModel> p) const
{
    return GetRoundTermMatrix(ResultCatalogue::RoundTerm::YPredErrcvSE, iModel, 0, pTerms, nullptr, TriState::Default,
                              TriState::Default, TriState::No, {{}, std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetYPredPSCVMatrix(int iModel, int iComponent, const ColumnTerm& term, TriState::State eUnscaled,
                                         TriState::State eBackTransformed, const IntegerList* pRounds,
                                         std::shared_ptr<const PredictivePredictions> p) const
{
    const ColumnTerms terms = OneTerm(term);
    return GetRoundTermMatrix(ResultCatalogue::RoundTerm::YPredPScv, iModel, iComponent, &terms, pRounds, eUnscaled,
                              eBackTransformed, TriState::No, {{}, {}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetYPredPScvSEMatrix(int iModel, int iComponent, const ColumnTerms* pTerms,
                                           std::shared_ptr<const PredictivePredictions> p) const
{
    return GetRoundTermMatrix(ResultCatalogue::RoundTerm::YPredPScvSE, iModel, iComponent, pTerms, nullptr,
                              TriState::Default, TriState::Default, TriState::No, {{}, {}, {}, std::move(p)});
}
