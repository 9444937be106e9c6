// The workset correlation table of a model: its X terms, then its Y terms,
// both as rows and as columns.
#include "nc/dataset/DataContainerBase.h"
#include "nc/mat/DataMatrix.h"
#include "nc/model/ModelBase.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/ColumnIDs.h"
#include "nc/project/GetProjectData.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectData.h"
#include "nc/project/RowIDs.h"
#include "nc/workset/ColumnTerm.h"

namespace
{
// The terms as columns of the model, every one in the given block.
ColumnIDs TermColumns(const NCProject& project, int iModel, const ColumnTerms& terms, int iBlock)
{
    ColumnIDs columns(terms, project, iModel);
    const NCIntVector blocks(terms.Size(), iBlock);
    columns.SetBlockMembership(&blocks);
    return columns;
}
} // namespace

ColumnIDs GetProjectData::GetWSCorrelationColumnIDs(int iModel) const
{
    const auto pModel = mMatrix.GetModel(iModel);
    ColumnIDs columns = TermColumns(mrProject, iModel, *pModel->GetXTerms(), 0);
    const auto pProjection = std::dynamic_pointer_cast<const ProjectionModel>(pModel);
    if (const auto pPredictive = pProjection ? pProjection->GetPredictiveModel() : nullptr)
        columns.Concat(TermColumns(mrProject, iModel, *pPredictive->GetYTerms(), 1));
    return columns;
}

std::unique_ptr<ProjectData> GetProjectData::GetWSCorrelation(int iModel) const
{
    // The model is held for the whole request.
    const auto pModel = mMatrix.GetModel(iModel);
    const auto pValues = mMatrix.GetWSCorrelationMatrix(iModel, nullptr);
    const ColumnIDs columns = GetWSCorrelationColumnIDs(iModel);
    const auto pTerms = columns.GetColumnTerms();
    const auto pContainer = mrProject.GetModelDataContainer(iModel);
    const std::vector<int> aliases = pContainer ? pContainer->GetUsedVarAliases() : std::vector<int>{1};
    const RowIDs rows(*pTerms, mrProject, aliases, "%s", nullptr);
    return std::make_unique<ProjectData>(rows, columns, *pValues);
}
