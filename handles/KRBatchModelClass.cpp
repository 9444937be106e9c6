#include "handles/KRBatchModelClass.h"

#include <algorithm>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRProject.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"

// ---- KRBLModel ----------------------------------------------------------------------------------

KRBLModel::KRBLModel(std::shared_ptr<ModelBase> pModel, KRProject* pProject, std::vector<KRBEModel*> bemodels)
    : KRModel(std::move(pModel), pProject), mBEModels(std::move(bemodels))
{}

KRBLModel::~KRBLModel() = default;

std::vector<int> KRBLModel::GetBEMNumbers() const
{
    std::vector<int> numbers;
    numbers.reserve(mBEModels.size());
    for (const KRBEModel* p : mBEModels)
        numbers.push_back(p->GetModelNumber());
    return numbers;
}

const std::vector<std::string>& KRBLModel::GetPhaseNames()
{
    if (mPhaseNames.empty())
        for (const KRBEModel* p : mBEModels)
            mPhaseNames.push_back(p->GetPhaseName());
    return mPhaseNames;
}

// ---- KRBEModel ----------------------------------------------------------------------------------

KRBEModel::KRBEModel(std::shared_ptr<ModelBase> pModel, KRProject* pProject) : KRModel(std::move(pModel), pProject) {}

KRBEModel::~KRBEModel() = default;

std::string KRBEModel::GetPhaseName() const
{
    const auto pInfo = GetNCModelInfo();
    return pInfo ? pInfo->GetClassPhaseName(pInfo->miClassNumber) : std::string("-");
}

// ---- KRBatchModel -------------------------------------------------------------------------------

KRBatchModel::KRBatchModel(int iNumber, KRBatchProject* pProject) : mpProject(pProject), miNumber(iNumber)
{
    Init();
}

KRBatchModel::~KRBatchModel() = default;

void KRBatchModel::Init()
{
    const KRXProject& project = mpProject->GetProject();
    mBEMNumbers.clear();
    mBLMNumbers.clear();
    const auto bems = ModelUtilities::FindMatchingModels(project, miNumber, true, ModelUtilities::BatchPhaseModels);
    mBEMNumbers.assign(bems.begin(), bems.end());
    std::sort(mBEMNumbers.begin(), mBEMNumbers.end());
    const auto blms = ModelUtilities::GetBatchLevelModels(project, miNumber);
    mBLMNumbers.assign(blms.begin(), blms.end());
}

namespace
{
int NumberAt(const std::vector<int>& numbers, int iIndex, int* piNumber)
{
    if (!piNumber || iIndex < 1 || iIndex > static_cast<int>(numbers.size()))
        return KR_E_INVALID_PARAMETER;
    *piNumber = numbers[static_cast<std::size_t>(iIndex - 1)];
    return KR_OK;
}
} // namespace

int KRBatchModel::GetBEMModelNumber(int iIndex, int* piNumber) const
{
    return NumberAt(mBEMNumbers, iIndex, piNumber);
}

int KRBatchModel::GetBLMModelNumber(int iIndex, int* piNumber) const
{
    return NumberAt(mBLMNumbers, iIndex, piNumber);
}

int KRBatchModel::GetModel(int iNumber, KRBLModel** ppModel)
{
    return mpProject->GetModel(iNumber, mBEMNumbers, ppModel);
}

int KRBatchModel::GetModel(int iNumber, KRBEModel** ppModel)
{
    return mpProject->GetModel(iNumber, ppModel);
}
