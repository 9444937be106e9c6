// Helpers of the batch evolution model tests: a data container with batch
// information and the stream bytes of an object.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "XYTestProject.h"
#include "nc/dataset/BatchInfo.h"

namespace BatchTest
{
// A data container over held values whose batch information a test sets.
struct BatchCollection : NCDataCollection
{
    using NCDataCollection::NCDataCollection;
    std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const override { return mpInfo; }
    std::shared_ptr<const BatchInfoVector> mpInfo;
};

inline std::string Bytes(UStreamBase& rObject)
{
    std::ostringstream os;
    os << rObject;
    return os.str();
}
} // namespace BatchTest
