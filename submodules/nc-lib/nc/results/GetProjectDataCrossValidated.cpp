// Cross-validated scores of models and prediction sets, the catalogue's
// per-round score rows: the score sets of every round, the score of each
// observation from the round that left it out, and the jack-knife standard
// errors of t and to.
#include <memory>
#include <string>
#include <utility>

#include "nc/mat/DataMatrix.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/util/NCError.h"

using GetProjectDataDetail::FormatInts;

using ResultCatalogue::RoundScore;

// ---- matrix layer ---------------------------------------------------------------------------------------

ResultCatalogue::RoundScoreFrom
GetProjectDataMatrix::GetRoundScoreFrom(ResultCatalogue::RoundScore e, int iModel,
                                        const ResultCatalogue::RoundScoreFrom& given) const
{
    const ResultCatalogue::RoundScoreRow& row = ResultCatalogue::Row(e);
    // Exactly one side of the result is filled, the models or the prediction set; the other stays
    // empty. A prediction set handed in by the caller wins over a lookup by model number.
    if (row.eSource != ResultCatalogue::Source::Model)
        return {{}, given.pPredictions ? given.pPredictions : GetPredictions(iModel, false)};
    // The row's family goes along with the given models, so the catalogue row decides which kind
    // of model is fetched.
    return {GetCatalogueModel(row.eFamily, iModel, given.model), {}};
}

// Fetches the values of one catalogue entry in the shape its row names: one matrix row per round,
// one per component, or a single row of errors. What pList selects depends on that shape: rounds
// in the first case, components in the second, and it is not read in the third.
GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetRoundScoreMatrix(ResultCatalogue::RoundScore e, int iModel, int iComponent,
                                          const IntegerList* pList, const ResultCatalogue::RoundScoreFrom& given) const
{
    const ResultCatalogue::RoundScoreRow& row = ResultCatalogue::Row(e);
    // The table layer passes in a source it has already resolved. A prediction set in it is used
    // again here without another lookup, so labels and values come from the same object.
    const ResultCatalogue::RoundScoreFrom from = GetRoundScoreFrom(e, iModel, given);
    switch (row.eRows) {
    case ResultCatalogue::RoundScoreRows::Rounds: {
        // A component below 1 never reaches the getter; it counts as having no score set and ends
        // in the exception below.
        const auto pSet = iComponent >= 1 ? row.getSet(from, iComponent) : nullptr;
        // The message text belongs to the catalogue row and has the model number filled in, so
        // each quantity can word its own refusal.
        if (!pSet)
            throw NCError(ExceptionMessage(row.szNoSet) % iModel);
        return std::make_unique<Matrix>(FillMatrix(*pSet, pList));
    }
    case ResultCatalogue::RoundScoreRows::Components:
        // The component argument is ignored here, because the table already holds a row for each
        // component and pList picks among them.
        return std::make_unique<Matrix>(FillMatrix(row.getTable(from), pList));
    case ResultCatalogue::RoundScoreRows::One:
        break;
    }
    // One row, of no columns without errors.
    const NCDataVector<float> errors = iComponent >= 1 ? row.getError(from, iComponent) : NCDataVector<float>();
    // The matrix starts with no rows but with the final width, then receives the errors as row 1.
    // Seven errors give 0 x 7 and then 1 x 7; a component of 0 gives one row of width 0 instead of
    // an exception.
    auto p = std::make_unique<Matrix>(0, errors.Size());
    p->InsertRow(1, errors);
    return p;
}

// The nested braces fill the source by position: projection model, predictive model, O2PLS model,
// then the prediction set outside the inner braces. The wrappers below differ in the slot they
// fill, so reordering those members would break them all.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetTcvMatrix(int iModel, int iComponent,
                                                                   const IntegerList* pRounds,
                                                                   std::shared_ptr<const ProjectionModel> p) const
{
    return GetRoundScoreMatrix(RoundScore::Tcv, iModel, iComponent, pRounds, {{std::move(p), {}, {}}, {}});
}

// Component 0 is passed since this call has no single component to choose; pComps travels in the
// list argument instead.
GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetTcvExcludedmatrix(int iModel, const IntegerList* pComps,
                                           std::shared_ptr<const PredictiveModel> p) const
{
    return GetRoundScoreMatrix(RoundScore::TcvExcluded, iModel, 0, pComps, {{{}, std::move(p), {}}, {}});
}

// The O2PLS model goes into the third model slot, and the listed components select the rows.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetTocvExcludedmatrix(int iModel, const IntegerList* pComps,
                                                                            std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetRoundScoreMatrix(RoundScore::TocvExcluded, iModel, 0, pComps, {{{}, {}, std::move(p)}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetUocvExcludedmatrix(int iModel, const IntegerList* pComps,
                                                                            std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetRoundScoreMatrix(RoundScore::UocvExcluded, iModel, 0, pComps, {{{}, {}, std::move(p)}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetUcvMatrix(int iModel, const IntegerList* pComps,
                                                                   std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetRoundScoreMatrix(RoundScore::Ucv, iModel, 0, pComps, {{{}, {}, std::move(p)}, {}});
}

// One component is asked for and no list is passed, as there is nothing to select within a single
// row of errors.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetTcvSEMatrix(int iModel, int iComponent,
                                                                     std::shared_ptr<const ProjectionModel> p) const
{
    return GetRoundScoreMatrix(RoundScore::TcvSE, iModel, iComponent, nullptr, {{std::move(p), {}, {}}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetTocvSEMatrix(int iModel, int iComponent,
                                                                      std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetRoundScoreMatrix(RoundScore::TocvSE, iModel, iComponent, nullptr, {{{}, {}, std::move(p)}, {}});
}

// The model slots stay empty and the prediction set fills the last one. With a null p the set is
// looked up by the model number.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetTcvPSMatrix(int iModel, int iComponent,
                                                                     const IntegerList* pRounds,
                                                                     std::shared_ptr<const NCPredictions> p) const
{
    return GetRoundScoreMatrix(RoundScore::TcvPS, iModel, iComponent, pRounds, {{}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetTcvSEPSMatrix(int iModel, int iComponent,
                                                                       std::shared_ptr<const NCPredictions> p) const
{
    return GetRoundScoreMatrix(RoundScore::TcvSEPS, iModel, iComponent, nullptr, {{}, std::move(p)});
}

// ---- table layer ----------------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetRoundScoreQuantity(ResultCatalogue::RoundScore e, int iModel,
                                                                   int iComponent, const IntegerList* pList,
                                                                   int iBatch) const
{
    const ResultCatalogue::RoundScoreRow& row = ResultCatalogue::Row(e);
    // Resolved once and handed to the matrix call further down, so that the predictive mark, the
    // row count and the values all describe the same source.
    const ResultCatalogue::RoundScoreFrom from = mMatrix.GetRoundScoreFrom(e, iModel, {});
    // -1 stands for no mark, which the test for a positive mark below relies on.
    const int iMark = row.bMarkPredictive ? ResultCatalogue::PredictiveMark(from) : -1;
    std::string strFormat = row.szLabel;
    // Declared outside the switch because pNames may point to it until ScoreTable has been called.
    const IntegerList one{iComponent};
    const IntegerList* pNames = pList;
    int iPredictive = -1;
    // The count for a missing list is set in the switch, since it depends on what a row stands
    // for.
    int nRows = pList ? static_cast<int>(pList->size()) : 0;
    switch (row.eRows) {
    case ResultCatalogue::RoundScoreRows::Rounds:
        // The component is fixed in the text first; model and round fill the rest.
        strFormat = FormatInts(strFormat, {iComponent});
        // All rows share one component here, so the letter can go straight into the format. With a
        // mark of 1, component 1 gets "P" and component 2 gets "O"; a mark of 0 or -1 adds
        // nothing.
        if (iMark > 0)
            strFormat += iComponent > iMark ? "O" : "P";
        // Without a list there is one row per cross-validation vector of the model.
        if (!pList)
            nRows = mMatrix.GetCVNumVectors(iModel);
        break;
    case ResultCatalogue::RoundScoreRows::Components:
        // The component changes from row to row, so the mark is passed on to ScoreTable instead of
        // being written into the shared format.
        iPredictive = iMark;
        // The catalogue row says which count of the model gives the number of rows, and this has
        // to agree with the table that the matrix layer returns for a null list.
        if (!pList)
            nRows = ResultCatalogue::CountOf(from.model, row.eListCount);
        break;
    case ResultCatalogue::RoundScoreRows::One:
        // The number that names the single row is the component itself, so a list of one stands in
        // for pList.
        pNames = &one;
        nRows = 1;
        break;
    }
    ColumnIDs columns = ItemColumns(row.eItems, iModel);
    // The matrix gets pList and not pNames: the list of one made for the single-row case serves
    // the labels and selects no values.
    const auto pValues = mMatrix.GetRoundScoreMatrix(e, iModel, iComponent, pList, from);
    // A batch is passed on when the catalogue row allows it; otherwise -1 stands for no batch,
    // whatever the caller asked for.
    return ScoreTable(pNames, nRows, std::move(strFormat), iModel, iPredictive, std::move(columns), *pValues,
                      row.bBatch ? iBatch : -1);
}

std::unique_ptr<ProjectData> GetProjectData::GetTcv(int iModel, int iComponent, const IntegerList* pRounds) const
{
    return GetRoundScoreQuantity(RoundScore::Tcv, iModel, iComponent, pRounds, -1);
}

// Of the wrappers here this one alone takes a batch from its caller; the others pass -1.
std::unique_ptr<ProjectData> GetProjectData::GetTcvExcluded(int iModel, const IntegerList* pComps, int iBatch) const
{
    return GetRoundScoreQuantity(RoundScore::TcvExcluded, iModel, 0, pComps, iBatch);
}

std::unique_ptr<ProjectData> GetProjectData::GetTocvExcluded(int iModel, const IntegerList* pComps) const
{
    return GetRoundScoreQuantity(RoundScore::TocvExcluded, iModel, 0, pComps, -1);
}

std::unique_ptr<ProjectData> GetProjectData::GetUocvExcluded(int iModel, const IntegerList* pComps) const
{
    return GetRoundScoreQuantity(RoundScore::UocvExcluded, iModel, 0, pComps, -1);
}

std::unique_ptr<ProjectData> GetProjectData::GetUcv(int iModel, const IntegerList* pComps) const
{
    return GetRoundScoreQuantity(RoundScore::Ucv, iModel, 0, pComps, -1);
}

// The null list has no effect on the labels of a single-row quantity, which is named by
// iComponent.
std::unique_ptr<ProjectData> GetProjectData::GetTcvSE(int iModel, int iComponent) const
{
    return GetRoundScoreQuantity(RoundScore::TcvSE, iModel, iComponent, nullptr, -1);
}

std::unique_ptr<ProjectData> GetProjectData::GetTocvSE(int iModel, int iComponent) const
{
    return GetRoundScoreQuantity(RoundScore::TocvSE, iModel, iComponent, nullptr, -1);
}

// iModel serves three purposes: finding the prediction set, filling the label and, without a list,
// giving the number of rounds.
std::unique_ptr<ProjectData> GetProjectData::GetTcvPS(int iModel, int iComponent, const IntegerList* pRounds) const
{
    return GetRoundScoreQuantity(RoundScore::TcvPS, iModel, iComponent, pRounds, -1);
}

std::unique_ptr<ProjectData> GetProjectData::GetTcvSEPS(int iModel, int iComponent) const
{
    return GetRoundScoreQuantity(RoundScore::TcvSEPS, iModel, iComponent, nullptr, -1);
}
