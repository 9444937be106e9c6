// The store's questions about its held prediction set: whether a dataset's
// edit makes it read again, and which of its variables are plain ones.
#include <algorithm>
#include <vector>

#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/mat/matutilities.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/predict/ProjectPredictionEngine.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectUtilities.h"

// A held set that shares observations with the dataset reads again.
void ProjectPredictionEngine::ReleaseHeldPredSetSharingRows(NCProject& rProject, const NCDataSet& dataset) const
{
    // A reference to the project's own slot, not a copy of the pointer, so the reset below
    // releases the set for the project itself.
    std::shared_ptr<PredictionDataSource>& rHeld = HeldPredSet(rProject);
    if (!rHeld)
        return;
    // The common-element test needs both ranges in ascending order, while the observation vectors
    // are in row order; hence sorted copies of the IDs.
    const auto sorted = [](const ObservationInfoVector& rows) {
        const auto ids = rows.ToUniqueIDVector();
        std::vector<unsigned int> out(ids.begin(), ids.end());
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto held = sorted(rHeld->GetObservationInfoVector());
    const auto own = sorted(dataset.GetObservationInfoVector());
    if (NCMatUtilities::HasCommonElementsSorted(held.begin(), held.end(), own.begin(), own.end())) {
        // Released before the signal, so a handler that asks for the set does not get the old one.
        rHeld.reset();
        NCSignals::RaisePredsetChanged(rProject, true, ActivePredSetNumber(rProject));
    }
}

// With a null pIDs this is a yes/no question that ends at the first match. Otherwise matching IDs
// are appended after those the vector already holds.
bool ProjectUtilities::GetPredsetNonLLVariables(NCProject& project, NCIntegralVector<unsigned int, 0u>* pIDs)
{
    const auto pPredSet = project.GetPredSet(-1);
    if (!pPredSet)
        return false;
    const auto ids = pPredSet->GetVarIDs();
    bool bAny = false;
    for (int k = 1; k <= ids.Size(); ++k) {
        const VariableInfo* pInfo = pPredSet->GetVariableInfo(k);
        if (!pInfo)
            continue;
        const int eType = pInfo->GetVariableType();
        if (eType != 0 && eType != 1 && eType != 23 && eType != 24)
            continue;
        if (!pIDs)
            return true;
        // Insert makes room for one element, so the next Size() is the grown one: from size 2, the
        // ID goes into element 3.
        pIDs->Insert(pIDs->Size() + 1, 1);
        (*pIDs)(pIDs->Size()) = ids[k];
        bAny = true;
    }
    return bAny;
}
