// Contributions at points of batch trajectories: the lookup of the two
// observations that bracket a point's maturity in its batch, the model's
// average batch, averaged batch scores, and the four contributions.
//
// Every matrix a request needs (X, residuals, scores) is read from the
// source once per request; each point then costs one walk over the segment
// starts and one scan of its own batch, so a request is linear in the
// number of points.
#include <cmath>
#include <set>
#include <string>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/dataset/varobs.h"
#include "nc/mat/DataVectorUtilities.h"
#include "nc/model/Contributions.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/DvStdString.h"

namespace Contributions::Detail
{
namespace
{
using NCMissing::kMis;

bool IsBlankName(const std::string& s)
{
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

const std::string& Identifier(const ObservationInfo* pInfo, int iSeries)
{
    // Never destroyed: calls made while the process exits use it.
    static const std::string& kEmpty = *new std::string();
    return pInfo ? pInfo->GetUserID(iSeries) : kEmpty;
}

const std::string& BatchOf(const NCObservations& obs, const ObservationInfo* pInfo)
{
    return Identifier(pInfo, obs.GetRawBatchID());
}

const std::string& PhaseIterationOf(const NCObservations& obs, const ObservationInfo* pInfo)
{
    return Identifier(pInfo, obs.GetRawPhaseIterationID());
}

bool SameName(const std::string& a, const std::string& b)
{
    return DvStdString::CompareNoCase(a, b) == 0;
}

bool Present(const FloatVector& M, int i)
{
    return M[i] != kMis;
}

// The segment [rFirst, rSecond] narrowed to the observations that bracket
// the maturity (steps after the batch is found).
void Bracket(float m, int& rFirst, int& rSecond, const FloatVector& M)
{
    int lo = -1;
    for (int i = rFirst; i <= rSecond; ++i)
        if (Present(M, i)) {
            lo = i;
            break;
        }
    if (lo < 0)
        return;
    int hi = lo;
    for (int i = rSecond; i > lo; --i)
        if (Present(M, i)) {
            hi = i;
            break;
        }
    const float d = M[hi] >= M[lo] ? 1.0f : -1.0f;
    for (int i = rFirst; i <= rSecond - 1; ++i) {
        if (!Present(M, i))
            continue;
        if (d * M[i] <= d * m)
            rFirst = i;
        else
            break;
    }
    if (rFirst < rSecond)
        for (int i = rSecond; i >= rFirst + 1; --i) {
            if (!Present(M, i))
                continue;
            if (d * M[i] > d * m)
                rSecond = i;
            else
                break;
        }
    const bool bFirst = Present(M, rFirst), bSecond = Present(M, rSecond);
    if (bFirst && !bSecond) {
        int k = rFirst;
        for (int i = rFirst - 1; i >= lo; --i)
            if (Present(M, i)) {
                k = i;
                break;
            }
        rSecond = k;
    } else if (!bFirst && !bSecond) {
        rFirst = rSecond = -1;
    } else if (!bFirst && bSecond) {
        int k = rSecond;
        for (int i = rSecond + 1; i <= hi; ++i)
            if (Present(M, i)) {
                k = i;
                break;
            }
        rFirst = k;
    }
}

// The row of values interpolated at m between the two observations.
FloatVector RowAt(const FloatMatrix& values, const FloatVector& M, int i1, int i2, float m)
{
    if (i1 < 1 || i2 < 1 || i1 > values.SizeRows() || i2 > values.SizeRows())
        return FloatVector(values.SizeColumns(), kMis);
    return NCDataVectorUtilities::InterPolate(M[i1], M[i2], values[i1], values[i2], m, DvMath::Constant);
}

float ValueAt(const FloatVector& v, const FloatVector& M, int i1, int i2, float m)
{
    if (i1 < 1 || i2 < 1 || i1 > v.Size() || i2 > v.Size())
        return kMis;
    return NCDataVectorUtilities::InterPolate(M[i1], M[i2], FloatVector(1, v[i1]), FloatVector(1, v[i2]), m,
                                              DvMath::Constant)[1];
}

// Column means (present values; -99 where none) of rows of K columns.
FloatVector ColumnMean(const std::vector<FloatVector>& rows, int K)
{
    std::vector<long double> sum(static_cast<std::size_t>(K) + 1, 0.0L);
    std::vector<int> count(static_cast<std::size_t>(K) + 1, 0);
    for (const FloatVector& row : rows)
        for (int j = 1; j <= K && j <= row.Size(); ++j)
            if (row[j] != kMis) {
                sum[static_cast<std::size_t>(j)] += row[j];
                ++count[static_cast<std::size_t>(j)];
            }
    FloatVector mean(K);
    for (int j = 1; j <= K; ++j)
        if (const int n = count[static_cast<std::size_t>(j)]; n > 0) {
            const float v = static_cast<float>(sum[static_cast<std::size_t>(j)] / n);
            mean(j, v == kMis ? -99.00001f : v);
        }
    return mean;
}

// The observations that bracket a named point; -1 when its batch is not in
// the source. An unnamed point is refused: read over the whole list, its
// bracket pairs an observation of the first batch with one of the last,
// and the row read between them blends two batches. A reference point that
// names kWholeListBatch asks for that whole-list read (bWholeList).
void Locate(const DataSource& rSource, const ContributionPoint& p, const FloatVector& M,
            const VarObsInfoVector<ObservationInfo>& infos, int& i1, int& i2, bool bWholeList = false)
{
    if (bWholeList) {
        FindReqMaturityIndexes(rSource, p.mfMaturity, std::string(), std::string(), i1, i2, M, 1, infos);
        return;
    }
    if (IsBlankName(p.mstrBatch))
        throw NCError(ExceptionMessage("A batch point of the contributions names no batch."));
    FindReqMaturityIndexes(rSource, p.mfMaturity, p.mstrBatch, p.mstrPhaseIteration, i1, i2, M, 1, infos);
}

// The row of values at a point; false when its batch is not in the source.
bool FoundPointRow(const DataSource& rSource, const ContributionPoint& p, const FloatMatrix& values,
                   const FloatVector& M, const VarObsInfoVector<ObservationInfo>& infos, FloatVector& rRow,
                   bool bWholeList = false)
{
    int i1 = -1, i2 = -1;
    Locate(rSource, p, M, infos, i1, i2, bWholeList);
    if (i1 < 0)
        return false;
    rRow = RowAt(values, M, i1, i2, p.mfMaturity);
    return true;
}

// The row of values at a point: the missing-batch error when its batch is
// not in the source.
FloatVector PointRow(const DataSource& rSource, const ContributionPoint& p, const FloatMatrix& values,
                     const FloatVector& M, const VarObsInfoVector<ObservationInfo>& infos)
{
    FloatVector row;
    if (!FoundPointRow(rSource, p, values, M, infos, row))
        ThrowMissingBatchMaturityException(p.mstrBatch, p.mfMaturity);
    return row;
}

void CheckMaturities(const FloatVector& M, const VarObsInfoVector<ObservationInfo>& infos)
{
    if (M.Size() != infos.Size())
        throw NCError(ExceptionMessage("The maturity of the batch observations is not available."));
}

// The comparison average of the score contributions; false when a point has
// no maturity or its batch is not in the source.
bool ComparisonAverage(const DataSource& rSource, const BatchSource& rBatch, const PointVector& comparison,
                       FloatVector& rAverage)
{
    const FloatMatrix& X = rSource.GetXMatrix();
    const FloatVector M = rBatch.GetBatchYVarTreated();
    const auto& infos = rSource.GetObservationInfoVector();
    CheckMaturities(M, infos);
    std::vector<FloatVector> rows;
    rows.reserve(comparison.size());
    for (const ContributionPoint& p : comparison) {
        if (p.mfMaturity == kMis)
            return false;
        rows.emplace_back();
        if (!FoundPointRow(rSource, p, X, M, infos, rows.back()))
            return false;
    }
    rAverage = ColumnMean(rows, X.SizeColumns());
    return true;
}

// The reference average of the score contributions: unnamed points are the
// model's average batch, points named kWholeListBatch are read over the
// whole observation list of the source; false when a named point's batch
// is not in the source (a missing maturity gives a missing row, which drops
// out).
bool ReferenceAverage(const DataSource& rSource, const BatchSource& rBatch, const PointVector& reference,
                      FloatVector& rAverage)
{
    const FloatMatrix& X = rSource.GetXMatrix();
    const FloatVector M = rBatch.GetBatchYVarTreated();
    const auto& infos = rSource.GetObservationInfoVector();
    CheckMaturities(M, infos);
    const FloatMatrix* pModelX = nullptr;
    FloatVector modelM;
    std::vector<FloatVector> rows;
    rows.reserve(reference.size());
    for (const ContributionPoint& p : reference) {
        if (IsBlankName(p.mstrBatch)) {
            if (!pModelX) {
                // The source keeps the model's X: the points of a request
                // and the weights' scale share one read.
                pModelX = &rSource.GetModelXMatrix();
                modelM = rBatch.GetModelBatchYVarTreated();
            }
            rows.push_back(GetAverage(rSource, p.mfMaturity, pModelX, modelM, rSource.GetModelObservationInfoVector(),
                                      rSource.GetModelSegments()));
            continue;
        }
        rows.emplace_back();
        if (!FoundPointRow(rSource, p, X, M, infos, rows.back(), p.mstrBatch == ContributionPoint::kWholeListBatch))
            return false;
    }
    rAverage = ColumnMean(rows, X.SizeColumns());
    return true;
}

// The mean of the rows of values at the group's points.
FloatVector GroupRows(const DataSource& rSource, const FloatMatrix& values, const FloatVector& M,
                      const PointVector& group, bool bRefuseMissingMaturity)
{
    if (group.empty())
        throw NCError(ExceptionMessage("Comparison group of observations expected to have at least one observation."));
    const auto& infos = rSource.GetObservationInfoVector();
    CheckMaturities(M, infos);
    std::vector<FloatVector> rows;
    rows.reserve(group.size());
    for (const ContributionPoint& p : group) {
        if (bRefuseMissingMaturity && p.mfMaturity == kMis)
            ThrowMissingBatchMaturityException(p.mstrBatch, p.mfMaturity);
        rows.push_back(PointRow(rSource, p, values, M, infos));
    }
    return ColumnMean(rows, values.SizeColumns());
}

FloatVector WeightOf(const DataSource& rSource, const PredictiveSource* pPredictive, WeightTypeE::WeightType eType,
                     int a, int yIndex)
{
    if (pPredictive)
        return GetWeightVector(rSource, pPredictive, eType, a, yIndex);
    if (WeightTypeE::NeedsPredictive(eType))
        throw NCError(ExceptionMessage("{1} can not be used as a contribution weight for non-predictive models.") %
                      WeightTypeE::GetWeightName(eType));
    return GetWeightVector(rSource, eType, a);
}

// The spread of the B x |U| values about the mean of the present ones:
// sqrt(S / (B |U| - 1)), S summed over the present values and the count
// B |U| including the missing ones. The divisor is the count of the grid
// of segments and maturities, not of the scores present: a segment without
// a score at a maturity is still one of the places the spread is taken
// over, as the weights count every variable and the combined form every
// row (dividing by the present count less one would widen the spread of a
// component with gaps). Missing for a single value (one model segment at
// one maturity: no spread, the component then carries no weight) and when
// no value is present.
float Spread(const FloatVector& v)
{
    long double sum = 0;
    int n = 0;
    for (int i = 1; i <= v.Size(); ++i)
        if (v[i] != kMis) {
            sum += v[i];
            ++n;
        }
    if (v.Size() < 2 || n == 0)
        return kMis;
    const long double mean = sum / n;
    long double S2 = 0;
    for (int i = 1; i <= v.Size(); ++i)
        if (v[i] != kMis) {
            const long double d = static_cast<long double>(v[i]) - mean;
            S2 += d * d;
        }
    return static_cast<float>(std::sqrt(static_cast<double>(S2 / (v.Size() - 1))));
}

// Per listed component, the spread of the model's batch scores at the
// maturities asked for: every segment at every maturity of U.
FloatVector ScoreScale(const DataSource& rSource, const BatchSource& rBatch, const std::set<float>& U,
                       const std::vector<WeightTypeE::WeightType>& types, const IntegerList& components)
{
    const auto& infos = rSource.GetModelObservationInfoVector();
    const NCObservations& obs = rSource.GetObservations();
    const FloatVector M = rBatch.GetModelBatchYVarTreated();
    CheckMaturities(M, infos);
    const auto pBeginnings = BatchUtilities::GetPhaseBeginnings(obs, infos);
    const int B = pBeginnings ? pBeginnings->Size() : 0;
    // The brackets of every segment at every maturity, found once.
    std::vector<std::pair<int, int>> brackets;
    brackets.reserve(static_cast<std::size_t>(B) * U.size());
    for (int b = 1; b <= B; ++b) {
        const int start = (*pBeginnings)[b];
        const ObservationInfo* pInfo = infos[start];
        for (const float mu : U) {
            int i1 = -1, i2 = -1;
            FindReqMaturityIndexes(rSource, mu, BatchOf(obs, pInfo), PhaseIterationOf(obs, pInfo), i1, i2, M, start,
                                   infos);
            brackets.emplace_back(i1, i2);
        }
    }
    FloatMatrix T, To;
    FloatVector scale;
    auto it = components.begin();
    for (std::size_t k = 0; k < types.size() && it != components.end(); ++k, ++it) {
        const bool bPo = types[k] == WeightTypeE::Po;
        FloatMatrix& S = bPo ? To : T;
        if (S.SizeRows() == 0)
            S = bPo ? rSource.GetModelTo() : rSource.GetModelT();
        if (*it < 1 || *it > S.SizeRows())
            throw NCError(ExceptionMessage("Invalid component for contribution"));
        const FloatVector& t = S[*it];
        FloatVector v;
        v.Reserve(static_cast<int>(brackets.size()));
        std::size_t j = 0;
        for (int b = 1; b <= B; ++b)
            for (const float mu : U) {
                const auto [i1, i2] = brackets[j++];
                v.push_back(i1 < 0 ? kMis : ValueAt(t, M, i1, i2, mu));
            }
        scale.push_back(Spread(v));
    }
    return scale;
}
} // namespace

void FindReqMaturityIndexes(const DataSource& rSource, float fMaturity, const std::string& strBatch,
                            const std::string& strPhaseIteration, int& rFirst, int& rSecond,
                            const FloatVector& maturities, int iStartPosition,
                            const VarObsInfoVector<ObservationInfo>& infos)
{
    const int n = infos.Size();
    rFirst = 1;
    rSecond = n;
    if (fMaturity == kMis)
        return;
    if (n == 0 || maturities.Size() < n) {
        rFirst = rSecond = -1;
        return;
    }
    if (!IsBlankName(strBatch)) {
        const NCObservations& obs = rSource.GetObservations();
        const bool bPhaseIterations = obs.GetRawPhaseIterationID() > 0;
        int pos = iStartPosition < 1 ? 1 : iStartPosition;
        for (;;) {
            if (pos > n) {
                rFirst = rSecond = -1;
                return;
            }
            const ObservationInfo* pInfo = infos[pos];
            const int next = BatchUtilities::FindNextBatchOrPhase(obs, infos, pos, true);
            if (SameName(BatchOf(obs, pInfo), strBatch) &&
                (!bPhaseIterations || SameName(PhaseIterationOf(obs, pInfo), strPhaseIteration))) {
                rFirst = pos;
                rSecond = next > 0 ? next - 1 : n;
                break;
            }
            if (next <= pos) {
                rFirst = rSecond = -1;
                return;
            }
            pos = next;
        }
    }
    Bracket(fMaturity, rFirst, rSecond, maturities);
}

void ThrowMissingBatchMaturityException(const std::string& strBatch, float fMaturity)
{
    if (fMaturity == kMis)
        throw NCError(ExceptionMessage("Could not find values for batch {1}.") % strBatch);
    throw NCError(ExceptionMessage("Could not find values for batch {1}, maturity {2}.") % strBatch % fMaturity);
}

DataSource::Segments FindSegments(const DataSource& rSource, const VarObsInfoVector<ObservationInfo>& infos)
{
    const NCObservations& obs = rSource.GetObservations();
    DataSource::Segments segments;
    for (int pos = infos.Size() > 0 ? 1 : -1; pos > 0;) {
        const int next = BatchUtilities::FindNextBatchOrPhase(obs, infos, pos, true);
        segments.emplace_back(pos, next > 0 ? next - 1 : infos.Size());
        pos = next > pos ? next : -1;
    }
    return segments;
}

FloatVector GetAverage(const DataSource& rSource, float fMaturity, const FloatMatrix* pValues,
                       const FloatVector& maturities, const VarObsInfoVector<ObservationInfo>& infos)
{
    return GetAverage(rSource, fMaturity, pValues, maturities, infos, FindSegments(rSource, infos));
}

FloatVector GetAverage(const DataSource& rSource, float fMaturity, const FloatMatrix* pValues,
                       const FloatVector& maturities, const VarObsInfoVector<ObservationInfo>& infos,
                       const DataSource::Segments& segments)
{
    if (!pValues || pValues->SizeRows() != infos.Size())
        throw NCError(ExceptionMessage("The model data of the average batch are not available."));
    const NCObservations& obs = rSource.GetObservations();
    const int n = infos.Size();
    std::vector<FloatVector> rows;
    rows.reserve(segments.size());
    for (const auto& [first, last] : segments) {
        // Each segment is bracketed in place: its own batch (and phase
        // iteration) is the one FindReqMaturityIndexes would find from its
        // start; a missing maturity, too few maturities or an unnamed batch
        // take FindReqMaturityIndexes' whole-list and missing answers.
        const std::string& strBatch = BatchOf(obs, infos[first]);
        int i1 = first, i2 = last;
        if (fMaturity == kMis || n == 0 || maturities.Size() < n || IsBlankName(strBatch))
            FindReqMaturityIndexes(rSource, fMaturity, strBatch, PhaseIterationOf(obs, infos[first]), i1, i2,
                                   maturities, first, infos);
        else
            Bracket(fMaturity, i1, i2, maturities);
        if (i1 < 0)
            ThrowMissingBatchMaturityException(strBatch, fMaturity);
        rows.push_back(RowAt(*pValues, maturities, i1, i2, fMaturity));
    }
    return ColumnMean(rows, pValues->SizeColumns());
}

FloatVector BatchScoresGetter::Scores(const PointVector& points, const std::vector<int>& starts,
                                      const FloatVector& maturities, ScoresFn scores, ScoresFn orthogonalScores,
                                      const VarObsInfoVector<ObservationInfo>& infos) const
{
    CheckMaturities(maturities, infos);
    FloatMatrix T, To;
    std::vector<FloatVector> perComponent; // one vector of point scores per component
    std::vector<std::pair<int, int>> brackets;
    brackets.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ContributionPoint& p = points[i];
        int i1 = -1, i2 = -1;
        if (IsBlankName(p.mstrBatch))
            throw NCError(ExceptionMessage("Internal error in Contributions::GetBatchScores"));
        FindReqMaturityIndexes(mrSource, p.mfMaturity, p.mstrBatch, p.mstrPhaseIteration, i1, i2, maturities, starts[i],
                               infos);
        if (i1 < 0)
            ThrowMissingBatchMaturityException(p.mstrBatch, p.mfMaturity);
        brackets.emplace_back(i1, i2);
    }
    FloatVector result;
    auto it = mrComponents.begin();
    for (std::size_t k = 0; k < mrTypes.size() && it != mrComponents.end(); ++k, ++it) {
        const bool bPo = mrTypes[k] == WeightTypeE::Po;
        FloatMatrix& S = bPo ? To : T;
        if (S.SizeRows() == 0)
            S = (mrSource.*(bPo ? orthogonalScores : scores))();
        if (*it < 1 || *it > S.SizeRows())
            throw NCError(ExceptionMessage("Invalid component for contribution"));
        const FloatVector& t = S[*it];
        long double sum = 0;
        int n = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const float v = ValueAt(t, maturities, brackets[i].first, brackets[i].second, points[i].mfMaturity);
            if (v != kMis) {
                sum += v;
                ++n;
            }
        }
        result.push_back(n > 0 ? static_cast<float>(sum / n) : kMis);
    }
    return result;
}

FloatVector BatchScoresGetter::GetBatchScores(const PointVector& points, const FloatVector& maturities, ScoresFn scores,
                                              ScoresFn orthogonalScores,
                                              const VarObsInfoVector<ObservationInfo>& infos) const
{
    if (!points.empty() && IsBlankName(points.front().mstrBatch))
        return GetModelAverageBatchScores(points);
    return Scores(points, std::vector<int>(points.size(), 1), maturities, scores, orthogonalScores, infos);
}

FloatVector BatchScoresGetter::GetModelAverageBatchScores(const PointVector& points) const
{
    const auto& infos = mrSource.GetModelObservationInfoVector();
    const NCObservations& obs = mrSource.GetObservations();
    const auto pBeginnings = BatchUtilities::GetPhaseBeginnings(obs, infos);
    PointVector all;
    std::vector<int> starts;
    for (const ContributionPoint& p : points)
        for (int b = 1; pBeginnings && b <= pBeginnings->Size(); ++b) {
            const int start = (*pBeginnings)[b];
            const ObservationInfo* pInfo = infos[start];
            all.emplace_back(BatchOf(obs, pInfo), PhaseIterationOf(obs, pInfo), p.mfMaturity);
            // Each segment is read from its own start, not looked up again
            // from the top.
            starts.push_back(start);
        }
    return Scores(all, starts, mrBatch.GetModelBatchYVarTreated(), &DataSource::GetModelT, &DataSource::GetModelTo,
                  infos);
}

FloatVector GetBatchSingleWeightScoreContribution(const DataSource& rSource, const PredictiveSource* pPredictive,
                                                  const BatchSource& rBatch, const PointVector& reference,
                                                  const PointVector& comparison, WeightTypeE::WeightType eType, int a,
                                                  int yIndex)
{
    // A point without a maturity in the comparison, or of a batch the source
    // does not hold in either group, makes the whole contribution missing.
    // The weight is formed only after the points are read, so a weight the
    // source cannot supply is refused only when every point was found.
    FloatVector c, r;
    if (!ComparisonAverage(rSource, rBatch, comparison, c) || !ReferenceAverage(rSource, rBatch, reference, r))
        return FloatVector(rSource.GetXMatrix().SizeColumns(), kMis);
    CalculateSingleWeightScoreContribution(rSource, pPredictive, &r, &c, eType, a, yIndex);
    return c;
}

FloatVector GetBatchMultiWeightScoreContribution(const DataSource& rSource, const PredictiveSource* pPredictive,
                                                 const BatchSource& rBatch, const PointVector& reference,
                                                 const PointVector& comparison,
                                                 const std::vector<WeightTypeE::WeightType>* pTypes,
                                                 const IntegerList* pComponents)
{
    const std::vector<WeightTypeE::WeightType> noTypes;
    const IntegerList noComponents;
    const auto& types = pTypes ? *pTypes : noTypes;
    const auto& components = pComponents ? *pComponents : noComponents;
    if (types.size() != components.size())
        throw NCError(ExceptionMessage("The number of weights must be the same as the number of components."));
    std::set<float> U;
    for (const PointVector* pGroup : {&reference, &comparison})
        for (const ContributionPoint& p : *pGroup)
            U.insert(p.mfMaturity);
    FloatVector X2;
    if (!ComparisonAverage(rSource, rBatch, comparison, X2))
        return FloatVector(rSource.GetXMatrix().SizeColumns(), kMis);
    const BatchScoresGetter getter(rSource, rBatch, components, types);
    const FloatVector M = rBatch.GetBatchYVarTreated();
    const auto& infos = rSource.GetObservationInfoVector();
    const FloatVector T2 = getter.GetBatchScores(comparison, M, &DataSource::GetT, &DataSource::GetTo, infos);
    FloatVector X1;
    if (!ReferenceAverage(rSource, rBatch, reference, X1))
        return FloatVector(rSource.GetXMatrix().SizeColumns(), kMis);
    const FloatVector T1 = getter.GetBatchScores(reference, M, &DataSource::GetT, &DataSource::GetTo, infos);
    const FloatVector scale = ScoreScale(rSource, rBatch, U, types, components);
    CalculateMultiWeightScoreContribution(rSource, pPredictive, &X1, &X2, &T1, &T2, &types, &components, scale);
    return X2;
}

FloatVector GetBatchDModXContribution(const DataSource& rSource, const PredictiveSource* pPredictive,
                                      const BatchSource& rBatch, const PointVector& group,
                                      WeightTypeE::WeightType eType, int a, int yIndex)
{
    const FloatVector w = WeightOf(rSource, pPredictive, eType, a, yIndex);
    const FloatVector g = GroupRows(rSource, rSource.GetXResiduals(a), rBatch.GetBatchYVarTreated(), group, true);
    return Times(g, w);
}

FloatVector GetBatchDModYContribution(const DataSource& rSource, const PredictiveSource& rPredictive,
                                      const BatchSource& rBatch, const PointVector& group,
                                      WeightTypeE::WeightType eType, int a)
{
    const FloatVector g = GroupRows(rSource, rPredictive.GetYResiduals(a), rBatch.GetBatchYVarTreated(), group, false);
    if (eType == WeightTypeE::Normalized || eType == WeightTypeE::Raw)
        return g;
    if (eType != WeightTypeE::RYCum)
        throw NCError(ExceptionMessage("Wrong weight type."));
    return Times(g, GetWeightVector(rSource, &rPredictive, eType, a, 0));
}
} // namespace Contributions::Detail
