// NCPredSet: the single prediction set that projects of older releases
// stored ("NCPredSet" version 3, stream "ncpredset" numbered 0): a title, the
// values with their variable and observation identifiers, and optional batch
// information. Current projects store prediction data sources instead; the
// project reads a legacy set only to turn it into one, so this class reads
// and writes its record exactly and computes nothing.
//
// Reading checks every stored count against the bytes left and reads into
// locals first: a refused or damaged record leaves the set as it was.
#pragma once

#include <memory>
#include <string>

#include "dvstream/UStream.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class DatasetProjectServices;

class NCPredSet : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    // An empty set of the project; with identifiers, 0 rows and one column per identifier.
    explicit NCPredSet(const std::shared_ptr<DatasetProjectServices>& pProject,
                       const NCIntegralVector<unsigned int, 0u>* pVarIDs = nullptr);
    static std::shared_ptr<NCPredSet> Create(const std::shared_ptr<DatasetProjectServices>& pProject,
                                             const NCIntegralVector<unsigned int, 0u>* pVarIDs = nullptr);
    // Batch information is copied only when the batch flag is on.
    NCPredSet(const NCPredSet& other);
    NCPredSet& operator=(const NCPredSet&) = delete;
    ~NCPredSet() override;

    // The title, or the translated "Untitled" when it is empty.
    std::string GetTitle() const;
    const std::string& GetStoredTitle() const noexcept { return mstrTitle; }
    const NCDataMatrix<float>& GetValues() const noexcept { return mValues; }
    const NCIntegralVector<unsigned int, 0u>& GetVarIDs() const noexcept { return mVarIDs; }
    const NCIntegralVector<unsigned int, 0u>& GetObsIDs() const noexcept { return mObsIDs; }
    // Carried with the set, not interpreted.
    const NCIntegralVector<int, NCMissing::kMisInt>& GetIntegers() const noexcept { return mIntegers; }
    bool GetBatchFlag() const noexcept { return mbBatch; }
    std::shared_ptr<const BatchInfoVector> GetBatchInfo() const { return mpBatchInfo; }

private:
    NCDataMatrix<float> mValues;
    NCIntegralVector<unsigned int, 0u> mVarIDs;
    NCIntegralVector<unsigned int, 0u> mObsIDs;
    NCIntegralVector<int, NCMissing::kMisInt> mIntegers;
    std::string mstrTitle;
    bool mbBatch = false;
    std::shared_ptr<BatchInfoVector> mpBatchInfo;
    std::weak_ptr<DatasetProjectServices> mwpProject;
};
