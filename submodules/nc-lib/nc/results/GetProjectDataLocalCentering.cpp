// The local centering tables: the project's centre values by key and
// variable, and the centres local centering subtracts from the observations
// of a model and of its prediction set (variables as rows).
#include <memory>
#include <string>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/RowIDs.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/PSPipe.h"

namespace
{
// The project's local centering values; NCError when it holds none.
std::shared_ptr<const LocalCenteringData> RequireValues(const NCProject& project)
{
    auto pData = project.GetLocalCenteringData();
    if (!pData || pData->IsEmpty())
        throw NCError(ExceptionMessage("The project does not have any local centering information."));
    return pData;
}

NCIntegralVector<unsigned int, 0u> VariablesOf(const ColumnTerms* pTerms)
{
    const std::unique_ptr<NCUIntVector> pVars = pTerms ? pTerms->GetVariables(true) : nullptr;
    return pVars ? *pVars : NCIntegralVector<unsigned int, 0u>();
}
} // namespace

ColumnIDs GetProjectData::GetLocalCenteringColumnIDs() const
{
    const auto pData = RequireValues(mrProject);
    return ColumnIDs(ColumnIDs::VarDS, pData->GetVariableIDs(), mrProject.IsBatch(), mrProject,
                     pData->GetUsedVarAliases(mrProject.GetVariables()));
}

std::unique_ptr<ProjectData> GetProjectData::GetLocalCentering() const
{
    const auto pData = RequireValues(mrProject);
    const auto pNames = pData->GetIDNames();
    NCStringVector names(static_cast<int>(pNames->size()));
    for (const auto& [name, index] : *pNames)
        names(index, name);
    NCDataMatrix<float> values = pData->GetLocalCenteringDataAsMat(pNames.get());
    values.Transpose();
    const RowIDs rows(names, mrProject, nullptr, nullptr, nullptr);
    return std::make_unique<ProjectData>(rows, GetLocalCenteringColumnIDs(), values);
}

ColumnIDs GetProjectData::GetModelLocalCenteringColumnIDs(int iModel) const
{
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    return ColumnIDs(ColumnIDs::ObsDS, pModel->GetObservationInfoVector().ToUniqueIDVector(), mrProject, iModel);
}

ColumnIDs GetProjectData::GetModelLocalCenteringPSColumnIDs(int iModel) const
{
    return GetTPSColumnIDs(iModel, -1);
}

std::unique_ptr<ProjectData> GetProjectData::LocalCenteringTable(int iModel, bool bPredictionSet) const
{
    const auto pPipe = mrProject.GetPSPipe(iModel);
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    if (!pPipe)
        throw NCError(ExceptionMessage("The preprocessing of model {1} could not be loaded.") % iModel);
    std::shared_ptr<const NCPredictions> pPredictions;
    if (bPredictionSet)
        pPredictions = mMatrix.GetPredictions(iModel, false);
    const ObservationInfoVector& obs =
        pPredictions ? pPredictions->GetObservationInfoVector() : pModel->GetObservationInfoVector();
    const NCIntegralVector<unsigned int, 0u> varIDs =
        VariablesOf(pPredictions ? pPredictions->GetXTerms() : pModel->GetXTerms());
    const auto pDefaults = std::make_shared<const DefaultCenterValues>(pPipe->GetDefaultCenterValues());

    NCDataMatrix<float> values;
    NCIntegralVector<unsigned int, 0u> covered;
    mrProject.GetLocalCenteringData()->GetSubtractionMatrix(values, covered, obs, varIDs, mrProject, pDefaults);
    values.Transpose();

    const auto pContainer = mrProject.GetModelDataContainer(iModel);
    const std::vector<int> aliases = pContainer ? pContainer->GetUsedVarAliases() : std::vector<int>{1};
    const RowIDs rows(covered, RowIDs::VarDS, mrProject, aliases, "%s", nullptr);
    const ColumnIDs columns =
        bPredictionSet ? GetModelLocalCenteringPSColumnIDs(iModel) : GetModelLocalCenteringColumnIDs(iModel);
    return std::make_unique<ProjectData>(rows, columns, values);
}

std::unique_ptr<ProjectData> GetProjectData::GetModelLocalCentering(int iModel) const
{
    return LocalCenteringTable(iModel, false);
}

std::unique_ptr<ProjectData> GetProjectData::GetModelLocalCenteringPS(int iModel) const
{
    return LocalCenteringTable(iModel, true);
}
