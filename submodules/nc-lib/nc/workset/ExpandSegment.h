// The pipe segment that builds the columns of expanded terms (squares, cross
// terms, higher interactions): one appended column per term, the product of
// the columns of the term's one-mother factors, which the pipe front loaded as
// terms of their own. Backward it does nothing.
#pragma once

#include <memory>

#include "nc/workset/ColumnTerm.h"
#include "nc/workset/PipeSegment.h"

class ExpandSegment : public PipeSegment
{
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    ExpandSegment();
    explicit ExpandSegment(const std::shared_ptr<const DatasetProjectServices>& pProject);
    ~ExpandSegment() override;

    // Appends a copy; an equal term already present is refused (false).
    bool AppendTerm(const ColumnTerm& term);
    int Size() const { return mpExpandedTerms->Size(); }

    bool Forward(NCPipeSegmentMessageList& rMessages, BlockData& rData, const ObservationInfoVector* pObsInfos,
                 const PredictionData* pPredData, int iModelNumber) const override;
    bool Back(NCPipeSegmentMessageList& rMessages, NCDataMatrix<float>* pMatrix, const ColumnTerms* pTerms,
              NCProgress* pProgress) const override;
    void RemoveColumnTerms(const ColumnTermList& terms) override;

    // The expanded terms in the order their columns are appended; block
    // scaling reads them when it builds the scale segment that follows.
    std::unique_ptr<ColumnTerms> mpExpandedTerms;
};
