// The pipe segment that prepares the Y column of a batch evolution model:
// the variable's batch Y treatment applied run by run (runs of one batch and
// phase) before scaling: smoothed or made monotonic, shifted to start at 0,
// normalised to a common range. Backward it does nothing: predicted Y values
// stay in treated units. Stored as "BPPS" version 1 inside its block pipe.
#pragma once

#include <memory>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/BatchYVarTreatment.h"
#include "nc/workset/PipeSegment.h"

class BatchPreProcessSegment : public PipeSegment
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    BatchPreProcessSegment();
    // The treatment with the given bits; the alignment values (the align-by
    // batch's prepared Y values) are sorted along their trend and reduced to
    // their distinct present values, none when fewer than two remain.
    BatchPreProcessSegment(const std::shared_ptr<const DatasetProjectServices>& pProject,
                           const NCIntegralVector<int, NCMissing::kMisInt>* pObservations, int iTreatment,
                           const NCDataVector<float>* pAlignValues);
    BatchPreProcessSegment(const BatchPreProcessSegment& other);
    ~BatchPreProcessSegment() override;

    bool Forward(NCPipeSegmentMessageList& rMessages, BlockData& rData, const ObservationInfoVector* pObsInfos,
                 const PredictionData* pPredData, int iValue) const override;
    // The treatment of a one-column matrix; completes the treatment on first use.
    bool Forward(NCDataMatrix<float>& rMatrix, const ObservationInfoVector* pObsInfos, const PredictionData* pPredData,
                 int iValue) const;
    // The same on a vector of the column's values (no matrix of one row per
    // observation); the same bits.
    bool Forward(NCDataVector<float>& rValues, const ObservationInfoVector* pObsInfos, const PredictionData* pPredData,
                 int iValue) const;
    bool Back(NCPipeSegmentMessageList& rMessages, NCDataMatrix<float>* pMatrix, const ColumnTerms* pTerms,
              NCProgress* pProgress) const override;
    // A batch Y column has no terms to forget: NCError.
    void RemoveColumnTerms(const ColumnTermList& terms) override;

    const BatchYVarTreatment& GetTreatment() const { return mTreatment; }
    bool IsCoarseIncrement() const { return mbCoarseIncrement; }
    void SetCoarseIncrement(bool b) { mbCoarseIncrement = b; }
    const NCDataVector<float>* GetAlignValues() const { return mpAlignValues.get(); }

    // The whole treatment of a one-column matrix (NCError for another column
    // count or without observations, or observations without runs).
    static bool PreProcess(const DatasetProjectServices& project, BatchYVarTreatment& rTreatment,
                           NCDataMatrix<float>& rMatrix, const ObservationInfoVector* pObsInfos,
                           const PredictionData* pPredData, int iValue, bool bCoarseIncrement,
                           const NCDataVector<float>* pAlignValues);
    static bool PreProcess(const DatasetProjectServices& project, BatchYVarTreatment& rTreatment,
                           NCDataVector<float>& rValues, const ObservationInfoVector* pObsInfos,
                           const PredictionData* pPredData, int iValue, bool bCoarseIncrement,
                           const NCDataVector<float>* pAlignValues);
    // The steps, on one column; runs hold the run beginnings and an end marker.
    static void Normalize(const BatchYVarTreatment& treatment, const PredictionData* pPredData,
                          const NCIntegralVector<int, NCMissing::kMisInt>& runs, const ObservationInfoVector* pObsInfos,
                          int iValue, NCDataMatrix<float>& rMatrix, int iColumn, int iDirection);
    static void Shift(const NCIntegralVector<int, NCMissing::kMisInt>& runs, NCDataMatrix<float>& rMatrix, int iColumn);
    static void MakeItMonotonic(const BatchYVarTreatment& treatment,
                                const NCIntegralVector<int, NCMissing::kMisInt>& runs, NCDataMatrix<float>& rMatrix,
                                int iColumn, int iDirection, bool bCoarseIncrement);

private:
    // Forward of either form, with the segment's project (NCError without it).
    template <class Values>
    bool ForwardValues(Values& rValues, const ObservationInfoVector* pObsInfos, const PredictionData* pPredData,
                       int iValue) const;

    mutable BatchYVarTreatment mTreatment;
    bool mbCoarseIncrement = false;
    std::unique_ptr<NCDataVector<float>> mpAlignValues;
};
