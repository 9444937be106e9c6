// Worksets of models: the data containers and observations of models, the
// mother worksets of class-model groups, and saving a workset as a model.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "utl/UserComm.h"

#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/ProjectStreamNames.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/WaveletReconstructor.h"
#include "nc/model/NCModelSignals.h"
#include "nc/project/CompoundDatasetFactory.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/project/PartialSeries.h"
#include "nc/project/Project.h"
#include "nc/util/NCError.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

using NCMissing::kMis;

namespace
{
bool IsClassCode(unsigned int uType)
{
    return (uType & 0xFF00u) == 0x400u;
}

constexpr int kModelInfoStream = 5;
constexpr int kWorksetStream = 6;
constexpr int kPipeStream = 7;
constexpr int kDataStream = 8;
constexpr int kFittedModelStream = 9;
constexpr int kWorksetCVGroupsStream = 29;
} // namespace

// ---- data containers and observations of models ---------------------------------------------

std::shared_ptr<CompoundDataset> NCProject::ModelTable(const ModelInfo& info) const
{
    const boost::uuids::uuid& id = info.mDataContainerID;
    if (id != CompoundDatasetFactory::ReservedID() && !info.mDatasets.empty() && mpDataSource &&
        !mpDataSource->StreamExists(CompoundDatasetFactory::StreamName(id))) {
        // Descriptors written before the tables of models were stored name
        // their datasets and phase iterations only.
        auto pSelf = std::const_pointer_cast<NCProject>(GetSelf());
        if (!pSelf)
            return nullptr;
        return std::make_shared<CompoundDataset>(pSelf, info.mDatasets, info.mPhaseIterations);
    }
    return mpCompoundDatasetFactory->GetDataSet(id);
}

std::shared_ptr<const NCDataContainerBase> NCProject::GetModelDataContainer(int iModel) const
{
    const auto pInfo = GetModelInfo(iModel);
    if (!pInfo)
        return nullptr;
    return GetModelDataContainer(iModel, *pInfo);
}

std::shared_ptr<const NCDataContainerBase> NCProject::GetModelDataContainer(int iModel, const ModelInfo& rInfo) const
{
    std::lock_guard lock(mContainerMutex);
    if (const auto it = mCompoundDataSetMap.find(iModel); it != mCompoundDataSetMap.end() && it->second)
        return it->second;
    // A model whose table cannot be had (its datasets are gone, its stored
    // table is unreadable) has none; its entry stays empty and the table is
    // asked for again at the next request.
    std::shared_ptr<const CompoundDataset> pContainer;
    try {
        pContainer = ModelTable(rInfo);
    } catch (const NCError&) {
        pContainer.reset();
    }
    mCompoundDataSetMap[iModel] = pContainer;
    return pContainer;
}

ObservationInfoVector NCProject::GetObservationInfoVectorForModel(int iModel) const
{
    const auto pWorkset = GetWSSpec(iModel);
    const auto pInfo = GetModelInfo(iModel);
    const auto pContainer = GetModelDataContainer(iModel);
    if (!pWorkset || !pInfo || !pContainer)
        return {};
    const bool bDA = (pInfo->meModelType & 0xFF00u) == 0x500u;
    const NCIntVector positions = pWorkset->GetObsToUse(pInfo->miClassNumber, bDA);
    const ObservationInfoVector& all = pContainer->GetObservationInfoVector();
    ObservationInfoVector observations;
    for (int i = 1; i <= positions.Size(); ++i) {
        const int iPos = positions[i];
        // A stored workset that names rows its container lacks is damaged.
        if (iPos < 1 || iPos > all.Size())
            throw NCError(ExceptionMessage("The workset of model {1} names observation {2}, which its data do not "
                                           "have. The project file seems to be corrupt.") %
                          iModel % iPos);
        observations.push_back(all[iPos]);
    }
    return observations;
}

std::set<int> NCProject::GetModelDatasetPhaseTreatment(int iModel) const
{
    const auto pInfo = GetModelInfo(iModel);
    return pInfo ? pInfo->mPhaseIterations : std::set<int>{-1};
}

// ---- mother worksets ------------------------------------------------------------------------------

std::shared_ptr<WorksetSpec> NCProject::GetMotherWSSpec(const ModelInfo& info)
{
    int m = 0;
    bool bNew = false;
    if (info.miModelNumber < 0) {
        m = info.miModelNumber;
    } else if (IsClassCode(info.meModelType)) {
        m = info.miMotherModel;
        if (m == 0)
            m = GetMotherWorksetNumber(info.muWorksetID);
        if (m == 0) {
            m = GetNextFreeMotherModelNumber();
            bNew = true;
        }
    } else {
        return nullptr;
    }
    m = std::abs(m);
    if (!bNew)
        if (auto pExisting = GetWSSpec(-m))
            return std::const_pointer_cast<WorksetSpec>(pExisting);
    const auto group =
        ModelUtilities::FindMatchingModels(*this, info.miModelNumber, true, ModelUtilities::ClassModelsToo);
    const bool bReadOnly = mpDataSource->IsReadOnly();
    std::shared_ptr<const WorksetSpec> pFirst;
    for (int k = 1; k <= group.Size(); ++k) {
        auto pCopy = GetModelInfoCopy(group[k]);
        if (!pCopy)
            continue;
        if (!pFirst && group[k] > 0)
            pFirst = GetWSSpec(group[k]);
        if (pCopy->miMotherModel != m) {
            pCopy->miMotherModel = m;
            if (!bReadOnly)
                SaveModelInfo(pCopy.get(), ModelChangeInfo::Silent);
        }
    }
    if (!pFirst)
        pFirst = GetWSSpec(info.miModelNumber);
    if (!pFirst)
        return nullptr;
    auto pMother = WorksetSpec::Create(*pFirst);
    pMother->SetModelNumber(-m);
    pMother->SetMotherWorkset(true);
    if (!bReadOnly)
        SaveWorkSet(pMother, nullptr, nullptr, 0, nullptr, nullptr, 0, true, 0);
    return pMother;
}

// ---- saving a workset as a model --------------------------------------------------------------------

namespace
{
// The stored bytes of streams that a replacement may change, written back
// when it fails.
class StoredStreams
{
public:
    explicit StoredStreams(DvStreamSource& source) : mrSource(source) {}
    // Keeps the bytes of the stream when it is stored; false when it is
    // stored but cannot be read.
    bool Keep(const std::string& strName)
    {
        if (mBytes.count(strName) || !mrSource.StreamExists(strName))
            return true;
        std::string bytes;
        if (!Read(strName, bytes))
            return false;
        mBytes.emplace(strName, std::move(bytes));
        return true;
    }
    bool Holds(const std::string& strName) const { return mBytes.count(strName) != 0; }
    // Writes back every kept stream that is gone or holds other bytes now
    // (a stream that cannot be opened again keeps what it holds).
    void Restore()
    {
        for (const auto& [strName, bytes] : mBytes) {
            std::string now;
            if (mrSource.StreamExists(strName) && Read(strName, now) && now == bytes)
                continue;
            if (const auto pStream = mrSource.GetOStream(strName)) {
                pStream->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                pStream->flush();
            }
        }
    }

private:
    bool Read(const std::string& strName, std::string& rBytes)
    {
        const auto pStream = mrSource.GetIStream(strName);
        if (!pStream)
            return false;
        rBytes.assign(std::istreambuf_iterator<char>(*pStream), std::istreambuf_iterator<char>());
        return !pStream->bad();
    }

    DvStreamSource& mrSource;
    std::map<std::string, std::string> mBytes;
};

// Streams written so far by one save, deleted again when a later write fails
// (those a replacement kept are written back by it instead).
class WrittenStreams
{
public:
    explicit WrittenStreams(DvStreamSource& source) : mrSource(source) {}
    void Add(std::string strName) { mNames.insert(std::move(strName)); }
    const std::set<std::string>& Names() const { return mNames; }
    void RollBack(const StoredStreams& kept)
    {
        for (const auto& strName : mNames)
            if (!kept.Holds(strName))
                mrSource.DeleteSource(strName);
        mNames.clear();
    }

private:
    DvStreamSource& mrSource;
    std::set<std::string> mNames;
};

// Runs the action when left before Dismiss (a save that ends early or
// throws); the action does not throw.
class UndoOnExit
{
public:
    explicit UndoOnExit(std::function<void()> action) : mAction(std::move(action)) {}
    UndoOnExit(const UndoOnExit&) = delete;
    UndoOnExit& operator=(const UndoOnExit&) = delete;
    ~UndoOnExit()
    {
        if (mAction)
            mAction();
    }
    void Dismiss() { mAction = nullptr; }

private:
    std::function<void()> mAction;
};

// A model of filtered data names, in dataset order, every wavelet-compression
// filter among its datasets' filters whose compressed variables it uses only
// as plain X terms, so that its results can be rebuilt on the spectral
// variables block by block.
void AddWaveletFilterSources(const NCProject& project, const FullCompoundDataset& container, const WorksetSpec& workset,
                             PSData& rData)
{
    for (const int iDataSet : container.GetDatasets()) {
        const auto pSummary = std::dynamic_pointer_cast<const NCDataSetInfo>(project.GetDataSetInfo(iDataSet));
        if (!pSummary || (pSummary->GetDataType() & 0x2) == 0)
            continue;
        const std::uint32_t uFilter = pSummary->GetSourceID();
        const auto& listed = rData.GetOlderIdentifiers();
        if (std::find(listed.begin(), listed.end(), uFilter) != listed.end())
            continue;
        const auto pFilter = project.GetSpectralFilter(uFilter, true);
        const auto pWCS = pFilter ? pFilter->GetWCSModel() : nullptr;
        if (pWCS && WaveletReconstructor::IsReconstructableModel(*pWCS, &workset))
            rData.AddOlderIdentifier(uFilter);
    }
}

// A class model's descriptor names its group's mother; the first model of a
// group (not a PLS tree's) stores a new mother first. A mother that cannot be
// stored has said so itself; the model is stored naming none (0), and the
// group gets its mother when one is next asked for.
void SettleClassGroupMother(NCProject& project, const WorksetSpec& workset, ModelInfo& rInfo, int iPLSTreeParent)
{
    if (!IsClassCode(rInfo.meModelType))
        return;
    if (project.GetMotherWorksetNumber(rInfo.muWorksetID) == 0 && iPLSTreeParent <= 0) {
        auto pMother = WorksetSpec::Create(workset);
        pMother->SetModelNumber(project.GetNextFreeMotherModelNumber());
        pMother->SetMotherWorkset(true);
        project.SaveWorkSet(pMother, nullptr, nullptr, 0, nullptr, nullptr, 0, true, 0);
    }
    rInfo.miMotherModel = project.GetMotherWorksetNumber(rInfo.muWorksetID);
}

// Writes the default cross-validation groups of a new model under strName
// (whole batches in a batch project that asks for them); false when the
// write fails.
bool WriteDefaultCVGroups(const NCProject& project, DvStreamSource& source, WrittenStreams& written,
                          const std::string& strName, const FullCompoundDataset& container, const PSData& data)
{
    const NCProjectOptions& options = project.GetProjectOptions();
    bool bWholeBatches = false;
    if (options.GetBatchCVGroups() && project.IsBatch() && (container.GetDataType() & 0x20) != 0) {
        const auto pBeginnings =
            BatchUtilities::GetBatchBeginnings(project.GetObservations(), data.GetObservationInfos());
        bWholeBatches = pBeginnings && pBeginnings->Size() > 1;
    }
    const CVGroups groups = CVGroups::Default(options.miCVRounds, bWholeBatches);
    written.Add(strName);
    const auto pStream = source.GetOStream(strName);
    return pStream && groups.WriteRecord(*pStream) && (pStream->flush(), pStream->good());
}
} // namespace

int NCProject::WorksetSaveNumber(const WorksetSpec& workset) const
{
    int n = workset.GetModelNumber();
    if (workset.IsMotherWorkset()) {
        n = -std::abs(n);
    } else if (n < 0) {
        bool bTaken = false;
        {
            std::lock_guard lock(mModelMutex);
            bTaken = mModelInfos.count(-n) != 0;
        }
        n = bTaken ? GetNextFreeModelNumber() : -n;
    }
    return n;
}

bool NCProject::ReplaceStoredModel(int n, const std::shared_ptr<WorksetSpec>& pWorkset, std::string& rDescription,
                                   int& rReactivate)
{
    if (const auto pOld = GetModelInfo(n); pOld && rDescription.empty())
        rDescription = pOld->mstrDescription;
    if (n > 0 && n == miActiveModel)
        rReactivate = n;
    {
        std::lock_guard lock(mWorksetMutex);
        if (const auto it = mWorksetMap.find(n); it != mWorksetMap.end() && it->second.lock() == pWorkset)
            mWorksetMap.erase(it);
    }
    const int iPrevious = miReplacedModel.exchange(n);
    bool bAsked = false;
    const bool bDeleted =
        PrivateDeleteModel(n, ExceptionMessage("Dialog caption", "Replacing Workset {1}") % n, bAsked, true, false);
    if (!bDeleted)
        miReplacedModel = iPrevious;
    {
        std::lock_guard lock(mWorksetMutex);
        mWorksetMap[n] = pWorkset;
    }
    return bDeleted;
}

void NCProject::EndModelReplacement(int n, bool bSaved, const std::vector<std::string>& oldNames,
                                    const std::set<std::string>& written, int iReactivate, int iPrevious)
{
    if (bSaved)
        for (const auto& strName : oldNames)
            if (!written.count(strName))
                mpDataSource->DeleteSource(strName);
    {
        std::lock_guard lock(mPipeMutex);
        mPipeMap.erase(n);
    }
    {
        std::lock_guard lock(mModelMutex);
        mModelMap.erase(n);
    }
    {
        std::lock_guard lock(mContainerMutex);
        mCompoundDataSetMap.erase(n);
    }
    miReplacedModel = iPrevious;
    if (bSaved)
        return;
    {
        std::lock_guard lock(mWorksetMutex);
        mWorksetMap.erase(n);
    }
    InitModels();
    if (iReactivate != 0 && iReactivate == n)
        SetActiveModel(n, false);
}

bool NCProject::SaveWorkSet(std::shared_ptr<WorksetSpec> pWorkset, std::shared_ptr<const PSPipe> pPipe, PSData* pData,
                            int iPartials, const char* szTitle, const char* szDescription, unsigned int eType,
                            bool bAllowBatchModel, int iPLSTreeParent)
{
    if (!pWorkset || !mpDataSource)
        throw NCInternalError("NCProject::SaveWorkSet");
    DropKeptData();
    mpNewDataSet.reset();
    const std::string strTitle = szTitle ? szTitle : "";
    std::string strDescription = szDescription ? szDescription : "";
    if (IsDirty())
        Save();

    const auto pContainer = pWorkset->GetDataContainer();
    if (!pContainer)
        throw NCInternalError("NCProject::SaveWorkSet");
    const auto pPhases = pContainer->GetPhaseInfoVector();
    const bool bPhaseWise = pPhases && pPhases->size() >= 2 && (pContainer->GetDataType() & 0x10) != 0;

    // Data without Y make a model with Y a PCA of X.
    if (pData && !pData->GetYBlock() && (eType & 0x1Eu) != 0 && eType < 0x100u)
        eType = 0x101u;

    int n = WorksetSaveNumber(*pWorkset);
    if (n != pWorkset->GetModelNumber())
        pWorkset->SetModelNumber(n);

    const auto stream = [this](int iKind, int iNumber) {
        return GetStreamName(iKind, static_cast<unsigned int>(iNumber));
    };

    // A model stored under n is replaced. Its streams stay stored until the
    // new ones are written: a failed save writes back the bytes they held
    // (and those of the table and the group mother the save may change), so
    // that the old model is there as it was.
    int iReactivate = 0;
    int iReplaced = 0;
    const int iOuterReplaced = miReplacedModel;
    StoredStreams kept(*mpDataSource);
    std::vector<std::string> oldNames;
    WrittenStreams written(*mpDataSource);
    const auto endReplacement = [&](bool bSaved) {
        if (iReplaced == 0)
            return;
        const int iOld = std::exchange(iReplaced, 0);
        if (!bSaved)
            kept.Restore();
        EndModelReplacement(iOld, bSaved, oldNames, written.Names(), iReactivate, iOuterReplaced);
    };
    UndoOnExit undo([&]() {
        try {
            if (iReplaced != 0) {
                written.RollBack(kept);
                endReplacement(false);
            }
        } catch (...) {
            // Leaving the save: the old model is back as far as the source allowed.
        }
    });
    if (mpDataSource->StreamExists(stream(kWorksetStream, n))) {
        std::vector<std::string> names;
        for (const int iKind :
             {kModelInfoStream, kWorksetStream, kPipeStream, kDataStream, kFittedModelStream, kWorksetCVGroupsStream})
            names.push_back(stream(iKind, n));
        if (n < 0)
            for (const int iKind : {kModelInfoStream, kWorksetStream})
                names.push_back(ProjectStreams::kStreamNames[static_cast<std::size_t>(iKind)] + std::to_string(n));
        std::vector<std::string> others;
        if (const auto pTable = pContainer->GetSharedCompoundDataset())
            others.push_back(CompoundDatasetFactory::StreamName(pTable->GetID()));
        if (const auto pOld = GetModelInfo(n); pOld && pOld->HasClassMother()) {
            const int m = -std::abs(pOld->miMotherModel);
            for (const int iKind : {kModelInfoStream, kWorksetStream}) {
                others.push_back(stream(iKind, m));
                others.push_back(ProjectStreams::kStreamNames[static_cast<std::size_t>(iKind)] + std::to_string(m));
            }
        }
        bool bKept = true;
        for (const auto& strName : names) {
            bKept = bKept && kept.Keep(strName);
            if (kept.Holds(strName))
                oldNames.push_back(strName);
        }
        for (const auto& strName : others)
            bKept = bKept && kept.Keep(strName);
        // A stored stream that cannot be read could not be put back.
        if (!bKept) {
            UserComm::GetUserComm()->FatalError(ExceptionMessage("Could not save the workset specification."),
                                                ExceptionMessage("Dialog caption", "Saving Workset"));
            return false;
        }
        if (!ReplaceStoredModel(n, pWorkset, strDescription, iReactivate))
            return false;
        iReplaced = n;
    }

    const auto fail = [&]() {
        written.RollBack(kept);
        endReplacement(false);
        InitModels();
        UserComm::GetUserComm()->FatalError(ExceptionMessage("Could not save the workset specification."),
                                            ExceptionMessage("Dialog caption", "Saving Workset"));
        return false;
    };
    const auto write = [&](UStreamBase& object, int iKind) {
        const std::string strName = stream(iKind, n);
        written.Add(strName);
        return WriteObject(object, strName);
    };

    // The table the model reads, stored under the identifier its descriptor
    // keeps. A failed write ends the save like the model's own streams.
    const auto saveTable = [&]() {
        try {
            SaveCompoundDataSet(*pContainer->GetSharedCompoundDataset());
            return true;
        } catch (const NCError&) {
            return false;
        }
    };

    // ---- a group mother: workset and descriptor only
    if (pWorkset->IsMotherWorkset()) {
        ModelInfo info(pWorkset, nullptr, nullptr, strTitle.c_str(), strDescription.c_str(), eType, bAllowBatchModel);
        if (!write(*pWorkset, kWorksetStream) || !write(info, kModelInfoStream))
            return fail();
        if (!saveTable())
            return fail();
        endReplacement(true);
        undo.Dismiss();
        InitModels();
        NCSignals::RaiseWorksetChanged(*this, info);
        return true;
    }
    if (!pData)
        return false;

    AddWaveletFilterSources(*this, *pContainer, *pWorkset, *pData);

    // ---- partial series, the numbers
    std::vector<int> partials;
    int p = iPartials;
    if (p > 0) {
        if (bPhaseWise)
            p = static_cast<int>(pPhases->size()) - 1;
        int iFull = 0;
        partials = PartialSeries::Numbers(p, n, GetNextFreeModelNumber(), iFull);
        n = iFull;
        pWorkset->SetModelNumber(n);
        if (!szDescription)
            strDescription = bPhaseWise ? "All phases" : "100%";
    }

    // ---- the descriptor, and the mother of a new class group
    ModelInfo info(pWorkset, pPipe, pData, strTitle.c_str(), strDescription.c_str(), eType, bAllowBatchModel);
    if (iPLSTreeParent > 0)
        info.mPLSTreeProperties = PLSTreeProperties(0.0f, 0.0f, iPLSTreeParent, 0);
    SettleClassGroupMother(*this, *pWorkset, info, iPLSTreeParent);

    // ---- the streams
    if (!write(*pWorkset, kWorksetStream) || !write(info, kModelInfoStream) || !write(*pData, kDataStream) ||
        (pPipe && !write(const_cast<PSPipe&>(*pPipe), kPipeStream)))
        return fail();
    if (!WriteDefaultCVGroups(*this, *mpDataSource, written, stream(kWorksetCVGroupsStream, n), *pContainer, *pData) ||
        !saveTable())
        return fail();
    endReplacement(true);
    undo.Dismiss();
    InitModels();

    // ---- names of a batch group
    if (info.miMotherModel > 0 && (pContainer->GetDataType() & 0x20) != 0)
        UpdateBatchGroupNames(info.miMotherModel);

    const auto pSaved = GetModelInfo(n);
    NCSignals::RaiseWorksetChanged(*this, pSaved ? *pSaved : info);

    if (p > 0)
        SavePartialSeries(*pWorkset, partials, n, eType, bAllowBatchModel, bPhaseWise);
    if (iReactivate != 0)
        SetActiveModel(iReactivate, false);
    // The model's first load takes the data as they were stored.
    auto pKept = pData->Copy();
    std::lock_guard lock(mKeptDataMutex);
    mpKeptData = std::move(pKept);
    miKeptDataModel = n;
    return true;
}

void NCProject::UpdateBatchGroupNames(int iMother)
{
    if (!mpGroupModelNumbers)
        return;
    const int iStart = mpGroupModelNumbers->Find(-iMother);
    if (iStart < 1)
        return;
    std::vector<std::unique_ptr<ModelInfo>> infos;
    for (int i = iStart; i <= mpGroupModelNumbers->Size(); ++i) {
        const int iEntry = (*mpGroupModelNumbers)[i];
        if (iEntry == 0 || (iEntry < 0 && iEntry != -iMother))
            break;
        if (auto pCopy = GetModelInfoCopy(iEntry))
            infos.push_back(std::move(pCopy));
    }
    if (infos.empty())
        return;
    bool bAllOneY = true, bSomeFlagged = false, bSomeNot = false;
    for (const auto& pInfo : infos) {
        if (pInfo->miMotherModel <= 0)
            continue; // the mother
        bAllOneY = bAllOneY && pInfo->miNumYVariables == 1;
        (pInfo->mbIsBatchModel ? bSomeFlagged : bSomeNot) = true;
    }
    if ((bSomeFlagged && bSomeNot) || !bAllOneY) {
        for (const auto& pInfo : infos) {
            if (!pInfo->mbIsBatchModel)
                continue;
            pInfo->mbIsBatchModel = false;
            pInfo->mstrName = pInfo->miModelNumber < 0 ? infos.front()->FormatMotherName() : pInfo->FormatName();
            SaveModelInfo(pInfo.get(), ModelChangeInfo::NameOrDescription);
        }
    } else if (bSomeFlagged && !infos.front()->mbIsBatchModel) {
        ModelInfo& mother = *infos.front();
        mother.mbIsBatchModel = true;
        mother.mstrName = mother.FormatMotherName();
        SaveModelInfo(&mother, ModelChangeInfo::NameOrDescription);
    }
}

void NCProject::SavePartialSeries(const WorksetSpec& workset, const std::vector<int>& numbers, int iFull,
                                  unsigned int eType, bool bAllowBatchModel, bool bPhaseWise)
{
    const int p = static_cast<int>(numbers.size());
    const NCVariables& variables = std::as_const(*this).GetVariables();
    const auto valueOf = [&](unsigned int uID) {
        const VariableInfo* pVar = variables.GetVariableInfo(uID);
        return pVar ? pVar->GetValueParameter() : kMis;
    };
    const auto phaseOf = [&](unsigned int uID) {
        const VariableInfo* pVar = variables.GetVariableInfo(uID);
        const int iSeries = variables.GetRawPhaseID();
        if (!pVar || iSeries < 1 || static_cast<int>(pVar->GetUserIDs().size()) < iSeries)
            return std::string();
        return pVar->GetUserID(iSeries);
    };
    const auto anyVariable = [](const ModelTerm& term, const auto& test) {
        const NCUIntVector& mothers = term.GetMotherVariables();
        for (int v = 1; v <= mothers.Size(); ++v)
            if (test(mothers[v]))
                return true;
        return false;
    };

    PartialSeries::Cuts cuts;
    std::vector<std::string> phases;
    const auto pContainer = workset.GetDataContainer();
    if (!bPhaseWise) {
        // The value range of the variables and of the terms decides whether a
        // series can be made at all.
        const auto ids = pContainer->GetVarIDs();
        std::vector<float> variableValues;
        for (int k = 1; k <= ids.Size(); ++k)
            variableValues.push_back(valueOf(ids[k]));
        // The extreme of each term's variables: the minimum when the values
        // rise over the variables, else the maximum; terms from the last.
        const auto termValues = [&](bool bAscending) {
            std::vector<float> values;
            for (int t = workset.SizeTerms(); t >= 1; --t) {
                const ModelTerm* pTerm = workset.GetModelTerm(t);
                if (!pTerm)
                    continue;
                float fExtreme = kMis;
                anyVariable(*pTerm, [&](unsigned int uID) {
                    const float f = valueOf(uID);
                    if (f != kMis && (fExtreme == kMis || (bAscending ? f < fExtreme : f > fExtreme)))
                        fExtreme = f;
                    return false;
                });
                values.push_back(fExtreme);
            }
            return values;
        };
        cuts = PartialSeries::ValueCuts(variableValues, termValues(true), p);
        if (!cuts.mbAscending)
            cuts = PartialSeries::ValueCuts(variableValues, termValues(false), p);
    } else if (const auto pPhases = pContainer->GetPhaseInfoVector()) {
        for (const auto& pPhase : *pPhases)
            phases.push_back(pPhase ? pPhase->GetName() : std::string());
    }

    // Every round cuts the working copy further; each model stores a copy of
    // its own.
    const auto pWorking = WorksetSpec::Create(workset);
    for (int j = 1; j <= p; ++j) {
        const int k = p - j;
        std::string strDescription;
        for (int t = pWorking->SizeTerms(); t >= 1; --t) {
            const ModelTerm* pTerm = pWorking->GetModelTerm(t);
            if (!pTerm)
                continue;
            bool bCut = false;
            if (!bPhaseWise) {
                const float fThreshold = cuts.mThresholds[static_cast<std::size_t>(j - 1)];
                bCut = anyVariable(*pTerm, [&](unsigned int uID) {
                    const float f = valueOf(uID);
                    return f != kMis && (cuts.mbAscending ? f > fThreshold : f < fThreshold);
                });
            } else if (k + 1 < static_cast<int>(phases.size())) {
                const std::string& strPhase = phases[static_cast<std::size_t>(k + 1)];
                bCut = anyVariable(*pTerm, [&](unsigned int uID) { return phaseOf(uID) == strPhase; });
            }
            if (bCut)
                pWorking->RemoveTerm(t);
        }
        strDescription =
            bPhaseWise ? PartialSeries::PhaseDescription(phases, k) : PartialSeries::ValueDescription(k, p, iFull);

        const int iNumber = numbers[static_cast<std::size_t>(j - 1)];
        const auto pRound = WorksetSpec::Create(*pWorking);
        pRound->SetModelNumber(iNumber);
        std::shared_ptr<PSData> pData;
        std::shared_ptr<PSPipe> pPipe;
        if (eType != 0) {
            pPipe = pRound->GetPipeAndCheckMisVal(&pData, nullptr, 0, static_cast<int>(eType), true, true, true, false,
                                                  nullptr);
        } else {
            bool bChanged = false;
            pPipe = pRound->GetDefaultPipe(&pData, &bChanged, 0);
        }
        if (!pPipe || !pData)
            continue;
        if (pRound->SizeTerms() < 3)
            throw NCError(ExceptionMessage("Unable to create partial model. There are too few remaining variables."));
        if (!IsModelFitted(iFull))
            if (const auto pFull = GetModel(iFull))
                pFull->SetZeroComponentModel();
        SaveWorkSet(pRound, pPipe, pData.get(), 0, nullptr, strDescription.c_str(), eType, bAllowBatchModel, 0);
        if (const auto pModel = GetModel(iNumber))
            pModel->SetZeroComponentModel();
    }
}
