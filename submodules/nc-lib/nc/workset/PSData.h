// Preprocessed data: the X and Y block data that came out of a workset's
// pipe, the observation infos of their rows, the rows' class numbers, and the
// hierarchical base models whose results the terms use. Models are fitted on
// it and predict from it; the project stores it with the model ("PSData"
// version 4; versions 2 and 3 are read).
//
// Invariants: every block has one row per observation info; the source-model
// vector is ascending and without repeats. A PSData is immutable after
// construction (or after a stream read into an empty one), except that the
// save of a new model may name the wavelet filter its data came through,
// and may then be read by several threads. The project must outlive it and keep the observations and
// variables its terms and rows refer to.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/IntegralVector.h"

class BatchAligner;
class BlockData;
class ColumnTerm;
class DatasetProjectServices;

class PSData : public UStreamBase
{
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    // Empty data of the project, to be read from a stream.
    explicit PSData(const std::shared_ptr<const DatasetProjectServices>& pProject);
    // Takes both blocks (either may be null) and the infos; copies the classes
    // when given. Collects the source models from the terms of both blocks; a
    // mother variable the project does not know is an internal error.
    PSData(const std::shared_ptr<const DatasetProjectServices>& pProject, std::unique_ptr<BlockData>&& pX,
           std::unique_ptr<BlockData>&& pY, ObservationInfoVector&& infos, const NCIntVector* pClasses);
    ~PSData() override;
    PSData(const PSData&) = delete;
    PSData& operator=(const PSData&) = delete;

    // A copy as a stream read of this data gives it: the blocks share their
    // values' storage with this one until either changes, and the rows'
    // infos are the project's of the same identifiers.
    std::unique_ptr<PSData> Copy() const;

    const BlockData* GetXBlock() const { return mpX.get(); }
    const BlockData* GetYBlock() const { return mpY.get(); }
    const ObservationInfoVector& GetObservationInfos() const { return mInfos; }
    const NCIntVector* GetClasses() const { return mpClasses.get(); }
    const NCIntVector& GetSourceModels() const { return mSourceModels; }
    // The wavelet-compression filters (their numbers) the X data came
    // through, in order; read by the models fitted on the data.
    const std::vector<std::uint32_t>& GetOlderIdentifiers() const { return mOlderIDs; }
    void AddOlderIdentifier(std::uint32_t uFilter) { mOlderIDs.push_back(uFilter); }
    int SizeObservations() const { return mInfos.Size(); }
    // The alignment of batch models, or null.
    const BatchAligner* GetBatchAligner() const { return mpBatchAligner.get(); }
    void SetBatchAligner(const BatchAligner* pAligner);

    // The i-th column term counted over the X terms, then the Y terms
    // (1-based); null beyond them. i below 1 is a precondition failure.
    const ColumnTerm* GetColumnTerm(int i) const;

    bool ReadStreamDirectory(std::istream& is, std::uint16_t nVersion);

private:
    void Reset();

    std::weak_ptr<const DatasetProjectServices> mpProject;
    std::unique_ptr<BlockData> mpX;
    std::unique_ptr<BlockData> mpY;
    ObservationInfoVector mInfos;
    std::unique_ptr<NCIntVector> mpClasses;
    std::vector<std::uint32_t> mOlderIDs;
    NCIntVector mSourceModels;
    std::unique_ptr<BatchAligner> mpBatchAligner;
};
