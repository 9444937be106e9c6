/*
 * Keeps which X columns, Y columns and observations take part, along with a scaling and a
 * transform entry per selected variable. Allocate sizes these together and RemoveVariables shrinks
 * the X side together, so entry i of the scale and transform lists belongs to entry i of the
 * selection. GetXAxisVector reads the X selection as 1-based positions among the container's
 * variables and turns them into axis values.
 */
#include "nc/spectral/PreprocessDataSelection.h"

#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/spectral/SpectralModelUtils.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

using NCMissing::kMisInt;

PreprocessDataSelection::PreprocessDataSelection()
{
    Allocate(0, 0, 0);
}

PreprocessDataSelection::PreprocessDataSelection(const PreprocessDataSelection& other) = default;

PreprocessDataSelection& PreprocessDataSelection::operator=(const PreprocessDataSelection& other) = default;

PreprocessDataSelection::~PreprocessDataSelection()
{
    Clear();
}

void PreprocessDataSelection::Allocate(int numX, int numY, int numObs)
{
    Clear();
    mX = NCIntVector(numX, kMisInt);
    mY = NCIntVector(numY, kMisInt);
    mObs = NCIntVector(numObs, kMisInt);
    mXScale.SetSize(numX);
    mYScale.SetSize(numY);
    mXTransform.SetSize(numX);
    mYTransform.SetSize(numY);
    // Has to follow the sizing of mX and mY, since it takes its loop bounds from them.
    SetDefaultScaling(NCScale::Center, NCScale::UnitVariance);
}

void PreprocessDataSelection::Clear()
{
    mX = NCIntVector();
    mY = NCIntVector();
    mObs = NCIntVector();
    mXScale.Clear();
    mYScale.Clear();
    mXTransform.Clear();
    mYTransform.Clear();
}

void PreprocessDataSelection::Release()
{
    Clear();
}

void PreprocessDataSelection::SetDefaultScaling(NCScale::Scaling x, NCScale::Scaling y)
{
    mXScale.SetSize(mX.Size());
    mYScale.SetSize(mY.Size());
    for (int i = 1; i <= mX.Size(); ++i)
        mXScale.SetType(i, x);
    for (int i = 1; i <= mY.Size(); ++i)
        mYScale.SetType(i, y);
}

void PreprocessDataSelection::SetDefaultTransform()
{
    mXTransform.SetSize(mX.Size());
    mYTransform.SetSize(mY.Size());
}

// The arguments are 1-based places within mX, not the column numbers stored there: with mX = {4,
// 7, 9}, position 2 drops column 7. Y and the observations stay as they are.
void PreprocessDataSelection::RemoveVariables(const std::vector<int>& positions)
{
    if (positions.empty())
        return;
    NCIntVector listed(static_cast<int>(positions.size()));
    for (size_t i = 0; i < positions.size(); ++i) {
        // Every position is checked before the first Remove, so the three lists are still
        // untouched when a bad one turns up.
        DV_PRECONDITION(positions[i] >= 1 && positions[i] <= mX.Size());
        listed(static_cast<int>(i) + 1) = positions[i];
    }
    mX.Remove(listed);
    mXScale.Remove(listed);
    mXTransform.Remove(listed);
}

NCDataVector<float> PreprocessDataSelection::GetXAxisVector(const NCDataContainerBase& container, int iSeries,
                                                            const std::shared_ptr<std::vector<std::string>>& pLabels,
                                                            bool bForceIndex) const
{
    const NCIntegralVector<unsigned int, 0u> all = container.GetVarIDs();
    NCIntegralVector<unsigned int, 0u> ids;
    // An empty X selection means all variables, not none.
    if (mX.Size() == 0) {
        ids = all;
    } else {
        ids = NCIntegralVector<unsigned int, 0u>(mX.Size());
        for (int i = 1; i <= mX.Size(); ++i) {
            if (mX[i] < 1 || mX[i] > all.Size())
                throw NCError(ExceptionMessage("The selected column {1} is not a variable of the data.") % mX[i]);
            // Keeps the order of the selection: mX = {3, 1} yields the third ID, then the first.
            ids(i) = all[mX[i]];
        }
    }
    const std::shared_ptr<DatasetProjectServices> pProject = container.GetProject();
    DV_PRECONDITION(pProject != nullptr);
    const AliasAccess access(pProject->GetVariables(), container.GetUsedVarAliases());
    bool bPositions = false;
    NCDataVector<float> result =
        SpectralModelUtils::XAxis(access.GetNumeralValues(iSeries, ids), bForceIndex, bPositions);
    // Labels are looked up only if XAxis set bPositions and the caller passed a list. They are
    // appended in the order of ids, so earlier contents of the list remain.
    if (bPositions && pLabels) {
        for (int i = 1; i <= ids.Size(); ++i) {
            const VarObsInfo* pInfo = pProject->GetVariables().GetInfo(ids[i]);
            DV_PRECONDITION(pInfo != nullptr);
            pLabels->push_back(access.GetAlias(iSeries, *pInfo));
        }
    }
    return result;
}
