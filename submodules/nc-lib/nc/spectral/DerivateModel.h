// Derivatives of order 1 to 4 of a moving local polynomial along every row,
// divided by the spacing of the variables to the power of the order; by
// default the columns whose window reaches over the end of a run of
// consecutive selected variables are dropped. Rows run in parallel with the
// same bits for any thread count. Stream "DerivateModel" version 2.
//
// A new filter takes any degree; an even window or an order outside 1..4 is
// a caller's broken precondition (PreconditionViolation), and a spacing of
// 0 or one not finite is refused (Exception). A stored filter is read as
// stored but for those two: an order outside 1..4 or such a spacing fails
// the read. Transform widens a window to more points than the degree and to
// an odd count (the stored length still decides the edge columns); an
// order above the degree gives rows of zeros.
#pragma once

#include <vector>

#include "nc/mat/Derivate.h"
#include "nc/spectral/SpectralModel.h"

class DerivateModel : public SpectralModel
{
    DV_USTREAMABLE_VERSIONED(SpectralModel)

public:
    using PolynomialOrder = Derivate<float>::PolynomialOrder;

    explicit DerivateModel(const SpectralProjectPtr& pProject);
    DerivateModel(const SpectralProjectPtr& pProject, PolynomialOrder eOrder, int iSubModelLength, int iDerivateOrder,
                  float fDistance, bool bIncludeEdges, const NCIntVector& indexes);
    DerivateModel(const SpectralProjectPtr& pProject, int iSubModelLength, const NCIntVector& indexes);
    DerivateModel(const SpectralProjectPtr& pProject, const DerivateModel& other);
    DerivateModel(const SpectralProjectPtr& pProject, std::istream& is);
    ~DerivateModel() override;

    static std::shared_ptr<DerivateModel> Create(const SpectralProjectPtr& pProject);
    static std::shared_ptr<DerivateModel> Create(const SpectralProjectPtr& pProject, PolynomialOrder eOrder,
                                                 int iSubModelLength, int iDerivateOrder, float fDistance,
                                                 bool bIncludeEdges, const NCIntVector& indexes);
    static std::shared_ptr<DerivateModel> Create(const SpectralProjectPtr& pProject, int iSubModelLength,
                                                 const NCIntVector& indexes);
    static std::shared_ptr<DerivateModel> Create(const SpectralProjectPtr& pProject, const DerivateModel& other);
    static std::shared_ptr<DerivateModel> Create(const SpectralProjectPtr& pProject, std::istream& is);

    // The 1-based column positions that lose their value at the edges of the
    // runs of consecutive indexes (all columns when indexes is empty).
    static std::vector<int> GetEdgeEffectsColumns(const NCIntVector& indexes, int iSubModelLength, int nColumns);
    // The largest odd window that fits the longest run of consecutive
    // indexes; -1 for fewer than two indexes.
    static int GetMaxSubModelLength(const NCIntVector& indexes);
    // Refuses (Exception) a distance between points of 0 or one that is not
    // finite.
    static void CheckDistance(float fDistance);
    // Every row through the local polynomial of that degree and window
    // (widened when the degree is not below it), edge columns dropped unless
    // kept; rows in parallel.
    static NCDataMatrix<float> Filter(const NCDataMatrix<float>& X, PolynomialOrder eOrder, int iSubModelLength,
                                      int iDerivateOrder, float fDistance, bool bIncludeEdges,
                                      const NCIntVector& indexes);
    // "quadratic submodels, " .. "quintic submodels, " (translated), else empty.
    static std::string DegreeText(PolynomialOrder eOrder);

    int GetSubModelLength() const { return miSubModelLength; }
    PolynomialOrder GetPolynomialOrder() const { return meOrder; }
    int GetDerivateOrder() const { return miDerivateOrder; }
    float GetDistance() const { return mfDistance; }
    bool GetIncludeEdges() const { return mbIncludeEdges; }
    const NCIntVector& GetIndexes() const { return mIndexes; }

    KR_SPECTRAL_FILTER_OVERRIDES
    EFilterType GetFilterType() const override { return eDerivative; }
    SpectralFilterDefines GetSpectralFilterDefines() const override;
    int GetMinNumObservations() const override { return 1; }
    int GetMinNumXVariables() const override { return 6; }

private:
    PolynomialOrder meOrder = Derivate<float>::Quadratic;
    int miSubModelLength = 15;
    int miDerivateOrder = 1;
    float mfDistance = 1.0f;
    bool mbIncludeEdges = false;
    NCIntVector mIndexes;
};
