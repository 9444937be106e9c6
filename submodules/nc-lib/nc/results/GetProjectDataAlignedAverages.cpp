// Average and standard-deviation trajectories over the aligned batches of a
// batch evolution model or of its prediction set, and the average batch of a
// phase model.
#include <string>
#include <vector>

#include "nc/dataset/DataContainerBase.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/BatchModel.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/O2PLSPredictions.h"
#include "nc/model/PredictiveModel.h"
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
#include "utl/Precondition.h"

using Matrix = GetProjectDataMatrix::Matrix;
using MatrixPtr = GetProjectDataMatrix::MatrixPtr;
using IntegerList = GetProjectDataMatrix::IntegerList;
using namespace GetProjectDataAlignedDetail;

namespace
{
// The statistic suffixes, with " Batch" when observations carry phase
// iterations.
std::string AverageSuffix(const NCProject& rProject)
{
    // The leading blank belongs to the message, because StatisticNames appends the suffix straight
    // to the prefix. A raw phase iteration ID above 0 picks the batch wording, so "M1.t[1]"
    // becomes "M1.t[1] (Avg Batch)" when the text is untranslated; an ID of 0 gives "M1.t[1]
    // (Avg)".
    return dv3::pgettext<char>("Average",
                               rProject.GetObservations().GetRawPhaseIterationID() > 0 ? " (Avg Batch)" : " (Avg)");
}

std::string StdDevSuffix(const NCProject& rProject)
{
    // Looked up without a message context, unlike the average suffix, so a translation catalogue
    // has to key the two kinds of suffix differently. The test on the iteration ID must stay the
    // same as in AverageSuffix, or the two rows of one table would be labelled in different
    // styles.
    return dv3::gettext<char>(rProject.GetObservations().GetRawPhaseIterationID() > 0 ? " (Std. Dev. Batch)"
                                                                                      : " (Std. Dev.)");
}

NCStringVector StatisticNames(const NCProject& rProject, const std::string& strPrefix, bool bAverage, bool bStdDev)
{
    // The average name goes in before the deviation name, which is also the row order of
    // StoredStatisticRows. The table builders compare only the number of names and rows, so a
    // changed order here would mislabel rows without failing. With both flags false the list stays
    // empty.
    NCStringVector names;
    if (bAverage)
        names.InsertStrings(names.Size() + 1, 1, strPrefix + AverageSuffix(rProject));
    if (bStdDev)
        names.InsertStrings(names.Size() + 1, 1, strPrefix + StdDevSuffix(rProject));
    return names;
}

MatrixPtr OneRowOf(const NCDataVector<float>* p)
{
    // A null vector yields a matrix into which no row was inserted, not a null pointer, so the
    // returned pointer can be dereferenced in either case. Row 1 exists only when a stored vector
    // was found.
    auto pResult = std::make_unique<Matrix>();
    if (p)
        pResult->InsertRow(1, *p);
    return pResult;
}

// The stored average row, then the stored deviation row, as asked
// (fetch(bDeviation) gives each); with neither, the aligned columns and no
// row.
template <class Fetch>
Matrix StoredStatisticRows(int nColumns, bool bAverage, bool bStdDev, const Fetch& fetch)
{
    // Starts with no rows but the full column count, so that a table asked for with neither
    // statistic still agrees in width with its column IDs.
    Matrix values(0, nColumns);
    // False comes first, which puts the average above the deviation. With both flags set the rows
    // are 1 = average and 2 = deviation; with only bStdDev the deviation becomes row 1. fetch is
    // called just for a statistic that was asked for, and the matrix it returns lives until
    // InsertRow has finished reading its row 1.
    for (const bool bDeviation : {false, true})
        if (bDeviation ? bStdDev : bAverage)
            values.InsertRow(values.SizeRows() + 1, (*fetch(bDeviation))[1]);
    return values;
}

std::string ComponentPrefix(int iModel, const char* szType, const int* pComponent)
{
    // std::to_string returns a string, so adding it to the character 'M' concatenates rather than
    // doing arithmetic. Model 2, type "t" and component 3 give "M2.t[3]"; a null pComponent leaves
    // out the bracket and gives "M2.t".
    std::string s = 'M' + std::to_string(iModel) + "." + szType;
    if (pComponent)
        s += '[' + std::to_string(*pComponent) + "]";
    return s;
}
} // namespace

// ---- matrices -----------------------------------------------------------------------------------------

Matrix GetProjectDataMatrix::CreateAlignedStdDevAndAverageMatrix(const NCDataVector<float>& rValues, bool bAverage,
                                                                 bool bStdDev, const NCBatchModel& rModel) const
{
    // The two flags become a list that makes GetAlignMatrix return statistics.
    // GetAvgBatchForPhaseModel passes null in the same place and averages the returned columns
    // itself.
    const IntegerList list = StatisticList(bAverage, bStdDev);
    return GetAlignMatrix(rModel, rValues, &list, nullptr, nullptr, nullptr, false);
}

MatrixPtr GetProjectDataMatrix::CreateAlignedVarAverageProjectDataMat(const NCDataVector<float>& rValues, bool bAverage,
                                                                      bool bStdDev, const NCPredictions* pPred,
                                                                      const NCBatchModel* pModel) const
{
    const IntegerList list = StatisticList(bAverage, bStdDev);
    // One of the two sources is enough, but one is required: pSource is dereferenced below without
    // a further test.
    DV_PRECONDITION_MSG(pModel || pPred, "pBatchModel || pPred");
    // Predictions win when both pointers are given. The cast on one branch is needed because the
    // conditional operator finds no common type between the two unrelated pointer types; with one
    // side already the base pointer, the other converts to it.
    const ModelPredictionBase* pSource = pPred ? static_cast<const ModelPredictionBase*>(pPred) : pModel;
    return std::make_unique<Matrix>(GetAlignMatrix(*pSource, rValues, &list, nullptr, nullptr, nullptr, false));
}

MatrixPtr GetProjectDataMatrix::GetAlignedScoreStatistic(ResultCatalogue::AlignedScore e, int iModel, int iComponent,
                                                         bool bStdDev) const
{
    const ResultCatalogue::AlignedScoreRow& row = ResultCatalogue::Row(e);
    // A catalogue row without getAverage has no stored statistic, so it is computed from the
    // aligned scores. The flags !bStdDev and bStdDev are opposites, so the list asks for exactly
    // one of the two.
    if (!row.getAverage) {
        const IntegerList list = StatisticList(!bStdDev, bStdDev);
        return std::make_unique<Matrix>(GetAlignedScoreMat(e, iModel, iComponent, &list));
    }
    const auto pModel = GetNCBatchModel(iModel);
    // Scores of the O2PLS family exist only on that model type, so another model is turned away
    // here, before the limit and the stored vector are asked of it.
    if (ResultCatalogue::Row(row.eObservation).eFamily == ResultCatalogue::Family::O2PLS &&
        !dynamic_cast<const NCO2PLSModel*>(pModel.get()))
        throw NCError(ExceptionMessage("Model {1} is not an OPLS model") % iModel);
    ResultCatalogue::DistanceFrom from;
    from.pProjection = std::dynamic_pointer_cast<const ProjectionModel>(pModel);
    // Components count from 1 up to the limit the catalogue row derives from the projection model.
    // With a limit of 3, components 1 to 3 pass while 0 and 4 throw. GetAlignedScoreStatistics can
    // return null for a component that is too high before it reaches this check.
    if (iComponent < 1 || iComponent > row.getStatisticsLimit(from))
        throw NCError(ExceptionMessage("Component out of range."));
    // Only getAverage was tested above, so a catalogue row that sets it must set getStdDev as
    // well. pModel is held by the local pointer while the stored vector is read.
    return OneRowOf((bStdDev ? row.getStdDev : row.getAverage)(*pModel, iComponent));
}

MatrixPtr GetProjectDataMatrix::GetAlignedTAverageBatch(int iModel, int iComponent) const
{
    // The last argument picks the statistic here and in the sibling getters: false for the
    // average, true for the standard deviation.
    return GetAlignedScoreStatistic(ResultCatalogue::AlignedScore::T, iModel, iComponent, false);
}

MatrixPtr GetProjectDataMatrix::GetAlignedTStdDevBatch(int iModel, int iComponent) const
{
    return GetAlignedScoreStatistic(ResultCatalogue::AlignedScore::T, iModel, iComponent, true);
}

MatrixPtr GetProjectDataMatrix::GetAlignedToAverageBatch(int iModel, int iComponent) const
{
    return GetAlignedScoreStatistic(ResultCatalogue::AlignedScore::To, iModel, iComponent, false);
}

MatrixPtr GetProjectDataMatrix::GetAlignedToStdDevBatch(int iModel, int iComponent) const
{
    return GetAlignedScoreStatistic(ResultCatalogue::AlignedScore::To, iModel, iComponent, true);
}

MatrixPtr GetProjectDataMatrix::GetAlignedDistanceStatistic(ResultCatalogue::AlignedDistance e, int iModel,
                                                            int iComponent, TriState::State eNormalized,
                                                            TriState::State eWeighted, bool bStdDev) const
{
    const ResultCatalogue::AlignedDistanceRow& row = ResultCatalogue::Row(e);
    // The returned matrix is not used, so the call counts only for its side effects. It stays
    // ahead of the stored-row read, so that an exception thrown by it ends the method before the
    // stored vector is asked for.
    GetAlignedDistanceMat(e, iModel, iComponent, eNormalized, eWeighted, nullptr);
    const ResultCatalogue::AlignedStoredRow get = bStdDev ? row.getStoredStdDev : row.getStoredAverage;
    // The temporary model pointer lives to the end of this full expression, so the model is still
    // held while OneRowOf reads the vector. Splitting the expression would require a local pointer
    // that keeps the model.
    return OneRowOf(get(*GetNCBatchModel(iModel), iComponent, eNormalized, eWeighted));
}

MatrixPtr GetProjectDataMatrix::GetAlignedDModXAverageBatch(int iModel, int iComponent, TriState::State eNormalized,
                                                            TriState::State eWeighted) const
{
    return GetAlignedDistanceStatistic(ResultCatalogue::AlignedDistance::DModX, iModel, iComponent, eNormalized,
                                       eWeighted, false);
}

MatrixPtr GetProjectDataMatrix::GetAlignedDModXStdDevBatch(int iModel, int iComponent, TriState::State eNormalized,
                                                           TriState::State eWeighted) const
{
    return GetAlignedDistanceStatistic(ResultCatalogue::AlignedDistance::DModX, iModel, iComponent, eNormalized,
                                       eWeighted, true);
}

MatrixPtr GetProjectDataMatrix::GetAlignedTermStatistic(ResultCatalogue::AlignedTerm e, int iModel, int iComponent,
                                                        TriState::State eUnscaled, TriState::State eBackTransformed,
                                                        bool bStdDev) const
{
    const ResultCatalogue::AlignedTermRow& row = ResultCatalogue::Row(e);
    // Terms without stored rows are refused up front, before either stored-row function is picked
    // and called. GetAlignedTermStatistics is the route that computes its statistics from the
    // values instead.
    if (!row.getStored)
        throw NCError(ExceptionMessage("No result name."));
    // Called for its side effects, as in GetAlignedDistanceStatistic; the matrix itself is
    // dropped, and an exception from it prevents the read of the stored row.
    GetAlignedTermMat(e, iModel, iComponent, eUnscaled, eBackTransformed, nullptr);
    const ResultCatalogue::AlignedTermStoredRow get = bStdDev ? row.getStoredStdDev : row.getStoredAverage;
    return OneRowOf(get(*GetNCBatchModel(iModel), iComponent, eUnscaled, eBackTransformed));
}

MatrixPtr GetProjectDataMatrix::GetAlignedYPredAverageBatch(int iModel, int iComponent, TriState::State eUnscaled,
                                                            TriState::State eBackTransformed) const
{
    return GetAlignedTermStatistic(ResultCatalogue::AlignedTerm::YPred, iModel, iComponent, eUnscaled, eBackTransformed,
                                   false);
}

MatrixPtr GetProjectDataMatrix::GetAlignedYPredStdDevBatch(int iModel, int iComponent, TriState::State eUnscaled,
                                                           TriState::State eBackTransformed) const
{
    return GetAlignedTermStatistic(ResultCatalogue::AlignedTerm::YPred, iModel, iComponent, eUnscaled, eBackTransformed,
                                   true);
}

namespace
{
NCDataVector<float> FirstColumn(const Matrix& M)
{
    // Guards the column read below: a matrix without columns means there is no Y to average, and
    // that is reported as an error. The X getters treat a variable that is not found differently
    // and return null.
    if (M.SizeColumns() < 1)
        throw NCError(ExceptionMessage("No Y-variable available."));
    return M.GetColumn(1);
}

// The column of an X term in the model's X, or 0 when the term is no X term.
int XColumn(const NCBatchModel& rModel, const ColumnTerm& rTerm)
{
    // A model without X terms is handled like a term that is not found. Both end as 0, so callers
    // need the single test c < 1, and a valid result is a column number counted from 1.
    const ColumnTerms* pTerms = rModel.GetXTerms();
    const int c = pTerms ? pTerms->Find(rTerm) : -1;
    return c < 1 ? 0 : c;
}

NCDataVector<float> XValues(const NCBatchModel& rModel, int c, bool bUnscaled, bool bBackTransformed)
{
    // The cast is on a reference, so a model that is no ProjectionModel raises std::bad_cast
    // instead of giving null. The whole X matrix is fetched to take one column from it; c must
    // already have been checked, as XColumn may return 0.
    const Matrix X = dynamic_cast<const ProjectionModel&>(rModel).GetXVariables(bUnscaled, bBackTransformed,
                                                                                TriState::No, TriState::No);
    return X.GetColumn(c);
}
} // namespace

MatrixPtr GetProjectDataMatrix::GetAlignedYVarAverageBatch(int iModel, bool bUnscaled, bool bBackTransformed,
                                                           const ColumnTerm&) const
{
    const auto pModel = GetNCBatchModel(iModel);
    // The term parameter is unnamed because the values come from the first Y column whichever term
    // is passed. The flags true, false ask for the average alone, and the null predictions make
    // the model the source of the alignment.
    return CreateAlignedVarAverageProjectDataMat(FirstColumn(pModel->GetYVariables(bUnscaled, bBackTransformed)), true,
                                                 false, nullptr, pModel.get());
}

MatrixPtr GetProjectDataMatrix::GetAlignedYVarStdDevBatch(int iModel, bool bUnscaled, bool bBackTransformed,
                                                          const ColumnTerm&) const
{
    const auto pModel = GetNCBatchModel(iModel);
    // Same path as the average getter with the two flags swapped, so the result holds the
    // deviation alone.
    return CreateAlignedVarAverageProjectDataMat(FirstColumn(pModel->GetYVariables(bUnscaled, bBackTransformed)), false,
                                                 true, nullptr, pModel.get());
}

MatrixPtr GetProjectDataMatrix::GetAlignedXVarAverageBatch(int iModel, bool bUnscaled, bool bBackTransformed,
                                                           const ColumnTerm& rTerm) const
{
    const auto pModel = GetNCBatchModel(iModel);
    const int c = XColumn(*pModel, rTerm);
    // A term that is not in the model's X gives a null pointer, not an exception or an empty
    // matrix, so callers have to test the result before using it.
    if (c < 1)
        return nullptr;
    return CreateAlignedVarAverageProjectDataMat(XValues(*pModel, c, bUnscaled, bBackTransformed), true, false, nullptr,
                                                 pModel.get());
}

MatrixPtr GetProjectDataMatrix::GetAlignedXVarStdDevBatch(int iModel, bool bUnscaled, bool bBackTransformed,
                                                          const ColumnTerm& rTerm) const
{
    const auto pModel = GetNCBatchModel(iModel);
    const int c = XColumn(*pModel, rTerm);
    // Tested before XValues is called, because column 0 does not exist in the X matrix.
    if (c < 1)
        return nullptr;
    return CreateAlignedVarAverageProjectDataMat(XValues(*pModel, c, bUnscaled, bBackTransformed), false, true, nullptr,
                                                 pModel.get());
}

MatrixPtr GetProjectDataMatrix::GetAvgBatchForPhaseModel(int iModel) const
{
    const auto pModel = GetNCBatchModel(iModel);
    // Takes X unscaled but not back-transformed, so the averages are in the transformed units of
    // the variables. A model that is no ProjectionModel raises std::bad_cast here.
    const Matrix X =
        dynamic_cast<const ProjectionModel&>(*pModel).GetXVariables(true, false, TriState::No, TriState::No);
    const ColumnTerms* pTerms = pModel->GetXTerms();
    // No X terms gives a null pointer. This differs from a term list of size 0, where the loop is
    // skipped and an empty matrix is returned.
    if (!pTerms)
        return nullptr;
    auto pResult = std::make_unique<Matrix>();
    // Bounded by both the terms and the columns of X, so neither side is read past its end if
    // their counts differ.
    for (int i = 1; i <= pTerms->Size() && i <= X.SizeColumns(); ++i) {
        // The null list asks for the aligned batches themselves rather than for statistics, with
        // batches in the rows and aligned positions in the columns. That is why the mean is taken
        // down each column of A.
        const Matrix A = GetAlignMatrix(*pModel, X.GetColumn(i), nullptr, nullptr, nullptr, nullptr, false);
        NCDataVector<float> column(A.SizeColumns());
        for (int j = 1; j <= A.SizeColumns(); ++j) {
            const long double mean = A.GetColumnMean(j);
            // The mean is held as long double and narrowed to float only when it is stored.
            // Aligned values of 1, 2 and 6 at one position give 3.
            column(j, static_cast<float>(mean));
        }
        // Turns the layout round: each variable becomes a column and each aligned position a row.
        // Three variables aligned to 50 positions give a 50 by 3 matrix. The first insert sets the
        // row count, so the aligned length has to be the same for each variable.
        pResult->InsertColumn(pResult->SizeColumns() + 1, column);
    }
    return pResult;
}

// ---- tables -----------------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::StatisticTable(const std::string& strPrefix, bool bAverage, bool bStdDev,
                                                            const NCDataMatrix<float>& values,
                                                            const ColumnIDs& columns) const
{
    const NCStringVector names = StatisticNames(mrProject, strPrefix, bAverage, bStdDev);
    // The values must have been produced with the same two flags as the names: both set means 2
    // rows, one set means 1, none means 0. Only the count is checked, so keeping the average above
    // the deviation is up to the caller.
    DV_PRECONDITION_MSG(values.SizeRows() == names.Size(),
                        "rCompMat.SizeRows() == static_cast<int32>(oRowNames.size())");
    const RowIDs rows(names, mrProject, nullptr, nullptr, nullptr);
    return std::make_unique<ProjectData>(rows, columns, values);
}

std::unique_ptr<ProjectData> GetProjectData::CreateAlignedComponentAverageProjectData(
    const NCDataMatrix<float>& rCompMat, int iModel, int iComponent, bool bAverage, bool bStdDev,
    std::shared_ptr<const NCPredictions> pPred, const char* szType, bool bWithComponent) const
{
    DV_PRECONDITION_MSG(szType, "szType != nullptr");
    // The component is passed by address so that null can mean "no bracket in the name". The
    // predictions pointer serves only to choose the column IDs: the prediction set's aligned
    // columns when it is set, the model's otherwise.
    return StatisticTable(ComponentPrefix(iModel, szType, bWithComponent ? &iComponent : nullptr), bAverage, bStdDev,
                          rCompMat,
                          pPred ? GetAlignedPSColumnIDs(iModel, nullptr) : GetAlignedColumnIDs(iModel, nullptr));
}

std::unique_ptr<ProjectData> GetProjectData::CreateAlignedComponentAverageProjectData(
    const NCDataVector<float>& rValues, int iModel, int iComponent, bool bAverage, bool bStdDev,
    std::shared_ptr<const NCPredictions> pPred, std::shared_ptr<const NCBatchModel> pModel, const char* szType,
    bool bWithComponent) const
{
    DV_PRECONDITION_MSG(pModel || pPred, "pBatchModel != NULL || pPred != NULL");
    DV_PRECONDITION_MSG(szType, "szType != nullptr");
    // Reduces the observation values to the statistic rows, then leaves naming and column IDs to
    // the matrix overload above. Both calls get the same flags, which keeps the row count equal to
    // the name count.
    const auto pValues =
        mMatrix.CreateAlignedVarAverageProjectDataMat(rValues, bAverage, bStdDev, pPred.get(), pModel.get());
    // The model is not handed on, because the matrix overload needs only iModel and whether
    // predictions are present.
    return CreateAlignedComponentAverageProjectData(*pValues, iModel, iComponent, bAverage, bStdDev, pPred, szType,
                                                    bWithComponent);
}

std::unique_ptr<ProjectData> GetProjectData::CreateAlignedComponentAverageProjectData(
    const NCDataMatrix<float>& rCompMat, int iModel, int iFirst, int iLast, bool bAverage, bool bStdDev,
    std::shared_ptr<const NCPredictions> pPred, const char* szType) const
{
    DV_PRECONDITION_MSG(szType, "szType != nullptr");
    // Names a span of components instead of a single one: model 2, type "X", first 1 and last 3
    // give "M2.X[1 - 3]". The bounds are used for the label only and are not checked against each
    // other or against the model.
    const std::string strPrefix = 'M' + std::to_string(iModel) + "." + szType + "[" + std::to_string(iFirst) + " - " +
                                  std::to_string(iLast) + "]";
    return StatisticTable(strPrefix, bAverage, bStdDev, rCompMat,
                          pPred ? GetAlignedPSColumnIDs(iModel, nullptr) : GetAlignedColumnIDs(iModel, nullptr));
}

std::unique_ptr<ProjectData> GetProjectData::CreateAlignedComponentAverageProjectData(
    const NCDataVector<float>& rValues, int iModel, int iFirst, int iLast, bool bAverage, bool bStdDev,
    std::shared_ptr<const NCPredictions> pPred, std::shared_ptr<const NCBatchModel> pModel, const char* szType) const
{
    DV_PRECONDITION_MSG(pModel || pPred, "pBatchModel != NULL || pPred != NULL");
    DV_PRECONDITION_MSG(szType, "szType != nullptr");
    // The values already cover the whole component span, so iFirst and iLast play no part in the
    // calculation and go on to the label alone.
    const auto pValues =
        mMatrix.CreateAlignedVarAverageProjectDataMat(rValues, bAverage, bStdDev, pPred.get(), pModel.get());
    return CreateAlignedComponentAverageProjectData(*pValues, iModel, iFirst, iLast, bAverage, bStdDev, pPred, szType);
}

std::unique_ptr<ProjectData>
GetProjectData::CreateAlignedVarAverageProjectData(const NCDataVector<float>& rValues, int iModel, bool bUnscaled,
                                                   bool bBackTransformed, const ColumnTerm& rTerm, bool bAverage,
                                                   bool bStdDev, std::shared_ptr<const NCPredictions> pPred,
                                                   std::shared_ptr<const NCBatchModel> pModel, const char* szName) const
{
    DV_PRECONDITION_MSG(pModel || pPred, "pBatchModel != NULL || pPred != NULL");
    const auto pValues =
        mMatrix.CreateAlignedVarAverageProjectDataMat(rValues, bAverage, bStdDev, pPred.get(), pModel.get());
    std::string strPrefix = 'M' + std::to_string(iModel) + ".";
    // A null or empty name drops the colon as well, giving "M1.%s" instead of "M1.YVar:%s".
    if (szName && *szName)
        strPrefix += std::string(szName) + ":";
    // The placeholder stays in the row names as literal text; the names go to AlignedTermTable
    // together with the term they refer to.
    strPrefix += "%s";
    // Back-transformed values carry no mark. For the others the mark tells the scale: model 1,
    // "YVar", unscaled and untranslated gives "M1.YVar:%s(trans)", and scaled gives "M1.YVar:%s(as
    // WS)". The statistic suffix follows after that.
    if (!bBackTransformed)
        strPrefix += bUnscaled ? dv3::gettext<char>("(trans)") : dv3::gettext<char>("(as WS)");
    const NCStringVector names = StatisticNames(mrProject, strPrefix, bAverage, bStdDev);
    // This path builds its table through AlignedTermTable and not StatisticTable, so the match
    // between rows and names has to be checked here too.
    DV_PRECONDITION_MSG(pValues->SizeRows() == names.Size(),
                        "rCompMat.SizeRows() == static_cast<int32>(oRowNames.size())");
    // All three conditions are needed: values that are still scaled or still transformed are never
    // decoded, whatever IsUntreated says.
    const bool bDecode = bUnscaled && bBackTransformed && IsUntreated(iModel);
    return AlignedTermTable(iModel, rTerm, names, bDecode, *pValues,
                            pPred ? GetAlignedPSColumnIDs(iModel, nullptr) : GetAlignedColumnIDs(iModel, nullptr));
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedScoreStatistics(ResultCatalogue::AlignedScore e, int iModel,
                                                                       int iComponent, bool bAverage,
                                                                       bool bStdDev) const
{
    const ResultCatalogue::AlignedScoreRow& row = ResultCatalogue::Row(e);
    const std::string strPrefix = ComponentPrefix(iModel, row.szName, &iComponent) + row.szStatisticsSuffix;
    // Without stored statistics both rows come from one call on the aligned scores, and the
    // catalogue's source decides between the model's and the prediction set's columns. The stored
    // path below always uses the model's columns.
    if (!row.getAverage) {
        const IntegerList list = StatisticList(bAverage, bStdDev);
        const Matrix values = mMatrix.GetAlignedScoreMat(e, iModel, iComponent, &list);
        const bool bModel = ResultCatalogue::Row(row.eObservation).eSource == ResultCatalogue::Source::Model;
        return StatisticTable(strPrefix, bAverage, bStdDev, values,
                              bModel ? GetAlignedColumnIDs(iModel, nullptr) : GetAlignedPSColumnIDs(iModel, nullptr));
    }
    if (row.getTableLimit) {
        ResultCatalogue::DistanceFrom from;
        from.pProjection = std::dynamic_pointer_cast<const ProjectionModel>(mMatrix.GetNCBatchModel(iModel));
        // A component above the table limit means "no table" and returns null. Without this test
        // GetAlignedScoreStatistic would be called, and it throws for a component beyond its own
        // limit.
        if (iComponent > row.getTableLimit(from))
            return nullptr;
    }
    // Built before the values because its size fixes the width of the matrix, which matters when
    // no row is asked for.
    const ColumnIDs columns = GetAlignedColumnIDs(iModel, nullptr);
    const Matrix values = StoredStatisticRows(columns.Size(), bAverage, bStdDev, [&](bool bDeviation) {
        // Runs once for each statistic asked for, and repeats the model and component checks each
        // time.
        return mMatrix.GetAlignedScoreStatistic(e, iModel, iComponent, bDeviation);
    });
    return StatisticTable(strPrefix, bAverage, bStdDev, values, columns);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedTStdDevAndAverage(int iModel, int iComponent, bool bAverage,
                                                                         bool bStdDev) const
{
    return GetAlignedScoreStatistics(ResultCatalogue::AlignedScore::T, iModel, iComponent, bAverage, bStdDev);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedTOStdDevAndAverage(int iModel, int iComponent, bool bAverage,
                                                                          bool bStdDev) const
{
    return GetAlignedScoreStatistics(ResultCatalogue::AlignedScore::To, iModel, iComponent, bAverage, bStdDev);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedDistanceStatistics(ResultCatalogue::AlignedDistance e,
                                                                          int iModel, int iComponent,
                                                                          TriState::State eNormalized,
                                                                          TriState::State eWeighted, bool bAverage,
                                                                          bool bStdDev) const
{
    const ResultCatalogue::AlignedDistanceRow& row = ResultCatalogue::Row(e);
    std::shared_ptr<const NCBatchModel> pModel;
    // pModel goes in empty and is filled through the reference. It is then passed on with
    // from.pPredictions, and the computing overload requires at least one of them to be set.
    const ResultCatalogue::DistanceFrom from = mMatrix.GetAlignedFrom(e, iModel, pModel);
    // Some distances are not tied to a component when the model was fitted by O2PLS; their row
    // names then leave out the bracket, as in "M1.X" instead of "M1.X[2]".
    const bool bComponent = !(row.bNoComponentOnO2PLS && ResultCatalogue::FittedByO2PLS(from));
    // With no stored rows, the distance of each observation is fetched and reduced to statistics.
    // The weighted state is passed before the normalized one here, the reverse of the stored-row
    // calls. Both have the type TriState::State, so the compiler accepts either order.
    if (!row.getStored)
        return CreateAlignedComponentAverageProjectData(
            ResultCatalogue::Row(row.eDistance).get(from, iComponent, eWeighted, eNormalized), iModel, iComponent,
            bAverage, bStdDev, from.pPredictions, pModel, row.szName, bComponent);
    // Applies to stored distances only; the computed branch has returned already. A component that
    // is too high gives null rather than an exception.
    if (iComponent > ResultCatalogue::LimitOf(row, from))
        return nullptr;
    const ColumnIDs columns = GetAlignedColumnIDs(iModel, nullptr);
    const Matrix values = StoredStatisticRows(columns.Size(), bAverage, bStdDev, [&](bool bDeviation) {
        return mMatrix.GetAlignedDistanceStatistic(e, iModel, iComponent, eNormalized, eWeighted, bDeviation);
    });
    return StatisticTable(ComponentPrefix(iModel, row.szName, bComponent ? &iComponent : nullptr), bAverage, bStdDev,
                          values, columns);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedDModXStdDevAndAverage(int iModel, int iComponent,
                                                                             TriState::State eNormalized,
                                                                             TriState::State eWeighted, bool bAverage,
                                                                             bool bStdDev) const
{
    return GetAlignedDistanceStatistics(ResultCatalogue::AlignedDistance::DModX, iModel, iComponent, eNormalized,
                                        eWeighted, bAverage, bStdDev);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedXVarStdDevAndAverage(int iModel, bool bUnscaled,
                                                                            bool bBackTransformed,
                                                                            const ColumnTerm& rTerm, bool bAverage,
                                                                            bool bStdDev) const
{
    // GetAlignedXVar builds this table itself and takes the statistics as a list, so the shared
    // variable builder is not used. The list is a local passed by address and has to outlive the
    // call.
    const IntegerList list = StatisticList(bAverage, bStdDev);
    return GetAlignedXVar(iModel, bUnscaled, bBackTransformed, rTerm, &list);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedT2StdDevAndAverage(int iModel, int iComponent, bool bAverage,
                                                                          bool bStdDev) const
{
    // This getter offers no choice of normalizing or weighting, so Default fills both positions.
    return GetAlignedDistanceStatistics(ResultCatalogue::AlignedDistance::T2, iModel, iComponent, TriState::Default,
                                        TriState::Default, bAverage, bStdDev);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedTPSStdDevAndAverage(int iModel, int iComponent, bool bAverage,
                                                                           bool bStdDev) const
{
    return GetAlignedScoreStatistics(ResultCatalogue::AlignedScore::TPS, iModel, iComponent, bAverage, bStdDev);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedTOPSStdDevAndAverage(int iModel, int iComponent, bool bAverage,
                                                                            bool bStdDev) const
{
    return GetAlignedScoreStatistics(ResultCatalogue::AlignedScore::ToPS, iModel, iComponent, bAverage, bStdDev);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedT2PSStdDevAndAverage(int iModel, int iComponent, bool bAverage,
                                                                            bool bStdDev) const
{
    return GetAlignedDistanceStatistics(ResultCatalogue::AlignedDistance::T2PS, iModel, iComponent, TriState::Default,
                                        TriState::Default, bAverage, bStdDev);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedDModXPSStdDevAndAverage(int iModel, int iComponent,
                                                                               TriState::State eNormalized,
                                                                               TriState::State eWeighted, bool bAverage,
                                                                               bool bStdDev) const
{
    return GetAlignedDistanceStatistics(ResultCatalogue::AlignedDistance::DModXPS, iModel, iComponent, eNormalized,
                                        eWeighted, bAverage, bStdDev);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedYVarStdDevAndAverage(int iModel, bool bUnscaled,
                                                                            bool bBackTransformed,
                                                                            const ColumnTerm& rTerm, bool bAverage,
                                                                            bool bStdDev) const
{
    const auto pModel = mMatrix.GetNCBatchModel(iModel);
    // The null predictions make the model the source of both the alignment and the column IDs. The
    // term labels the table, while the values come from the first Y column.
    return CreateAlignedVarAverageProjectData(FirstColumn(pModel->GetYVariables(bUnscaled, bBackTransformed)), iModel,
                                              bUnscaled, bBackTransformed, rTerm, bAverage, bStdDev, nullptr, pModel,
                                              "YVar");
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedXVarPSStdDevAndAverage(int iModel, bool bUnscaled,
                                                                              bool bBackTransformed,
                                                                              const ColumnTerm& rTerm, bool bAverage,
                                                                              bool bStdDev) const
{
    const auto pPred = mMatrix.GetBatchPredictions(iModel, nullptr);
    const ColumnTerms* pTerms = pPred->GetXTerms();
    const int c = pTerms ? pTerms->Find(rTerm) : -1;
    // Covers both a prediction set without X terms and a term it does not contain. Returning here
    // also avoids fetching the X matrix, whose column c could not be read.
    if (c < 1)
        return nullptr;
    const Matrix X = pPred->GetXVariables(bUnscaled, bBackTransformed, TriState::No);
    // The model is null because the predictions satisfy the one-source rule; being set, they also
    // select the prediction set's aligned columns.
    return CreateAlignedVarAverageProjectData(X.GetColumn(c), iModel, bUnscaled, bBackTransformed, rTerm, bAverage,
                                              bStdDev, pPred, nullptr, "XVarPS");
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedYVarPSStdDevAndAverage(int iModel, bool bUnscaled,
                                                                              bool bBackTransformed,
                                                                              const ColumnTerm& rTerm, bool bAverage,
                                                                              bool bStdDev) const
{
    const auto pPred = mMatrix.GetBatchPredictions(iModel, nullptr);
    // Throws when the prediction set has no Y column, whereas the X counterpart returns null for a
    // missing variable.
    return CreateAlignedVarAverageProjectData(FirstColumn(pPred->GetYVariables(bUnscaled, bBackTransformed)), iModel,
                                              bUnscaled, bBackTransformed, rTerm, bAverage, bStdDev, pPred, nullptr,
                                              "YVarPS");
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedTermStatistics(ResultCatalogue::AlignedTerm e, int iModel,
                                                                      int iComponent, bool bUnscaled,
                                                                      bool bBackTransformed, const ColumnTerm& rTerm,
                                                                      bool bAverage, bool bStdDev) const
{
    const ResultCatalogue::AlignedTermRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::TermRow& term = ResultCatalogue::Row(row.eTerm);
    ResultCatalogue::DistanceFrom from;
    std::shared_ptr<const NCBatchModel> pModel;
    // Fills either the model side or the prediction side and leaves the other null.
    // CreateAlignedVarAverageProjectData later relies on this to choose the alignment source and
    // the column IDs.
    if (term.eSource == ResultCatalogue::DistanceSource::Predictive) {
        pModel = mMatrix.GetNCBatchModel(iModel);
        from.pPredictive = dynamic_cast<const ProjectionModel&>(*pModel).GetPredictiveModel();
        // Predicted Y needs a predictive part and Y terms; a model lacking either is refused
        // before its table is asked for.
        if (!from.pPredictive || !pModel->GetYTerms())
            throw NCError(ExceptionMessage("Model {1} is not a PLS or OPLS model.") % iModel);
    } else {
        from.pPredictivePredictions = mMatrix.GetPredictivePredictions(iModel);
        // The averages are taken over aligned batches, so a prediction set without a batch aligner
        // cannot be used and is refused here.
        if (!from.pPredictivePredictions->GetBatchAligner())
            throw NCError(ExceptionMessage("Model {1} is not a batch model.") % iModel);
    }
    // The table takes three-state flags, so the plain bools are converted first. The original
    // bools are still needed below, where they decide the scale mark and the decoding.
    const Matrix Y = term.getTable(from, iComponent, Tri(bUnscaled), Tri(bBackTransformed));
    // The predictions are null on the model branch and the model is null on the other, so the
    // one-source precondition holds either way. FirstColumn throws if the table came back without
    // columns.
    return CreateAlignedVarAverageProjectData(FirstColumn(Y), iModel, bUnscaled, bBackTransformed, rTerm, bAverage,
                                              bStdDev, from.pPredictivePredictions, pModel, row.szName);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedYPredStdDevAndAverage(int iModel, int iComponent, bool bUnscaled,
                                                                             bool bBackTransformed,
                                                                             const ColumnTerm& rTerm, bool bAverage,
                                                                             bool bStdDev) const
{
    // The catalogue entry decides the source: this one and YPredPS share the same route and differ
    // only in the row that is looked up.
    return GetAlignedTermStatistics(ResultCatalogue::AlignedTerm::YPred, iModel, iComponent, bUnscaled,
                                    bBackTransformed, rTerm, bAverage, bStdDev);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedYPredPSStdDevAndAverage(int iModel, int iComponent,
                                                                               bool bUnscaled, bool bBackTransformed,
                                                                               const ColumnTerm& rTerm, bool bAverage,
                                                                               bool bStdDev) const
{
    return GetAlignedTermStatistics(ResultCatalogue::AlignedTerm::YPredPS, iModel, iComponent, bUnscaled,
                                    bBackTransformed, rTerm, bAverage, bStdDev);
}
