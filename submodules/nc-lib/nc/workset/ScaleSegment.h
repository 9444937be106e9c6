// The pipe segment that centres and scales columns: forward each present
// value x of a known term becomes (x - offset) * weight, back y becomes
// y / weight + offset.
//
// Invariants:
//  1. Entries keep their insertion order; an entry owns its term.
//  2. The lookup map, when present, maps each entry's term to the first entry
//     with that term value; it is built on first need and kept current by
//     AddScale, never rebuilt per query.
// Concurrency: the lock guards only the lazily built lookup map, so GetWeight
// and the one-term Back may run on several threads at once. Entries must not
// be added or removed while anything else runs on the segment.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "nc/mat/DataVector.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/PipeSegment.h"

// One entry of a scale segment ("PSS" version 1).
class PipeScaleStruct : public UStreamBase
{
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    PipeScaleStruct() = default;
    PipeScaleStruct(std::unique_ptr<ColumnTerm> pTerm, float fWeight, float fOffset)
        : mfWeight(fWeight), mfOffset(fOffset), mpTerm(std::move(pTerm))
    {}

    float mfWeight = NCMissing::kMis;
    float mfOffset = NCMissing::kMis;
    std::unique_ptr<ColumnTerm> mpTerm;
};

class ScaleSegment : public PipeSegment
{
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    enum ScalerType : std::int16_t
    {
        // The terms' own scaling.
        SingleTermScaler = 0,
        // Built after the expansion of products, and block scaling.
        MultiTermScaler = 1,
        // A segment made by the class-name registry.
        DefaultScaler = 2
    };

    ScaleSegment();
    ScaleSegment(const std::shared_ptr<const DatasetProjectServices>& pProject, ScalerType eType);
    ~ScaleSegment() override;

    // Appends an entry that owns the term.
    void AddScale(std::unique_ptr<ColumnTerm> pTerm, float fWeight, float fOffset);
    int Size() const { return static_cast<int>(mEntries.size()); }
    ScalerType GetType() const { return meType; }
    // The weight of the first entry for the term, -99 when none.
    float GetWeight(const ColumnTerm& term) const;
    // The entry at a 1-based position (null for an empty stored entry).
    const PipeScaleStruct* GetEntry(int i) const { return mEntries[static_cast<size_t>(i - 1)].get(); }
    // Multiplies the weight of the entry at a 1-based position (block scaling
    // folds its factor into the weights of expanded terms).
    void MultiplyWeight(int i, float fFactor);
    void BuildLookupMap() const;

    // Per term of the list: the product of the weights of its entries (1
    // without entry), and the offset of its last entry (0 without entry).
    NCDataVector<float> GetTermWeights(const ColumnTerms& terms) const;
    NCDataVector<float> GetTermOffsets(const ColumnTerms& terms) const;

    bool Forward(NCPipeSegmentMessageList& rMessages, BlockData& rData, const ObservationInfoVector* pObsInfos,
                 const PredictionData* pPredData, int iModelNumber) const override;
    bool Back(NCPipeSegmentMessageList& rMessages, NCDataMatrix<float>* pMatrix, const ColumnTerms* pTerms,
              NCProgress* pProgress) const override;
    void RemoveColumnTerms(const ColumnTermList& terms) override;

    bool ReadStreamDirectory(std::istream& is);

private:
    using LookupMap = std::map<const ColumnTerm*, const PipeScaleStruct*, ColumnTermLess>;
    void BuildLookupMapLocked() const;
    static void BackOneEntry(const PipeScaleStruct& entry, int iColumn, NCDataMatrix<float>& rMatrix);

    std::vector<std::unique_ptr<PipeScaleStruct>> mEntries;
    ScalerType meType = DefaultScaler;
    mutable std::mutex mMutex;
    mutable std::unique_ptr<LookupMap> mpLookup;
};
