// The whole preprocessing pipe of one model: a block pipe for X and one for
// Y, the variable exclusions applied when new observations are loaded, and
// the default local-centering values of batch data ("PSPipe" version 2).
//
//  1. Load turns new observations into preprocessed data by running the X and
//     Y block pipes forward, and optionally screens the rows for missing
//     values with the user (five answers; the muted default sink keeps every
//     row). Leading rows that cannot carry their full lag history are dropped
//     when screening.
//  2. Back turns model results (columns of terms, or one term's vector) back
//     into the units of the dataset variables.
//  3. The questions (segments, weights, offsets, variables) read the pipe.
// Load, Back and the questions are const and lock nothing: several threads
// may use one pipe while nobody clears, swaps or re-reads it. The project
// must outlive the pipe and be held by a shared pointer while loading.
#pragma once

#include <memory>
#include <set>
#include <typeinfo>

#include "dvstream/UStream.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataVector.h"
#include "nc/workset/BlockPipe.h"

class PSData;

class PSPipe : public UStreamBase, public std::enable_shared_from_this<PSPipe>
{
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    // Gates the missing-value screening for the whole process.
    static bool sbCheckMissing;

    using ExclusionsPtr = std::shared_ptr<const VariableExcludeStructVecMap>;

    explicit PSPipe(const DatasetProjectServices& project);
    PSPipe(const DatasetProjectServices& project, std::unique_ptr<BlockPipe>&& pX, std::unique_ptr<BlockPipe>&& pY,
           int iModelNumber, int iClassNumber, ExclusionsPtr pExclusions);
    ~PSPipe() override;
    PSPipe(const PSPipe&) = delete;
    PSPipe& operator=(const PSPipe&) = delete;

    static std::shared_ptr<PSPipe> Create(const DatasetProjectServices& project);
    static std::shared_ptr<PSPipe> Create(const DatasetProjectServices& project, std::unique_ptr<BlockPipe>&& pX,
                                          std::unique_ptr<BlockPipe>&& pY, int iModelNumber, int iClassNumber,
                                          ExclusionsPtr pExclusions);

    void Clear();
    // Exchanges everything but the project; both pipes must share it.
    void swap(PSPipe& other) noexcept;
    void SetDefaultLocalCenteringValues(const DefaultCenterValues& values);

    // The block pipe of a block (0 X, anything else Y), or null.
    const BlockPipe* GetBlockPipe(int iBlock) const { return iBlock == 0 ? mpX.get() : mpY.get(); }
    // The number of the model the pipe belongs to (not stored with the pipe:
    // its project sets it when the pipe is read), -1 when unknown.
    int GetModelNumber() const { return miModelNumber; }
    void SetModelNumber(int iModel) { miModelNumber = iModel; }
    int GetClassNumber() const { return miClassNumber; }
    bool IsDiscriminant() const { return mbDiscriminant; }
    const VariableExcludeStructVecMap* GetExclusions() const { return mpExclusions.get(); }
    const DefaultCenterValues& GetDefaultCenterValues() const { return mDefaultCenterValues; }

    // New preprocessed data, or null when a block pipe refused or the user
    // cancelled the screening.
    std::unique_ptr<PSData> Load(const PredictionData& data, float fTolerance, bool bApplyExclusions,
                                 bool bScreenMissing, int iModelNumber) const;
    // Missing-value screening of the X block's rows from iFirstRow on; rows
    // to drop are added to rRows. False when the user cancelled.
    bool CheckMissing(const BlockData& x, int iFirstRow, float fTolerance, std::set<int>& rRows,
                      const ObservationInfoVector& infos) const;

    // Back through the block's pipe; false without a pipe for the block or
    // when a segment failed.
    bool Back(NCDataMatrix<float>* pMatrix, const ColumnTerms* pTerms, bool bBackTransform, int iBlock,
              NCProgress* pProgress) const;
    // The same for one vector of one term; the vector is untouched on failure.
    bool Back(NCDataVector<float>* pVector, const ColumnTerm* pTerm, bool bBackTransform, int iBlock,
              NCProgress* pProgress) const;

    const PipeSegment* GetPipeSegment(const std::type_info& type, int iBlock, int n) const;
    NCDataVector<float> GetTermWeights(const ColumnTerms* pTerms, int iBlock) const;
    NCDataVector<float> GetTermOffsets(const ColumnTerms* pTerms, int iBlock) const;
    std::unique_ptr<NCUIntVector> GetXVariables(bool bSkipQualitative) const;
    std::unique_ptr<NCUIntVector> GetYVariables() const;

    bool ReadStreamDirectory(std::istream& is);

private:
    const DatasetProjectServices& mrProject;
    std::unique_ptr<BlockPipe> mpX;
    std::unique_ptr<BlockPipe> mpY;
    int miModelNumber = -1;
    bool mbDiscriminant = false;
    int miClassNumber = 0;
    ExclusionsPtr mpExclusions;
    DefaultCenterValues mDefaultCenterValues;
};

// Item 5 of a pipe: the exclusions by variable (u32 count; per variable in
// ascending order its identifier, a u32 rule count and the rules); item 4 of
// older pipes held one rule per variable.
bool WritePipeExclusions(const VariableExcludeStructVecMap& exclusions, std::ostream& os);
PSPipe::ExclusionsPtr ReadPipeExclusions(std::istream& is);
PSPipe::ExclusionsPtr ReadOlderPipeLimits(std::istream& is);
