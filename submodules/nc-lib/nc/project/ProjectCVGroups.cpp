// The cross-validation groups of the models of a project: the stored record
// of an unfitted model ("ncCVgroups" + number), its defaults, and the groups
// of the workset observations.
#include <istream>
#include <ostream>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/NCModelSignals.h"
#include "nc/project/CVGroups.h"
#include "nc/project/Project.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

using NCMissing::kMisInt;

namespace
{
constexpr int kCVGroupsStream = 29; // "ncCVgroups"
}

CVGroups NCProject::GetCVGroups(int iModel) const
{
    const int G = mProjectOptions.miCVRounds;
    CVGroups groups = CVGroups::Default(G, false);
    const std::string strStream = GetStreamName(kCVGroupsStream, static_cast<unsigned int>(iModel));
    if (mpDataSource && mpDataSource->StreamExists(strStream)) {
        // A record whose header is not "CVG" leaves the default.
        if (const auto pStream = mpDataSource->GetIStream(strStream)) {
            CVGroups stored = groups;
            if (stored.ReadRecord(*pStream))
                return stored;
        }
        return groups;
    }
    if (IsModelFitted(iModel)) {
        const auto pInfo = GetModelInfo(iModel);
        return CVGroups(pInfo ? pInfo->miCVRounds : G, CVGroups::EveryNth, CVGroups::NoGrouping, -1, 0.0);
    }
    bool bWholeBatches = false;
    if (mProjectOptions.GetBatchCVGroups() && IsBatch()) {
        const auto pContainer = GetModelDataContainer(iModel);
        if (pContainer && (pContainer->GetDataType() & 0x20) != 0) {
            const auto pBeginnings =
                BatchUtilities::GetBatchBeginnings(GetObservations(), GetObservationInfoVectorForModel(iModel));
            bWholeBatches = pBeginnings && pBeginnings->Size() >= 2;
        }
    }
    return CVGroups::Default(G, bWholeBatches);
}

NCIntegralVector<int, kMisInt> NCProject::GetCVGroupsVector(int iModel, int& rNumGroups, bool bInformUser) const
{
    rNumGroups = 0;
    if (IsModelFitted(iModel)) {
        const auto pModel = GetModel(iModel);
        if (!pModel)
            return {};
        rNumGroups = pModel->GetModelOptions().miCVRounds;
        return pModel->GetObservationCVGroupsVector();
    }
    const CVGroups groups = GetCVGroups(iModel);
    const auto pFull = GetFullModelDataContainer(iModel);
    if (!pFull)
        return {};
    return groups.GetCVGroupVector(GetObservationInfoVectorForModel(iModel), *this, iModel, rNumGroups, pFull.get(),
                                   bInformUser);
}

void NCProject::SetCVGroups(int iModel, const CVGroups& groups)
{
    const auto pModel = GetModel(iModel);
    if (!pModel)
        throw NCInternalError("NCProject::SetCVGroups", ExceptionMessage("The CV groups could not be set."));
    if (pModel->GetComponents() > 0)
        throw NCError(ExceptionMessage("CV groups can only be set for unfitted models."));
    groups.SetCVGroupsToModel(pModel, GetSelf(), false);
    const ExceptionMessage failed("CV groups could not be written to the project file.");
    const auto pStream = mpDataSource->GetOStream(GetStreamName(kCVGroupsStream, static_cast<unsigned int>(iModel)));
    if (!pStream || !groups.WriteRecord(*pStream) || (pStream->flush(), !pStream->good()))
        throw NCError(failed);
    const auto pInfo = GetModelInfo(iModel);
    if (pInfo) {
        ModelChangeInfo change;
        change.mpModelInfo = pInfo.get();
        // Bit 8 announces changed options and changed cross-validation groups alike.
        change.miChanged = ModelChangeInfo::Options;
        NCSignals::RaiseModelChanged(*this, change);
    }
}

void NCProject::ApplyStoredCVGroups(const std::shared_ptr<ModelBase>& pModel)
{
    const int iModel = pModel->GetModelNumber();
    if (IsModelFitted(iModel) || pModel->GetModelOptions().miCVRounds <= 1)
        return;
    GetCVGroups(iModel).SetCVGroupsToModel(pModel, GetSelf(), true);
}
