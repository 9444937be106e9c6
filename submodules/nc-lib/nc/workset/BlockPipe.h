// The preprocessing pipe of one block (X or Y): a pipe front, which loads the
// block's column terms from a data matrix, followed by segments that change
// the block data in place (expansion, transforms, scaling). Load runs the
// front and the segments forward; Back runs the segments from last to first
// over result columns (transform segments only when back-transformation is
// asked for).
//
// Contracts:
//  1. Load and Back are const and keep their state on the stack; several
//     threads may run one pipe while nobody changes it. Messages go to the
//     calling thread's user-message sink.
//  2. Load: a failing segment is a fatal error shown to the user and no
//     block data; warnings of all segments are put as one yes/no question
//     (default Yes), and any answer but Yes gives no block data.
//  3. Stored segments are written by their registered class names; a read
//     segment refers to the reading pipe's project, which must be held by a
//     shared pointer.
#pragma once

#include <memory>
#include <typeinfo>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataVector.h"
#include "nc/workset/PipeFront.h"

class PipeSegment;

class BlockPipe : public UStreamBase
{
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    explicit BlockPipe(const DatasetProjectServices& project);
    ~BlockPipe() override;
    BlockPipe(const BlockPipe&) = delete;
    BlockPipe& operator=(const BlockPipe&) = delete;

    // Appends a segment; the pipe owns it.
    void AddPipeSegment(std::unique_ptr<PipeSegment> pSegment);
    void SetPipeFront(std::unique_ptr<PipeFront> pFront);
    const PipeFront* GetPipeFront() const { return mpFront.get(); }
    void Clear();
    void SetCentered(bool b) { mbCentered = b; }
    bool IsCentered() const { return mbCentered; }
    int SizeSegments() const { return static_cast<int>(mSegments.size()); }

    // The n-th segment (1-based) whose dynamic type is exactly that type, or null.
    const PipeSegment* GetPipeSegment(const std::type_info& type, int n) const;
    // The variables the front loads (the caller owns the list); null without a front.
    std::unique_ptr<NCUIntVector> GetVariables(bool bSkipQualitative) const;
    void RemoveColumnTerms(const std::vector<std::shared_ptr<const ColumnTerm>>& terms);

    // Per term: the product of the weights of all scale segments, and the sum
    // of their offsets (-99 where any factor or summand is -99).
    NCDataVector<float> GetTermWeights(const ColumnTerms& terms) const;
    NCDataVector<float> GetTermOffsets(const ColumnTerms& terms) const;

    std::unique_ptr<BlockData> Load(const NCDataMatrix<float>* pMatrix,
                                    std::shared_ptr<const DatasetProjectServices> pProject,
                                    const NCUIntVector* pVariableIDs, const ObservationInfoVector* pInfos,
                                    const NCVariables* pVariables, const VariableExcludeStructVecMap* pRules,
                                    bool bNoPhase, int* pMinLag, const PredictionData* pPredData,
                                    int iModelNumber) const;
    bool Back(NCDataMatrix<float>* pMatrix, const ColumnTerms* pTerms, bool bUntransform, NCProgress* pProgress) const;

    bool ReadStreamDirectory(std::istream& is);

private:
    std::unique_ptr<PipeFront> mpFront;
    std::vector<std::unique_ptr<PipeSegment>> mSegments;
    const DatasetProjectServices* mpProject;
    bool mbCentered = false;
};
