// Read-only questions about a project: classes, lagged terms, filtered
// datasets and preprocessed model data.
#include <set>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/spectral/oscmodel.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

namespace
{
// Answers questions about a project by looking up a model, workset or dataset info by number and
// reading from it. A query that needs a certain model throws an NCError if it does not exist,
// while searches report a miss with false or -1. Nothing is kept between calls, so an answer holds
// only for the project as it was when asked.
std::shared_ptr<ModelBase> RequireModel(NCProject& project, int iModel)
{
    auto pModel = project.GetModel(iModel);
    if (!pModel)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % iModel);
    return pModel;
}

// A model without terms in the block gives an empty list, not null.
std::unique_ptr<ColumnTerms> LaggedMothers(const ColumnTerms* pTerms)
{
    return pTerms ? pTerms->GetLaggedColumnTermMothers() : std::make_unique<ColumnTerms>();
}
} // namespace

bool ProjectUtilities::HasDefaultClasses(const VarObsInfoVector<ObservationInfo>& infos)
{
    // One observation with a positive integer is enough; null entries are passed over.
    for (int i = 1; i <= infos.Size(); ++i)
        if (const ObservationInfo* p = infos[i]; p && p->GetObsInteger() > 0)
            return true;
    return false;
}

bool ProjectUtilities::HasVarClasses(const NCProject& project, const NCIntegralVector<unsigned int, 0u>& ids)
{
    // An ID the project does not know counts as a variable without classes.
    for (const unsigned int id : ids)
        if (const VariableInfo* p = project.GetVariables().GetVariableInfo(id); p && !p->GetClasses().empty())
            return true;
    return false;
}

std::unique_ptr<ColumnTerms> ProjectUtilities::GetLaggedXColumnTermMothers(NCProject& project, int iModel)
{
    return LaggedMothers(RequireModel(project, iModel)->GetXTerms());
}

std::unique_ptr<ColumnTerms> ProjectUtilities::GetLaggedYColumnTermMothers(NCProject& project, int iModel)
{
    return LaggedMothers(RequireModel(project, iModel)->GetYTerms());
}

int ProjectUtilities::GetFirstOSCDataset(const NCProject& project)
{
    for (int i = 1; i <= project.GetNumDataSets(); ++i) {
        const auto pInfo = project.GetDataSetInfo(project.GetDataSetNumber(i));
        const auto* pSummary = dynamic_cast<const NCDataSetInfo*>(pInfo.get());
        // The cast of a null info is null too, so this test also covers a dataset without info.
        // The filter is looked up only for spectral data.
        if (!pSummary || (pSummary->GetDataType() & NCDataContainerBase::eSpectral) == 0)
            continue;
        const auto pFilter = project.GetSpectralFilter(pSummary->GetSourceID(), true);
        if (pFilter && pFilter->GetOSCModel())
            return project.GetDataSetNumber(i);
    }
    return -1;
}

bool ProjectUtilities::IsOSCProject(const NCProject& project)
{
    // Relies on the search returning -1 when it finds nothing.
    return GetFirstOSCDataset(project) > 0;
}

std::shared_ptr<PSData> ProjectUtilities::GetModelTermData(const NCProject& project, int iModel)
{
    const auto pWorkset = project.GetWSSpec(iModel);
    if (!pWorkset)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % iModel);
    std::shared_ptr<PSData> pData;
    // The data arrives through the first argument; the returned pipe is not kept.
    pWorkset->GetPipe(&pData, 0, 2, false, false, false);
    return pData;
}

std::unique_ptr<std::vector<int>> ProjectUtilities::GetClasses(NCProject& project, int iModel)
{
    const auto pInfo = project.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % iModel);
    // The classes of the model's observations (classes that only its terms
    // name are none of them).
    if (pInfo->mObservationClasses.Size() == 0)
        return nullptr;
    // The set sorts and drops repeats: {2, 0, 1, 2} gives {1, 2}. If all entries are 0 the caller
    // gets an empty vector, unlike the null returned above when there are no entries.
    std::set<int> classes;
    for (const int c : pInfo->mObservationClasses)
        if (c != 0)
            classes.insert(c);
    return std::make_unique<std::vector<int>>(classes.begin(), classes.end());
}

int ProjectUtilities::FromColumnTermsToUintVector(const ColumnTerms* pTerms, NCIntegralVector<unsigned int, 0u>& rIDs)
{
    const int n = pTerms ? pTerms->Size() : 0;
    rIDs.resize(n);
    for (int k = 1; k <= n; ++k) {
        // Only the first mother variable of a term is taken. A term without any still gets an
        // entry, 0, so that entry k always belongs to term k. Null terms empty the output and
        // return 0.
        const NCUIntVector* pMothers = (*pTerms)[k].GetMotherVariables();
        rIDs(k) = pMothers && pMothers->Size() > 0 ? (*pMothers)[1] : 0u;
    }
    return n;
}

bool ProjectUtilities::IsModelSpecificDataset::operator()(int iDataset) const
{
    // Either bit is enough, and an unknown dataset gives false, so OwnDatasets keeps it in its
    // list.
    const auto pInfo = mrProject.GetDataSetInfo(iDataset);
    return pInfo && (pInfo->GetDataType() & (0x8 | 0x100)) != 0;
}
