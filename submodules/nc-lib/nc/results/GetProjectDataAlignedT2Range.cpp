// The T2 range of aligned batches (against the score trajectories of the
// model's batches), its average and standard-deviation rows, the share of
// each batch's area above the 99% limit, and the limit trajectories of a
// batch evolution model.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DatasetText.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/mat/statistics.h"
#include "nc/model/BatchModel.h"
#include "nc/model/BatchT2.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/O2PLSPredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataAlignedDetail.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Locales.h"

using Matrix = GetProjectDataMatrix::Matrix;
using MatrixPtr = GetProjectDataMatrix::MatrixPtr;
using IntegerList = GetProjectDataMatrix::IntegerList;
using namespace GetProjectDataAlignedDetail;

namespace
{
using NCMissing::kMissing;

// The source's score vectors, the predictive ones followed by the
// orthogonal ones of an O2PLS fit; these are counted only when the
// predictive ones are fewer than iNeeded.
int ScoreVectorsAtLeast(const ModelPredictionBase& rSource, int iNeeded)
{
    // Score vectors are stored as matrix rows, so the row count is the component count. With 3
    // predictive and 2 orthogonal vectors, a need of 3 returns 3 and a need of 4 returns 5. The
    // result may therefore be less than the full total, and is fit only for comparing with
    // iNeeded.
    const int A = rSource.GetT().SizeRows();
    if (A >= iNeeded)
        return A;
    if (const auto* pSet = dynamic_cast<const NCO2PLSPredictions*>(&rSource))
        return A + pSet->GetTo().SizeRows();
    if (const auto* pModel = dynamic_cast<const NCO2PLSModel*>(&rSource))
        return A + pModel->GetTo().SizeRows();
    // Reached when the source is neither kind of O2PLS fit; the caller then sees a count below
    // iNeeded and has to treat it as out of range.
    return A;
}

// One row per batch, its segments' rows laid end to end (G columns each).
Matrix SegmentsToBatches(const Matrix& M, const Segments& s)
{
    // The width is set by the batch with the most segments. With G = 50 and maxIter = 3 a row has
    // 150 columns; a batch with two segments fills columns 1 to 100 and keeps the missing value in
    // 101 to 150. Without batches the result is a 0 by 0 matrix.
    const int G = M.SizeColumns();
    const int B = static_cast<int>(s.batchBeg.size());
    const int W = B > 0 ? s.maxIter * G : 0;
    Matrix result(B, W, kMissing);
    for (int k = 1; k <= B; ++k) {
        // firstSeg holds a 1-based row of M, while the vectors themselves are indexed from 0,
        // hence the k - 1. The rows i0 to i0 + n - 1 are read as one batch, so M must still be in
        // the segment order that FindSegments saw.
        const int i0 = s.firstSeg[static_cast<std::size_t>(k) - 1];
        const int n = s.segCount[static_cast<std::size_t>(k) - 1];
        for (int r = 0; r < n; ++r)
            for (int j = 1; j <= G; ++j)
                result(k, r * G + j, M[i0 + r][j]);
    }
    return result;
}
} // namespace

namespace GetProjectDataAlignedDetail
{
// Critical T2 value for A components and N batches: A(N - 1) / (N - A) times the F quantile with A
// and N - A degrees of freedom. For A = 2 and N = 10 the factor is 18 / 8 = 2.25.
double T2CritOfBatches(int A, int N)
{
    // N - A is both a divisor and a degree of freedom, so it must be at least 1. A batch count of
    // 0 ends here too.
    if (A < 1 || A >= N)
        throw NCError(ExceptionMessage("T2Crit can not be calculated."));
    // The product is formed in integers and the division in single precision before widening.
    // Doing it all in double could change the last digits of the limit.
    const double f = static_cast<double>(static_cast<float>(A * (N - 1)) / static_cast<float>(N - A));
    // 0.01f widened to double is slightly below 0.01, so replacing it with a double literal would
    // shift the quantile a little.
    return f * Sta::FFTest(A, N - A, static_cast<double>(0.01f));
}
} // namespace GetProjectDataAlignedDetail

// A null pBatches asks for every batch; otherwise the result has a row for each list entry, in
// list order, where -1 is the average and 0 the standard deviation. PCA kinds resample a finished
// T2 range, while other models compute it from aligned scores, in a short way for plain batch
// lists and a full way for the rest.
Matrix GetProjectDataMatrix::GetALBT2Range(int iFirst, int iLast, const IntegerList* pBatches,
                                           const ModelPredictionBase& rSource) const
{
    // The ends must be in order before they are copied: the check below tests lo only against 1
    // and hi only against the number of vectors.
    ModelUtilities::SortT2Components(iFirst, iLast);
    const int lo = iFirst, hi = iLast;
    // The callers pass components 1 .. the source's score vectors and batch
    // entries -1 .. the batches: anything else is an internal error.
    static constexpr const char* kWhere = "GetProjectDataMatrix::GetALBT2Range";
    // Passing hi as the need brings in orthogonal vectors only if the predictive ones do not reach
    // it. With 3 predictive and 2 orthogonal vectors, hi = 5 passes and hi = 6 throws.
    if (lo < 1 || hi > ScoreVectorsAtLeast(rSource, hi))
        throw NCInternalError(kWhere, ExceptionMessage("Component out of range."));
    const NCObservations& observations = mrProject.GetObservations();
    const Segments s = FindSegments(observations, rSource.GetObservationInfoVector());
    // Entries are checked against the batches of this source, so for predictions the upper bound
    // is the number of predicted batches, not that of the model.
    if (pBatches)
        for (int b : *pBatches)
            if (b < -1 || b > static_cast<int>(s.batchBeg.size()))
                throw NCInternalError(kWhere, ExceptionMessage("Batch index not found."));
    // A prediction set leads to the model behind it; any other source has to be a projection model
    // itself. pPred being null is used further down as the sign that source and model are the same
    // object.
    const auto* pPred = dynamic_cast<const NCPredictions*>(&rSource);
    const auto* pModel = pPred ? &pPred->GetModel() : dynamic_cast<const ProjectionModel*>(&rSource);
    if (!pModel)
        throw NCError(ExceptionMessage("Model {1} is not a batch model.") % rSource.GetModelNumber());

    // With an iteration ID a batch may consist of several segments, and the aligned matrices below
    // then have a row per segment until they are laid out by batch.
    const bool bIterations = observations.GetRawPhaseIterationID() > 0;
    if (IsPCAKind(mrProject, rSource.GetModelNumber())) {
        // The per-observation T2 range resampled onto the grid.
        const NCDataVector<float> range = pPred ? pPred->GetT2Range(lo, hi) : pModel->GetT2Range(lo, hi);
        Matrix M = GetAlignMatrix(rSource, range, pBatches, nullptr, nullptr, nullptr, false);
        // Laid out batch by batch, the average and deviation rows describe
        // one segment: the grid columns of the first, the rest missing.
        if (bIterations && pBatches && s.maxIter > 1) {
            // M is maxIter segments wide, so the division gives the columns of one segment. With
            // 150 columns and maxIter = 3, G is 50 and columns 51 to 150 of a statistics row are
            // blanked.
            const int G = M.SizeColumns() / s.maxIter;
            int r = 0;
            // r follows the position in the list, not the batch number, because M has its rows in
            // list order.
            for (int b : *pBatches) {
                ++r;
                if (b == -1 || b == 0)
                    for (int j = G + 1; j <= M.SizeColumns(); ++j)
                        M(r, j, kMissing);
            }
        }
        return M;
    }

    // Vectors 1 to hi are aligned even if lo is larger; the lower end is applied later, inside
    // GetBT2Range.
    const std::vector<Matrix> scores = GetAlignedTVectorWithPhaseIterations(hi, rSource);
    // Predicted scores are measured against the model's own trajectories, so these are aligned
    // separately. When the source is the model, the vector stays empty and the reference below
    // reuses scores instead of aligning twice.
    const std::vector<Matrix> modelScores =
        pPred ? GetAlignedTVectorWithPhaseIterations(hi, *pModel) : std::vector<Matrix>();
    const std::vector<Matrix>& rModelScores = pPred ? modelScores : scores;
    // all_of is true for an empty list, so that one counts as batches only as well.
    const bool bBatchesOnly = pBatches && std::all_of(pBatches->begin(), pBatches->end(), [](int b) { return b >= 1; });
    // The short way does not suit iterations, where rows are segments and a batch number is not a
    // row number, nor the statistics rows, which need all batches.
    if (bBatchesOnly && !bIterations) {
        // Only the listed batches are computed, each once; a batch listed
        // again gets its row again.
        IntegerList distinct;
        // Order of first appearance is kept, so the rows of D follow the list. The list 3, 1, 3
        // gives the distinct batches 3, 1.
        for (int b : *pBatches)
            if (std::find(distinct.begin(), distinct.end(), b) == distinct.end())
                distinct.push_back(b);
        const Matrix D = pModel->GetBT2Range(&rSource, lo, hi, scores, rModelScores, true, &distinct);
        // Equal sizes mean that nothing was repeated, and D already has its rows in the requested
        // order.
        if (distinct.size() == pBatches->size())
            return D;
        Matrix result(static_cast<int>(pBatches->size()), D.SizeColumns(), kMissing);
        int r = 0;
        for (int b : *pBatches) {
            const auto it = std::find(distinct.begin(), distinct.end(), b);
            // The position in distinct counts from 0 and matrix rows from 1, hence the + 1. For
            // the list 3, 1, 3 the result takes rows 1, 2 and 1 of D.
            result.SetRow(++r, D[static_cast<int>(std::distance(distinct.begin(), it)) + 1]);
        }
        return result;
    }

    // The null list asks for all rows. Averages and deviations describe the whole set, even when
    // the caller lists a few batches next to them.
    Matrix M = pModel->GetBT2Range(&rSource, lo, hi, scores, rModelScores, true, nullptr);
    if (!pBatches && !bIterations)
        return M;
    NCDataVector<float> means, deviations;
    // This has to come before the segments are laid end to end: the statistics are taken over
    // segments and have G entries. Taken afterwards, they would be separate for each iteration and
    // maxIter times as long.
    if (pBatches)
        BatchT2::ColumnMeansAndDeviations(M, means, deviations);
    // From here on a row of M is a batch, which is what the entries of pBatches refer to.
    if (bIterations)
        M = SegmentsToBatches(M, s);
    if (!pBatches)
        return M;
    // The two vectors supply the rows for entries -1 and 0; the other entries pick rows of M.
    return GetBatches(M, *pBatches, &means, &deviations);
}

// The catalogue row of the distance decides whether the predictions or the model are the source.
// The pointer is a temporary that lives until the end of the return statement, which is enough
// because the matrix is returned by value.
Matrix GetProjectDataMatrix::GetAlignedRangeMat(ResultCatalogue::AlignedRange e, int iModel, int iFirst, int iLast,
                                                const IntegerList* pBatches) const
{
    if (ResultCatalogue::Row(ResultCatalogue::Row(e).eDistance).eSource == ResultCatalogue::DistanceSource::Predictions)
        return GetALBT2Range(iFirst, iLast, pBatches, *GetBatchPredictions(iModel, nullptr));
    return GetALBT2Range(iFirst, iLast, pBatches, *GetNCBatchModel(iModel));
}

Matrix GetProjectDataMatrix::GetAlignedT2RangeMat(int iModel, int iFirst, int iLast, const IntegerList* pBatches) const
{
    return GetAlignedRangeMat(ResultCatalogue::AlignedRange::T2Range, iModel, iFirst, iLast, pBatches);
}

Matrix GetProjectDataMatrix::GetAlignedT2RangePSMat(int iModel, int iFirst, int iLast,
                                                    const IntegerList* pBatches) const
{
    return GetAlignedRangeMat(ResultCatalogue::AlignedRange::T2RangePS, iModel, iFirst, iLast, pBatches);
}

// The single entry -1 gives a matrix of one row. It costs as much as the full range, since the
// average is formed over all batches.
MatrixPtr GetProjectDataMatrix::GetAlignedT2RangeAverageBatch(int iModel, int iFirst, int iLast) const
{
    const IntegerList list{-1};
    return std::make_unique<Matrix>(GetAlignedT2RangeMat(iModel, iFirst, iLast, &list));
}

MatrixPtr GetProjectDataMatrix::GetAlignedT2RangeStdDevBatch(int iModel, int iFirst, int iLast) const
{
    // Entry 0 is the standard-deviation row, not a batch; batches count from 1.
    const IntegerList list{0};
    return std::make_unique<Matrix>(GetAlignedT2RangeMat(iModel, iFirst, iLast, &list));
}

namespace
{
// The percentage of each row's area above the limit: 100 * E / (G * crit).
MatrixPtr AreaAboveLimit(const Matrix& M, double crit)
{
    // The result is one row with a column per batch, starting at 0, so a batch that stays within
    // the limit reads 0 and not missing. A matrix without columns leaves all of them at 0.
    auto pResult = std::make_unique<Matrix>(1, M.SizeRows(), 0.0f);
    const int G = M.SizeColumns();
    for (int k = 1; k <= M.SizeRows() && G > 0; ++k) {
        double E = 0.0;
        for (int j = 1; j <= G; ++j) {
            const double x = M[k][j];
            // Only the part above the limit counts, and a value equal to it adds nothing. With
            // crit = 10 the values 8, 12, 15, 10 give E = 2 + 5 = 7.
            if (x > crit)
                E += x - crit;
        }
        // The reference area spans the full row width. For the four values above it is 4 * 10 =
        // 40, which makes 17.5 percent. If the limit is not positive there is no area to relate
        // to, and an excess becomes missing.
        const double D = G * crit;
        if (E > 0.0)
            (*pResult)(1, k, D > 0.0 ? static_cast<float>(100.0 * E / D) : kMissing);
    }
    return pResult;
}

int BatchCount(const NCObservations& observations, const ObservationInfoVector& obs)
{
    // No lengths count as zero batches, which makes T2CritOfBatches throw.
    const auto pLengths = BatchUtilities::GetBatchLength(observations, obs);
    return pLengths ? pLengths->Size() : 0;
}
} // namespace

MatrixPtr GetProjectDataMatrix::GetAlignedRangeOOCBatchSumsMatrix(ResultCatalogue::AlignedRange e, int iModel,
                                                                  int iFirst, int iLast) const
{
    const auto pModel = GetProjectionModel(iModel);
    if (ResultCatalogue::Row(ResultCatalogue::Row(e).eDistance).eSource == ResultCatalogue::DistanceSource::Predictions)
        GetBatchPredictions(iModel, nullptr);
    // The null list keeps the rows in batch order with no statistics rows among them, so column k
    // of the result belongs to batch k.
    const Matrix M = GetAlignedRangeMat(e, iModel, iFirst, iLast, nullptr);
    // The limit rests on the number of batches the model was fitted on, also when the range comes
    // from predictions.
    const int N = BatchCount(mrProject.GetObservations(), pModel->GetObservationInfoVector());
    // The ends are still as the caller gave them, since sorting further down works on copies. The
    // absolute difference makes 4 and 2 count as 3 components, just like 2 and 4.
    return AreaAboveLimit(M, T2CritOfBatches(std::abs(iLast - iFirst) + 1, N));
}

MatrixPtr GetProjectDataMatrix::GetT2RangeAlignedOOCBatchSumsMatrix(int iModel, int iFirst, int iLast) const
{
    return GetAlignedRangeOOCBatchSumsMatrix(ResultCatalogue::AlignedRange::T2Range, iModel, iFirst, iLast);
}

MatrixPtr GetProjectDataMatrix::GetT2RangePSAlignedOOCBatchSumsMatrix(int iModel, int iFirst, int iLast) const
{
    return GetAlignedRangeOOCBatchSumsMatrix(ResultCatalogue::AlignedRange::T2RangePS, iModel, iFirst, iLast);
}

// Rows are added in the order average, standard deviation; GetLLLimits names them in that order.
// iLast matters for the T2 range alone, as the score and DModX limits belong to the single
// component iFirst.
MatrixPtr GetProjectDataMatrix::GetLLLimitsMatrix(ELimitType eLimit, int iModel, int iFirst, int iLast, bool bAverage,
                                                  bool bStdDev) const
{
    const auto pModel = GetNCBatchModel(iModel);
    auto pResult = std::make_unique<Matrix>();
    // A statistic the model does not have arrives as null and adds no row, so the result can have
    // fewer rows than were asked for.
    auto append = [&](const NCDataVector<float>* p) {
        if (p)
            pResult->InsertRow(pResult->SizeRows() + 1, *p);
    };
    switch (eLimit) {
    case eLimitScore:
        if (iFirst < 1 || iFirst > pModel->GetComponents())
            throw NCError(ExceptionMessage("Component out of range."));
        if (bAverage)
            append(pModel->GetAlignedTAverage(iFirst));
        if (bStdDev)
            append(pModel->GetAlignedTStdDev(iFirst));
        return pResult;
    // Component 0 is accepted here, unlike for scores, where counting starts at 1.
    case eLimitDModX:
        if (iFirst < 0 || iFirst > pModel->GetComponents())
            throw NCError(ExceptionMessage("Component out of range."));
        if (bAverage)
            append(pModel->GetAlignedDModXAverage(iFirst, TriState::Default, TriState::Default));
        if (bStdDev)
            append(pModel->GetAlignedDModXStdDev(iFirst, TriState::Default, TriState::Default));
        return pResult;
    // The component ends are not checked in this case because GetALBT2Range does so, after sorting
    // them.
    case eLimitT2Range: {
        // The batch statistics of the model's T2 range in its aligned form.
        const IntegerList list = StatisticList(bAverage, bStdDev);
        *pResult = GetAlignedRangeMat(ResultCatalogue::Row(ResultCatalogue::ObservationRange::T2Range).eAligned, iModel,
                                      iFirst, iLast, &list);
        return pResult;
    }
    }
    // The callers pass one of the three kinds.
    throw NCInternalError("GetProjectDataMatrix::GetLLLimitsMatrix",
                          ExceptionMessage("Unknown limit type {1}.") % static_cast<int>(eLimit));
}

// ---- tables -----------------------------------------------------------------------------------------

namespace
{
std::string RangePrefix(const char* szQuantity, int iModel, int lo, int hi)
{
    // For model 2 and components 1 to 3 the text is "M2.", the quantity, "[1 - 3]" and the aligned
    // suffix.
    return 'M' + std::to_string(iModel) + "." + szQuantity + "[" + std::to_string(lo) + " - " + std::to_string(hi) +
           "]" + Aligned();
}

// The translated text with %1% .. %3% filled with the numbers.
std::string FillNumbers(const char* szContext, const char* szText, const std::vector<std::string>& numbers)
{
    // The lookup comes before the filling, because the catalogue key is the text with its
    // placeholders.
    return DatasetText::Fill(dv3::pgettext<char>(szContext, szText), numbers);
}
} // namespace

// The source is fetched here rather than through GetAlignedRangeMat because the table also needs
// its observation information to name the rows.
std::unique_ptr<ProjectData> GetProjectData::GetAlignedRangeQuantity(ResultCatalogue::AlignedRange e, int iModel,
                                                                     int iFirst, int iLast,
                                                                     const IntegerList* pBatches) const
{
    const ResultCatalogue::AlignedRangeRow& row = ResultCatalogue::Row(e);
    if (ResultCatalogue::Row(row.eDistance).eSource == ResultCatalogue::DistanceSource::Predictions) {
        const auto pPred = mMatrix.GetBatchPredictions(iModel, nullptr);
        // GetALBT2Range sorts its own copies, so the ends are sorted here as well; otherwise the
        // row prefix could read "[3 - 1]".
        ModelUtilities::SortT2Components(iFirst, iLast);
        const Matrix values = mMatrix.GetALBT2Range(iFirst, iLast, pBatches, *pPred);
        return AlignedTable(pPred->GetObservationInfoVector(), pBatches, RangePrefix(row.szName, iModel, iFirst, iLast),
                            values, GetAlignedPSColumnIDs(iModel, pBatches));
    }
    const auto pModel = mMatrix.GetNCBatchModel(iModel);
    ModelUtilities::SortT2Components(iFirst, iLast);
    const Matrix values = mMatrix.GetALBT2Range(iFirst, iLast, pBatches, *pModel);
    return AlignedTable(pModel->GetObservationInfoVector(), pBatches, RangePrefix(row.szName, iModel, iFirst, iLast),
                        values, GetAlignedColumnIDs(iModel, pBatches));
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedRangeStatistics(ResultCatalogue::AlignedRange e, int iModel,
                                                                       int iFirst, int iLast, bool bAverage,
                                                                       bool bStdDev) const
{
    const ResultCatalogue::AlignedRangeRow& row = ResultCatalogue::Row(e);
    const IntegerList list = StatisticList(bAverage, bStdDev);
    // Some quantities show their statistics as ordinary rows of the aligned table, through entries
    // -1 and 0 of the list. The others go on to a table of their own, which is built from the
    // predictions.
    if (row.bStatisticsAsBatches)
        return GetAlignedRangeQuantity(e, iModel, iFirst, iLast, &list);
    const auto pPred = mMatrix.GetBatchPredictions(iModel, nullptr);
    ModelUtilities::SortT2Components(iFirst, iLast);
    const Matrix values = mMatrix.GetALBT2Range(iFirst, iLast, &list, *pPred);
    return CreateAlignedComponentAverageProjectData(values, iModel, iFirst, iLast, bAverage, bStdDev, pPred,
                                                    row.szName);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedRangeOOCBatchSums(ResultCatalogue::AlignedRange e, int iModel,
                                                                         int iFirst, int iLast) const
{
    const ResultCatalogue::AlignedRangeRow& row = ResultCatalogue::Row(e);
    // Sorted for the sake of the name; the limit itself does not depend on the order of the ends.
    ModelUtilities::SortT2Components(iFirst, iLast);
    // The order of the numbers is fixed by the text: %1% is the model, %2% the first and %3% the
    // last component.
    const std::string strName = FillNumbers(row.szOOCContext, row.szOOCText,
                                            {std::to_string(iModel), std::to_string(iFirst), std::to_string(iLast)});
    const RowIDs rows(strName.c_str(), mrProject);
    // The columns are batches, so they must come from the same source as the values: the predicted
    // batches or those of the model.
    const ColumnIDs columns =
        ResultCatalogue::Row(row.eDistance).eSource == ResultCatalogue::DistanceSource::Predictions
            ? GetPSOOCBatchSumsColumnIDs(iModel)
            : GetOOCBatchSumsColumnIDs(iModel);
    const auto pValues = mMatrix.GetAlignedRangeOOCBatchSumsMatrix(e, iModel, iFirst, iLast);
    return std::make_unique<ProjectData>(rows, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedT2Range(int iModel, int iFirst, int iLast,
                                                               const IntegerList* pBatches) const
{
    return GetAlignedRangeQuantity(ResultCatalogue::AlignedRange::T2Range, iModel, iFirst, iLast, pBatches);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedT2RangeStdDevAndAverage(int iModel, int iFirst, int iLast,
                                                                               bool bAverage, bool bStdDev) const
{
    return GetAlignedRangeStatistics(ResultCatalogue::AlignedRange::T2Range, iModel, iFirst, iLast, bAverage, bStdDev);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedT2RangePS(int iModel, int iFirst, int iLast,
                                                                 const IntegerList* pBatches) const
{
    return GetAlignedRangeQuantity(ResultCatalogue::AlignedRange::T2RangePS, iModel, iFirst, iLast, pBatches);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedT2RangePSStdDevAndAverage(int iModel, int iFirst, int iLast,
                                                                                 bool bAverage, bool bStdDev) const
{
    return GetAlignedRangeStatistics(ResultCatalogue::AlignedRange::T2RangePS, iModel, iFirst, iLast, bAverage,
                                     bStdDev);
}

std::unique_ptr<ProjectData> GetProjectData::GetT2RangeAlignedOOCBatchSums(int iModel, int iFirst, int iLast) const
{
    return GetAlignedRangeOOCBatchSums(ResultCatalogue::AlignedRange::T2Range, iModel, iFirst, iLast);
}

std::unique_ptr<ProjectData> GetProjectData::GetT2RangePSAlignedOOCBatchSums(int iModel, int iFirst, int iLast) const
{
    return GetAlignedRangeOOCBatchSums(ResultCatalogue::AlignedRange::T2RangePS, iModel, iFirst, iLast);
}

ColumnIDs GetProjectData::GetLLLimitsColumnIDs(int iModel) const
{
    // Without a batch list these are the columns of a full aligned table, so the limits line up
    // with the trajectories they are drawn against.
    return GetAlignedColumnIDs(iModel, nullptr);
}

std::unique_ptr<ProjectData> GetProjectData::GetLLLimits(GetProjectDataMatrix::ELimitType eLimit, int iModel,
                                                         int iFirst, int iLast) const
{
    // Stays null for a value outside the three kinds, which is then refused before any limits are
    // computed.
    const char* szKind = nullptr;
    switch (eLimit) {
    case GetProjectDataMatrix::eLimitScore:
        szKind = "T";
        break;
    case GetProjectDataMatrix::eLimitDModX:
        szKind = "DModX";
        break;
    case GetProjectDataMatrix::eLimitT2Range:
        szKind = "T2";
        break;
    }
    if (!szKind)
        throw NCInternalError("GetProjectData::GetLLLimits",
                              ExceptionMessage("Unknown limit type {1}.") % static_cast<int>(eLimit));
    // The parenthesis opened here is closed by the suffixes below: for the scores of model 3 the
    // names are "M3(T(Mean))" and "M3(T(StdDev))".
    const std::string strModel = 'M' + std::to_string(iModel) + "(" + szKind;
    NCStringVector names;
    // Names and values are matched by position, so the mean has to come first, as in
    // GetLLLimitsMatrix.
    names.InsertStrings(1, 1, strModel + "(Mean))");
    names.InsertStrings(2, 1, strModel + "(StdDev))");
    const auto pValues = mMatrix.GetLLLimitsMatrix(eLimit, iModel, iFirst, iLast, true, true);
    const RowIDs rows(names, mrProject, nullptr, nullptr, nullptr);
    return std::make_unique<ProjectData>(rows, GetLLLimitsColumnIDs(iModel), *pValues);
}
