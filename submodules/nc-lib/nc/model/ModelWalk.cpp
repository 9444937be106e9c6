/*
 * Gives dependency walks project lookups that turn an absent object into null, 0 or the unknown
 * identifier, and the two errors that stop a walk.
 */
#include "nc/model/ModelWalk.h"

#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/model/ModelInfo.h"
#include "nc/util/NCError.h"

namespace ModelUtilities::Walk
{
std::shared_ptr<const ModelInfo> Info(const ModelProject& rProject, int n)
{
    return rProject.GetModelInfo(n);
}

int DataType(const ModelProject& rProject, int iDataset)
{
    const auto pSummary = rProject.GetDataSetInfo(iDataset);
    return pSummary ? pSummary->GetDataType() : 0;
}

unsigned int SourceID(const ModelProject& rProject, int iDataset)
{
    // A summary of another class fails the cast and counts as absent.
    const auto pSummary = std::dynamic_pointer_cast<const NCDataSetInfo>(rProject.GetDataSetInfo(iDataset));
    return pSummary ? pSummary->GetSourceID() : UNIQUEID_UNKNOWN;
}

void ThrowModelNoLongerValid()
{
    throw NCError(ExceptionMessage("A model in the project is no longer valid."));
}

void Path::Check(long long node) const
{
    // Enter checks before inserting, so a throw leaves the outer Step's node on the path.
    if (mNodes.count(node) != 0)
        throw NCError(ExceptionMessage("The models and datasets of the project depend on each other in a circle; "
                                       "the project is damaged."));
}
} // namespace ModelUtilities::Walk
