/*
 * Answers questions about a prediction set partly from the model's data and partly from the
 * prediction data. The type bits of the model data decide which: ordinary data take the
 * observations over in the constructor, while batch-level data have them looked up by name on the
 * first request. The project must be open at construction and again at that first request.
 */
#include "nc/predict/NCPredsetInfo.h"

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/PredictionData.h"
#include "nc/util/NCError.h"

namespace
{
// Runs before the base class is built. The shared pointer ends with this function, so the
// reference is good only while someone else holds the project.
DatasetProjectServices& ProjectOf(const PredictionData& data)
{
    const auto pProject = data.GetProject();
    if (!pProject)
        throw NCError(ExceptionMessage("The project of the prediction data is no longer open."));
    return *pProject;
}
} // namespace

NCPredsetInfo::NCPredsetInfo(const std::shared_ptr<const PredictionData>& pData,
                             const std::shared_ptr<const CompoundDataset>& pModelData)
    : NCDataContainerBase(ProjectOf(*pData)),
      mpModelData(pModelData),
      mpBatchInfo(pData->GetBatchInfoVector()),
      mPredictionObservations(pData->GetObservationInfoVector())
{
    // Relies on mpModelData, which the initialiser list has already set.
    if (!IsBatchLevelModelData()) {
        mObservations = mPredictionObservations;
        mUsedObsAliases = pData->GetUsedObsAliases();
        mUsedVarAliases = pData->GetUsedVarAliases();
        // The list is complete: the once-flag is spent without building.
        std::call_once(mObservationsBuilt, [] {});
    } else {
        mUsedObsAliases = pModelData->GetUsedObsAliases();
        mUsedVarAliases = pModelData->GetUsedVarAliases();
    }
}

NCPredsetInfo::~NCPredsetInfo() = default;

bool NCPredsetInfo::IsBatchLevelModelData() const
{
    return (mpModelData->GetDataType() & (eBatchLevel | eBatchCondition)) != 0;
}

int NCPredsetInfo::GetDataType() const
{
    return mpModelData->GetDataType();
}

std::string NCPredsetInfo::GetName() const
{
    return mpModelData->GetName();
}

NCIntegralVector<unsigned int, 0u> NCPredsetInfo::GetVarIDs() const
{
    return mpModelData->GetVarIDs();
}

const std::string& NCPredsetInfo::GetVariableID(int ix, int alias) const
{
    return mpModelData->GetVariableID(ix, alias);
}

std::shared_ptr<const BatchInfoVector> NCPredsetInfo::GetBatchInfoVector() const
{
    // Null for batch-level model data, so callers must test the result.
    return IsBatchLevelModelData() ? nullptr : mpBatchInfo;
}

const ObservationInfoVector& NCPredsetInfo::GetObservationInfoVector() const
{
    // If the building throws, the flag stays unset and the next call tries again.
    std::call_once(mObservationsBuilt, [this] { BuildBatchLevelObservations(); });
    return mObservations;
}

void NCPredsetInfo::BuildBatchLevelObservations() const
{
    const auto pProject = GetProject();
    if (!mpBatchInfo || !pProject)
        throw NCInternalError("NCPredsetInfo::GetObservationInfoVector");
    const NCObservations& observations = pProject->GetObservations();
    const auto pIndex = observations.GetInfosByUserID(1);
    // Both are needed: the model data list the key -1, and the project has a phase iteration ID.
    const bool bIterations =
        mpModelData->GetPhaseIterations().count(-1) > 0 && observations.GetRawPhaseIterationID() > 0;
    const auto pStarts = bIterations ? BatchUtilities::GetPhaseBeginnings(observations, mPredictionObservations)
                                     : BatchUtilities::GetBatchBeginnings(observations, mPredictionObservations);
    ObservationInfoVector list;
    // Each position starts a batch or iteration, so beginnings at two rows give a list of two
    // observations.
    for (const int p : *pStarts) {
        const ObservationInfo* pRow = mPredictionObservations[p];
        const VarObsInfo* pFound =
            pRow ? pIndex->GetInfo(ObservationInfo::FormatBatchLevelName(bIterations, observations, *pRow).c_str())
                 : nullptr;
        if (!pFound || !pFound->AsObservationInfo())
            throw NCInternalError("NCPredsetInfo::GetObservationInfoVector");
        list.push_back(pFound->AsObservationInfo());
    }
    // Assigned only when complete; an exception above leaves the member empty.
    mObservations = std::move(list);
}
