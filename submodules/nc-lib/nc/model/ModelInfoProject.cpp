// The questions of a model descriptor that need the project or the model.
#include <cmath>
#include <map>

#include "nc/dataset/DataContainerBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelType.h"
#include "utl/Precondition.h"

using NCMissing::kMis;

// Answers questions about a descriptor from the project's data container, its stored sums of
// squares or a list of terms, and keeps its batch-level lists in step when a dataset is removed.
// The methods do not call each other. Values that cannot be computed come back as kMis, and the
// lag ranges go into a map that the caller owns.
bool ModelInfo::IsBatchLevelModel(const ModelProject& rProject) const
{
    if (!rProject.IsBatch())
        return false;
    const auto pContainer = rProject.GetModelDataContainer(miModelNumber);
    return pContainer && (pContainer->GetDataType() & NCDataContainerBase::eBatchLevel) != 0;
}

void ModelInfo::DeleteBatchLevel(unsigned int n)
{
    // Positions start at 1, and a result below 1 means that the dataset is not listed. The same
    // position is used for all three lists.
    const int iPos = mBatchLevelDatasets.Find(n);
    if (iPos < 1)
        return;
    mBatchLevelDatasets.RemoveValues(iPos, 1);
    // The names and infos may be shorter than the dataset list, so each is checked before its
    // entry is removed.
    if (iPos <= mBatchLevelNames.Size())
        mBatchLevelNames.RemoveStrings(iPos, 1);
    if (iPos <= static_cast<int>(mBatchLevelInfos.size()))
        mBatchLevelInfos.erase(mBatchLevelInfos.begin() + (iPos - 1));
}

float ModelInfo::GetO2PLSR2(R2Type eType, int a) const
{
    if (a <= 0)
        return kMis;
    DV_PRECONDITION_MSG((meModelType & (ModelTypeE::OPLS | ModelTypeE::O2PLS)) != 0,
                        "GetO2PLSR2 of a model that is not an OPLS or O2PLS model");
    const NCDataVector<float>* pV = nullptr;
    switch (eType) {
    case R2XPredictive:
        pV = &mSSXPredictive;
        break;
    case R2YPredictive:
        pV = &mSSYPredictive;
        break;
    case R2YPredictiveModel:
        pV = &mSSYPredictiveModel;
        break;
    case R2XXSideOrthogonal:
        pV = &mSSXXSideOrthogonal;
        break;
    case R2YYSideOrthogonal:
        pV = &mSSYYSideOrthogonal;
        break;
    case R2YXSideOrthogonal:
        pV = &mSSYXSideOrthogonal;
        break;
    }
    DV_PRECONDITION_MSG(pV != nullptr, "GetO2PLSR2 of an unknown kind");
    // Only the two R2X kinds are shares of the X total; R2YXSideOrthogonal is divided by the Y
    // total.
    const NCDataVector<float>& rTotals = eType == R2XPredictive || eType == R2XXSideOrthogonal ? mSSX : mSSY;
    if (pV->Size() < a || rTotals.Size() < 1)
        return kMis;
    const float d = rTotals[1];
    // The totals hold the value before any component at position 1, but the vector of a kind
    // starts with component 1. With a total of 200 and a vector of 150, 130, component 1 gives
    // 0.25 and component 2 gives 0.10.
    const float previous = a > 1 ? (*pV)[a - 1] : d;
    const float current = (*pV)[a];
    // kMis is an ordinary number, so it must be caught before the subtraction turns it into a
    // plausible share.
    if (current == kMis || previous == kMis || d == kMis || d == 0.0f)
        return kMis;
    return (previous - current) / d;
}

void ModelInfo::CalculateLagSteps(const ColumnTerms& rTerms, std::map<unsigned int, MinMaxLag>& rSteps)
{
    rSteps.clear();
    for (int i = 1; i <= rTerms.Size(); ++i) {
        const ColumnTerm& term = rTerms[i];
        if (term.GetTermOrder() != 1 || !term.HasLags())
            continue;
        const TermLagInfo& lag = term.GetLag(1);
        if (lag.mdLag == 0.0 || lag.IsDynamic())
            continue;
        const int iSteps = lag.GetSteps(); // a lag beyond the int range is an NCError
        // The first lag of a variable creates its entry, so variables without a fixed nonzero lag
        // have none in the map.
        MinMaxLag& rEntry = rSteps[term.GetMother(1)];
        rEntry.miLargest = std::max(rEntry.miLargest, iSteps);
        rEntry.miSmallest = std::min(rEntry.miSmallest, iSteps);
    }
}
