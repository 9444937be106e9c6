// Helpers of the batch evolution model tests (and benchmarks): a data
// container with batch information, a project's batch model data and the
// stream bytes of an object.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "XYTestProject.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/PSPipe.h"

namespace BatchTest
{
// A data container over held values whose batch information a test sets.
struct BatchCollection : NCDataCollection
{
    using NCDataCollection::NCDataCollection;
    std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const override { return mpInfo; }
    std::shared_ptr<const BatchInfoVector> mpInfo;
};

// Model 1 of the type over the project's X and Y, its dataset the values
// (with the batch information of the project's observations) and empty pipes.
inline std::shared_ptr<BatchCollection> AttachBatchData(XYProject& p, unsigned int uType,
                                                        const NCDataMatrix<float>& values)
{
    p.AddModel(1, uType);
    auto pData = std::make_shared<BatchCollection>(values, p.mObs, p.mVarIDs, p, 0, 1, "DS1");
    pData->mpInfo = BatchUtilities::CreateBatchInfoVector(p.GetObservations(), p.mObs);
    p.mDataContainers[1] = pData;
    auto bx = std::make_unique<BlockPipe>(p), by = std::make_unique<BlockPipe>(p);
    p.mPipes[1] = PSPipe::Create(p, std::move(bx), std::move(by), 1, 0, nullptr);
    return pData;
}

inline std::string Bytes(UStreamBase& rObject)
{
    std::ostringstream os;
    os << rObject;
    return os.str();
}
} // namespace BatchTest
