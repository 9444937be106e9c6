// The pipe segment that applies the per-term transforms of a workset (log,
// logit, power ...) forward, and undoes them backward when back-transformation
// is asked for. The value mathematics belongs to TransformStruct; the segment
// finds each term's column, turns values that cannot be transformed into -99
// and reports one warning per term with their count.
//
// Invariant: transform i belongs to term i. A built segment has one transform
// per term; a read one may hold terms beyond its last transform (those are
// left alone), never transforms beyond its last term.
// Forward and Back are const and change only the matrix they are given;
// AddTransform, Clear, RemoveColumnTerms and reading must run alone.
#pragma once

#include <memory>
#include <vector>

#include "nc/mat/transform.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/PipeSegment.h"

class TransformSegment : public PipeSegment
{
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    TransformSegment();
    explicit TransformSegment(const std::shared_ptr<const DatasetProjectServices>& pProject);
    ~TransformSegment() override;

    // Appends the transform and a copy of the term.
    void AddTransform(std::unique_ptr<TransformStruct> pTransform, const ColumnTerm& term);
    // Back to a default-constructed segment (the project reference too).
    void Clear();
    int Size() const { return static_cast<int>(mTransforms.size()); }
    const ColumnTerms& GetTerms() const { return mTerms; }
    const TransformStruct* GetTransform(int i) const { return mTransforms[static_cast<size_t>(i - 1)].get(); }

    bool Forward(NCPipeSegmentMessageList& rMessages, BlockData& rData, const ObservationInfoVector* pObsInfos,
                 const PredictionData* pPredData, int iModelNumber) const override;
    bool Back(NCPipeSegmentMessageList& rMessages, NCDataMatrix<float>* pMatrix, const ColumnTerms* pTerms,
              NCProgress* pProgress) const override;
    void RemoveColumnTerms(const ColumnTermList& terms) override;

    bool ReadStreamDirectory(std::istream& is);

private:
    std::vector<std::unique_ptr<TransformStruct>> mTransforms;
    ColumnTerms mTerms;
};
