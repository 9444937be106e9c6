// What a model of an open project offers to alarm limits.
#include "nc/online/OnlineAvailableDataVectors.h"

#include <unordered_set>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/model/ModelUtilities.h"
#include "nc/util/NCError.h"

namespace AlarmsAndLimits
{
namespace
{
// Single bits of the model type, which IsO2PLS tests together.
constexpr unsigned int kOPLSBit = 8;
constexpr unsigned int kO2PLSBit = 16;

bool IsRawVariableType(VariableInfo::EVariableType eType)
{
    return eType == VariableInfo::REGULAR_VARIABLE || eType == VariableInfo::BATCH_CONDITION ||
           eType == VariableInfo::PHASE_VARIABLE || eType == VariableInfo::PHASE_ITERATION_CONDITION;
}
} // namespace

OnlineAvailableDataVectors::OnlineAvailableDataVectors(const std::shared_ptr<ModelProject>& pProject,
                                                       const std::shared_ptr<const ModelInfo>& pInfo)
    : mpProject(pProject), mpInfo(pInfo)
{
    // Refusing an empty info here lets the other methods use mpInfo without a check.
    if (!mpInfo)
        throw NCError(ExceptionMessage("A model in the project is no longer valid."));
    if (pProject)
        mpModel = std::as_const(*pProject).GetModel(mpInfo->miModelNumber);
    // Without a model the object stays usable: the component counts come from mpInfo, while
    // Model() throws for whatever needs the model itself.
    if (!mpModel)
        return;
    // Starts from a copy, because the model's own X terms are const, and then joins the Y terms to
    // it.
    if (const ColumnTerms* pX = mpModel->GetXTerms())
        mTerms = *pX;
    if (const ColumnTerms* pY = mpModel->GetYTerms())
        mTerms.Concat(*pY);
}

const ModelBase& OnlineAvailableDataVectors::Model() const
{
    if (!mpModel)
        throw NCError(ExceptionMessage("The model {1} could not be read.") % mpInfo->miModelNumber);
    return *mpModel;
}

bool OnlineAvailableDataVectors::IsModelFitted() const
{
    // The project is held weakly, so the lock keeps it alive for this call; once it is gone the
    // answer is false, whatever the info holds.
    const auto pProject = mpProject.lock();
    return pProject && mpInfo->IsModelFitted(*pProject);
}

int OnlineAvailableDataVectors::GetNumComponents() const
{
    return mpInfo->SizeComponents();
}

int OnlineAvailableDataVectors::GetNumXOrthogonalComponents() const
{
    return mpInfo->SizeXSideOrthogonalComponents();
}

int OnlineAvailableDataVectors::GetMaxNumTotalComponents() const
{
    // With 2 predictive, 1 X-side and 1 Y-side orthogonal component this gives 4.
    return mpInfo->SizePredictiveComponents() + mpInfo->SizeXSideOrthogonalComponents() +
           mpInfo->SizeYSideOrthogonalComponents();
}

int OnlineAvailableDataVectors::GetNumPredictiveComponents() const
{
    return mpInfo->SizePredictiveComponents();
}

const ColumnTerms& OnlineAvailableDataVectors::GetXTerms() const
{
    const ColumnTerms* pX = Model().GetXTerms();
    // Missing X terms become a shared empty list, so the reference is valid; GetYTerms hands its
    // null on instead.
    return pX ? *pX : ColumnTerms::GetEmptyTerms();
}

const ColumnTerms* OnlineAvailableDataVectors::GetYTerms() const
{
    return Model().GetYTerms();
}

std::vector<std::string> OnlineAvailableDataVectors::GetOptions(const std::string& strType) const
{
    const LimitsDataVector* pRules = LimitsDataVector::GetVector(strType);
    // The rules get this object to query in turn; a type without rules gives an empty list, not an
    // error.
    return pRules ? pRules->GetOptions(*this) : std::vector<std::string>{};
}

const std::vector<unsigned int>& OnlineAvailableDataVectors::GetRawVariables() const
{
    // Filled once and then kept, so later changes to the datasets do not show. If the collection
    // throws, nothing is stored and the next call tries again.
    if (!mRawVariables)
        mRawVariables = GetRawVariables(Model());
    return *mRawVariables;
}

std::shared_ptr<ModelProject> OnlineAvailableDataVectors::GetProject() const
{
    return Model().GetProject();
}

bool OnlineAvailableDataVectors::CanPredict() const
{
    // Reads mpModel directly rather than through Model(), so a missing model answers false instead
    // of throwing.
    const ColumnTerms* pY = mpModel ? mpModel->GetYTerms() : nullptr;
    return mpInfo->SizePredictiveComponents() > 0 && pY && pY->Size() > 0;
}

bool OnlineAvailableDataVectors::IsO2PLS() const
{
    // The mask is 24: a type of 8 or 16 leaves a bit set and answers true, a type of 4 leaves 0.
    return (mpInfo->meModelType & (kOPLSBit | kO2PLSBit)) != 0;
}

bool OnlineAvailableDataVectors::IsBEM() const
{
    return mpInfo->mbIsBatchModel;
}

std::vector<unsigned int> OnlineAvailableDataVectors::GetRawVariables(const ModelBase& model)
{
    // This shared pointer keeps the project alive while the loop uses the reference to its
    // variables.
    const auto pProject = model.GetProject();
    if (!pProject)
        throw NCError(ExceptionMessage("The project of model {1} is closed.") % model.GetModelNumber());
    const NCVariables& variables = std::as_const(*pProject).GetVariables();
    std::vector<unsigned int> raw;
    // A set beside the list keeps the order of first appearance without a
    // linear search per variable.
    std::unordered_set<unsigned int> seen;
    for (const int iDataset : ModelUtilities::GetRawDatasetDependencies(*pProject, model.GetModelNumber())) {
        const auto pInfo = std::as_const(*pProject).GetDataSetInfo(iDataset);
        if (!pInfo)
            continue;
        for (const unsigned int uID : pInfo->GetVarIDs()) {
            const VariableInfo* pVariable = variables.GetVariableInfo(uID);
            if (!pVariable || pVariable->AsQualitativeVariableInfo() ||
                !IsRawVariableType(pVariable->GetVariableType()))
                continue;
            // insert reports true only for a new identifier: datasets listing 3, 5 and then 5, 7
            // give 3, 5, 7.
            if (seen.insert(uID).second)
                raw.push_back(uID);
        }
    }
    return raw;
}
} // namespace AlarmsAndLimits
