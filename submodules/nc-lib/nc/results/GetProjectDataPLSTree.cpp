// The PLS-tree list: one column per model of the tree below and including a
// model (ascending model number), eight rows of the split that made each
// model and of its Y data.
#include <set>
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/RowIDs.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Locales.h"

using NCMissing::kMis;

namespace
{
// The model and every model of its PLS tree below it, ascending; the walk
// refuses parents that form a cycle.
std::set<int> TreeModels(const NCProject& project, int iModel)
{
    std::set<int> models;
    ModelUtilities::GetPLSTreeDependencies(project, iModel, models, nullptr);
    models.insert(iModel);
    return models;
}

std::shared_ptr<const ModelInfo> Descriptor(const NCProject& project, int iModel)
{
    auto p = project.GetModelInfo(iModel);
    if (!p)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % iModel);
    return p;
}
} // namespace

ColumnIDs GetProjectData::GetPLSTreeListColumnIDs(int iModel) const
{
    Descriptor(mrProject, iModel);
    std::vector<std::string> names;
    for (const int m : TreeModels(mrProject, iModel))
        names.push_back('M' + std::to_string(m));
    // The header is the fixed word "Model" in every locale; the row names
    // are translated.
    return ColumnIDs(NCStringVector(names), "Model", mrProject, ColumnIDs::ModelStr, iModel);
}

std::unique_ptr<ProjectData> GetProjectData::GetPLSTreeList(int iModel) const
{
    Descriptor(mrProject, iModel);
    const std::set<int> models = TreeModels(mrProject, iModel);
    const NCStringVector names(std::vector<std::string>{
        dv3::pgettext("The current index in a number of split's of a model", "Cut"), dv3::gettext("Parent model"),
        dv3::gettext("Observations"),
        dv3::pgettext("Value of T used to split observations in groups, Don't translate T", "T Split"),
        dv3::pgettext("Minimum value of Y, don't translate Y", "Y Min"),
        dv3::pgettext("Maximum value of Y, don't translate Y", "Y Max"),
        dv3::pgettext("Don't translate Y", "Y Average"),
        dv3::pgettext("Y standard deviation, don't translate Y", "Y Std")});
    NCDataMatrix<float> values(8, static_cast<int>(models.size()), kMis);
    const auto pProject = mrProject.GetSelf();
    int j = 0;
    for (const int m : models) {
        ++j;
        const auto pInfo = Descriptor(mrProject, m);
        const PLSTreeProperties& tree = pInfo->mPLSTreeProperties;
        values(1, j, static_cast<float>(j));
        values(2, j, tree.miParentModel > 0 ? static_cast<float>(tree.miParentModel) : kMis);
        values(3, j, static_cast<float>(pInfo->miNumObservations));
        values(4, j, tree.mfSplitValue);
        values(5, j, tree.mfYMin);
        values(6, j, tree.mfYMax);
        values(7, j, pInfo->GetYAverage(pProject));
        values(8, j, pInfo->GetYResStdDev(pInfo->SizePredictiveComponents(), pProject));
    }
    const RowIDs rows(names, mrProject, nullptr, nullptr, nullptr);
    return std::make_unique<ProjectData>(rows, GetPLSTreeListColumnIDs(iModel), values);
}
