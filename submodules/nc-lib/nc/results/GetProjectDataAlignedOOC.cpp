// Out-of-control batch sums: for each aligned batch trajectory, the area that
// lies outside average + k times the standard deviation of the model's
// batches, in percent of the band's area (one limit: of the area under it).
#include <cmath>
#include <sstream>
#include <string>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DatasetText.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/BatchModel.h"
#include "nc/model/BatchT2.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/PCAModel.h"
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
#include "nc/workset/ColumnTerm.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

using Matrix = GetProjectDataMatrix::Matrix;
using MatrixPtr = GetProjectDataMatrix::MatrixPtr;
using IntegerList = GetProjectDataMatrix::IntegerList;
using namespace GetProjectDataAlignedDetail;

namespace
{
using NCMissing::kMisDouble;
using NCMissing::kMissing;

// The column means and sample deviations of a matrix.
struct Band
{
    // One value per grid column, 1-based like the trajectory columns; a column where either vector
    // is missing is left out of the sums.
    NCDataVector<float> average;
    NCDataVector<float> stdDev;
};

Band ColumnBand(const Matrix& M)
{
    Band band;
    BatchT2::ColumnMeansAndDeviations(M, band.average, band.stdDev);
    return band;
}

// A null pointer leaves its vector empty, which does not meet the precondition of GetOOCBatchSums
// as soon as there are trajectories to measure.
Band StoredBand(const NCDataVector<float>* pAverage, const NCDataVector<float>* pStdDev)
{
    Band band;
    if (pAverage)
        band.average = *pAverage;
    if (pStdDev)
        band.stdDev = *pStdDev;
    return band;
}

// A band of one value throughout: the mean and sample deviation of the
// values (-99 with fewer than two present).
Band ConstantBand(const NCDataVector<float>& values, int iColumns)
{
    // Both vectors start out missing. If no value is present the band stays that way,
    // GetOOCBatchSums skips every column, and each batch ends at 0.
    Band band{NCDataVector<float>(iColumns, kMissing), NCDataVector<float>(iColumns, kMissing)};
    const int n = values.Size() - values.GetNumMisVal();
    if (n < 1)
        return band;
    const long double mean = values.GetMean();
    // Values are present here, so a mean equal to the missing marker is a real number. It is
    // stored as a float just beside the marker, since otherwise the whole band would be taken for
    // missing.
    band.average.SetAllValues(mean == kMisDouble ? -99.00001f : static_cast<float>(mean));
    // A sample deviation needs two values. With one value the deviation stays missing, and no
    // column is then measured.
    if (n >= 2)
        band.stdDev.SetAllValues(static_cast<float>(values.GetStdDev()));
    return band;
}

// A number as an output stream writes it by default ("3", "2.5", "-3").
std::string Number(double d)
{
    // Default stream formatting keeps six significant digits and drops trailing zeros, where
    // std::to_string would write 2.5 as "2.500000".
    std::ostringstream os;
    os << d;
    return os.str();
}

// The row name: the translated text filled with the numbers, then ", k2"
// for a second limit and " sigma".
std::string OOCName(const char* szContext, const char* szText, const std::vector<std::string>& numbers, double k2,
                    bool bSigma)
{
    std::string strText = dv3::pgettext<char>(szContext, szText);
    // The catalogue texts write a literal percent sign doubled. Each pair is reduced to one before
    // the numbers are filled in, so "XVar(%%s)" becomes "XVar(%s)". Searching on from pos + 1
    // steps over the sign that was kept, so four in a row end as two.
    for (std::size_t pos = strText.find("%%"); pos != std::string::npos; pos = strText.find("%%", pos + 1))
        strText.erase(pos, 1);
    std::string s = DatasetText::Fill(strText, numbers);
    if (bSigma) {
        // kMisDouble stands for "no second limit" here just as in GetOOCBatchSums, so name and
        // number agree on how many limits were applied.
        if (k2 != kMisDouble)
            s += ", " + Number(k2);
        s += " sigma";
    }
    return s;
}
} // namespace

// Returns one row with a percentage per batch. The areas are plain sums over grid columns, each
// column counting as width 1 whatever its distance in maturity. kMisDouble as k2 selects the
// single-limit form; the sign of each k selects the side on which a point is outside.
Matrix GetProjectDataMatrix::GetOOCBatchSums(const Matrix& rAligned, const NCDataVector<float>& rAverage,
                                             const NCDataVector<float>& rStdDev, double k1, double k2) const
{
    const int B = rAligned.SizeRows();
    const int P = rAligned.SizeColumns();
    // Every source builds the band on the grid of the trajectories.
    DV_PRECONDITION(B < 1 || P < 1 || (rAverage.Size() >= P && rStdDev.Size() >= P));
    // Zero is the result for a batch that never leaves the band, and also for one whose points
    // were all skipped as missing.
    Matrix result(1, B, 0.0f);
    for (int i = 1; i <= B && P > 0; ++i) {
        // E gathers the excess outside the limits and W the area to measure it against; both start
        // anew for each batch.
        double E = 0.0, W = 0.0;
        for (int k = 1; k <= P; ++k) {
            const float a = rAverage[k], s = rStdDev[k], x = rAligned[i][k];
            // The column is dropped from E and W alike, so the percentage refers to the part of
            // the trajectory that could be compared.
            if (a == kMissing || s == kMissing || x == kMissing)
                continue;
            const double L1 = k1 * s + a;
            // A positive k1 makes an upper limit, any other value a lower one. With average 10 and
            // deviation 2, k1 = 3 puts the limit at 16 and x = 18 exceeds it by 2; k1 = -3 puts it
            // at 4 and x = 3 falls short by 1.
            const double e1 = k1 > 0 ? x - L1 : L1 - x;
            if (e1 > 0)
                E += e1;
            if (k2 == kMisDouble) {
                // With a single limit the reference is the area between the limit and zero. Limits
                // below zero reduce it, so W can end at zero or less.
                W += L1;
                continue;
            }
            const double L2 = k2 * s + a;
            const double e2 = k2 > 0 ? x - L2 : L2 - x;
            if (e2 > 0)
                E += e2;
            // The absolute value lets the two limits come in either order. Continuing with average
            // 10, deviation 2 and limits 3 and -3, the column adds 16 - 4 = 12 to W; x = 18 adds 2
            // to E, which for this column alone gives 2 / 12, about 16.7 percent.
            W += std::fabs(L1 - L2);
        }
        // No area to measure against (W <= 0) has no share.
        if (E > 0)
            result(1, i, W > 0 ? static_cast<float>(E / W * 100.0) : kMissing);
    }
    return result;
}

namespace
{
// Moves a matrix returned by value onto the heap, as the public accessors hand out owning
// pointers.
MatrixPtr Owned(Matrix M)
{
    return std::make_unique<Matrix>(std::move(M));
}
} // namespace

// The trajectories come from row e and the limits from the row that e names as its band, which may
// be another one. That band is either stored with the model or, if the row has no stored getter,
// computed from the band row's aligned trajectories.
MatrixPtr GetProjectDataMatrix::GetAlignedScoreOOCBatchSumsMatrix(ResultCatalogue::AlignedScore e, int iModel,
                                                                  int iComponent, double k1, double k2) const
{
    const ResultCatalogue::AlignedScoreRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::AlignedScoreRow& band = ResultCatalogue::Row(row.eBand);
    if (!band.getStored) {
        // The average and deviation rows of the band row's trajectories.
        const Matrix T = GetAlignedScoreMat(e, iModel, iComponent, nullptr);
        // The order of this list fixes what S[1] and S[2] mean below: -1 asks for the average and
        // 0 for the deviation. Swapping the entries would exchange centre and width of the band.
        const IntegerList stats{-1, 0};
        const Matrix S = GetAlignedScoreMat(row.eBand, iModel, iComponent, &stats);
        const Band aligned{S[1], S[2]};
        return Owned(GetOOCBatchSums(T, aligned.average, aligned.stdDev, k1, k2));
    }
    const auto pModel = GetNCBatchModel(iModel);
    const Matrix T = GetAlignedScoreMat(e, iModel, iComponent, nullptr);
    // When the band belongs to a different row, the component is checked against the model itself
    // before it is used to fetch that row's stored vectors.
    if (row.eBand != e && (iComponent < 1 || iComponent > pModel->GetComponents()))
        throw NCError(ExceptionMessage("Component out of range."));
    const Band stored =
        StoredBand(band.getStoredAverage(*pModel, iComponent), band.getStoredStdDev(*pModel, iComponent));
    return Owned(GetOOCBatchSums(T, stored.average, stored.stdDev, k1, k2));
}

MatrixPtr GetProjectDataMatrix::GetTAlignedOOCBatchSumsMatrix(int iModel, int iComponent, double k1, double k2) const
{
    return GetAlignedScoreOOCBatchSumsMatrix(ResultCatalogue::AlignedScore::T, iModel, iComponent, k1, k2);
}

MatrixPtr GetProjectDataMatrix::GetTPSAlignedOOCBatchSumsMatrix(int iModel, int iComponent, double k1, double k2) const
{
    return GetAlignedScoreOOCBatchSumsMatrix(ResultCatalogue::AlignedScore::TPS, iModel, iComponent, k1, k2);
}

MatrixPtr GetProjectDataMatrix::GetTOAlignedOOCBatchSumsMatrix(int iModel, int iComponent, double k1, double k2) const
{
    return GetAlignedScoreOOCBatchSumsMatrix(ResultCatalogue::AlignedScore::To, iModel, iComponent, k1, k2);
}

MatrixPtr GetProjectDataMatrix::GetTOPSAlignedOOCBatchSumsMatrix(int iModel, int iComponent, double k1, double k2) const
{
    return GetAlignedScoreOOCBatchSumsMatrix(ResultCatalogue::AlignedScore::ToPS, iModel, iComponent, k1, k2);
}

// Distances are measured against one limit only, so the percentage refers to the area under
// average + k1 deviations. The band is taken from the model's stored vectors, also when the
// trajectories belong to another row.
MatrixPtr GetProjectDataMatrix::GetAlignedDistanceOOCBatchSumsMatrix(ResultCatalogue::AlignedDistance e, int iModel,
                                                                     int iComponent, double k1) const
{
    const ResultCatalogue::AlignedDistance eBand = ResultCatalogue::Row(e).eBand;
    // End marks a distance that has no band row; it must be refused before Row(eBand) is looked
    // up.
    if (eBand == ResultCatalogue::AlignedDistance::End)
        throw NCError(ExceptionMessage("No result name."));
    const ResultCatalogue::AlignedDistanceRow& band = ResultCatalogue::Row(eBand);
    const auto pModel = GetNCBatchModel(iModel);
    const TriState::State eDefault = TriState::Default;
    const Matrix D = GetAlignedDistanceMat(e, iModel, iComponent, eDefault, eDefault, nullptr);
    // The band is the model's own (stored trajectories are a model's).
    ResultCatalogue::DistanceFrom from;
    // The cast gives null for a model that is no ProjectionModel, and LimitOf receives that null
    // as it is.
    from.pProjection = std::dynamic_pointer_cast<const ProjectionModel>(pModel);
    // The component is held against the limit of the band row, not of row e, because it selects
    // the stored band vectors next.
    if (iComponent > ResultCatalogue::LimitOf(band, from))
        throw NCError(ExceptionMessage("Component out of range."));
    const Band stored = StoredBand(band.getStoredAverage(*pModel, iComponent, eDefault, eDefault),
                                   band.getStoredStdDev(*pModel, iComponent, eDefault, eDefault));
    // kMisDouble switches GetOOCBatchSums to its single-limit form.
    return Owned(GetOOCBatchSums(D, stored.average, stored.stdDev, k1, kMisDouble));
}

MatrixPtr GetProjectDataMatrix::GetDModXAlignedOOCBatchSumsMatrix(int iModel, int iComponent, double k1) const
{
    return GetAlignedDistanceOOCBatchSumsMatrix(ResultCatalogue::AlignedDistance::DModX, iModel, iComponent, k1);
}

MatrixPtr GetProjectDataMatrix::GetDModXPSAlignedOOCBatchSumsMatrix(int iModel, int iComponent, double k1) const
{
    return GetAlignedDistanceOOCBatchSumsMatrix(ResultCatalogue::AlignedDistance::DModXPS, iModel, iComponent, k1);
}

// No stored band is used here: the limits are the column means and deviations of the aligned
// matrix of the band row. Scaling and back-transformation are passed alike for values and band,
// since limits in other units would not be comparable.
MatrixPtr GetProjectDataMatrix::GetAlignedTermOOCBatchSumsMatrix(ResultCatalogue::AlignedTerm e, int iModel,
                                                                 int iComponent, bool bUnscaled, bool bBackTransformed,
                                                                 double k1, double k2) const
{
    const ResultCatalogue::AlignedTerm eBand = ResultCatalogue::Row(e).eBand;
    // The returned model is not kept; the call comes first, so an error it raises precedes any
    // work on the term matrix.
    if (eBand == e)
        GetProjectionModel(iModel);
    const Matrix Y = GetAlignedTermMat(e, iModel, iComponent, Tri(bUnscaled), Tri(bBackTransformed), nullptr);
    // If the term is its own band, the matrix already built is reused and not aligned a second
    // time.
    const Band band = ColumnBand(
        eBand == e ? Y : GetAlignedTermMat(eBand, iModel, iComponent, Tri(bUnscaled), Tri(bBackTransformed), nullptr));
    return Owned(GetOOCBatchSums(Y, band.average, band.stdDev, k1, k2));
}

MatrixPtr GetProjectDataMatrix::GetYPredAlignedOOCBatchSumsMatrix(int iModel, int iComponent, bool bUnscaled,
                                                                  bool bBackTransformed, double k1, double k2) const
{
    return GetAlignedTermOOCBatchSumsMatrix(ResultCatalogue::AlignedTerm::YPred, iModel, iComponent, bUnscaled,
                                            bBackTransformed, k1, k2);
}

MatrixPtr GetProjectDataMatrix::GetYPredPSAlignedOOCBatchSumsMatrix(int iModel, int iComponent, bool bUnscaled,
                                                                    bool bBackTransformed, double k1, double k2) const
{
    return GetAlignedTermOOCBatchSumsMatrix(ResultCatalogue::AlignedTerm::YPredPS, iModel, iComponent, bUnscaled,
                                            bBackTransformed, k1, k2);
}

namespace
{
// The model's aligned values of an X term; NCError for a term that is no X
// term of the model.
Matrix ModelXVar(const GetProjectDataMatrix& rMatrix, const NCBatchModel& rModel, bool bUnscaled, bool bBackTransformed,
                 const ColumnTerm& rTerm)
{
    Matrix X;
    // A false return means the term is not in the model, and X must not be used then; the two null
    // arguments ask for neither row names nor a selection of batches.
    if (!rMatrix.GetAlignedXVarMatrix(rModel, bUnscaled, bBackTransformed, rTerm, X, nullptr, nullptr))
        throw NCError(ExceptionMessage("The selected variable was not found in the model."));
    return X;
}

bool IsPCABatch(const NCBatchModel& rModel)
{
    // The pointer form of dynamic_cast answers a failed match with null, so no exception has to be
    // handled.
    return dynamic_cast<const NCPCModel*>(&rModel) != nullptr;
}

// The out-of-control sums of an X term's aligned values, the model's or its
// prediction set's (bPrediction), against the model's band: the term's
// workset values of a PCA batch model, else the model's aligned columns.
MatrixPtr XVarOOCBatchSums(const GetProjectDataMatrix& rMatrix, bool bPrediction, int iModel, bool bUnscaled,
                           bool bBackTransformed, const ColumnTerm& rTerm, double k1, double k2)
{
    const auto pModel = rMatrix.GetNCBatchModel(iModel);
    // The prediction set's trajectories are fetched only when asked for; otherwise an empty matrix
    // stands in and is not read.
    const Matrix predicted =
        bPrediction ? rMatrix.GetAlignedXVarPSMat(iModel, bUnscaled, bBackTransformed, rTerm, nullptr) : Matrix();
    // The model's aligned values are needed in both cases: they supply the band, or at least the
    // number of grid columns it has to cover.
    const Matrix modelX = ModelXVar(rMatrix, *pModel, bUnscaled, bBackTransformed, rTerm);
    Band band;
    if (IsPCABatch(*pModel)) {
        // The accessors below take a list of terms, so the single term is wrapped in one; its
        // values are then row 1 of the result.
        ColumnTerms terms;
        terms.AppendTerm(rTerm);
        const auto pValues = bPrediction ? rMatrix.GetXVarPSMatrix(iModel, bUnscaled, bBackTransformed, &terms, nullptr)
                                         : rMatrix.GetXVarMatrix(iModel, bUnscaled, bBackTransformed, &terms, nullptr);
        // The one mean and one deviation are spread over as many columns as the model's aligned
        // matrix has. If the accessor returns no row, an empty vector gives an all-missing band,
        // and the sums come out as 0.
        band = ConstantBand(pValues->SizeRows() > 0 ? (*pValues)[1] : NCDataVector<float>(), modelX.SizeColumns());
    } else {
        // Models other than PCA get a band that follows the grid, with a separate mean and
        // deviation over the batches at each column.
        band = ColumnBand(modelX);
    }
    return Owned(rMatrix.GetOOCBatchSums(bPrediction ? predicted : modelX, band.average, band.stdDev, k1, k2));
}
} // namespace

MatrixPtr GetProjectDataMatrix::GetXVarAlignedOOCBatchSumsMatrix(int iModel, bool bUnscaled, bool bBackTransformed,
                                                                 const ColumnTerm& rTerm, double k1, double k2) const
{
    return XVarOOCBatchSums(*this, false, iModel, bUnscaled, bBackTransformed, rTerm, k1, k2);
}

MatrixPtr GetProjectDataMatrix::GetXVarPSAlignedOOCBatchSumsMatrix(int iModel, bool bUnscaled, bool bBackTransformed,
                                                                   const ColumnTerm& rTerm, double k1, double k2) const
{
    return XVarOOCBatchSums(*this, true, iModel, bUnscaled, bBackTransformed, rTerm, k1, k2);
}

// ---- tables -----------------------------------------------------------------------------------------

namespace
{
// Builds one column label per batch from the first observation of each batch, in the order of the
// observation list. Column k of a sums row belongs to batch k, so this order has to match the rows
// of the aligned matrix.
ColumnIDs BatchColumns(const NCProject& rProject, const ObservationInfoVector& obs, int iModel)
{
    const NCObservations& observations = rProject.GetObservations();
    const auto pBeginnings = BatchUtilities::GetBatchBeginnings(observations, obs);
    // Null beginnings mean that the observations form no batches, which is an error here and not
    // an empty table.
    if (!pBeginnings)
        throw NCError(ExceptionMessage("Not a batch model."));
    NCStringVector names;
    // Inserting at position k, one past the current end, appends. A batch without an identifier
    // still gets an entry, an empty one, so later labels do not shift.
    for (int k = 1; k <= pBeginnings->Size(); ++k)
        names.InsertStrings(k, 1, BatchName(observations, obs[(*pBeginnings)[k]]));
    return ColumnIDs(names, "Batches", rProject, ColumnIDs::BatchStr, iModel);
}
} // namespace

ColumnIDs GetProjectData::GetOOCBatchSumsColumnIDs(int iModel) const
{
    // The model returned by the call lives until the whole return expression is done, so its
    // observation list can be passed on without keeping the model in a variable.
    return BatchColumns(mrProject, mMatrix.GetProjectionModel(iModel)->GetObservationInfoVector(), iModel);
}

ColumnIDs GetProjectData::GetPSOOCBatchSumsColumnIDs(int iModel) const
{
    // The labels come from the prediction set's observations, whose batches need not be those of
    // the model.
    return BatchColumns(mrProject, mMatrix.GetBatchPredictions(iModel, nullptr)->GetObservationInfoVector(), iModel);
}

// Puts the sums of an aligned score into a one-row table: the row name carries model, component
// and limits, the columns carry the batches.
std::unique_ptr<ProjectData> GetProjectData::GetAlignedScoreOOCBatchSums(ResultCatalogue::AlignedScore e, int iModel,
                                                                         int iComponent, double k1, double k2) const
{
    const ResultCatalogue::AlignedScoreRow& row = ResultCatalogue::Row(e);
    const std::string strName = OOCName(row.szOOCContext, row.szOOCText,
                                        {std::to_string(iModel), std::to_string(iComponent), Number(k1)}, k2, true);
    const RowIDs rows(strName.c_str(), mrProject);
    // The catalogue row's observation source decides between model and prediction batches, so a
    // score added to the catalogue needs no new branch here.
    const bool bModel = ResultCatalogue::Row(row.eObservation).eSource == ResultCatalogue::Source::Model;
    const ColumnIDs columns = bModel ? GetOOCBatchSumsColumnIDs(iModel) : GetPSOOCBatchSumsColumnIDs(iModel);
    return std::make_unique<ProjectData>(rows, columns,
                                         *mMatrix.GetAlignedScoreOOCBatchSumsMatrix(e, iModel, iComponent, k1, k2));
}

std::unique_ptr<ProjectData> GetProjectData::GetTAlignedOOCBatchSums(int iModel, int iComponent, double k1,
                                                                     double k2) const
{
    return GetAlignedScoreOOCBatchSums(ResultCatalogue::AlignedScore::T, iModel, iComponent, k1, k2);
}

std::unique_ptr<ProjectData> GetProjectData::GetTPSAlignedOOCBatchSums(int iModel, int iComponent, double k1,
                                                                       double k2) const
{
    return GetAlignedScoreOOCBatchSums(ResultCatalogue::AlignedScore::TPS, iModel, iComponent, k1, k2);
}

std::unique_ptr<ProjectData> GetProjectData::GetTOAlignedOOCBatchSums(int iModel, int iComponent, double k1,
                                                                      double k2) const
{
    return GetAlignedScoreOOCBatchSums(ResultCatalogue::AlignedScore::To, iModel, iComponent, k1, k2);
}

std::unique_ptr<ProjectData> GetProjectData::GetTOPSAlignedOOCBatchSums(int iModel, int iComponent, double k1,
                                                                        double k2) const
{
    return GetAlignedScoreOOCBatchSums(ResultCatalogue::AlignedScore::ToPS, iModel, iComponent, k1, k2);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedDistanceOOCBatchSums(ResultCatalogue::AlignedDistance e,
                                                                            int iModel, int iComponent, double k1) const
{
    const ResultCatalogue::AlignedDistanceRow& row = ResultCatalogue::Row(e);
    // A distance without a name text has no such result. Refusing it here also keeps a null text
    // from reaching OOCName.
    if (!row.szOOCText)
        throw NCError(ExceptionMessage("No result name."));
    // With kMisDouble and no sigma suffix the name ends with the filled text itself; k1 appears
    // only through its place in that text.
    const std::string strName =
        OOCName(row.szOOCContext, row.szOOCText, {std::to_string(iModel), std::to_string(iComponent), Number(k1)},
                kMisDouble, false);
    const RowIDs rows(strName.c_str(), mrProject);
    const bool bModel = ResultCatalogue::Row(row.eDistance).eSource == ResultCatalogue::DistanceSource::Projection;
    const ColumnIDs columns = bModel ? GetOOCBatchSumsColumnIDs(iModel) : GetPSOOCBatchSumsColumnIDs(iModel);
    return std::make_unique<ProjectData>(rows, columns,
                                         *mMatrix.GetAlignedDistanceOOCBatchSumsMatrix(e, iModel, iComponent, k1));
}

std::unique_ptr<ProjectData> GetProjectData::GetDModXAlignedOOCBatchSums(int iModel, int iComponent, double k1) const
{
    return GetAlignedDistanceOOCBatchSums(ResultCatalogue::AlignedDistance::DModX, iModel, iComponent, k1);
}

std::unique_ptr<ProjectData> GetProjectData::GetDModXPSAlignedOOCBatchSums(int iModel, int iComponent, double k1) const
{
    return GetAlignedDistanceOOCBatchSums(ResultCatalogue::AlignedDistance::DModXPS, iModel, iComponent, k1);
}

std::unique_ptr<ProjectData> GetProjectData::GetAlignedTermOOCBatchSums(ResultCatalogue::AlignedTerm e, int iModel,
                                                                        int iComponent, bool bUnscaled,
                                                                        bool bBackTransformed, const ColumnTerm& rTerm,
                                                                        double k1, double k2) const
{
    const ResultCatalogue::AlignedTermRow& row = ResultCatalogue::Row(e);
    const std::string strName = OOCName(row.szOOCContext, row.szOOCText,
                                        {std::to_string(iModel), std::to_string(iComponent), Number(k1)}, k2, true);
    const RowIDs rows(rTerm, strName.c_str(), mrProject, UsedVarAliases(mrProject, iModel), false);
    // For terms it is the source of the eTerm row that tells model from prediction set; Predictive
    // selects the model's batches.
    const bool bModel = ResultCatalogue::Row(row.eTerm).eSource == ResultCatalogue::DistanceSource::Predictive;
    const ColumnIDs columns = bModel ? GetOOCBatchSumsColumnIDs(iModel) : GetPSOOCBatchSumsColumnIDs(iModel);
    return std::make_unique<ProjectData>(
        rows, columns,
        *mMatrix.GetAlignedTermOOCBatchSumsMatrix(e, iModel, iComponent, bUnscaled, bBackTransformed, k1, k2));
}

std::unique_ptr<ProjectData> GetProjectData::GetYPredAlignedOOCBatchSums(int iModel, int iComponent, bool bUnscaled,
                                                                         bool bBackTransformed, const ColumnTerm& rTerm,
                                                                         double k1, double k2) const
{
    return GetAlignedTermOOCBatchSums(ResultCatalogue::AlignedTerm::YPred, iModel, iComponent, bUnscaled,
                                      bBackTransformed, rTerm, k1, k2);
}

std::unique_ptr<ProjectData> GetProjectData::GetYPredPSAlignedOOCBatchSums(int iModel, int iComponent, bool bUnscaled,
                                                                           bool bBackTransformed,
                                                                           const ColumnTerm& rTerm, double k1,
                                                                           double k2) const
{
    return GetAlignedTermOOCBatchSums(ResultCatalogue::AlignedTerm::YPredPS, iModel, iComponent, bUnscaled,
                                      bBackTransformed, rTerm, k1, k2);
}

namespace
{
// The out-of-control sums of an aligned X variable, the model's or its
// prediction set's (bPrediction).
std::unique_ptr<ProjectData> XVarAlignedOOCBatchSums(const GetProjectData& rData, const NCProject& rProject,
                                                     const GetProjectDataMatrix& rMatrix, bool bPrediction, int iModel,
                                                     bool bUnscaled, bool bBackTransformed, const ColumnTerm& rTerm,
                                                     double k1, double k2)
{
    // The context string must stay exactly paired with its text, as the two together are the key
    // for finding the translation.
    const char* szContext =
        bPrediction ? "Don't translate M%1%.XVarPS(%%s), %2%=a number" : "Don't translate M%1%.XVar(%%s), %2%=a number";
    const char* szText = bPrediction ? "M%1%.XVarPS(%%s) Aligned percent of area outside %2%"
                                     : "M%1%.XVar(%%s) Aligned percent of area outside %2%";
    // X variables have no component, so the second number is k1. Untranslated, model 3 with limits
    // 2 and -2 gives "M3.XVar(%s) Aligned percent of area outside 2, -2 sigma"; the remaining %s
    // is the place for the term's name.
    const std::string strName = OOCName(szContext, szText, {std::to_string(iModel), Number(k1)}, k2, true);
    NCStringVector names;
    names.InsertStrings(1, 1, strName);
    // The last flag is set only if the values are both unscaled and back-transformed; either one
    // alone is not enough.
    const RowIDs rows(rTerm, names, rProject, UsedVarAliases(rProject, iModel), bUnscaled && bBackTransformed);
    const ColumnIDs columns =
        bPrediction ? rData.GetPSOOCBatchSumsColumnIDs(iModel) : rData.GetOOCBatchSumsColumnIDs(iModel);
    // The same bPrediction must choose both columns and sums, or the percentages would stand under
    // the batch names of the other set.
    const MatrixPtr pSums =
        bPrediction ? rMatrix.GetXVarPSAlignedOOCBatchSumsMatrix(iModel, bUnscaled, bBackTransformed, rTerm, k1, k2)
                    : rMatrix.GetXVarAlignedOOCBatchSumsMatrix(iModel, bUnscaled, bBackTransformed, rTerm, k1, k2);
    return std::make_unique<ProjectData>(rows, columns, *pSums);
}
} // namespace

std::unique_ptr<ProjectData> GetProjectData::GetXVarAlignedOOCBatchSums(int iModel, bool bUnscaled,
                                                                        bool bBackTransformed, const ColumnTerm& rTerm,
                                                                        double k1, double k2) const
{
    return XVarAlignedOOCBatchSums(*this, mrProject, mMatrix, false, iModel, bUnscaled, bBackTransformed, rTerm, k1,
                                   k2);
}

std::unique_ptr<ProjectData> GetProjectData::GetXVarPSAlignedOOCBatchSums(int iModel, bool bUnscaled,
                                                                          bool bBackTransformed,
                                                                          const ColumnTerm& rTerm, double k1,
                                                                          double k2) const
{
    return XVarAlignedOOCBatchSums(*this, mrProject, mMatrix, true, iModel, bUnscaled, bBackTransformed, rTerm, k1, k2);
}
