// The workset correlation table of a model: its X terms, then its Y terms,
// both as rows and as columns.
#include "nc/dataset/DataContainerBase.h"
#include "nc/mat/DataMatrix.h"
#include "nc/model/ModelBase.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/RowIDs.h"
#include "nc/workset/ColumnTerm.h"

// GetWSCorrelation asks this method for the column labels and reuses their terms as row labels, so
// both axes share one order. The Y labels are appended after the X ones when the cast finds a
// projection model that has a predictive part; otherwise the X labels stand alone.
ColumnIDs GetProjectData::GetWSCorrelationColumnIDs(int iModel) const
{
    const auto pModel = mMatrix.GetModel(iModel);
    ColumnIDs columns = GetPColumnIDs(iModel, TriState::No);
    const auto pProjection = std::dynamic_pointer_cast<const ProjectionModel>(pModel);
    if (const auto pPredictive = pProjection ? pProjection->GetPredictiveModel() : nullptr)
        columns.Concat(GetCColumnIDs(iModel));
    return columns;
}

std::unique_ptr<ProjectData> GetProjectData::GetWSCorrelation(int iModel) const
{
    // The model is held for the whole request.
    const auto pModel = mMatrix.GetModel(iModel);
    const auto pValues = mMatrix.GetWSCorrelationMatrix(iModel, nullptr);
    const ColumnIDs columns = GetWSCorrelationColumnIDs(iModel);
    // Taken from the finished columns, so row i and column i name the same term.
    const auto pTerms = columns.GetColumnTerms();
    const auto pContainer = mrProject.GetModelDataContainer(iModel);
    // Without a data container the rows fall back to the single alias 1, which keeps the alias
    // list non-empty.
    const std::vector<int> aliases = pContainer ? pContainer->GetUsedVarAliases() : std::vector<int>{1};
    const RowIDs rows(*pTerms, mrProject, aliases, "%s", nullptr);
    return std::make_unique<ProjectData>(rows, columns, *pValues);
}
