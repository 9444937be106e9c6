/*
 * Ties phase models, batch-level models and batch models together at the handle level. A batch
 * model looks up its phase and batch-level model numbers when it is made, and passes phase numbers
 * to the project whenever a batch-level handle is requested. That handle keeps pointers to its
 * phase handles and passes them on to a new prediction request. A phase handle works out its
 * default centres on demand and drops them when it is reset to another model. The centred
 * variables and their values are filled in one pass, so equal positions belong together.
 */
#include "handles/KRBatchModelClass.h"

#include <algorithm>
#include <stdexcept>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRBatchPredictionData.h"
#include "handles/KRFrame.h"
#include "handles/KRPrepareBatchPredictionClass.h"
#include "handles/KRProject.h"
#include "handles/KRVariable.h"
#include "handles/KRVariablesForPredict.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/workset/PSPipe.h"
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
    // An empty list is the only mark for "not yet computed". The names follow the order of
    // mBEModels, so one index means the same phase in both.
    if (mPhaseNames.empty())
        for (const KRBEModel* p : mBEModels)
            mPhaseNames.push_back(p->GetPhaseName());
    return mPhaseNames;
}

int KRBLModel::GetPrepareBatchPrediction(KRPrepareBatchPrediction** ppOut)
{
    return KRFrame::Run("GetPrepareBatchPrediction()", [&]() -> int {
        if (!ppOut)
            return KR_E_INVALID_PARAMETER;
        auto pNew = std::make_unique<KRPrepareBatchPrediction>(GetVariablesForPredict(), this, mBEModels);
        // The request is registered while the unique_ptr still owns it. Release comes last, so an
        // exception from the constructor or the registration frees the request and leaves *ppOut
        // untouched.
        AddPreparePrediction(pNew.get());
        *ppOut = pNew.release();
        return KR_OK;
    });
}

// ---- KRBEModel ----------------------------------------------------------------------------------

KRBEModel::KRBEModel(std::shared_ptr<ModelBase> pModel, KRProject* pProject) : KRModel(std::move(pModel), pProject) {}

KRBEModel::~KRBEModel() = default;

std::string KRBEModel::GetPhaseName() const
{
    const auto pInfo = GetNCModelInfo();
    // A handle without model information also answers "-", the text used for class 0.
    return pInfo ? pInfo->GetClassPhaseName(pInfo->miClassNumber) : std::string("-");
}

KRVariableList& KRBEModel::GetLocalCenteringVariables()
{
    // InitLocalCentering prepares this list and the default values together, so either getter may
    // be called first. Do not hold the returned reference across ResetModel, which gives up this
    // handle's share of the list.
    if (!mpLocalCenteringVariables || mpLocalCenteringVariables->empty())
        InitLocalCentering();
    return *mpLocalCenteringVariables;
}

const std::vector<float>& KRBEModel::GetLocalCenteringDefaultValues()
{
    if (mLocalCenteringDefaults.empty())
        InitLocalCentering();
    return mLocalCenteringDefaults;
}

void KRBEModel::ResetModel(int iModelNumber)
{
    // Both lists come from the variables and pipe of the current model. If they survived the
    // reset, the getters would find them filled and go on returning the old model's centres.
    mLocalCenteringDefaults.clear();
    mpLocalCenteringVariables.reset();
    KRModel::ResetModel(iModelNumber);
}

std::uint32_t KRBEModel::CreateTemporaryObsID()
{
    KRProject& handle = GetProjectHandle();
    KRXObservations& observations = handle.GetProject().GetXObservations();
    const std::string strPhase = GetPhaseName();
    // One copy of the phase name serves as the phase identifier and as the key for the class
    // number, so the two agree.
    BatchObservationInfoFactory factory(observations.GetRawBatchID(), KRBatchDatasetComponents::NewBatchName(),
                                        observations.GetRawPhaseID(), strPhase,
                                        handle.GetProject().GetClassPhaseNumber(strPhase));
    std::shared_ptr<ObservationInfo> pInfo =
        factory.CreateObservationInfo(handle, 1, AliasAccess(observations).SizeAliases());
    observations.AddTemporary(pInfo);
    return pInfo->GetUniqueID();
}

ObservationInfoVector
KRBEModel::CreateTemporaryObservationInfoVector(int iCount, std::vector<std::unique_ptr<ObservationInfo>>& rOwner)
{
    // Without this test a negative count could pass unnoticed: with two entries in rOwner, -1
    // wraps in the size_t sum to reserve(1), which does nothing, and an empty vector would come
    // back.
    if (iCount < 0)
        throw std::length_error("vector::reserve");
    constexpr unsigned int kFirstPlaceholderID = 0xC271D502u;
    ObservationInfoVector result;
    rOwner.reserve(rOwner.size() + static_cast<std::size_t>(iCount));
    for (int k = 1; k <= iCount; ++k) {
        // Numbering restarts on each call: k = 1 gives 0xC271D502, k = 3 gives 0xC271D504. Vectors
        // from separate calls therefore share identifiers. The result holds plain pointers and is
        // valid only while rOwner keeps the entries.
        rOwner.push_back(
            std::make_unique<ObservationInfo>(std::string(), kFirstPlaceholderID + static_cast<unsigned int>(k - 1)));
        result.push_back(rOwner.back().get());
    }
    return result;
}

void KRBEModel::InitLocalCentering()
{
    // Recomputed while empty: local-centering data the project gets later
    // are found by the next request. The list handed out stays the same
    // object and is refilled.
    if (!mpLocalCenteringVariables) {
        mpLocalCenteringVariables = std::make_shared<KRVariableList>();
        mpLocalCenteringVariables->ShareProjectLock(*this);
    }
    KRVariableList& rVariables = *mpLocalCenteringVariables;
    rVariables.clear();
    std::vector<float> defaults;
    const KRXProject& project = GetProjectHandle().GetProject();
    const auto pCentering = project.GetLocalCenteringData();
    if (pCentering && !pCentering->IsEmpty()) {
        const auto pVariablesForPredict = GetVariablesForPredict();
        const auto& list = pVariablesForPredict->GetVariables();
        // This vector is filled from index 1, the variable list from 0: list[k] goes to ids(k +
        // 1), and a position found in ids leads back through k - 1.
        NCIntegralVector<unsigned int, 0u> ids(static_cast<int>(list.size()));
        for (std::size_t k = 0; k < list.size(); ++k)
            ids(static_cast<int>(k) + 1) = list[k]->GetInfo().GetUniqueID();
        // One placeholder observation without batch or phase: only the
        // default centres apply to it.
        std::vector<std::unique_ptr<ObservationInfo>> placeholders;
        const ObservationInfoVector rows = CreateTemporaryObservationInfoVector(1, placeholders);
        NCDataMatrix<float> centres;
        NCIntegralVector<unsigned int, 0u> centred;
        std::shared_ptr<const DefaultCenterValues> pDefaults;
        if (GetPipe())
            pDefaults = std::make_shared<const DefaultCenterValues>(GetPipe()->GetDefaultCenterValues());
        pCentering->GetSubtractionMatrix(centres, centred, rows, ids, project, pDefaults);
        for (int c = 1; c <= centred.Size() && c <= centres.SizeColumns(); ++c) {
            // The centred columns need not follow the variable order, so each identifier is looked
            // up. With ids 40, 7, 19 and centred 19, 40, column 1 finds k = 3 and takes list[2],
            // column 2 finds k = 1 and takes list[0]. Identifiers that are not found are skipped
            // in both lists.
            const int k = ids.Find(centred[c], NCIntegralVector<unsigned int, 0u>::Unsorted);
            if (k < 1 || centres.SizeRows() < 1)
                continue;
            rVariables.push_back(list[static_cast<std::size_t>(k - 1)]);
            defaults.push_back(centres[1][c]);
        }
    }
    mLocalCenteringDefaults = std::move(defaults);
}

// ---- KRBatchModel -------------------------------------------------------------------------------

KRBatchModel::KRBatchModel(int iNumber, KRBatchProject* pProject) : mpProject(pProject), miNumber(iNumber)
{
    ShareProjectLock(*mpProject);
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
    // Sorting fixes what a 1-based phase index means and the order in which phase numbers reach
    // the project. The batch-level numbers keep the order they are delivered in.
    std::sort(mBEMNumbers.begin(), mBEMNumbers.end());
    const auto blms = ModelUtilities::GetBatchLevelModels(project, miNumber);
    mBLMNumbers.assign(blms.begin(), blms.end());
}

namespace
{
int NumberAt(const std::vector<int>& numbers, int iIndex, int* piNumber)
{
    // For the numbers 4 and 9, index 2 gives 9, while 0 and 3 are refused. An empty list refuses
    // every index.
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
    // A batch-level model of another batch model is made with that batch
    // model's phase models: with this one's, its batch predictions would run
    // phase models that never built its data.
    const int iOwner = mpProject->GetBMModelNumberFromBLModel(iNumber);
    // An owner number of 0 is treated like this batch model's own number, so this one's phase
    // models are used.
    if (iOwner == 0 || iOwner == miNumber)
        return mpProject->GetModel(iNumber, mBEMNumbers, ppModel);
    // If batch model -1 is asked for a model that -2 owns, -2 is fetched and its phase numbers are
    // passed on. If that fetch fails, its code is returned and *ppModel is not touched here.
    KRBatchModel* pOwner = nullptr;
    if (const int iCode = mpProject->GetBM(iOwner, &pOwner); iCode != KR_OK)
        return iCode;
    return mpProject->GetModel(iNumber, pOwner->mBEMNumbers, ppModel);
}

int KRBatchModel::GetModel(int iNumber, KRBEModel** ppModel)
{
    // A phase model is requested without a phase list, so no owner has to be found first.
    return mpProject->GetModel(iNumber, ppModel);
}
