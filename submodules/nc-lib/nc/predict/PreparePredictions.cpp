#include "nc/predict/PreparePredictions.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/genvar/GenVarAsDSPrediction.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/project/Project.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

namespace
{
constexpr int kUseAllRows = PredictionDataSource::kUseAllRows;
constexpr int kBatchLevelKinds = NCDataContainerBase::eBatchLevel | NCDataContainerBase::eBatchCondition;
constexpr int kDerivedKinds = 0x19e;

// The phase-iteration selectors of a model's data container; {-1} for a
// container that carries none.
std::set<int> PhaseIterationsOf(const NCDataContainerBase& container)
{
    if (const auto* pCompound = dynamic_cast<const CompoundDataset*>(&container))
        return pCompound->GetPhaseIterations();
    return {kUseAllRows};
}

// The source of a derived dataset: the filter, base model or discriminant
// model it was made from.
unsigned int SourceOf(const NCDataContainerBase& dataset)
{
    if (const auto* pSummary = dynamic_cast<const NCDataSetInfo*>(&dataset))
        return pSummary->GetSourceID();
    if (const auto* pSet = dynamic_cast<const NCDataSet*>(&dataset))
        return pSet->GetSourceID();
    throw NCInternalError("PreparePredictions::SourceOf");
}

// The class-membership (PLS-DA) datasets made from the model itself that
// its descriptor does not list among its source datasets, in project order.
std::vector<int> OwnClassDatasets(const ModelInfo& model, const ModelProject& project)
{
    std::vector<int> found;
    for (int k = 1; k <= project.GetNumDataSets(); ++k) {
        const int d = project.GetDataSetNumber(k);
        if (std::find(model.mDatasets.begin(), model.mDatasets.end(), d) != model.mDatasets.end())
            continue;
        const auto pDataset = project.GetDataSetInfo(d);
        if (pDataset && (pDataset->GetDataType() & NCDataContainerBase::ePLSDA) != 0 &&
            SourceOf(*pDataset) == static_cast<unsigned int>(model.miModelNumber))
            found.push_back(d);
    }
    return found;
}

std::shared_ptr<const ModelInfo> ModelInfoOrRefuse(const ModelProject& project, int iModel)
{
    auto pInfo = project.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("The model {1} does not exist.") % iModel);
    return pInfo;
}

// The projects already told about unmodelled phase iterations, by the
// address of the project object, never forgotten: a project is told once in
// the process's life, and one opened later at an address used before counts
// as told.
struct WarnedProjects
{
    std::mutex mMutex;
    std::set<const void*> mProjects;

    // True (and the project recorded) when it was not warned yet.
    bool TryMark(const DatasetProjectServices* pProject, bool bMark)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mProjects.count(pProject) != 0)
            return false;
        if (bMark)
            mProjects.insert(pProject);
        return true;
    }
};

WarnedProjects& Warned()
{
    // Never destroyed: calls made while the process exits use it.
    static WarnedProjects& sWarningsShown = *new WarnedProjects();
    return sWarningsShown;
}
} // namespace

// ---- preparing for a model -------------------------------------------------------------------------

void PreparePredictions::PrepareForModel(PredictionData& rData, const ModelInfo& rModel, const ModelProject& rProject,
                                         std::shared_ptr<PredictionData>& rpBatchData, int iPhase,
                                         const PredictionCachePtr& pCache)
{
    if (rpBatchData && rpBatchData->GetPhaseIterations() != std::set<int>{kUseAllRows})
        throw NCInternalError("PreparePredictions::PrepareForModel");

    std::shared_ptr<PredictionData> pPhaseIterationData;
    if (rpBatchData && rProject.GetObservations().GetRawPhaseIterationID() > 0) {
        const auto pContainer = rProject.GetModelDataContainer(rModel.miModelNumber);
        if (pContainer && (pContainer->GetDataType() & kBatchLevelKinds) != 0) {
            const std::set<int> selectors = PhaseIterationsOf(*pContainer);
            if (selectors.count(kUseAllRows) == 0)
                pPhaseIterationData = rData.CreateBatchSummaryPredictionData(rModel.miModelNumber, selectors);
            WarnAboutUnusedPhaseIterations(*pContainer, rData);
        }
    }
    for (const int d : rModel.mDatasets) {
        const auto pDataset = rProject.GetDataSetInfo(d);
        if (!pDataset)
            throw NCInternalError("NCProject::GetDataSetInfo");
        TransformForPredictions(rData, rpBatchData, pPhaseIterationData, *pDataset, rProject, iPhase, pCache);
    }
    // A discriminant model's own class-membership dataset joins its data
    // only when its pipe is built, after the descriptor listed the source
    // datasets: its columns are made for the new rows here, from their
    // classes, so that the prediction has its observed Y.
    for (const int d : OwnClassDatasets(rModel, rProject)) {
        const auto pDataset = rProject.GetDataSetInfo(d);
        if (pDataset)
            TransformForPredictions(rData, rpBatchData, pPhaseIterationData, *pDataset, rProject, iPhase, pCache);
    }
    if (pPhaseIterationData)
        rpBatchData = pPhaseIterationData;
}

// ---- the derived-data kinds --------------------------------------------------------------------------

namespace
{
// What the preparation of one source dataset of the model sees.
struct Step
{
    PredictionData& rData;
    const std::shared_ptr<PredictionData>& pBatchData;
    const std::shared_ptr<PredictionData>& pPhaseIterationData;
    const NCDataContainerBase& rDataset;
    const ModelProject& rProject;
    int iPhase;
    const PredictionCachePtr& pCache;

    int Type() const { return rDataset.GetDataType(); }
    bool IsBatchLevel() const { return (Type() & kBatchLevelKinds) != 0; }
    // Whether the dataset's rows are made from the batch data: a
    // batch-level dataset when there are batch data.
    bool OnBatchData() const { return IsBatchLevel() && pBatchData; }
    PredictionData& Base() const { return OnBatchData() ? *pBatchData : rData; }
};

// One kind of input derived from other data that a model's source dataset
// may hold: whether the dataset holds it, and how the prediction data get it.
struct DerivedDataKind
{
    bool (*pHolds)(const Step& step);
    void (*pPrepare)(const Step& step);
};

// Formula columns, computed from the columns already there (batch data
// have no phases of their own; the prediction data have the request's).
constexpr DerivedDataKind kGeneratedVariables{
    [](const Step& step) { return NCDataSet::HasGeneratedVariables(step.rProject, step.rDataset.GetVarIDs()); },
    [](const Step& step) {
        const bool bOnBatchData = step.OnBatchData();
        GenVarAsDSPrediction::GenerateVariablesAsDS(step.rDataset.GetVarIDs(), step.Base(),
                                                    bOnBatchData ? 0 : step.iPhase,
                                                    !bOnBatchData && step.rProject.IsBatch());
    }};

// The outputs of the dataset's stored filter.
constexpr DerivedDataKind kSpectral{
    [](const Step& step) { return (step.Type() & NCDataContainerBase::eSpectral) != 0; },
    [](const Step& step) {
        PreparePredictions::ApplyFilter(step.rData, step.pBatchData, step.pPhaseIterationData, step.rDataset,
                                        step.rProject, step.iPhase, step.pCache);
    }};

// The results of the base model the dataset was exported from.
constexpr DerivedDataKind kHierarchical{
    [](const Step& step) { return (step.Type() & NCDataContainerBase::eHierarchical) != 0; },
    [](const Step& step) {
        const auto pBase = ModelInfoOrRefuse(step.rProject, static_cast<int>(SourceOf(step.rDataset)));
        const bool bBaseUsesAllRows = pBase->mPhaseIterations.count(kUseAllRows) > 0;
        PredictionData& rTarget =
            step.pPhaseIterationData && !bBaseUsesAllRows ? *step.pPhaseIterationData : step.Base();
        PreparePredictions::AddHierarchical(rTarget, step.rData, step.pPhaseIterationData, *pBase, step.rProject,
                                            step.pCache);
    }};

// The class-membership columns of the discriminant model.
constexpr DerivedDataKind kDiscriminant{
    [](const Step& step) { return (step.Type() & NCDataContainerBase::ePLSDA) != 0; },
    [](const Step& step) {
        const auto pDiscriminant = ModelInfoOrRefuse(step.rProject, static_cast<int>(SourceOf(step.rDataset)));
        const bool bOnBatchData = step.OnBatchData();
        PredictionData& rTarget = !bOnBatchData              ? step.rData
                                  : step.pPhaseIterationData ? *step.pPhaseIterationData
                                                             : *step.pBatchData;
        PreparePredictions::AddPLSDAData(rTarget, *pDiscriminant, step.rProject);
    }};

// The batch-level columns the phase models make of the batch evolution rows.
constexpr DerivedDataKind kBatchLevel{
    [](const Step& step) { return (step.Type() & NCDataContainerBase::eBatchLevel) != 0 && step.pBatchData; },
    [](const Step& step) {
        auto* pProject = dynamic_cast<NCProject*>(const_cast<ModelProject*>(&step.rProject));
        if (!pProject)
            throw NCInternalError("PreparePredictions::TransformForPredictions");
        CreateBatchLevel builder(*pProject, step.rDataset, step.pCache);
        builder.ExecutePredictionSet(step.rData, *step.pBatchData, step.pPhaseIterationData);
    }};

// Formula columns come first (a filter or a base model may read them); then
// the first of the other kinds the dataset holds.
constexpr std::array<const DerivedDataKind*, 4> kOneOf{&kSpectral, &kHierarchical, &kDiscriminant, &kBatchLevel};
} // namespace

void PreparePredictions::TransformForPredictions(PredictionData& rData,
                                                 const std::shared_ptr<PredictionData>& pBatchData,
                                                 const std::shared_ptr<PredictionData>& pPhaseIterationData,
                                                 const NCDataContainerBase& rDataset, const ModelProject& rProject,
                                                 int iPhase, const PredictionCachePtr& pCache)
{
    const Step step{rData, pBatchData, pPhaseIterationData, rDataset, rProject, iPhase, pCache};
    if (kGeneratedVariables.pHolds(step))
        kGeneratedVariables.pPrepare(step);
    for (const DerivedDataKind* pKind : kOneOf)
        if (pKind->pHolds(step)) {
            pKind->pPrepare(step);
            return;
        }
}

// ---- filter outputs ------------------------------------------------------------------------------------

void PreparePredictions::ApplyFilter(PredictionData& rData, const std::shared_ptr<PredictionData>& pBatchData,
                                     const std::shared_ptr<PredictionData>& pPhaseIterationData,
                                     const NCDataContainerBase& rDataset, const ModelProject& rProject, int iPhase,
                                     const PredictionCachePtr& pCache)
{
    // A stored chain that cannot be read fails here; no chain stored under
    // the source (a time-series filter's output) leaves the data as they are.
    const auto pFilter = rProject.GetSpectralFilter(SourceOf(rDataset), false);
    if (!pFilter)
        return;
    // The filter's input datasets are prepared first.
    bool bOnBatchLevel = false;
    for (const int d : pFilter->GetDatasetNumbers()) {
        if (d == rDataset.GetNumber())
            continue;
        const auto pSource = rProject.GetDataSetInfo(d);
        if (!pSource)
            continue;
        const int iType = pSource->GetDataType();
        bOnBatchLevel = bOnBatchLevel || iType == NCDataContainerBase::eBatchLevel || iType == 0x40;
        TransformForPredictions(rData, pBatchData, pPhaseIterationData, *pSource, rProject, iPhase, pCache);
    }
    // A filter whose input variables the data lack tells the user which
    // ones and adds no columns; the model then sees those columns missing.
    if (bOnBatchLevel && pBatchData)
        pFilter->TransformForPredictions(*pBatchData, pPhaseIterationData);
    else
        pFilter->TransformForPredictions(rData, nullptr);
}

// ---- unmodelled phase iterations ------------------------------------------------------------------------

void PreparePredictions::WarnAboutUnusedPhaseIterations(const NCDataContainerBase& rContainer,
                                                        const PredictionData& rData)
{
    const auto pProject = rData.GetProject();
    if (!pProject || !Warned().TryMark(pProject.get(), false))
        return;
    const NCObservations& observations = pProject->GetObservations();
    if (observations.GetRawPhaseIterationID() <= 0)
        return;
    const std::set<int> selectors = PhaseIterationsOf(rContainer);
    if (selectors.count(-1) || selectors.count(-2) || selectors.count(-3))
        return;

    // The number of iterations the model holds per phase name.
    const NCVariables& variables = pProject->GetVariables();
    const int iVarPhaseSeries = variables.GetRawPhaseID();
    std::map<std::string, int> modelled;
    if (iVarPhaseSeries < 1)
        modelled[std::string()] = 0;
    const NCIntegralVector<unsigned int, 0u> varIDs = rContainer.GetVarIDs();
    for (int c = varIDs.Size(); c >= 1; --c) {
        const VariableInfo* pVar = variables.GetVariableInfo(varIDs[c]);
        if (!pVar || pVar->GetVariableType() != VariableInfo::PHASE_ITERATION_VARIABLE)
            continue;
        // The iteration a phase-iteration variable stands for is its
        // selection code (0-based; the average, last and second-last codes
        // are negative), as the batch-level variables are made.
        const int iIteration = pVar->GetTreatment();
        if (iIteration < 0)
            continue;
        int& rCount = modelled[iVarPhaseSeries < 1 ? std::string() : pVar->GetUserID(iVarPhaseSeries)];
        rCount = std::max(rCount, iIteration + 1);
    }
    if (modelled.empty() || (modelled.size() == 1 && modelled.begin()->second <= 0))
        return;

    const int iBatchSeries = observations.GetRawBatchID();
    const int iPhaseSeries = observations.GetRawPhaseID();
    const auto idOf = [](const ObservationInfo* p, int iSeries) {
        return p && iSeries > 0 ? p->GetUserID(iSeries) : std::string();
    };
    const ObservationInfoVector& rows = rData.GetObservationInfoVector();
    const auto pBeginnings = BatchUtilities::GetPhaseBeginnings(observations, rows);
    std::string strBatch, strPhase;
    int iCount = 0;
    auto current = modelled.begin();
    bool bWarn = false;
    bool bFirst = true;
    for (const int p : *pBeginnings) {
        const ObservationInfo* pInfo = rows[p];
        if (!bFirst && idOf(pInfo, iBatchSeries) == strBatch && idOf(pInfo, iPhaseSeries) == strPhase) {
            ++iCount;
            continue;
        }
        if (!bFirst && current != modelled.end() && current->second < iCount) {
            bWarn = true;
            break;
        }
        bFirst = false;
        strBatch = idOf(pInfo, iBatchSeries);
        strPhase = idOf(pInfo, iPhaseSeries);
        iCount = 1;
        if (iPhaseSeries > 0)
            current = modelled.find(strPhase);
    }
    if (!bWarn && !bFirst && current != modelled.end() && current->second < iCount)
        bWarn = true;
    if (!bWarn || !Warned().TryMark(pProject.get(), true))
        return;
    UserComm::GetUserComm()->InformUser(
        ExceptionMessage("The predictionset contains phase iterations that are not modeled, those phase iterations "
                         "will be ignored."),
        ExceptionMessage("Predict"), 0);
}

// ---- PLS-DA class inputs ------------------------------------------------------------------------------------

void PreparePredictions::AddPLSDAData(PredictionData& rData, const ModelInfo& rModel, const ModelProject& rProject)
{
    const auto pModel = rProject.GetModel(rModel.miModelNumber);
    if (!pModel)
        throw NCInternalError("PreparePredictions::AddPLSDAData");
    std::map<unsigned int, int> modelRows;
    const ObservationInfoVector& modelObs = pModel->GetObservationInfoVector();
    for (int r = 1; r <= modelObs.Size(); ++r)
        if (modelObs[r])
            modelRows.emplace(modelObs[r]->GetUniqueID(), r);
    const std::set<int> classSet(rModel.mClassNumbers.begin(), rModel.mClassNumbers.end());
    const std::vector<int> classes(classSet.begin(), classSet.end());
    const std::vector<std::string> projectNames = rProject.GetClassNames();
    const int nY = pModel->SizeYTerms();
    const NCDataMatrix<float> fitted = nY > 0 ? pModel->GetYVariables(true, true) : NCDataMatrix<float>();
    std::vector<std::string> modelNames;
    for (int k = 1; k <= nY; ++k)
        modelNames.push_back(k <= static_cast<int>(classes.size())
                                 ? rModel.GetClassPhaseName(classes[static_cast<size_t>(k - 1)])
                                 : std::string());

    const ObservationInfoVector& rows = rData.GetObservationInfoVector();
    NCDataMatrix<float> columns(rows.Size(), nY);
    for (int i = 1; i <= rows.Size(); ++i) {
        const ObservationInfo* pInfo = rows[i];
        if (!pInfo)
            continue;
        const auto it = modelRows.find(pInfo->GetUniqueID());
        if (it != modelRows.end()) {
            DV_PRECONDITION(it->second <= fitted.SizeRows() && nY <= fitted.SizeColumns());
            for (int k = 1; k <= nY; ++k)
                columns(i, k, fitted[it->second][k]);
            continue;
        }
        const int c = pInfo->GetObsInteger();
        if (c == 0)
            continue;
        // A class the project names is matched by name (the model's stored
        // name of its class); a class the project has no name for, as in a
        // project whose classes were only numbered in a workset, by its
        // number. Matched by name alone, the numbered classes of such a
        // project would be no class of the model: every column 0.
        const bool bNamed = c > 0 && c <= static_cast<int>(projectNames.size());
        for (int k = 1; k <= nY; ++k) {
            bool bMember = false;
            if (k <= static_cast<int>(classes.size()))
                bMember = bNamed ? projectNames[static_cast<size_t>(c - 1)] == modelNames[static_cast<size_t>(k - 1)]
                                 : c == classes[static_cast<size_t>(k - 1)];
            columns(i, k, bMember ? 1.0f : 0.0f);
        }
    }
    NCIntegralVector<unsigned int, 0u> ids(nY);
    const ColumnTerms* pTerms = pModel->GetYTerms();
    for (int k = 1; k <= nY; ++k)
        ids(k) = pTerms && k <= pTerms->Size() && (*pTerms)[k].GetTermOrder() > 0 ? (*pTerms)[k].GetMother(1) : 0u;
    rData.MergeColumns(columns, ids);
}

// ---- one dataset's preprocessing ------------------------------------------------------------------------------

bool PreparePredictions::PreprocessAsDataset(PredictionDataSource& rData, const NCDataContainerBase& rDataset,
                                             const ModelProject& rProject)
{
    (void)rData;
    const int t = rDataset.GetDataType();
    if ((t & kDerivedKinds) == 0)
        return true;
    if ((t & NCDataContainerBase::eSpectral) == 0)
        return false;
    const auto pFilter = rProject.GetSpectralFilter(SourceOf(rDataset), true);
    if (!pFilter)
        return false;
    for (const int d : pFilter->GetDatasetNumbers()) {
        if (d == rDataset.GetNumber())
            continue;
        if (const auto pSource = rProject.GetDataSetInfo(d); pSource && !PreprocessAsDataset(rData, *pSource, rProject))
            return false;
    }
    return pFilter->TransformForPredictions(rData, nullptr);
}

std::shared_ptr<PredictionDataSource>
PreparePredictions::PreprocessAsDataset(const NCFullDataContainerBase& rContainer, const NCDataContainerBase& rDataset,
                                        const std::shared_ptr<ModelProject>& pProject)
{
    if (!pProject)
        return nullptr;
    auto pWrapper = std::make_shared<PredictionDataSource>(
        rContainer.GetName(), pProject, rContainer.DoGetData(false, nullptr), rContainer.GetVarIDs(),
        rContainer.GetObservationInfoVector(), rContainer.GetUsedObsAliases(), rContainer.GetUsedVarAliases());
    pWrapper->SetNumber(rContainer.GetNumber());
    if ((rDataset.GetDataType() & kDerivedKinds) == 0 ||
        (rContainer.GetDataType() & NCDataContainerBase::eSpectral) != 0)
        return pWrapper;
    try {
        if (!PreprocessAsDataset(*pWrapper, rDataset, *pProject))
            return nullptr;
    } catch (const Exception&) {
        return nullptr;
    }
    // The columns of the dataset's variables, in the dataset's order (-1
    // for one the data do not hold).
    const NCIntegralVector<unsigned int, 0u> have = pWrapper->GetVarIDs();
    std::vector<std::pair<unsigned int, int>> sorted;
    for (int c = 1; c <= have.Size(); ++c)
        sorted.emplace_back(have[c], c);
    std::sort(sorted.begin(), sorted.end());
    const NCIntegralVector<unsigned int, 0u> wanted = rDataset.GetVarIDs();
    NCIntVector columns(wanted.Size());
    bool bAny = false;
    for (int k = 1; k <= wanted.Size(); ++k) {
        const auto it = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(wanted[k], 0));
        const bool bFound = it != sorted.end() && it->first == wanted[k];
        columns(k) = bFound ? it->second : -1;
        bAny = bAny || bFound;
    }
    if (!bAny)
        return nullptr;
    NCDataMatrix<float> values = pWrapper->DoGetData(false, nullptr);
    values.SafeReduceColumns(columns);
    auto pShaped = std::make_shared<PredictionDataSource>(
        rContainer.GetName(), pProject, std::move(values), wanted, rContainer.GetObservationInfoVector(),
        rContainer.GetUsedObsAliases(), rContainer.GetUsedVarAliases());
    pShaped->SetNumber(rContainer.GetNumber());
    return pShaped;
}
