// Contributions: which variables make a group of observations differ from a
// reference group in the score space (score contributions), or lie far from
// the X or Y model (DModX, DModY contributions), one value per X term (DModY:
// per Y term), weighted in one of the ten ways of WeightTypeE.
//
// 1. The algorithms see a model or a prediction set only through the three
//    source interfaces below. Operations named GetModel... or SizeModel...
//    answer for the fitted model (its workset observations); the others for
//    the source's own observations (the model's, or the prediction set's).
// 2. Orientation as the models give it: scores and loadings (T, To, P, Po,
//    W*) one row per component; X, residuals one row per observation.
//    Component 0 means the preprocessed data themselves.
// 3. Score contributions take the reference group first and give comparison
//    minus reference; a null or empty reference is the model's average.
// 4. Every weight other than Raw is per unit of the term's standard
//    deviation in the model data; parameters are normalised to a sum of
//    squares equal to the vector's full length (missing elements counted).
//    A weight that is not finite (a zero scale) is 0, never an infinity.
// 5. A source lives for one call around an object that must outlive it and
//    not change meanwhile; its caches (X, the model's X and average, the
//    scale, the maturities, To variance) are filled once, so that the points
//    of one request share them. Sources are not shared between threads.
//
// Errors: NCError (level 2) with a text for the user. Group indexes and
// components are checked by the callers (the result accessors); a row index
// outside the source is refused here too (NCError), never read.
#pragma once

#include <bit>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/model/ContributionPoint.h"
#include "nc/model/WeightTypeE.h"

class NCBatchModel;
class NCObservations;
class NCPCModel;
class NCPCPredictions;
class NCPredictions;
class NCO2PLSPredictions;
class ObservationInfo;
class PredictiveModel;
class PredictivePredictions;
class ProjectionModel;
template <class Info>
class VarObsInfoVector;

namespace Contributions
{
using IntegerList = std::list<int>;
using FloatVector = NCDataVector<float>;
using FloatMatrix = NCDataMatrix<float>;
using PointVector = std::vector<ContributionPoint>;

namespace Detail
{
// The X side of a model or a prediction set.
class DataSource
{
public:
    virtual const FloatVector& GetModelAverage() const = 0;
    virtual const FloatMatrix& GetXMatrix() const = 0;
    virtual int SizeXTerms() const = 0;
    virtual FloatMatrix GetP() const = 0;
    virtual FloatMatrix GetT() const = 0;
    virtual float GetR2VXCum(int a, int k) const = 0;
    virtual int SizeObservations() const = 0;
    virtual int SizeModelObservations() const = 0;
    virtual FloatVector GetModelSSVarX(int a) const = 0;
    virtual FloatMatrix GetXResiduals(int a) const = 0;
    virtual FloatMatrix GetModelXResiduals(int a) const = 0;
    virtual const NCObservations& GetObservations() const = 0;
    virtual const VarObsInfoVector<ObservationInfo>& GetObservationInfoVector() const = 0;
    virtual const VarObsInfoVector<ObservationInfo>& GetModelObservationInfoVector() const = 0;
    virtual void GetModelTVariance(FloatVector& rVariance) const = 0;
    virtual FloatVector GetModelTMean() const = 0;
    virtual int GetComponents() const = 0;
    // From the preprocessed space back to the units of the dataset, in place;
    // the vector is unchanged when the model's pipe fails.
    virtual void BackPipe(FloatVector& rVector) const = 0;
    virtual FloatMatrix GetPo() const = 0;
    virtual FloatMatrix GetTo() const = 0;
    virtual FloatMatrix GetModelT() const = 0;
    virtual FloatMatrix GetModelTo() const = 0;
    virtual void GetModelToVariance(FloatVector& rVariance) const = 0;
    virtual FloatVector GetModelToMean() const = 0;
    // The model's preprocessed X (GetModelXResiduals(0)) and the scale of
    // its terms (GetScaleVector). These read them anew at each call (the
    // reference holds until the next call); the sources over models and
    // prediction sets keep them for their request, so that its points and
    // weights share one read.
    virtual const FloatMatrix& GetModelXMatrix() const;
    virtual const FloatVector& GetScale() const;
    // The first and last observation of each batch (phase) segment of the
    // model's observations, in their order; kept like the two above.
    using Segments = std::vector<std::pair<int, int>>;
    virtual const Segments& GetModelSegments() const;

protected:
    ~DataSource() = default;

private:
    mutable FloatMatrix mModelXRead;
    mutable FloatVector mScaleRead;
    mutable Segments mSegmentsRead;
};

// The Y side of a predictive model or of its prediction set.
class PredictiveSource
{
public:
    virtual FloatMatrix GetYResiduals(int a) const = 0;
    virtual FloatMatrix GetWStar() const = 0;
    // Centred and scaled coefficients: a constant row, then one row per X
    // term; one column per Y term.
    virtual FloatMatrix GetRegressionCoefficients(int a) const = 0;
    virtual FloatVector GetVIP(int a) const = 0;
    virtual FloatVector GetModelSSVarY(int a) const = 0;
    virtual int SizeYTerms() const = 0;
    virtual float GetModelR2VYCum(int a, int m) const = 0;

protected:
    ~PredictiveSource() = default;
};

// The treated batch Y variable (maturity) of a batch model or its sets.
class BatchSource
{
public:
    virtual FloatVector GetBatchYVarTreated() const = 0;
    virtual FloatVector GetModelBatchYVarTreated() const = 0;

protected:
    ~BatchSource() = default;
};

// T: ProjectionModel, NCPCModel (a model), or NCPCPredictions,
// PredictivePredictions, NCPredictions, NCO2PLSPredictions (a prediction
// set and the model behind it), each const.
template <class T>
class DerivedDataSource final : public DataSource
{
public:
    explicit DerivedDataSource(T& rObject) : mpObject(&rObject) {}

    const FloatVector& GetModelAverage() const override;
    const FloatMatrix& GetXMatrix() const override;
    int SizeXTerms() const override;
    FloatMatrix GetP() const override;
    FloatMatrix GetT() const override;
    float GetR2VXCum(int a, int k) const override;
    int SizeObservations() const override;
    int SizeModelObservations() const override;
    FloatVector GetModelSSVarX(int a) const override;
    FloatMatrix GetXResiduals(int a) const override;
    FloatMatrix GetModelXResiduals(int a) const override;
    const NCObservations& GetObservations() const override;
    const VarObsInfoVector<ObservationInfo>& GetObservationInfoVector() const override;
    const VarObsInfoVector<ObservationInfo>& GetModelObservationInfoVector() const override;
    void GetModelTVariance(FloatVector& rVariance) const override;
    FloatVector GetModelTMean() const override;
    int GetComponents() const override;
    void BackPipe(FloatVector& rVector) const override;
    FloatMatrix GetPo() const override;
    FloatMatrix GetTo() const override;
    FloatMatrix GetModelT() const override;
    FloatMatrix GetModelTo() const override;
    void GetModelToVariance(FloatVector& rVariance) const override;
    FloatVector GetModelToMean() const override;
    const FloatMatrix& GetModelXMatrix() const override { return ModelX(); }
    const FloatVector& GetScale() const override;
    const Segments& GetModelSegments() const override;

private:
    const ProjectionModel& Model() const;
    // The model's preprocessed X (for a model, the source's own X matrix),
    // read once.
    const FloatMatrix& ModelX() const;

    mutable FloatVector mToVariance;
    T* mpObject;
    mutable FloatMatrix mXMatrix;
    mutable FloatVector mModelAverage;
    mutable FloatMatrix mModelX;
    mutable FloatVector mScale;
    mutable bool mbScale = false;
    mutable Segments mSegments;
    mutable bool mbSegments = false;
};

// T: PredictiveModel, PredictivePredictions, NCO2PLSPredictions, each const.
template <class T>
class DerivedPredictiveSource final : public PredictiveSource
{
public:
    explicit DerivedPredictiveSource(T& rObject) : mpObject(&rObject) {}

    FloatMatrix GetYResiduals(int a) const override;
    FloatMatrix GetWStar() const override;
    FloatMatrix GetRegressionCoefficients(int a) const override;
    FloatVector GetVIP(int a) const override;
    FloatVector GetModelSSVarY(int a) const override;
    int SizeYTerms() const override;
    float GetModelR2VYCum(int a, int m) const override;

private:
    const PredictiveModel& Model() const;
    T* mpObject;
};

// T: ProjectionModel or NCPredictions (const or not).
template <class T>
class DerivedBatchSource final : public BatchSource
{
public:
    explicit DerivedBatchSource(T& rObject) : mpObject(&rObject) {}
    // Each read once and kept for the source's call.
    FloatVector GetBatchYVarTreated() const override;
    FloatVector GetModelBatchYVarTreated() const override;

private:
    T* mpObject;
    mutable FloatVector mMaturity;
    mutable bool mbMaturity = false;
    mutable FloatVector mModelMaturity;
    mutable bool mbModelMaturity = false;
};

// ---- weights ----------------------------------------------------------------------------------
// The weight vector of Normalized, p, RXCum, Raw or po for component a.
// NCError "Weight type {1} is not available for component 0." (not for
// Normalized and Raw), "The contribution weight can not be calculated
// because the model doesn't have any components.".
FloatVector GetWeightVector(const DataSource& rSource, WeightTypeE::WeightType eType, int a);
// Any type; pPredictive null for a source without Y. yIndex: the Y term of
// the coefficient weights (1-based, checked). NCError "{1} can not be used
// as a contribution weight for non-predictive models." besides the above.
FloatVector GetWeightVector(const DataSource& rSource, const PredictiveSource* pPredictive,
                            WeightTypeE::WeightType eType, int a, int yIndex);
// The standard deviation of each X term in the model data: its sum of
// squares over (present values - 1, at least 1), a term without a present
// value included (its sum over 1).
FloatVector GetScaleVector(const DataSource& rSource);
// The standard deviation of each Y term in the model data.
FloatVector GetYScaleVector(const DataSource& rSource, const PredictiveSource& rPredictive);

// a .* b by element, missing where either is missing; NCError when the
// lengths differ (a weight that does not fit the variables).
FloatVector Times(const FloatVector& a, const FloatVector& b);

// Missing (-99) and finite tests and a choice of a float taken on its bits:
// integer lanes, which the compiler vectorises where float comparisons
// under trapping math keep a loop scalar. -99 has one bit pattern, so the
// bit test is the value test.
inline std::uint32_t FloatBits(float x)
{
    return std::bit_cast<std::uint32_t>(x);
}
inline bool IsMissingBits(float x)
{
    return FloatBits(x) == FloatBits(FloatVector::MisVal);
}
inline bool IsFiniteBits(float x)
{
    return (FloatBits(x) & 0x7f800000u) != 0x7f800000u;
}
// Either of a and b missing (both tested: no branch in a vector loop).
inline bool AnyMissingBits(float a, float b)
{
    const bool bA = IsMissingBits(a);
    const bool bB = IsMissingBits(b);
    return bA | bB;
}
// x < 0 (-0 and NaN are not).
inline bool IsBelowZeroBits(float x)
{
    const std::uint32_t b = FloatBits(x);
    return (b > 0x80000000u) & (b <= 0xff800000u);
}
// a where c holds, else b.
inline float Choose(bool c, float a, float b)
{
    const std::uint32_t m = 0u - static_cast<std::uint32_t>(c);
    return std::bit_cast<float>((FloatBits(a) & m) | (FloatBits(b) & ~m));
}

// In place: the square root of each present value of p[0 .. n), none of
// them negative, in vector lanes (the processor's square root is correctly
// rounded, so each has the bits of std::sqrt, without its errno check).
void SqrtPresent(float* p, int n);

// In place: each value x of v at position k (1..Size()) becomes f(x, k),
// written through the buffer in vector lanes, the missing values counted as
// they are written; f reads no other value of v. The element setter's share
// check and count upkeep cost more than the arithmetic of a weight or a
// difference. Lanes give each value the same bits as one at a time.
template <class F>
void RewriteValues(FloatVector& v, F f)
{
    v.ForceUnlink();
    float* p = v.GetBuffer();
    const int n = v.Size();
    int nMissing = 0;
#pragma omp simd reduction(+ : nMissing)
    for (int k = 1; k <= n; ++k) {
        const float y = f(p[k], k);
        p[k] = y;
        nMissing += IsMissingBits(y) ? 1 : 0;
    }
    v.SetNumMisVal(nMissing);
}

// ---- group averages and contributions -------------------------------------------------------------
// Per column (index 1..K; 0 unused), its mean as
// NCDataMatrix::GetColumnMean gives it (a long double sum of the present
// values in row order over their count; -99 for none, a mean of exactly -99
// moved off the missing value), found in one pass over the rows: reading a
// matrix of rows one column at a time walks all of it once per column.
std::vector<long double> ColumnMeans(const FloatMatrix& X);
// The average of the listed rows (null: every row), present values only;
// NCError "Observation index out of range." for a row outside the matrix.
FloatVector GroupAverage(const FloatMatrix& rMatrix, const IntegerList* pRows);

FloatVector GetSingleWeightScoreContribution(const DataSource& rSource, const IntegerList* pReference,
                                             const IntegerList* pComparison, WeightTypeE::WeightType eType, int a);
FloatVector GetSingleWeightScoreContribution(const DataSource& rSource, const PredictiveSource& rPredictive,
                                             const IntegerList* pReference, const IntegerList* pComparison,
                                             WeightTypeE::WeightType eType, int a, int yIndex);
// Turns the comparison average into the contribution in place.
void CalculateSingleWeightScoreContribution(const DataSource& rSource, const PredictiveSource* pPredictive,
                                            const FloatVector* pReference, FloatVector* pComparison,
                                            WeightTypeE::WeightType eType, int a, int yIndex);
// The k-th type belongs to the k-th component; NCError when the lengths
// differ or a component names no score row.
FloatVector GetMultiWeightScoreContribution(const DataSource& rSource, const PredictiveSource* pPredictive,
                                            const IntegerList* pReference, const IntegerList* pComparison,
                                            const std::vector<WeightTypeE::WeightType>* pTypes,
                                            const IntegerList* pComponents);
void CalculateMultiWeightScoreContribution(const DataSource& rSource, const PredictiveSource* pPredictive,
                                           FloatVector* pX1, FloatVector* pX2, const FloatVector* pT1,
                                           const FloatVector* pT2, const std::vector<WeightTypeE::WeightType>* pTypes,
                                           const IntegerList* pComponents, const FloatVector& scale);
FloatVector GetDModXContribution(const DataSource& rSource, const IntegerList* pGroup, WeightTypeE::WeightType eType,
                                 int a);
FloatVector GetDModXContribution(const DataSource& rSource, const PredictiveSource& rPredictive,
                                 const IntegerList* pGroup, WeightTypeE::WeightType eType, int a, int yIndex);
FloatVector GetDModYContribution(const DataSource& rSource, const PredictiveSource& rPredictive,
                                 const IntegerList* pGroup, WeightTypeE::WeightType eType, int a);

// ---- batch points -------------------------------------------------------------------------------
// A point of a batch trajectory is read between the two observations of its
// batch (and phase iteration) that bracket its maturity. Batch and
// phase-iteration names match without regard to case; each batch occupies
// one contiguous run of observations. Interpolation is linear, the nearer
// end outside the two maturities (NCDataVectorUtilities::InterPolate,
// Constant).

// The 1-based observations of infos that bracket the maturity within the
// segment of the named batch and phase iteration, searched from
// startPosition; both -1 when no such segment exists. A blank batch name, or
// a missing maturity (the whole list then), takes the whole list as the
// segment.
void FindReqMaturityIndexes(const DataSource& rSource, float fMaturity, const std::string& strBatch,
                            const std::string& strPhaseIteration, int& rFirst, int& rSecond,
                            const FloatVector& maturities, int iStartPosition,
                            const VarObsInfoVector<ObservationInfo>& infos);
// NCError "Could not find values for batch {1}, maturity {2}." ("... batch
// {1}." for a missing maturity).
[[noreturn]] void ThrowMissingBatchMaturityException(const std::string& strBatch, float fMaturity);
// The model's average batch at the maturity: the column means over every
// segment of infos of its row of values interpolated at the maturity.
FloatVector GetAverage(const DataSource& rSource, float fMaturity, const FloatMatrix* pValues,
                       const FloatVector& maturities, const VarObsInfoVector<ObservationInfo>& infos);
// The segments of infos (first and last observation of each batch or phase
// segment, in order), as GetAverage walks them.
DataSource::Segments FindSegments(const DataSource& rSource, const VarObsInfoVector<ObservationInfo>& infos);
// GetAverage over segments found before (FindSegments of infos).
FloatVector GetAverage(const DataSource& rSource, float fMaturity, const FloatMatrix* pValues,
                       const FloatVector& maturities, const VarObsInfoVector<ObservationInfo>& infos,
                       const DataSource::Segments& segments);

// The scores of the listed components (orthogonal ones for po) averaged
// over a group of points.
class BatchScoresGetter
{
public:
    using ScoresFn = FloatMatrix (DataSource::*)() const;

    BatchScoresGetter(const DataSource& rSource, const BatchSource& rBatch, const IntegerList& components,
                      const std::vector<WeightTypeE::WeightType>& types)
        : mrSource(rSource), mrBatch(rBatch), mrComponents(components), mrTypes(types)
    {}

    // One value per listed component: the mean of the present interpolated
    // scores over the points. A group whose first point names no batch is
    // the model's average batch; a later unnamed point is an NCError
    // "Internal error in Contributions::GetBatchScores".
    FloatVector GetBatchScores(const PointVector& points, const FloatVector& maturities, ScoresFn scores,
                               ScoresFn orthogonalScores, const VarObsInfoVector<ObservationInfo>& infos) const;
    // The same over every segment of the model at each point's maturity.
    FloatVector GetModelAverageBatchScores(const PointVector& points) const;

private:
    // starts: per point, where its batch is searched (1: from the top).
    FloatVector Scores(const PointVector& points, const std::vector<int>& starts, const FloatVector& maturities,
                       ScoresFn scores, ScoresFn orthogonalScores,
                       const VarObsInfoVector<ObservationInfo>& infos) const;

    const DataSource& mrSource;
    const BatchSource& mrBatch;
    const IntegerList& mrComponents;
    const std::vector<WeightTypeE::WeightType>& mrTypes;
};

// Contributions at batch points: each point is its interpolated row, a
// group the column mean of its rows, then the arithmetic of the observation
// groups. Comparison points (and every point of DModX and DModY) must name a
// batch of the source; an unknown batch is the missing-batch error. A
// reference point without a batch name is the model's average batch at its
// maturity. A comparison point with a missing maturity makes the score
// contributions all missing; DModX refuses it, DModY drops it.
FloatVector GetBatchSingleWeightScoreContribution(const DataSource& rSource, const PredictiveSource* pPredictive,
                                                  const BatchSource& rBatch, const PointVector& reference,
                                                  const PointVector& comparison, WeightTypeE::WeightType eType, int a,
                                                  int yIndex);
FloatVector GetBatchMultiWeightScoreContribution(const DataSource& rSource, const PredictiveSource* pPredictive,
                                                 const BatchSource& rBatch, const PointVector& reference,
                                                 const PointVector& comparison,
                                                 const std::vector<WeightTypeE::WeightType>* pTypes,
                                                 const IntegerList* pComponents);
FloatVector GetBatchDModXContribution(const DataSource& rSource, const PredictiveSource* pPredictive,
                                      const BatchSource& rBatch, const PointVector& group,
                                      WeightTypeE::WeightType eType, int a, int yIndex);
FloatVector GetBatchDModYContribution(const DataSource& rSource, const PredictiveSource& rPredictive,
                                      const BatchSource& rBatch, const PointVector& group,
                                      WeightTypeE::WeightType eType, int a);
} // namespace Detail

// Multi-weight score contributions of an object, wrapped in its sources.
FloatVector GetMultiWeightScoreContribution(const PredictiveModel* pModel, const IntegerList* pReference,
                                            const IntegerList* pComparison,
                                            const std::vector<WeightTypeE::WeightType>& types,
                                            const IntegerList& components);
FloatVector GetMultiWeightScoreContribution(const PredictivePredictions* pSet, const IntegerList* pReference,
                                            const IntegerList* pComparison,
                                            const std::vector<WeightTypeE::WeightType>& types,
                                            const IntegerList& components);
FloatVector GetMultiWeightScoreContribution(const NCPCModel* pModel, const IntegerList* pReference,
                                            const IntegerList* pComparison,
                                            const std::vector<WeightTypeE::WeightType>& types,
                                            const IntegerList& components);
FloatVector GetMultiWeightScoreContribution(const NCPCPredictions* pSet, const IntegerList* pReference,
                                            const IntegerList* pComparison,
                                            const std::vector<WeightTypeE::WeightType>& types,
                                            const IntegerList& components);
} // namespace Contributions
