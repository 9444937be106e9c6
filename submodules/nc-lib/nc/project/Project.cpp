/*
 * Opens, holds, saves and checks a project whose parts live as named streams of one data source.
 * Create makes the object, and Init then attaches the source and loads or writes the tables and
 * the project's own state before models, datasets and settings, which build on them. ReadObject
 * and WriteObject carry the single objects to and from their streams; Save runs them in a fixed
 * order and clears the dirty flags only at its end. Changes to the state mark the project dirty or
 * are announced through NCSignals, whose slots run inside the call. The last part decides which
 * release can still read the project and removes what release 16 cannot.
 */
#include "nc/project/Project.h"

#include <algorithm>
#include <istream>
#include <set>
#include <ostream>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "dvstream/TempFolderSource.h"
#include "nc/project/ProjectFileSession.h"
#include "utl/DIVFILE.h"
#include "utl/DvStdString.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"
#include "utl/XmlSection.h"

#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/ProjectStreamNames.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/ModelUtilities.h"
#include "nc/project/CompoundDatasetFactory.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/project/ProjectVersion.h"
#include "nc/project/TrustedPlugins.h"
#include "nc/spectral/CalibrationTransfer.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/DerivateModel.h"
#include "nc/spectral/EWMATransform.h"
#include "nc/spectral/PluginTransform.h"
#include "nc/spectral/SavitzkyGolayTransform.h"
#include "nc/util/NCGeneralSignals.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/PSData.h"

DV_USTREAMABLE_DEFINE_RECORD(NCProject, 4, 4, "Project");

// From utl/id.h, whose constants clash with those of the dataset headers.
std::uint32_t GetNearUniqueID();

namespace
{
// Serialises the destroying notification and the freeing of the tables of
// all projects.
std::mutex& DestructionMutex()
{
    // Made on first use, which the language guards against two threads. It is not recursive: a
    // slot of the destroying notification must not release the last reference to another project
    // on the same thread.
    static std::mutex m;
    return m;
}

const char* kSettingsStream = "ProjectSettings";
} // namespace

// ---- construction ---------------------------------------------------------------------------

NCProject::NCProject(NCProjectServices services, std::unique_ptr<NCObservations> pObservations)
    : mServices(std::move(services)),
      mpVariables(std::make_unique<NCVariables>()),
      mpObservations(std::move(pObservations)),
      muProjectID(GetNearUniqueID()),
      mpCompoundDatasetFactory(std::make_unique<CompoundDatasetFactory>(*this))
{
    DV_PRECONDITION(mpObservations != nullptr);
    // The tables come with what every table holds (the constant variable,
    // the primary label), which is nothing unsaved: Init writes both tables
    // of a new file and reads both of an existing one. A fresh project is
    // not dirty.
    mpVariables->SetIsDirty(false);
    mpObservations->SetIsDirty(false);
}

std::shared_ptr<NCProject> NCProject::Create(NCProjectServices services)
{
    // Two steps are needed because weak_from_this() is empty until a shared_ptr owns the object:
    // GetSelf() would return null in the constructor, but works in PostConstruct().
    std::shared_ptr<NCProject> pProject(new NCProject(std::move(services), std::make_unique<NCObservations>()));
    pProject->PostConstruct();
    return pProject;
}

void NCProject::PostConstruct()
{
    ConnectDatasetSignals();
}

NCProject::~NCProject()
{
    // The tables are freed only after the notification, so slots can still read them through the
    // reference they get. GetSelf() already returns null here, as the last owner is gone; a slot
    // cannot prolong the project's life.
    std::lock_guard lock(DestructionMutex());
    try {
        NCSignals::RaiseProjectDestroying(*this);
    } catch (...) {
        // A listener's failure must not stop the project from being freed.
    }
    mpObservations.reset();
    mpVariables.reset();
}

std::shared_ptr<NCProject> NCProject::GetSelf()
{
    // Null when no shared_ptr owns the project, and while it is being destroyed. Callers that may
    // run at such times have to test the result.
    return std::static_pointer_cast<NCProject>(weak_from_this().lock());
}

std::shared_ptr<const NCProject> NCProject::GetSelf() const
{
    return std::static_pointer_cast<const NCProject>(weak_from_this().lock());
}

// ---- stream names ---------------------------------------------------------------------------

std::string NCProject::StaticGetStreamName(int iKind, unsigned int uNumber)
{
    // Of the kinds used here, 0 is the variable table, 1 the observation table and 4 the project's
    // own state, each with number 0. Kinds 2 and 8 are the numbered streams of datasets and of
    // models' workset data.
    return ProjectStreams::StreamName(iKind, uNumber);
}

std::string NCProject::GetStreamName(int iKind, unsigned int uNumber) const
{
    return StaticGetStreamName(iKind, uNumber);
}

// ---- identity -------------------------------------------------------------------------------

std::string NCProject::GetName()
{
    DV_PRECONDITION(mpDataSource != nullptr);
    // The name follows the file, not the stored text: "data/run.2.abc" gives "run.2", since only
    // the part from the last dot on is cut off. A project that has been renamed on disk therefore
    // gets its new name at the next call.
    std::string strPath = ProjectFileSession(mpDataSource.get()).GetProjectPath();
    const auto slash = strPath.rfind('/');
    std::string strName = slash == std::string::npos ? strPath : strPath.substr(slash + 1);
    const auto dot = strName.rfind('.');
    if (dot != std::string::npos)
        strName.erase(dot);
    if (strName != mstrName)
        SetName(strName);
    return mstrName;
}

unsigned int NCProject::GenerateUniqueID()
{
    std::lock_guard lock(mUniqueIDMutex);
    // The member holds the last number given out, so the increment comes before the return. It is
    // stored with the state, and a reopened project carries on from there instead of giving a
    // number again.
    return ++muLastUniqueID;
}

// ---- small state ----------------------------------------------------------------------------

void NCProject::SetIsDirty(bool bDirty)
{
    mbIsDirty = bDirty;
}

bool NCProject::IsDirty() const
{
    if (mbIsDirty || mpVariables->IsDirty() || (mpObservations && mpObservations->IsDirty()))
        return true;
    // The cheap flags are asked first, so the lock is taken only when they are all clear. The map
    // holds weak pointers: expired entries are passed over, and the locked pointer keeps a dataset
    // alive while it is asked.
    std::lock_guard lock(mDataSetMutex);
    for (const auto& [number, weak] : mDataSetMap)
        if (const auto pDataSet = weak.lock(); pDataSet && pDataSet->IsDirty())
            return true;
    return false;
}

void NCProject::SetTransformState(int iState)
{
    // Only 0 to 4 are taken, and the check comes before the assignment, so a refused value leaves
    // the old state in place.
    if (iState < 0 || iState >= 5)
        throw NCInternalError("NCProject::SetTransformState");
    miTransformState = iState;
}

void NCProject::SetClassNames(const std::vector<std::string>& names)
{
    // Predictions name classes: those of the active set are computed again.
    ClearPredictionCache();
    NCSignals::RaisePredsetChanged(*this, true, miActivePredictionset);
    mClassNames = names;
    SetIsDirty(true);
}

void NCProject::SetIDNames(const std::map<std::uint32_t, std::string>& names)
{
    mIDNames = names;
    SetIsDirty(true);
}

void NCProject::SetDefaultWorksetDataSets(const std::vector<int>& numbers)
{
    mDefaultWorksetDataSets = numbers;
    SetIsDirty(true);
}

void NCProject::SetFreezePythonEnvironment(const std::string& strText)
{
    mstrFreezePythonEnvironment = strText;
    SetIsDirty(true);
}

std::string NCProject::GetFreezePythonEnvironment() const
{
    // A text set by SetFreezePythonEnvironment wins. Otherwise the first script filter that names
    // requirements supplies them, and the result is empty when there is none. The text found this
    // way is not stored, so a later change of the filters shows at the next call.
    if (!mstrFreezePythonEnvironment.empty())
        return mstrFreezePythonEnvironment;
    for (const auto& [pDataSet, pFilter] : ProjectUtilities::TrustedPlugins::GetPluginFilterScripts(*this, true).first)
        if (pFilter && pFilter->IsScript() && !pFilter->GetRequirements().empty())
            return pFilter->GetRequirements();
    return mstrFreezePythonEnvironment;
}

int NCProject::AddSecondaryObservationID(const std::string& strName)
{
    mbIsDirty = true;
    return mpObservations->AddSecondaryID(strName.c_str());
}

int NCProject::AddSecondaryVariableID(const std::string& strName)
{
    mbIsDirty = true;
    return mpVariables->AddSecondaryID(strName.c_str());
}

void NCProject::RemoveSecondaryObservationID(const std::string& strName)
{
    mpObservations->RemoveSecondaryID(strName.c_str());
    mbIsDirty = true;
}

bool NCProject::HasPhases() const
{
    return mpObservations && mpObservations->GetRawBatchID() > 0 && mpObservations->GetRawPhaseID() > 0;
}

void NCProject::BroadcastsActiveProjectChanged()
{
    // The project goes first, so that slots have moved to it before they hear which of its models
    // is active.
    NCSignals::RaiseActiveProjectChanged(*this);
    NCSignals::RaiseActiveModelChanged(*this, miActiveModel, mbActiveModelFlag);
}

void NCProject::SetProjectOptions(const NCProjectOptions& options)
{
    // Equal options end the call here, which spares the cache and keeps the slots from running for
    // nothing.
    if (options == mProjectOptions)
        return;
    CacheClear();
    // The member is set before the loop because the models are compared with it and receive its
    // address, not that of the argument.
    mProjectOptions = options;
    // Unfitted models take the new model options; fitted ones keep theirs.
    for (const int iModel : std::vector<int>(mModelNumbers)) {
        // The loop runs over a copy of the numbers, so a change to mModelNumbers during the loop
        // cannot invalidate its iterators.
        if (IsModelFitted(iModel))
            continue;
        // The comparison looks at the NCModelOptions part only: a change that touches nothing but
        // the project's further options leaves the models as they are.
        if (const auto pModel = GetModel(iModel);
            pModel && !(pModel->GetModelOptions() == static_cast<const NCModelOptions&>(mProjectOptions)))
            pModel->SetModelOptions(&mProjectOptions);
    }
    NCSignals::RaiseProjectOptionsChanged(*this);
    mbIsDirty = true;
}

void NCProject::SetBatchImportSettings(const BatchImportSettings* pSettings)
{
    DV_PRECONDITION(pSettings);
    // Copied before the old settings go: they may be the ones given.
    BatchImportSettings copy(*pSettings);
    mBatchSettings.mSettings = copy;
    mbIsDirty = true;
}

void NCProject::TryToRemoveUnusedModelDataset(int iDataSet, int iExceptModel)
{
    // Called with iExceptModel >= 1 when that model goes, and with a smaller value when the
    // dataset is closed. If model 3 goes while dataset 7 is open, the call (7, 3) only notes 7 in
    // mDatasetsOfDeletedModels; the later call (7, 0) finds the dataset closed, takes the note
    // away and goes on to the deletion. Without a note, a close deletes nothing.
    const auto pInfo = GetDataSetInfo(iDataSet);
    UnCacheDS(iDataSet);
    {
        // The block ends the lock before the models are searched and the dataset is deleted, so
        // neither runs with mDataSetMutex held by this method.
        std::lock_guard lock(mDataSetMutex);
        if (const auto it = mDataSetMap.find(iDataSet); it != mDataSetMap.end() && !it->second.expired()) {
            if (iExceptModel >= 1)
                mDatasetsOfDeletedModels.insert(iDataSet);
            return;
        }
        // A dataset closed while its model lives (or is still being made)
        // stays; one whose model went while it was open goes now.
        if (iExceptModel < 1 && mDatasetsOfDeletedModels.erase(iDataSet) == 0)
            return;
    }
    // Only data made for a single model may go by themselves. A dataset without this flag, or
    // without a descriptor to tell, is kept.
    if (!pInfo || (pInfo->GetDataType() & NCDataContainerBase::eForOneModelOnly) == 0)
        return;
    // One other model that still lists the dataset is enough to keep it. The model being deleted
    // is left out, since its own descriptor may still name the dataset.
    for (const int iModel : std::vector<int>(mModelNumbers)) {
        if (iModel == iExceptModel)
            continue;
        if (const auto pModel = GetModelInfo(iModel);
            pModel &&
            std::find(pModel->mDatasets.begin(), pModel->mDatasets.end(), iDataSet) != pModel->mDatasets.end())
            return;
    }
    DeleteDataSet(iDataSet, false, true);
}

std::unique_ptr<PurgeVarObsBlocker> NCProject::GetPurgeVarObsBlocker()
{
    return std::make_unique<PurgeVarObsBlocker>(mbPurgeVarObsBlocked);
}

// ---- the lock -------------------------------------------------------------------------------

bool NCProject::SetLockPassWord(const std::string& strPassword, const std::string& strText)
{
    // The record is read, changed and written back as a whole, so its other entries survive. False
    // means that there was no record or that it could not be written.
    auto pVersion = ProjectVersion::GetProjectVersion(mpDataSource.get());
    if (!pVersion)
        return false;
    pVersion->SetLockPassWord(strPassword, strText);
    return WriteObject(*pVersion, ProjectVersion::GetVersionInfoStreamName());
}

bool NCProject::IsLocked() const
{
    return mpDataSource && ProjectVersion::IsPasswordProtected(mpDataSource.get());
}

bool NCProject::CheckLockPassWord(const std::string& strCandidate) const
{
    // Without a source or a version record there is no password to compare with, so only an empty
    // candidate passes.
    if (!mpDataSource)
        return strCandidate.empty();
    const auto pVersion = ProjectVersion::GetProjectVersion(mpDataSource.get());
    return pVersion ? pVersion->CheckLockPassWord(strCandidate) : strCandidate.empty();
}

// ---- streams of objects ---------------------------------------------------------------------

bool NCProject::ReadObject(UStreamBase& object, const std::string& strStream) const
{
    // False covers both a stream that cannot be opened and one that cannot be read. The object may
    // be partly filled by then, so callers must not use it after a failure.
    const auto pStream = mpDataSource->GetIStream(strStream);
    if (!pStream)
        return false;
    try {
        *pStream >> object;
    } catch (const std::exception&) {
        // A legacy text without a character in its code page: unreadable.
        return false;
    }
    // fail() is asked and not good(): an object that reads its stream exactly to the end may set
    // the end-of-file bit, which is no error.
    return !pStream->fail();
}

bool NCProject::WriteObject(UStreamBase& object, const std::string& strStream) const
{
    const auto pStream = mpDataSource->GetOStream(strStream);
    if (!pStream)
        return false;
    *pStream << object;
    // The flush comes before the test, so that an error that shows only when the buffer is written
    // out still makes the result false.
    pStream->flush();
    if (!pStream->good())
        return false;
    // A project never becomes reduced while open, but one being built (a new
    // project before its first dataset or a model's workset data are
    // written) may have been found reduced: that answer is asked again.
    if (ProjectStreams::StreamNumber(2, strStream) >= 0 || ProjectStreams::StreamNumber(8, strStream) >= 0) {
        std::lock_guard lock(mReducedMutex);
        // 2 means that the answer is not known; IsReducedProject() then looks at the source again
        // at its next call. A cached 0 needs no such reset.
        if (miReducedProject == 1)
            miReducedProject = 2;
    }
    return true;
}

// ---- the "ncproject" stream -----------------------------------------------------------------

bool NCProject::UStreamableWrite(std::ostream& os)
{
    // The 13 is the number of sections written below: 2, 5 to 8 and 10 to 17. Whoever adds a
    // section has to keep the two in step, and must not reuse a number that files already carry
    // with another meaning.
    OutputStreamDirectory dir(os, 13);
    WriteToStreamDir(muProjectID, dir, 2);
    WriteToStreamDir(mBatchSettings, dir, 5);
    // The casts fix the width in the file to 32 bits. UStreamableRead reads into a variable of the
    // same type, so both sides have to change together.
    WriteToStreamDir(static_cast<std::int32_t>(miActiveModel), dir, 6);
    WriteToStreamDir(mstrName, dir, 7);
    WriteToStreamDir(static_cast<std::int32_t>(miTransformState), dir, 8);
    WriteToStreamDir(mProjectOptions, dir, 10);
    WriteToStreamDir(mClassNames, dir, 11);
    WriteToStreamDir(mIDNames, dir, 12);
    WriteToStreamDir(muLastUniqueID, dir, 13);
    WriteToStreamDir(static_cast<std::int32_t>(miActivePredictionset), dir, 14);
    WriteToStreamDir(mDefaultWorksetDataSets, dir, 15);
    WriteToStreamDir(mstrFreezePythonEnvironment, dir, 16);
    // Calibration transfers: the count, then each number and transfer in
    // ascending number order.
    std::ostream& transfers = dir.GetOutput(17);
    WriteToStream(static_cast<std::int32_t>(mCalibrationTransfers.size()), transfers);
    for (const auto& [uID, pTransfer] : mCalibrationTransfers) {
        WriteToStream(static_cast<std::uint32_t>(uID), transfers);
        transfers << *pTransfer;
    }
    // The directory is closed before the stream is tested, so that anything Close still writes
    // counts in the result.
    dir.Close();
    return os.good();
}

bool NCProject::UStreamableRead(std::istream& is, unsigned short)
{
    // -1 marks the stored prediction sets as not counted yet; a count from before the read would
    // belong to other contents.
    miNumPredsets = -1;
    InputStreamDirectory dir(is);
    try {
        std::string strOld;
        // Section 1 is read into a local and dropped. UStreamableWrite no longer produces it, so
        // it is optional here.
        ReadFromStreamDir(strOld, dir, 1, false);
        ReadFromStreamDir(muProjectID, dir, 2, true);
        ReadFromStreamDir(mBatchSettings, dir, 5, true);
        std::int32_t i = 0;
        ReadFromStreamDir(i, dir, 6, true);
        miActiveModel = i;
        ReadFromStreamDir(mstrName, dir, 7, true);
        // Taken as stored: a value outside 0..4 is no state of ours, and
        // every reader of it tells 0 and 2 from the rest.
        ReadFromStreamDir(i, dir, 8, true);
        miTransformState = i;
        ReadFromStreamDir(mProjectOptions, dir, 10, true);
        // Class names and ID names are cleared first because their sections are optional: when one
        // is absent, the names of an earlier read must not remain.
        mClassNames.clear();
        ReadFromStreamDir(mClassNames, dir, 11, false);
        mIDNames.clear();
        ReadFromStreamDir(mIDNames, dir, 12, false);
        // A state without this section has no last number to go on from, so counting starts at a
        // nearly unique value, which makes a clash with numbers already in use unlikely.
        if (!ReadFromStreamDir(muLastUniqueID, dir, 13, false))
            muLastUniqueID = GetNearUniqueID();
        if (ReadFromStreamDir(i, dir, 14, false))
            miActivePredictionset = i;
        // Read into a local first, so that an absent section leaves the member as it was. The
        // Python text below is handled the same way.
        std::vector<int> defaults;
        if (ReadFromStreamDir(defaults, dir, 15, false))
            mDefaultWorksetDataSets = std::move(defaults);
        std::string strPython;
        if (ReadFromStreamDir(strPython, dir, 16, false))
            mstrFreezePythonEnvironment = std::move(strPython);
        // The transfers are gathered here and moved to the member only when all have been read, so
        // a failure halfway leaves the member's transfers untouched. Without section 17 the empty
        // map replaces them.
        std::map<unsigned int, std::unique_ptr<CalibrationTransfer>> transfers;
        if (std::istream* pTransfers = dir.GetInput(17)) {
            // Each transfer takes at least its number and a class header.
            constexpr std::uint64_t kMinTransferBytes = 4 + 25;
            std::int32_t nTransfers = 0;
            if (!StreamRecord::ReadCount(*pTransfers, nTransfers, kMinTransferBytes))
                return false;
            for (std::int32_t k = 0; k < nTransfers; ++k) {
                std::uint32_t uID = 0;
                ReadFromStream(uID, *pTransfers, true);
                auto pTransfer = std::make_unique<CalibrationTransfer>();
                *pTransfers >> *pTransfer;
                if (pTransfers->fail())
                    return false;
                // A number stored twice: the later transfer replaces the
                // earlier one.
                transfers[uID] = std::move(pTransfer);
            }
        }
        mCalibrationTransfers = std::move(transfers);
    } catch (const DvStreamError&) {
        return false;
    }
    dir.Close();
    // What has just been read equals what is stored, so there is nothing to save.
    mbIsDirty = false;
    return is.good();
}

// ---- calibration transfers -----------------------------------------------------------------

void NCProject::SetCalibrationTransfer(std::unique_ptr<CalibrationTransfer> pTransfer, const std::vector<int>& models)
{
    DV_PRECONDITION(pTransfer != nullptr);
    const unsigned int uID = GenerateUniqueID();
    // The map owns the transfer from here on. The reference stays valid for the message at the end
    // because it refers to the object itself, which does not move when the map changes.
    const CalibrationTransfer& transfer = *(mCalibrationTransfers[uID] = std::move(pTransfer));
    std::vector<std::string> numbers;
    for (const int iModel : models) {
        numbers.push_back(std::to_string(iModel));
        // The link between model and transfer is kept on the model's side: the new number is added
        // to a copy of the descriptor, which is then saved. A model without a descriptor is passed
        // over here but still named in the message.
        if (auto pInfo = GetModelInfoCopy(iModel)) {
            pInfo->mExtraIDs.push_back(uID);
            SaveModelInfo(pInfo.get(), 0x20);
        }
    }
    // The cache is emptied before the slots run, so that a slot which asks for predictions at once
    // does not get those made without the transfer.
    ClearPredictionCache();
    NCSignals::RaisePredsetChanged(*this, true, miActivePredictionset);
    SetIsDirty(true);
    const std::string strEvent =
        "Calibration transfer: Model " + DvStdString::FormatStringVector(numbers, ", ", " and ") + ".";
    NCSignals::RaiseGeneralMessage(*this, strEvent, transfer.GetSummary(*this));
}

void NCProject::PruneCalibrationTransfers()
{
    // A transfer lives as long as a model descriptor names its number. With transfers 4 and 9 and
    // descriptors that name only 9, transfer 4 is erased. The project becomes dirty only if
    // something was erased.
    std::set<std::uint32_t> used;
    for (const auto& pInfo : GetAllModelInfos())
        if (pInfo)
            used.insert(pInfo->mExtraIDs.begin(), pInfo->mExtraIDs.end());
    const auto nErased =
        std::erase_if(mCalibrationTransfers, [&](const auto& entry) { return used.count(entry.first) == 0; });
    if (nErased > 0)
        SetIsDirty(true);
}

const CalibrationTransfer& NCProject::GetCalibrationTransfer(unsigned int uID) const
{
    // An unknown number throws std::out_of_range, so callers should pass only numbers taken from a
    // descriptor's mExtraIDs.
    return *mCalibrationTransfers.at(uID);
}

bool NCProject::ReadState()
{
    // The project is itself the object of this stream: the read ends in UStreamableRead above,
    // which overwrites the members in place.
    return ReadObject(*this, GetStreamName(4, 0));
}

bool NCProject::SaveState() const
{
    // The cast is needed because WriteObject takes a changeable object. UStreamableWrite only
    // reads the members, so saving leaves the state as it is.
    return WriteObject(const_cast<NCProject&>(*this), GetStreamName(4, 0));
}

// ---- opening --------------------------------------------------------------------------------

void EmptyConvertProjectFunc(NCProject&)
{
    // Given as the convert function, it makes Init refuse a project that needs conversion instead
    // of changing it.
    throw NCError(ExceptionMessage("The project was created by a version that is no longer supported."));
}

std::shared_ptr<NCProject> NCProject::GetProject(std::shared_ptr<DvStreamSource> pSource, const ConvertFunc& convert,
                                                 bool bRaiseCreated, NCProjectServices services)
{
    // The record is tested before a project is made, so a source without one, or made under
    // project version 4 or lower, is refused without being touched.
    const auto pVersion = ProjectVersion::GetProjectVersion(pSource.get());
    if (!pVersion || pVersion->muCreatorProjectVersion <= 4)
        throw NCError(ExceptionMessage("The project could not be loaded."));
    auto pProject = Create(std::move(services));
    // A cancel passes through: its exception carries the project, and the
    // caller, who holds the source, closes both.
    if (!pProject->Init(pSource, false, convert)) {
        pSource->CleanUp();
        throw NCError(ExceptionMessage("The project could not be initialized."));
    }
    // Slots hear of the created project only after Init has finished, and thus after the
    // initialised notification that Init raises itself.
    if (bRaiseCreated)
        NCSignals::RaiseProjectCreated(*pProject);
    return pProject;
}

void NCProject::ReportInitFailure(const ExceptionMessageList& messages)
{
    // The text is kept in the member as well as shown, so it can still be read after the dialog
    // has gone. It enters the message as the argument of {1} and not as the pattern.
    mstrInitFailure = messages.ToString(std::locale());
    UserCommMessage text(ExceptionMessage("{1}") % mstrInitFailure);
    UserComm::GetUserComm()->FatalError(text, ExceptionMessage("Dialog caption", "Initializing Project"));
}

bool NCProject::InitExisting(const std::string& strTitle, int& iTestedVersion)
{
    const auto damaged = [this](int iKind) {
        ReportInitFailure(ExceptionMessage("The project file is damaged: its stream {1} cannot be read.") %
                          GetStreamName(iKind, 0));
        return false;
    };
    // The tables come before the state, and the first stream that fails ends the opening, so the
    // message names the one that is damaged.
    if (!ReadObject(*mpVariables, GetStreamName(0, 0)))
        return damaged(0);
    if (!ReadObject(*mpObservations, GetStreamName(1, 0)))
        return damaged(1);
    if (!ReadState())
        return damaged(4);
    // This has to follow ReadState(), which loads the stored name: the title of the file takes its
    // place.
    SetName(strTitle);
    if (const auto pVersion = ProjectVersion::GetProjectVersion(mpDataSource.get())) {
        miFileVersion = pVersion->muCreatorProjectVersion;
        // The higher of the two versions decides about conversion. A project created under 5 and
        // last written under 8 is tested as 8 and needs none, while miFileVersion stays at the
        // creator's 5. Without a record the caller's 65535 remains, which asks for no conversion
        // either.
        iTestedVersion = std::max(pVersion->muCreatorProjectVersion, pVersion->muModifierProjectVersion);
    }
    return true;
}

bool NCProject::InitNew(const std::string& strTitle, int& iTestedVersion)
{
    SetName(strTitle);
    ProjectVersion version;
    // All four streams are written at once, so that the source can be opened as an existing
    // project from then on. The chain stops at the first failure.
    if (!WriteObject(*mpVariables, GetStreamName(0, 0)) || !WriteObject(*mpObservations, GetStreamName(1, 0)) ||
        !SaveState() || !WriteObject(version, ProjectVersion::GetVersionInfoStreamName())) {
        ReportInitFailure(ExceptionMessage("The first streams of the new project could not be written."));
        return false;
    }
    mbIsOldSpectraProject = false;
    miFileVersion = version.muCreatorProjectVersion;
    iTestedVersion = 65535;
    return true;
}

bool NCProject::Init(std::shared_ptr<DvStreamSource> pSource, bool bIsNew, const ConvertFunc& convert)
{
    if (!pSource)
        throw NCInternalError("NCProject::Init");
    mpDataSource = std::move(pSource);
    // Scripts are blocked before anything is loaded, and the flag is set anew only after the check
    // further down. Any exit in between leaves them blocked.
    mbBlockEmbeddedScripts = true;
    miNumPredsets = -1;
    mstrInitFailure.clear();
    try {
        const std::string strFile = mpDataSource->GetStreamFileName();
        const std::string strTitle = strFile.empty() ? std::string() : DvGetFileTitle(strFile, nullptr);
        int iTestedVersion = 65535;
        if (!(bIsNew ? InitNew(strTitle, iTestedVersion) : InitExisting(strTitle, iTestedVersion)))
            return false;
        InitModels();
        // The stored state may name no active model although there are models; the first one is
        // then taken. The numbers are known only after InitModels().
        if (!mModelNumbers.empty() && miActiveModel == 0)
            SetActiveModel(mModelNumbers.front(), false);
        InitDatasets();
        if (!bIsNew)
            InitIsOldSpectraProject();
        InitActiveDataContainer();
        if (miActiveModel != 0 && miActivePredictionset < 1)
            miActivePredictionset = 1;
        mpProjectSettings = GetProjectSettings(*mpDataSource);
        mbNotBatchProject = !IsBatch();
        // Conversion waits until models, datasets and settings are loaded, because it works on the
        // whole project. It precedes the script check, which therefore sees the filters as they
        // are after the conversion.
        if (!bIsNew && iTestedVersion <= 5) {
            if (!convert)
                throw Exception(ExceptionMessage("The project needs to be converted."));
            convert(*this);
        }
        // Scripts stay blocked while any script the file brings is not
        // trusted.
        const auto untrusted = ProjectUtilities::TrustedPlugins::GetUntrustedPluginFilterScripts(*this);
        mbBlockEmbeddedScripts = !untrusted.first.empty() || !untrusted.second.empty();
        NCSignals::RaiseProjectInitialised(*this);
        return true;
    } catch (const CancelException&) {
        // The shared pointer in the exception keeps the project alive while GetProject gives up
        // its own, so the caller can still close it. Init thus needs a project that is owned by a
        // shared_ptr.
        throw CloseProjectAndSourceException(GetSelf());
    } catch (const Exception& e) {
        ReportInitFailure(e.GetMessageList());
        return false;
    }
}

void NCProject::InitIsOldSpectraProject()
{
    mbIsOldSpectraProject = false;
    // The project counts as old when there is a spectral or time series filter under number 0 but
    // no dataset with the spectral flag. A single such dataset settles the answer as false.
    if (!GetSpectralFilter(0, true) && !GetTimeSeriesFilter(0))
        return;
    for (int k = 1; k <= GetNumDataSets(); ++k) {
        const auto pInfo = GetDataSetInfo(GetDataSetNumber(k));
        if (pInfo && (pInfo->GetDataType() & NCDataContainerBase::eSpectral) != 0)
            return;
    }
    mbIsOldSpectraProject = true;
}

void NCProject::InitActiveDataContainer()
{
    // An active model number without a descriptor has no container to find:
    // the lookup answers empty and there is nothing to report.
    if (miActiveModel == 0 || !GetModelInfo(miActiveModel))
        return;
    bool bFound = false;
    // An exception counts the same as an empty answer. Either is reported, yet Init goes on, so
    // the project opens and the user can delete the model in question.
    try {
        bFound = GetFullModelDataContainer(miActiveModel) != nullptr;
    } catch (const Exception&) {
    }
    if (!bFound) {
        ReportInitFailure(ExceptionMessage("Could not find the data source for model {1}. The project is potentially "
                                           "corrupt.\n\nYou should delete and re-create this model to ensure project "
                                           "integrity.") %
                          miActiveModel.load());
    }
}

// ---- settings -------------------------------------------------------------------------------

std::shared_ptr<ConfigurationSection> NCProject::GetProjectSettings(DvStreamSource& source)
{
    std::shared_ptr<TinyXML2Section> pDocument;
    // A stored document that does not parse throws ConfigurationSectionException:
    // the settings are never replaced by an empty document, which the next
    // save would write over the stored one.
    if (const auto pStream = source.GetIStream(kSettingsStream))
        pDocument = std::make_shared<TinyXML2Section>(*pStream);
    else
        pDocument = std::make_shared<TinyXML2Section>();
    // An ImportInfo section at the top of the document is moved below ProjectSettings. It goes
    // through a separate document so that the old section can be deleted before the new one is
    // filled. Once the result has been saved, this branch is not taken again.
    if (pDocument->HasSection("ImportInfo", 1)) {
        TinyXML2Section copy;
        copy.ChangeSection("ImportInfo");
        auto pOld = pDocument->CreateSubSection("ImportInfo");
        pOld->WriteToSection(copy);
        pOld->DeleteSection();
        auto pTarget = pDocument->CreateSubSection("ProjectSettings")->CreateSubSection("ImportInfo");
        copy.WriteToSection(*pTarget);
    }
    return pDocument->CreateSubSection("ProjectSettings");
}

std::unique_ptr<ConfigurationSection> NCProject::GetProjectSettings(const std::string& strName) const
{
    // The settings exist only after Init has read them; an earlier call is an error of the caller
    // and throws.
    if (!mpProjectSettings)
        throw NCInternalError("NCProject::GetProjectSettings");
    return mpProjectSettings->CreateSubSection(strName.c_str());
}

// ---- saving ---------------------------------------------------------------------------------

bool NCProject::WriteVersionRecord() const
{
    ProjectVersion version;
    // An existing record is read first so that its data on the creator survive the save. One that
    // is absent or cannot be read is replaced by a cleared record.
    if (!mpDataSource->StreamExists(ProjectVersion::GetVersionInfoStreamName()) ||
        !ReadObject(version, ProjectVersion::GetVersionInfoStreamName()))
        version.Clear();
    // What is stored is not the running version but the lowest one able to read the contents, so a
    // project without newer features stays open to older releases.
    version.SetLastModified(static_cast<std::uint16_t>(GetEarliestCompatibleVersion()));
    return WriteObject(version, ProjectVersion::GetVersionInfoStreamName());
}

bool NCProject::WriteSettings() const
{
    const auto* pSettings = dynamic_cast<const TinyXML2Section*>(mpProjectSettings.get());
    // Settings that were not loaded, or are not an XML document, leave nothing to write, which
    // counts as success and lets Save go on.
    if (!pSettings)
        return true;
    const auto pStream = mpDataSource->GetOStream(kSettingsStream);
    if (!pStream)
        return false;
    // The comma expression flushes before the state is tested, and it runs only if the document
    // itself was written.
    return pSettings->Flush(*pStream) && (pStream->flush(), pStream->good());
}

bool NCProject::Save() const
{
    if (!mpDataSource)
        return false;
    // A table is written only when it has changed, while the project's state, version record and
    // settings are written at each save. A failure on the way returns with the dirty flags still
    // set, so a later Save tries everything again.
    if (mpVariables->IsDirty() && !WriteObject(*mpVariables, GetStreamName(0, 0)))
        return false;
    if (mpObservations->IsDirty() && !WriteObject(*mpObservations, GetStreamName(1, 0)))
        return false;
    try {
        const_cast<NCProject*>(this)->SaveDataSetInfo();
    } catch (const NCError&) {
        return false;
    }
    if (!SaveState() || !WriteVersionRecord() || !WriteSettings())
        return false;
    // A source that keeps its changes off the file stores them now.
    if (!mpDataSource->Commit())
        return false;
    // Everything reached the source: only now is the project clean.
    mpVariables->SetIsDirty(false);
    mpObservations->SetIsDirty(false);
    mbIsDirty = false;
    // The data are stored and the flags cleared by now. A slot that throws makes Save throw, but
    // that does not mean that the project was not saved.
    NCSignals::RaiseProjectSaved(*this);
    return true;
}

bool NCProject::SaveBeforeCommit() const
{
    const ProjectFileSession session(mpDataSource.get());
    // True also means that there was nothing to do: the session does not work in place, is
    // read-only, or the project has no changes. Only a failed Save gives false.
    if (session.GetKind() != ProjectFileSession::EKind::eInPlace || session.IsReadOnly() || !IsDirty())
        return true;
    return Save();
}

// ---- compatibility --------------------------------------------------------------------------

namespace
{
// A PCA batch evolution model among the project's models.
bool HasPCABatchModel(const NCProject& project)
{
    for (int k = 1; k <= project.GetNumModels(); ++k)
        if (const auto pInfo = project.GetModelInfo(project.GetModelNumber(k));
            pInfo && pInfo->mbIsBatchModel && (pInfo->meModelType & 0xFF) == 1)
            return true;
    return false;
}

// A filter that release 16 cannot read: several observation aliases, the
// newer filter kinds, polynomials above cubic, EWMA's symmetric pass or first
// value as target.
bool IsNewerFilter(const SpectralModel& filter)
{
    if (filter.GetObsAliases().size() >= 2)
        return true;
    const int eType = filter.GetFilterType();
    // The test takes in every kind between the two enumerators, so their order matters: a kind
    // inserted between them counts as newer as well.
    if (eType >= SpectralModel::eMovingAverage && eType <= SpectralModel::eAsLSSmoothing)
        return true;
    if (const auto* pDerivative = dynamic_cast<const DerivateModel*>(&filter))
        return pDerivative->GetPolynomialOrder() > Derivate<float>::Cubic;
    if (const auto* pSmoothing = dynamic_cast<const SavitzkyGolayTransform*>(&filter))
        return pSmoothing->GetPolynomialOrder() > Derivate<float>::Cubic;
    if (const auto* pEWMA = dynamic_cast<const EWMATransform*>(&filter))
        return pEWMA->GetSymmetric() || pEWMA->GetFirstValueAsTarget();
    return false;
}

bool IsIllegalFor16(const SpectralModel& filter)
{
    // One newer member makes the whole chain unreadable. When no member is, the chain itself is
    // still tested, since it can have several observation aliases of its own.
    if (const auto* pChain = dynamic_cast<const ChainedSModel*>(&filter))
        for (int i = 1; i <= pChain->GetNumberOfMembers(); ++i)
            if (const auto pMember = pChain->GetChainedModel(i); pMember && IsNewerFilter(*pMember))
                return true;
    return IsNewerFilter(filter);
}
} // namespace

int NCProject::GetEarliestCompatibleVersion() const
{
    // Release 16 cannot read calibration transfers nor PCA batch evolution
    // models.
    if (!mCalibrationTransfers.empty() || HasPCABatchModel(*this))
        return ProjectVersion::eVersion13;
    // The strictest demand has been tested first. Datasets with newer filters need the middle
    // version, and a project with none of these gets the lowest.
    return GetKALTRA16IllegalDatasets().empty() ? ProjectVersion::eVersion11 : ProjectVersion::eVersion12;
}

std::vector<int> NCProject::GetKALTRA16IllegalDatasets() const
{
    std::vector<int> illegal;
    const int n = GetNumDataSets();
    for (int k = 1; k <= n; ++k) {
        const int iNumber = GetDataSetNumber(k);
        const auto pSummary = std::dynamic_pointer_cast<const NCDataSetInfo>(GetDataSetInfo(iNumber));
        // A dataset whose summary is not available cannot be judged, so it is listed as illegal
        // rather than let through.
        if (!pSummary) {
            illegal.push_back(iNumber);
            continue;
        }
        if ((pSummary->GetDataType() & NCDataContainerBase::eSpectral) == 0)
            continue;
        // The filter belongs to the source of the data and is looked up by its ID. A spectral
        // dataset without a filter is legal.
        const auto pFilter = GetSpectralFilter(pSummary->GetSourceID(), true);
        if (pFilter && IsIllegalFor16(*pFilter))
            illegal.push_back(iNumber);
    }
    return illegal;
}

bool NCProject::MakeKALTRA16Compatible()
{
    const ExceptionMessage caption("Dialog caption", "Save as KALTRA 16");
    // These features belong to models or to the project and do not go away with a dataset, so the
    // method refuses before it asks anything. Further down, true means that no illegal dataset is
    // left.
    if (GetEarliestCompatibleVersion() == ProjectVersion::eVersion13) {
        UserComm::GetUserComm()->InformUser(
            HasPCABatchModel(*this)
                ? ExceptionMessage("PCA steady state batch evolution models are not compatible with KALTRA 16.")
                : ExceptionMessage("The project uses new functionality that is not compatible with KALTRA 16."),
            caption, 0);
        return false;
    }
    const std::vector<int> illegal = GetKALTRA16IllegalDatasets();
    if (illegal.empty())
        return true;
    ModelUtilities::DependList list;
    for (const int iNumber : illegal) {
        // An entry stands for a dataset when miDataset is set and for a model when it is 0; the
        // sort below relies on this.
        list.push_back({iNumber, 0});
        for (const auto& dep : ModelUtilities::GetDependentModelsAndDatasets(*this, iNumber, -1, nullptr))
            list.push_back(dep);
    }
    // Datasets first by number, then models by number, each once.
    std::sort(list.begin(), list.end(), [](const ModelUtilities::Depend& a, const ModelUtilities::Depend& b) {
        const bool bModelA = a.miDataset == 0;
        const bool bModelB = b.miDataset == 0;
        if (bModelA != bModelB)
            return !bModelA;
        return bModelA ? a.miModel < b.miModel : a.miDataset < b.miDataset;
    });
    // unique drops only neighbours, hence the sort before it. If datasets 2 and 4 both have model
    // 3 depending on them, the list 4, model 3, 2, model 3 becomes 2, 4, model 3.
    list.erase(std::unique(list.begin(), list.end()), list.end());
    if (list.empty())
        return true;
    // Nothing has been changed up to here, so any answer other than yes leaves the project as it
    // was.
    if (UserComm::GetUserComm()->AskUserYesNo(
            ExceptionMessage("Do you want to continue?"),
            ExceptionMessage("The following datasets and models uses new functionality and will be removed from the "
                             "KALTRA 16 project.\n{1}") %
                ModelUtilities::DependenciesToString(*this, list),
            caption, 1) != 1)
        return false;
    for (const int iNumber : illegal) {
        // An earlier deletion may have taken this dataset with it.
        const std::vector<int> remaining = GetDataSets();
        if (std::find(remaining.begin(), remaining.end(), iNumber) == remaining.end())
            continue;
        // A deletion that fails ends the loop with false; datasets deleted before it stay deleted,
        // so the caller should not go on with the project as if it were whole.
        if (!DeleteDataSet(iNumber, true, true))
            return false;
    }
    return true;
}

bool NCProject::CanBatchLevelBeCorrupt() const
{
    if (!mpDataSource)
        return false;
    const auto pVersion = ProjectVersion::GetProjectVersion(mpDataSource.get());
    // Without a record, or when the last writer's project version is 8 or lower, the answer is no.
    if (!pVersion || pVersion->muModifierProjectVersion <= 8)
        return false;
    // Releases before 15.0.2 sorted the variables of batch-level data wrongly.
    const bool bOlderCreator =
        pVersion->muCreatorAppMajor <= 14 ||
        (pVersion->muCreatorAppMajor == 15 && pVersion->muCreatorAppMinor == 0 && pVersion->muRevCreated <= 1);
    if (!bOlderCreator)
        return false;
    // The suspicious datasets are only narrowed down here; what counts is the models they came
    // from. The set keeps a model that feeds several datasets from being tested more than once.
    std::set<int> models;
    const int n = GetNumDataSets();
    for (int k = 1; k <= n; ++k) {
        const int iNumber = GetDataSetNumber(k);
        const auto pSummary = std::dynamic_pointer_cast<const NCDataSetInfo>(GetDataSetInfo(iNumber));
        // Left out are datasets that are not batch level, those of dataset version 10 or higher,
        // and those without variables, whose first variable could not be asked below.
        if (!pSummary || (pSummary->GetDataType() & NCDataContainerBase::eBatchLevel) == 0 ||
            pSummary->GetDatasetVersion() > 9 || pSummary->GetNumVariables() < 1 || pSummary->GetVarIDs().Size() < 1)
            continue;
        const VariableInfo* pFirst = pSummary->GetVariableInfo(1);
        if (!pFirst || pFirst->GetVariableType() < VariableInfo::OBSERVATION_LEVEL_RAWDATA ||
            pFirst->GetVariableType() > VariableInfo::SUMMARY_SLOPE)
            continue;
        for (const int iModel : ModelUtilities::GetBatchLevelSourceModels(*this, static_cast<unsigned int>(iNumber), 0))
            models.insert(iModel);
    }
    for (const int iModel : models) {
        const auto pModel = GetModel(iModel);
        const ColumnTerms* pTerms = pModel ? pModel->GetXTerms() : nullptr;
        // Both orders of the terms are compared. Where they agree, the wrong sorting made no
        // difference to the data; the first model where they differ settles the answer.
        if (pTerms &&
            !(*pTerms->GetSimpleNonLaggedTerms(false) == *pTerms->GetSimpleNonLaggedTerms_IncorerctlySorted(false)))
            return true;
    }
    return false;
}

int NCProject::IsReducedProject(DvStreamSource* pSource)
{
    if (!pSource)
        return 0;
    const auto pNames = pSource->GetFileNames();
    if (!pNames || pNames->empty())
        return 0;
    // The result is a set of bits: 1 when dataset streams are missing, 2 when a stream of kind 9
    // has no partner of kind 8 with the same number. Both together give 3, and 0 means complete.
    int iFlags = 0;
    const auto pVersion = ProjectVersion::GetProjectVersion(pSource);
    // For a source without a record, or last written under project version 5 or lower, the stream
    // of kind 2 with number 1 must exist; other datasets do not make up for it.
    if ((!pVersion || pVersion->muModifierProjectVersion <= 5) && !pNames->count(StaticGetStreamName(2, 1)))
        iFlags |= 1;
    if (std::none_of(pNames->begin(), pNames->end(), [](const std::string& s) { return s.rfind("ncdataset", 0) == 0; }))
        iFlags |= 1;
    for (const std::string& strName : *pNames) {
        const long long n = ProjectStreams::StreamNumber(9, strName, true);
        // If kind 9 exists with number 4, kind 8 must exist with number 4 too. A negative n means
        // that the name is not of this kind. One gap is enough, so the search stops there.
        if (n >= 0 && !pNames->count(StaticGetStreamName(8, static_cast<unsigned int>(n)))) {
            iFlags |= 2;
            break;
        }
    }
    return iFlags;
}

// Kept once known, except that a cached 1 is forgotten when the project
// writes a dataset or a model's workset data (WriteObject).
bool NCProject::IsReducedProject() const
{
    // The lock is held during the scan of the source, so a second thread waits for the answer
    // instead of scanning as well. WriteObject takes the same lock when it resets the value.
    std::lock_guard lock(mReducedMutex);
    if (miReducedProject == 2)
        miReducedProject = IsReducedProject(mpDataSource.get()) != 0 ? 1 : 0;
    return miReducedProject == 1;
}
