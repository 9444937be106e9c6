// The one implementation of the batch evolution model interface, over the
// PCA, PLS and OPLS model classes (instantiated in BatchModelImpl.cpp only;
// objects are made by NCBatchModel::Create).
//
// 1. The object is the inner model (a virtual base) and the batch model: the
//    ModelPredictionBase operations are overridden once and answer through
//    both bases alike.
// 2. Aligned results are cached per component and emptied by every Clear and
//    ClearCache (the inner model's calls on itself included), by the start of
//    a stream read and by destruction.
// 3. "BATCHMODEL" version 2: header, the inner model, a directory with the
//    aligner (item 1) and, for PCA-based models, the Y block and its terms
//    (items 5 and 6). Version 1 is refused.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/model/BatchModel.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/ColumnTerm.h"

class BatchPreProcessSegment;
class PSData;

template <class M>
class NCBatchModelImpl final : public NCBatchModel, public virtual M
{
public:
    NCBatchModelImpl(int iModelNumber, std::shared_ptr<ModelProject> pProject, const NCModelOptions* pOptions);
    ~NCBatchModelImpl() override;

    // ---- one answer through both bases ----------------------------------------------------------
    const ObservationInfoVector& GetObservationInfoVector() const override { return M::GetObservationInfoVector(); }
    std::shared_ptr<ModelProject> GetProject() const override { return M::GetProject(); }
    int SizeObservations() const override { return M::SizeObservations(); }
    int GetComponents() const override { return M::GetComponents(); }
    int SizeXTerms() const override { return M::SizeXTerms(); }
    const ColumnTerms* GetXTerms() const override { return M::GetXTerms(); }
    int GetModelNumber() const override { return M::GetModelNumber(); }
    NCDataMatrix<float> GetT() const override { return M::GetT(); }
    int SizeYTerms() const override;
    const ColumnTerms* GetYTerms() const override;
    NCDataMatrix<float> GetYVariables(bool bUnscaled, bool bBackTransformed) const override;
    const BatchAligner* GetBatchAligner() const override { return &moAligner; }
    NCDataVector<float> GetBatchYVarTreated() const override;
    std::shared_ptr<const NCDataMatrix<float>> GetXVariablesByTerm(bool bUnscaled,
                                                                   bool bBackTransformed) const override;

    // ---- batches ------------------------------------------------------------------------------------
    const BatchInfoVector* GetBatchInfoVector() const override;
    std::shared_ptr<const RunBeginnings> GetRunBeginnings() const override;
    NCIntegralVector<int, NCMissing::kMisInt> GetBatchIndexes() const override;
    std::string GetBatchName(int ix) const override;
    int GetBatchIndex(const char* szName) const override;
    const BatchYVarTreatment& GetYVarTreatment() const override;
    std::unique_ptr<NCDataVector<float>> GetMasterMaturity() const override;
    NCDataVector<float> GetBatchYVarDS() const override;

    NCDataMatrix<float> Align(const NCDataVector<float>& values, NCDataVector<float>& rAverage,
                              NCDataVector<float>& rStdDev) const override;

    const NCDataMatrix<float>* GetAlignedT(int iComponent) const override;
    const NCDataVector<float>* GetAlignedTAverage(int iComponent) const override;
    const NCDataVector<float>* GetAlignedTStdDev(int iComponent) const override;
    const NCDataMatrix<float>* GetAlignedTRuns(int iComponent) const override;
    const NCDataMatrix<float>* GetAlignedTo(int iComponent) const override;
    const NCDataVector<float>* GetAlignedToAverage(int iComponent) const override;
    const NCDataVector<float>* GetAlignedToStdDev(int iComponent) const override;
    const NCDataMatrix<float>* GetAlignedDModX(int iComponent, TriState::State eNormalized,
                                               TriState::State eWeighted) const override;
    const NCDataVector<float>* GetAlignedDModXAverage(int iComponent, TriState::State eNormalized,
                                                      TriState::State eWeighted) const override;
    const NCDataVector<float>* GetAlignedDModXStdDev(int iComponent, TriState::State eNormalized,
                                                     TriState::State eWeighted) const override;
    const NCDataMatrix<float>* GetAlignedYPred(int iComponent, TriState::State eUnscaled,
                                               TriState::State eBackTransformed) const override;
    const NCDataVector<float>* GetAlignedYPredAverage(int iComponent, TriState::State eUnscaled,
                                                      TriState::State eBackTransformed) const override;
    const NCDataVector<float>* GetAlignedYPredStdDev(int iComponent, TriState::State eUnscaled,
                                                     TriState::State eBackTransformed) const override;
    NCDataVector<float> GetT2(int a) const override { return M::GetT2(a); }
    float GetT2Crit(int a, float p) const override;

    // ---- data, caches ---------------------------------------------------------------------------------
    void LoadData(const PSData& rData) override;
    // PLS-based models judge their components by explained X
    // (PLSSignificance); the others as their inner kind.
    int GetSignificance() override;
    void Clear() override;
    void ClearCache() const override;

    bool UStreamableStartWrite(std::ostream& os) override;
    bool UStreamableStartRead(std::istream& is) override;
    void UStreamableReset() override;

private:
    struct CacheStruct
    {
        bool mbOption1 = false;
        bool mbOption2 = false;
        NCDataVector<float> moAverage;
        NCDataVector<float> moStdDev;
        NCDataMatrix<float> moAligned;
        // One row per run, before the layout by phase iteration.
        NCDataMatrix<float> moRuns;
    };
    using AlignedCache = std::map<int, std::unique_ptr<CacheStruct>>;

    bool IsPCABased() const;
    // X-side orthogonal components (OPLS-based models; 0 otherwise).
    int OrthogonalComponents() const;
    // The score-cache key of orthogonal component i (1..Ax).
    int OrthogonalKey(int iComponent) const;
    // The entry of a cache for the component and resolved switches, filled
    // from the source vector when absent or made for other switches.
    const CacheStruct& Entry(AlignedCache& rCache, int iComponent, bool bOption1, bool bOption2,
                             const std::function<NCDataVector<float>()>& fSource) const;
    const CacheStruct& TEntry(int iComponent) const;
    const CacheStruct& DModXEntry(int iComponent, TriState::State eNormalized, TriState::State eWeighted) const;
    const CacheStruct* YPredEntry(int iComponent, TriState::State eUnscaled, TriState::State eBackTransformed) const;
    void InternalClear() const;
    // Align, with the runs aligned one row each as well.
    NCDataMatrix<float> AlignRuns(const NCDataVector<float>& values, NCDataMatrix<float>& rRuns,
                                  NCDataVector<float>& rAverage, NCDataVector<float>& rStdDev) const;
    // AlignRuns on the calling thread's team, if any.
    NCDataMatrix<float> AlignRunsHere(const NCDataVector<float>& values, NCDataMatrix<float>& rRuns,
                                      NCDataVector<float>& rAverage, NCDataVector<float>& rStdDev) const;
    // GetBatchYVarDS as the vector cached for it (read and cached when
    // absent).
    std::shared_ptr<const NCDataVector<float>> RawMaturity() const;
    // The phase-run beginnings of the model's observations.
    std::unique_ptr<NCIntegralVector<int, NCMissing::kMisInt>> PhaseBeginnings() const;
    // The first batch preprocessing segment of the model pipe's Y block, or
    // null; NCError without a pipe.
    std::shared_ptr<const BatchPreProcessSegment> MaturitySegment() const;

    bool mbStreamed = false;
    mutable std::shared_ptr<const BatchYVarTreatment> mpYVarTreatment;
    BatchAligner moAligner;
    std::unique_ptr<NCDataMatrix<float>> mpYData;
    std::unique_ptr<ColumnTerms> mpYTerms;
    mutable AlignedCache moAlignedTCache;
    mutable AlignedCache moAlignedDModXCache;
    mutable AlignedCache moAlignedYPredCache;
    mutable std::unique_ptr<BatchInfoVector> mpBatchInfo;
    mutable std::mutex mRunsMutex;
    mutable std::shared_ptr<const RunBeginnings> mpRuns;
};
