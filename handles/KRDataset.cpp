#include "handles/KRDataset.h"

#include <algorithm>

#include "handles/KRProject.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/util/NCError.h"
#include "nc/util/NotSupportedYet.h"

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
    if (!mpTypes)
        mpTypes = std::make_unique<KRDatasetTypeList>();
    mpTypes->clear();
    const int iType = GetDataType();
    for (int k = 0; k < static_cast<int>(std::size(kFlags)); ++k)
        if (iType & kFlags[k])
            mpTypes->push_back(k);
    return *mpTypes;
}

std::shared_ptr<KRVariableList> KRDataset::MakeList(const std::vector<unsigned int>& ids) const
{
    const NCVariables& variables = mpProject->GetProject().GetVariables();
    auto pAliases = std::make_shared<const AliasAccess>(variables, mpInfo->GetUsedVarAliases());
    auto pList = std::make_shared<KRVariableList>();
    pList->reserve(ids.size());
    for (unsigned int uID : ids) {
        const VariableInfo* pVariable = variables.GetVariableInfo(uID);
        if (!pVariable)
            throw NCError(ExceptionMessage("A variable of the dataset {1} could not be found in the project.") %
                          mpInfo->GetName());
        const int iBlock = pVariable->GetBlock();
        pList->push_back(std::make_shared<KRVariable>(pVariable, pAliases, NCIntegralVector<int, -99>(), mpProject,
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
        // The identifier lists live in the filter that made the dataset; the
        // filters themselves cannot be read yet. A project that has no such
        // filter stream gets the error of a filter that is absent.
        const unsigned int uFilter = GetSourceNumber();
        const KRXProject& project = mpProject->GetProject();
        if (!project.GetSpectralFilter(uFilter, true) && !project.GetTimeSeriesFilter(uFilter))
            throw Exception(ExceptionMessage("Could not get the spectral model."));
        ThrowNotSupportedYet("The original variables of a filtered dataset");
    }
    return mpOriginalVariables;
}

std::vector<unsigned int> KRDataset::MapToOriginalIDs(const NCIntegralVector<unsigned int, 0u>& datasetIDs,
                                                      const NCIntegralVector<unsigned int, 0u>& originalIDs,
                                                      const NCIntegralVector<unsigned int, 0u>& transformedIDs)
{
    std::vector<unsigned int> result;
    const unsigned int* pBegin = transformedIDs.begin();
    const unsigned int* pEnd = transformedIDs.end();
    for (unsigned int uID : datasetIDs) {
        const unsigned int* p = std::lower_bound(pBegin, pEnd, uID);
        if (p == pEnd || *p != uID)
            continue;
        // The two lists of a damaged filter may differ in length: a position
        // without an original identifier is an error, never a read past it.
        const int iPosition = static_cast<int>(p - pBegin) + 1;
        if (iPosition > originalIDs.Size())
            throw NCError(ExceptionMessage("The filter of the dataset has fewer original variables than variables it "
                                           "made."));
        result.push_back(originalIDs[iPosition]);
    }
    return result;
}
