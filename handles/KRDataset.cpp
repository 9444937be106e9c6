#include "handles/KRDataset.h"

#include <algorithm>

#include "handles/KRProject.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/util/NCError.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMisInt;

namespace
{
const NCDataSetInfo* AsSummary(const NCDataContainerBase& info)
{
    return dynamic_cast<const NCDataSetInfo*>(&info);
}
} // namespace

KRDataset::KRDataset(std::shared_ptr<const NCDataSet> pDataSet, KRProject* pProject)
    : mpDataSet(std::move(pDataSet)),
      mpProject(pProject),
      mpInfo(pProject->GetProject().GetDataSetInfo(mpDataSet->GetNumber()))
{
    ShareProjectLock(*mpProject);
    if (!mpInfo)
        throw NCError(ExceptionMessage("Dataset {1} could not be loaded.") % mpDataSet->GetNumber());
}

KRDataset::~KRDataset() = default;

void KRDataset::Refresh()
{
    if (auto pInfo = mpProject->GetProject().GetDataSetInfo(mpDataSet->GetNumber()))
        mpInfo = std::move(pInfo);
    if (mpVariables)
        mRetiredLists.push_back(std::move(mpVariables));
}

int KRDataset::GetDatasetNumber() const
{
    return mpInfo->GetNumber();
}

int KRDataset::GetDataType() const
{
    return mpInfo->GetDataType();
}

int KRDataset::GetNumObservations() const
{
    const NCDataSetInfo* p = AsSummary(*mpInfo);
    return p ? p->GetNumObservations() : mpInfo->SizeObservations();
}

int KRDataset::GetNumVariables() const
{
    const NCDataSetInfo* p = AsSummary(*mpInfo);
    return p ? p->GetNumVariables() : mpInfo->SizeVariables();
}

unsigned int KRDataset::GetSourceNumber() const
{
    const NCDataSetInfo* p = AsSummary(*mpInfo);
    return p ? p->GetSourceID() : mpDataSet->GetSourceID();
}

KRDatasetTypeList& KRDataset::GetDatasetTypes()
{
    static constexpr int kFlags[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x100};
    // A new list on every call; the earlier one goes (with its
    // registration, so that its address is refused afterwards).
    auto pTypes = std::make_unique<KRDatasetTypeList>();
    const int iType = GetDataType();
    for (int k = 0; k < static_cast<int>(std::size(kFlags)); ++k)
        if (iType & kFlags[k])
            pTypes->push_back(k);
    mpTypes = std::move(pTypes);
    return *mpTypes;
}

std::shared_ptr<KRVariableList> KRDataset::MakeList(const std::vector<unsigned int>& ids) const
{
    const NCVariables& variables = mpProject->GetProject().GetVariables();
    auto pAliases = std::make_shared<const AliasAccess>(variables, mpInfo->GetUsedVarAliases());
    auto pList = std::make_shared<KRVariableList>();
    pList->ShareProjectLock(*this);
    pList->reserve(ids.size());
    for (unsigned int uID : ids) {
        const VariableInfo* pVariable = variables.GetVariableInfo(uID);
        if (!pVariable)
            throw NCError(ExceptionMessage("A variable of the dataset {1} could not be found in the project.") %
                          mpInfo->GetName());
        const int iBlock = pVariable->GetBlock();
        pList->push_back(std::make_shared<KRVariable>(pVariable, pAliases, NCIntegralVector<int, kMisInt>(), mpProject,
                                                      iBlock == 0 || iBlock == 2, false));
    }
    return pList;
}

std::shared_ptr<KRVariableList> KRDataset::GetDatasetVariables()
{
    if (!mpVariables) {
        const NCIntegralVector<unsigned int, 0u> ids = mpInfo->GetVarIDs();
        mpVariables = MakeList(std::vector<unsigned int>(ids.begin(), ids.end()));
    }
    return mpVariables;
}

std::shared_ptr<KRVariableList> KRDataset::GetOriginalDatasetVariables()
{
    if (!mpOriginalVariables) {
        const unsigned int uFilter = GetSourceNumber();
        const KRXProject& project = mpProject->GetProject();
        auto pFilter = project.GetSpectralFilter(uFilter, true);
        if (!pFilter)
            pFilter = project.GetTimeSeriesFilter(uFilter);
        if (!pFilter)
            throw Exception(ExceptionMessage("Could not get the spectral model."));
        const auto* pOriginal = pFilter->GetOriginalIDs();
        if (!pOriginal)
            throw Exception(ExceptionMessage("Could not get the original variables from spectral model."));
        const auto* pTransformed = pFilter->GetTransformedIDs();
        if (!pTransformed)
            throw Exception(ExceptionMessage("Could not get the compressed variables from spectral model."));
        const NCIntegralVector<unsigned int, 0u> ids = mpInfo->GetVarIDs();
        // A filter that keeps its variables made one dataset column per
        // variable it read (the edge columns it loses come back empty):
        // column k continues original variable k. Otherwise the transformed
        // and original lists pair by position.
        std::vector<unsigned int> originals;
        if (!pFilter->TransformsToNewVariables() && ids.Size() == pOriginal->Size()) {
            std::vector<unsigned int> made(pTransformed->begin(), pTransformed->end());
            std::sort(made.begin(), made.end());
            for (int k = 1; k <= ids.Size(); ++k)
                if (std::binary_search(made.begin(), made.end(), ids[k]))
                    originals.push_back((*pOriginal)[k]);
        } else {
            originals = MapToOriginalIDs(ids, *pOriginal, *pTransformed);
        }
        mpOriginalVariables = MakeList(originals);
    }
    return mpOriginalVariables;
}

std::vector<unsigned int> KRDataset::MapToOriginalIDs(const NCIntegralVector<unsigned int, 0u>& datasetIDs,
                                                      const NCIntegralVector<unsigned int, 0u>& originalIDs,
                                                      const NCIntegralVector<unsigned int, 0u>& transformedIDs)
{
    std::vector<unsigned int> result;
    // The transformed list in ascending order with the 1-based position of
    // each identifier (a filter keeps its output order, which need not be
    // ascending).
    std::vector<std::pair<unsigned int, int>> sorted;
    for (int k = 1; k <= transformedIDs.Size(); ++k)
        sorted.emplace_back(transformedIDs[k], k);
    std::sort(sorted.begin(), sorted.end());
    for (unsigned int uID : datasetIDs) {
        const auto p = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(uID, 0));
        if (p == sorted.end() || p->first != uID)
            continue;
        // The two lists of a damaged filter may differ in length: a position
        // without an original identifier is an error, never a read past it.
        const int iPosition = p->second;
        if (iPosition > originalIDs.Size())
            throw NCError(ExceptionMessage("The filter of the dataset has fewer original variables than variables it "
                                           "made."));
        result.push_back(originalIDs[iPosition]);
    }
    return result;
}
