// A stored filter applied to the rows of a prediction: the prediction's
// values of the filter's original variables are filtered and merged into the
// prediction under the filter's transformed variables.
#include <algorithm>
#include <set>
#include <vector>

#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/PredictionData.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/spectral/SpectralModel.h"
#include "utl/DvStdString.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

namespace
{
// Whether the prediction's columns are exactly the filter's variables in order.
bool IsInOrder(const NCIntVector& index, int nColumns)
{
    // With as many entries as columns, and indices that are distinct and in range, a list that
    // never falls can only be 1, 2, .. n. For three columns, 1, 2, 3 passes, while 1, 3, 2 fails
    // at i = 3 because 2 < 3.
    if (index.Size() != nColumns)
        return false;
    for (int i = 2; i <= index.Size(); ++i)
        if (index[i] < index[i - 1])
            return false;
    return true;
}
} // namespace

// True means that rData, and pBatchData if given, have gained the transformed columns. False means
// that variables were missing: the user has been told and neither dataset was changed.
bool SpectralModel::TransformForPredictions(PredictionData& rData,
                                            const std::shared_ptr<PredictionData>& pBatchData) const
{
    DV_PRECONDITION_MSG(mpVarVector != nullptr, "mpVarVector");
    DV_PRECONDITION_MSG(mpOrigVarIDs != nullptr, "mpOrigVarIDs");
    DV_PRECONDITION(GetFilterType() != eWCTS && GetFilterType() != eWDTS);

    const IDVector predictionIDs = rData.GetVarIDs();
    const NCIntVector index = GetTransformedIndexVector(&predictionIDs, false);
    // Equal sizes stand for every original variable being found; a single absent one leads to the
    // message below.
    if (index.Size() == mpOrigVarIDs->Size()) {
        NCDataMatrix<float> values = rData.DoGetData(false, nullptr);
        // Transform expects the filter's variables in the filter's order, so surplus or
        // differently ordered columns are dealt with first.
        if (!IsInOrder(index, rData.SizeVariables()))
            values.ReduceColumns(index);
        const NCDataMatrix<float> filtered = Transform(&values, rData.GetObservationInfoVector(), true, nullptr);
        // The merge names the filtered columns by mpVarVector, so there has to be one ID for each
        // column.
        DV_PRECONDITION(filtered.SizeColumns() == mpVarVector->Size());
        rData.MergeColumns(filtered, *mpVarVector);
        if (pBatchData) {
            const std::shared_ptr<DatasetProjectServices> pProject = rData.GetProject();
            DV_PRECONDITION(pProject != nullptr);
            const std::set<int> iterations = pBatchData->GetPhaseIterations();
            IDVector batchIDs;
            // batchIDs has to be filled first, because the number of IDs sets the width of
            // batchValues. The values are then taken from filtered, without a second transform.
            CompoundDataset::GetPhaseIterationBLVarIDs(batchIDs, *pProject, *mpVarVector,
                                                       rData.GetObservationInfoVector(), iterations, true);
            NCDataMatrix<float> batchValues(pBatchData->SizeObservations(), batchIDs.Size());
            CompoundDataset::AddDataFromDSByPhaseIteration(
                *pProject, filtered, *mpVarVector, rData.GetObservationInfoVector(),
                pBatchData->GetObservationInfoVector(), batchIDs, batchValues);
            pBatchData->MergeColumns(batchValues, batchIDs);
        }
        return true;
    }

    // Name the missing variables the project knows, at most ten of them.
    std::vector<unsigned int> sorted(predictionIDs.begin(), predictionIDs.end());
    // The binary search below needs ascending IDs.
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> names;
    const std::shared_ptr<DatasetProjectServices> pProject = rData.GetProject();
    // With 25 missing variables that all have an entry, the loop ends at the eleventh name; with
    // exactly ten it runs on to the last ID.
    for (int i = 1; i <= mpOrigVarIDs->Size() && names.size() < 11; ++i) {
        const unsigned int id = (*mpOrigVarIDs)[i];
        if (std::binary_search(sorted.begin(), sorted.end(), id))
            continue;
        // A missing ID without an entry, or any missing ID when there is no project, adds no name,
        // so the list can be shorter than what is missing, or empty.
        const VarObsInfo* pInfo = pProject ? pProject->GetVariables().GetInfo(id) : nullptr;
        if (pInfo)
            names.push_back(pInfo->GetUserID(1));
    }
    // Eleven names mean more than ten: the first ten joined by "," alone.
    const std::string strList =
        names.size() > 10 ? DvStdString::Join(std::vector<std::string>(names.begin(), names.begin() + 10), ",")
                          : DvStdString::FormatStringVector(names, ",", dv3::gettext(" and ").c_str());
    const ExceptionMessage message =
        ExceptionMessage("Predictions cannot be calculated for preprocessing ({1}) because there are missing "
                         "variables in the predictionset.\n{2}") %
        GetTransformName(eShortName) % strList;
    UserComm::GetUserComm()->InformUser(UserCommMessage(message),
                                        UserCommMessage(ExceptionMessage("Dialog caption", "Filter Predictions")), 0);
    return false;
}
