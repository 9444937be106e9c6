// An in-memory project for the model tests: it owns its variables and
// observations, named in-memory streams, and the descriptors, worksets,
// pipes, preprocessed data and models a test gives it. Held by a shared
// pointer (ModelTestProject::Make), as every project is.
//
// What a test sets up is plain public state; the project answers from it as
// the real project answers from its caches, and counts the calls a test may
// want to check (saved descriptors, dropped predictions, component changes).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "dvstream/StreamSource.h"
#include "StreamEdit.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/ModelProject.h"
#include "nc/model/NCModelSignals.h"
#include "nc/util/NotSupportedYet.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/PSData.h"

// Named streams held in memory. Output streams hand their bytes to the named
// stream when they are destroyed; read-write streams start with the stored
// bytes and write everything back when destroyed.
class MemoryStreamSource : public DvStreamSource
{
public:
    // Bytes by stream name, open to tests for looking at or altering. Writers keep a reference
    // into this map; adding other streams leaves it valid, while the entry itself has to stay
    // until its writer is destroyed.
    std::map<std::string, std::string> mStreams;

    void DeleteSource(const std::string& strName) override { mStreams.erase(strName); }
    // Opening a writer creates the map entry at once, so a stream counts as existing before a byte
    // is stored, except when the writing was refused.
    bool StreamExists(const std::string& strName) const override { return mStreams.count(strName) > 0; }
    std::unique_ptr<std::istream> GetIStream(const std::string& strName) override
    {
        const auto it = mStreams.find(strName);
        if (it == mStreams.end())
            return nullptr;
        return std::make_unique<std::istringstream>(it->second, std::ios::in | std::ios::binary);
    }
    // Streams whose writing is refused (GetOStream gives none).
    std::set<std::string> mRefused;

    // The next write of these streams (the next mCutWrites of them, when
    // given) takes only so many bytes, as a disk that fills up does: the
    // stream holds what was written before the writer went bad. Later writes
    // take everything again.
    std::map<std::string, std::size_t> mCutAfter;
    // How many writes are still to be cut, by stream name. It takes effect only together with an
    // entry in mCutAfter; without a number here, one write is cut.
    std::map<std::string, int> mCutWrites;

    std::unique_ptr<std::ostream> GetOStream(const std::string& strName) override
    {
        // Refusal comes before the map is touched, so bytes stored earlier stay and no empty
        // stream appears.
        if (mRefused.count(strName))
            return nullptr;
        if (const auto it = mCutAfter.find(strName); it != mCutAfter.end()) {
            const std::size_t nLimit = it->second;
            // A missing count starts at 0 and drops to -1, which ends the cutting after this
            // write. With a count of 2 the first write leaves 1 and keeps the limit; the second
            // reaches 0 and removes both entries.
            if (--mCutWrites[strName] <= 0) {
                mCutAfter.erase(it);
                mCutWrites.erase(strName);
            }
            return std::make_unique<CutCapture>(mStreams[strName], nLimit);
        }
        // Starts empty, so the new bytes replace the old content as a whole; until the writer is
        // destroyed, readers still get the old bytes.
        return std::make_unique<Capture>(mStreams[strName], std::string());
    }
    std::unique_ptr<std::iostream> GetIOStream(const std::string& strName) override
    {
        auto& target = mStreams[strName];
        // The stored bytes serve both as the place to write back to and as the starting content.
        // Writing begins at position 0 and overwrites; bytes beyond the written part are kept. The
        // refusals and limits of GetOStream don't apply here.
        return std::make_unique<Capture>(target, target);
    }
    bool CleanUp() override { return false; }
    std::unique_ptr<DvStreamSource> GetStreamSource(const std::string&) const override { return nullptr; }
    // Temporary streams share the map with the others: they appear in GetFileNames, and using an
    // existing name works on that stream.
    std::unique_ptr<std::iostream> GetTempIOStream(const std::string& strName) override { return GetIOStream(strName); }
    std::unique_ptr<std::ostream> GetTempOStream(const std::string& strName) override { return GetOStream(strName); }
    std::shared_ptr<std::set<std::string>> GetFileNames() const override
    {
        auto names = std::make_shared<std::set<std::string>>();
        for (const auto& entry : mStreams)
            names->insert(entry.first);
        return names;
    }
    std::string GetStreamFileName() const override { return "memory.dkp"; }
    std::string GetFilePath() const override { return "/memory/memory.dkp"; }
    bool IsReadOnly() const override { return false; }

private:
    // A string stream that stores its whole content under the stream's name when it is destroyed.
    // The standard stream base has a virtual destructor, so this also happens when the owner holds
    // a plain ostream pointer.
    struct Capture : std::stringstream
    {
        std::string& mrTarget;
        Capture(std::string& rTarget, const std::string& strStart)
            : std::stringstream(strStart, std::ios::in | std::ios::out | std::ios::binary), mrTarget(rTarget)
        {}
        ~Capture() override { mrTarget = str(); }
    };
    // Writes into the named stream until its limit, then refuses.
    struct CutBuffer : std::streambuf
    {
        std::string& mrTarget;
        std::size_t mnLimit;
        // The old content goes at once, so a cut write leaves a truncated stream and not the
        // earlier version.
        CutBuffer(std::string& rTarget, std::size_t nLimit) : mrTarget(rTarget), mnLimit(nLimit) { mrTarget.clear(); }
        // No put area is set, so characters arrive here one by one and go straight to the map,
        // visible before the writer is destroyed.
        int_type overflow(int_type c) override
        {
            if (traits_type::eq_int_type(c, traits_type::eof()))
                return traits_type::not_eof(c);
            // With a limit of 10, ten characters are taken and the eleventh returns end-of-file,
            // on which the ostream sets its bad bit. A limit of 0 refuses the first.
            if (mrTarget.size() >= mnLimit)
                return traits_type::eof();
            mrTarget.push_back(traits_type::to_char_type(c));
            return c;
        }
    };
    // CutBuffer stands first among the bases so that the buffer is built before the ostream
    // receives its address and outlives it on destruction.
    struct CutCapture : private CutBuffer, std::ostream
    {
        CutCapture(std::string& rTarget, std::size_t nLimit)
            : CutBuffer(rTarget, nLimit), std::ostream(static_cast<CutBuffer*>(this))
        {}
    };
};

// A model that answers its number, observations, terms and scores from
// plain state; the operations of fitting are not part of it and throw.
class StubModel : public ModelBase
{
public:
    explicit StubModel(int iNumber) : miNumber(iNumber) {}

    const ObservationInfoVector& GetObservationInfoVector() const override { return mObservations; }
    // Null when no project was set or when it has been destroyed.
    std::shared_ptr<ModelProject> GetProject() const override { return mpProject.lock(); }
    int SizeObservations() const override { return mObservations.Size(); }
    // The score matrix keeps one row per component, so its row count is the number of components.
    int GetComponents() const override { return mT.SizeRows(); }
    int SizeXTerms() const override { return mXTerms.Size(); }
    const ColumnTerms* GetXTerms() const override { return &mXTerms; }
    int SizeYTerms() const override { return mYTerms.Size(); }
    // An empty list of Y terms is reported as a null pointer, whereas GetXTerms gives a pointer
    // even to an empty list.
    const ColumnTerms* GetYTerms() const override { return mYTerms.Size() > 0 ? &mYTerms : nullptr; }
    int GetModelNumber() const override { return miNumber; }
    NCDataMatrix<float> GetT() const override { return mT; }

    void SetZeroComponentModel() override { Unused(); }
    std::shared_ptr<const NCDataContainerBase> GetModelDataContainer() const override { return nullptr; }
    const NCModelOptions& GetModelOptions() const override { return mOptions; }
    void SetModelOptions(const NCModelOptions* pOptions) override { mOptions = *pOptions; }
    void AutoFit(NCProgress*) override { Unused(); }
    int GetCVRounds() const override { return 0; }
    NCIntegralVector<int, -99> GetObservationCVGroupsVector() const override { return {}; }
    void LoadWSData() override { Unused(); }
    void ClearCache() const override {}
    const UStreamBase& GetUstream() const override { Unused(); }
    UStreamBase& GetUstream() override { Unused(); }
    const NCIntegralVector<int, -99>* GetClasses() const override { return nullptr; }
    NCDataMatrix<float> GetXVariables(bool, bool, TriState::State, TriState::State) const override { Unused(); }
    DatasetComponents* SetHierarchicalBaseModel(std::shared_ptr<CompoundDataset>, int) override { Unused(); }
    void SetObservationCVGroups(const NCIntegralVector<int, -99>*, int) override { Unused(); }

    // A plain single-variable term (qualitative with settings, lagged with a lag).
    static ColumnTerm Term(unsigned int uVariable, double dLag = 0.0, bool bQualitative = false)
    {
        const NCIntegralVector<unsigned int, 0u> mothers{uVariable};
        const NCIntegralVector<unsigned int, 0u> settings{1u, 2u};
        TermLagInfoVector lags;
        // A lag of 0.0 stands for an unlagged term and leaves the lag list empty.
        if (dLag != 0.0)
            lags.emplace_back(dLag);
        return ColumnTerm(mothers, lags, bQualitative ? &settings : nullptr);
    }
    // A cross term of two variables.
    static ColumnTerm Cross(unsigned int uFirst, unsigned int uSecond)
    {
        return ColumnTerm(NCIntegralVector<unsigned int, 0u>{uFirst, uSecond}, TermLagInfoVector(), nullptr);
    }

    int miNumber;
    // Weak because the project owns its models through mModels, and a shared pointer back would
    // keep both alive for good. AddStubModel leaves it unset, so a test that needs GetProject
    // assigns it.
    std::weak_ptr<ModelProject> mpProject;
    ObservationInfoVector mObservations;
    ColumnTerms mXTerms;
    ColumnTerms mYTerms;
    NCDataMatrix<float> mT;
    NCModelOptions mOptions;

private:
    // Being noreturn lets the overrides with a return type end in this call without a return
    // statement.
    [[noreturn]] static void Unused() { ThrowNotSupportedYet("This operation of the stub model"); }
};

// Lookups by number search the maps below and answer null for a number nobody registered, without
// creating an entry. Order and content are kept apart: the number vectors give the 1-based
// sequence, the maps hold the objects. A test may fill one without the other, for example a model
// object with no descriptor.
class ModelTestProject : public ModelProject
{
public:
    static std::shared_ptr<ModelTestProject> Make() { return std::make_shared<ModelTestProject>(); }

    ModelTestProject() : mpSource(std::make_unique<MemoryStreamSource>()), mpOptions(std::make_unique<NCModelOptions>())
    {}

    // ---- setting up ---------------------------------------------------------------------------
    // Stores a copy of the descriptor under its model number and appends the
    // number to the model order when it is new.
    void AddModelInfo(const ModelInfo& rInfo)
    {
        // Tested before the assignment below, which would create the entry; a descriptor stored
        // again keeps its place in the order.
        if (mModelInfos.count(rInfo.miModelNumber) == 0)
            mModelNumbers.push_back(rInfo.miModelNumber);
        // Storing puts in a new object. Shared pointers given out before keep the old descriptor,
        // and a reference from AddModel does not follow to the new one.
        mModelInfos[rInfo.miModelNumber] = std::make_shared<ModelInfo>(rInfo);
    }
    // A descriptor of model n with the given type code, stored and returned.
    ModelInfo& AddModel(int n, unsigned int uType = 2)
    {
        ModelInfo info;
        info.miModelNumber = n;
        info.meModelType = static_cast<std::uint16_t>(uType);
        AddModelInfo(info);
        // Refers to the stored descriptor, not to the local one, so a test can change it in place
        // until the number is stored again.
        return *mModelInfos[n];
    }
    // A stub model of number n, kept as the project's model object.
    std::shared_ptr<StubModel> AddStubModel(int n)
    {
        auto pModel = std::make_shared<StubModel>(n);
        // Neither a descriptor nor a place in the model order comes with it: GetNumModels doesn't
        // count the stub unless its number was also added through AddModel or AddModelInfo.
        mModels[n] = pModel;
        return pModel;
    }
    // Dataset number n appended to the project's dataset order, with the
    // given summary.
    void AddDataSetInfo(int n, std::shared_ptr<const NCDataContainerBase> pSummary)
    {
        if (mDataSetInfos.count(n) == 0)
            mDataSetNumbers.push_back(n);
        mDataSetInfos[n] = std::move(pSummary);
    }
    // Adds an observation with the given identifiers and returns its info.
    const ObservationInfo* AddObservation(std::vector<std::string> ids)
    {
        return mObservations.Add(std::make_unique<ObservationInfo>(std::move(ids), GenerateUniqueID()), nullptr);
    }
    // Quantitative variables "v1".."vn" with the unique identifiers 101..100+n.
    NCIntegralVector<unsigned int, 0u> AddNumberedVariables(int n)
    {
        NCIntegralVector<unsigned int, 0u> ids(n);
        for (int c = 1; c <= n; ++c) {
            // Fixed identifiers let tests name variables directly. They stay below the generated
            // ones, which begin at 1001, for up to 900 variables; a second call would start again
            // at 101.
            ids(c) = static_cast<unsigned int>(100 + c);
            mVariables.AddVariable(std::make_unique<QuantitativeVariableInfo>('v' + std::to_string(c), ids[c], "", -1,
                                                                              -1, VariableInfo::REGULAR_VARIABLE),
                                   nullptr);
        }
        return ids;
    }
    // Observations "o1".."on".
    ObservationInfoVector AddNumberedObservations(int n)
    {
        ObservationInfoVector rows;
        for (int r = 1; r <= n; ++r)
            rows.push_back(AddObservation({'o' + std::to_string(r)}));
        return rows;
    }

    // ---- dataset services ----------------------------------------------------------------------
    NCVariables& GetVariables() override { return mVariables; }
    const NCVariables& GetVariables() const override { return mVariables; }
    NCObservations& GetObservations() override { return mObservations; }
    const NCObservations& GetObservations() const override { return mObservations; }
    // Raised before it is returned, so the starting value 1000 gives 1001 as the first identifier.
    unsigned int GenerateUniqueID() override { return ++muNextID; }
    bool DeleteAllModels(int, const NCIntegralVector<unsigned int, 0u>*) override { return true; }
    void TryToRemoveUnusedModelDataset(int, int) override {}
    std::unique_ptr<PurgeVarObsBlocker> GetPurgeVarObsBlocker() override
    {
        return std::make_unique<PurgeVarObsBlocker>(mbPurgeBlocked);
    }
    void SetIsDirty(bool bDirty) override { mbDirty = bDirty; }
    std::shared_ptr<const NCDataContainerBase> GetDataSetInfo(int iNumber) const override
    {
        const auto it = mDataSetInfos.find(iNumber);
        return it == mDataSetInfos.end() ? nullptr : it->second;
    }
    std::shared_ptr<const NCDataSet> GetDataSet(int iNumber) const override
    {
        const auto it = mDataSets.find(iNumber);
        return it == mDataSets.end() ? nullptr : it->second;
    }
    DvStreamSource* GetDataSource() const override { return mpSource.get(); }
    void SaveDataSet(const std::shared_ptr<const NCDataSet>&) override {}
    void SaveDataSetInfo() override {}
    int GetNumDataSets() const override { return static_cast<int>(mDataSetNumbers.size()); }
    int GetDataSetNumber(int iIndex) const override
    {
        // Indices run from 1: with three datasets 1 to 3 are valid, while 0 and 4 give -1.
        if (iIndex < 1 || iIndex > GetNumDataSets())
            return -1;
        return mDataSetNumbers[static_cast<std::size_t>(iIndex - 1)];
    }
    const BatchImportSettings* GetBatchImportSettings() const override { return &mBatchSettings; }
    void SetBatchImportSettings(const BatchImportSettings* pSettings) override
    {
        mBatchSettings = BatchImportSettings(*pSettings);
    }
    std::shared_ptr<const LocalCenteringData> GetLocalCenteringData() const override { return nullptr; }

    // ---- project-level services ----------------------------------------------------------------
    std::string GetStreamName(int iType, unsigned int uNumber) const override
    {
        static const std::map<int, std::string> kNames = {
            {ModelInfoStream, "ncmodelinfo"}, {WorksetSpecStream, "ncwsspec"},
            {PSPipeStream, "ncpspipe"},       {WorksetDataStream, "ncwsdata"},
            {ModelStream, "ncmodel"},         {ModelXAveragesStream, "ncModelXAverages"}};
        // The type gives the prefix and the number follows, so model 3 is stored under "ncmodel3".
        // A type outside the table gives an empty name.
        const auto it = kNames.find(iType);
        return it == kNames.end() ? std::string() : it->second + std::to_string(uNumber);
    }
    void DumpCachedPredictions(int iModel) const override { mDumpedPredictions.push_back(iModel); }
    bool GetCacheState() const override { return mbCacheState; }
    const std::vector<std::string>& GetClassNames() const override { return mClassNames; }
    int GetClassPhaseNumber(const std::string& strName) const override
    {
        // The first match gives its position counted from 1, so duplicates answer with the earlier
        // one; an unknown name gives -1.
        for (std::size_t i = 0; i < mClassNames.size(); ++i)
            if (mClassNames[i] == strName)
                return static_cast<int>(i) + 1;
        return -1;
    }
    void ComponentsChanged(int iModel) override { mComponentsChanged.push_back(iModel); }
    std::shared_ptr<const SpectralModel> GetSpectralFilter(unsigned int uID, bool) const override
    {
        const auto it = mSpectralFilters.find(uID);
        return it == mSpectralFilters.end() ? nullptr : it->second;
    }
    std::shared_ptr<const SpectralModel> GetTimeSeriesFilter(unsigned int uID) const override
    {
        const auto it = mTimeSeriesFilters.find(uID);
        return it == mTimeSeriesFilters.end() ? nullptr : it->second;
    }

    // ---- models ---------------------------------------------------------------------------------
    int GetNumModels() const override { return static_cast<int>(mModelNumbers.size()); }
    int GetModelNumber(int iIndex) const override
    {
        if (iIndex < 1 || iIndex > GetNumModels())
            return -1;
        return mModelNumbers[static_cast<std::size_t>(iIndex - 1)];
    }
    bool ReadIsModelFitted(int iModel) const override
    {
        // Counts the questions so that a test can see whether a caller asks again or relies on an
        // answer it kept.
        ++miFittedQueries;
        // A model counts as fitted when its model stream exists, whatever the stream holds; a
        // model object in mModels has no say.
        return mpSource->StreamExists(GetStreamName(ModelStream, static_cast<unsigned int>(iModel)));
    }
    bool IsModelFitted(int iModel) const override
    {
        const auto pInfo = GetModelInfo(iModel);
        return pInfo && pInfo->IsModelFitted(*this);
    }
    bool IsReducedProject() const override { return mbReduced; }
    std::shared_ptr<const NCDataContainerBase> GetModelDataContainer(int iModel) const override
    {
        const auto it = mDataContainers.find(iModel);
        return it == mDataContainers.end() ? nullptr : it->second;
    }
    std::shared_ptr<const FullCompoundDataset> GetFullModelDataContainer(int iModel) const override
    {
        const auto it = mFullDataContainers.find(iModel);
        return it == mFullDataContainers.end() ? nullptr : it->second;
    }
    std::unique_ptr<PSData> GetPSData(int iModel) const override
    {
        const auto it = mPSDataMakers.find(iModel);
        if (it == mPSDataMakers.end())
            return nullptr;
        // The caller takes ownership, so the maker runs anew on every call and nothing is kept
        // here.
        return it->second();
    }
    std::shared_ptr<const PSPipe> GetPSPipe(int iModel) const override
    {
        const auto it = mPipes.find(iModel);
        return it == mPipes.end() ? nullptr : it->second;
    }
    std::shared_ptr<const WorksetSpec> GetWSSpec(int iModel) const override
    {
        const auto it = mWorksets.find(iModel);
        return it == mWorksets.end() ? nullptr : it->second;
    }
    // Writes the descriptor to its stream, keeps a copy and raises the
    // model-changed signal unless the change is silent, as the project does.
    void SaveModelInfo(const ModelInfo* pInfo, int iChanged) override
    {
        {
            // The inner block matters: the writer stores its bytes when destroyed at the closing
            // brace, so the stream is complete before handlers of the signal can read it.
            auto pStream =
                mpSource->GetOStream(GetStreamName(ModelInfoStream, static_cast<unsigned int>(pInfo->miModelNumber)));
            *pStream << *pInfo;
        }
        // Stored before the signal, so handlers that ask the project already get the new
        // descriptor, and the signal can carry the stored copy instead of the caller's object.
        AddModelInfo(*pInfo);
        ++miSavedModelInfos;
        // Silent is a bit in iChanged; when it is set, even among other bits, the descriptor is
        // still stored and counted, and the signal alone is left out.
        if ((iChanged & ModelChangeInfo::Silent) == 0)
            NCSignals::RaiseModelChanged(*this, ModelChangeInfo{mModelInfos[pInfo->miModelNumber].get(), iChanged});
    }
    std::shared_ptr<const ModelInfo> GetModelInfo(int iModel) const override
    {
        const auto it = mModelInfos.find(iModel);
        return it == mModelInfos.end() ? nullptr : it->second;
    }
    std::unique_ptr<ModelInfo> GetModelInfoCopy(int iModel) const override
    {
        const auto pInfo = GetModelInfo(iModel);
        // A separate object for the caller to edit; the project sees the changes once they are
        // saved with SaveModelInfo.
        return pInfo ? std::make_unique<ModelInfo>(*pInfo) : nullptr;
    }
    using ModelProject::GetModel;
    // This override would hide other GetModel overloads of the base, which the using-declaration
    // keeps callable.
    std::shared_ptr<ModelBase> GetModel(int iModel) override
    {
        const auto it = mModels.find(iModel);
        return it == mModels.end() ? nullptr : it->second;
    }
    const NCModelOptions& GetModelOptions() const override { return *mpOptions; }
    void GetModelOptions(NCModelOptions* pOptions) const override { *pOptions = *mpOptions; }

    // ---- state ------------------------------------------------------------------------------------
    NCVariables mVariables;
    NCObservations mObservations;
    unsigned int muNextID = 1000;
    bool mbPurgeBlocked = false;
    bool mbDirty = false;
    bool mbCacheState = true;
    bool mbReduced = false;
    std::unique_ptr<MemoryStreamSource> mpSource;
    std::unique_ptr<NCModelOptions> mpOptions;
    BatchImportSettings mBatchSettings;
    std::vector<std::string> mClassNames;

    std::vector<int> mDataSetNumbers;
    std::map<int, std::shared_ptr<const NCDataContainerBase>> mDataSetInfos;
    std::map<int, std::shared_ptr<const NCDataSet>> mDataSets;
    std::map<unsigned int, std::shared_ptr<const SpectralModel>> mSpectralFilters;
    std::map<unsigned int, std::shared_ptr<const SpectralModel>> mTimeSeriesFilters;

    std::vector<int> mModelNumbers;
    // Not const here so that AddModel can return a changeable reference, while GetModelInfo gives
    // the descriptor out as const.
    std::map<int, std::shared_ptr<ModelInfo>> mModelInfos;
    std::map<int, std::shared_ptr<const WorksetSpec>> mWorksets;
    std::map<int, std::shared_ptr<const PSPipe>> mPipes;
    // Makers of new preprocessed data per model, as the project reads them.
    std::map<int, std::function<std::unique_ptr<PSData>()>> mPSDataMakers;
    std::map<int, std::shared_ptr<ModelBase>> mModels;
    std::map<int, std::shared_ptr<const NCDataContainerBase>> mDataContainers;
    std::map<int, std::shared_ptr<const FullCompoundDataset>> mFullDataContainers;

    // Mutable because the const DumpCachedPredictions records here; a model dropped twice appears
    // twice.
    mutable std::vector<int> mDumpedPredictions;
    std::vector<int> mComponentsChanged;
    mutable int miFittedQueries = 0;
    int miSavedModelInfos = 0;
};

// A dataset summary of the project with the given number, name, type flags,
// source identifier, observations and variables, read the way the project
// reads one, and appended to the project's datasets.
inline void AddSummary(const std::shared_ptr<ModelTestProject>& p, int n, const std::string& strName, int iType,
                       unsigned int uSource, const NCIntegralVector<unsigned int, 0u>& obs = {},
                       const NCIntegralVector<unsigned int, 0u>& vars = {})
{
    // The summary is made by patching bytes: an empty one is written, its directory of capacity 16
    // is split, entries are replaced, and the result is read back into a new object.
    const auto services = std::static_pointer_cast<DatasetProjectServices>(p);
    const std::string bytes = StreamEdit::Bytes(NCDataSetInfo(services));
    StreamEdit::Record r = StreamEdit::Split(bytes, StreamEdit::FindDirectory(bytes, 16));
    // Entries 1 and 2 are set to the sizes of the lists stored in entries 8 and 9, so each pair
    // has to change together.
    r.mItems[1] = StreamEdit::Raw(std::int32_t{obs.Size()});
    r.mItems[2] = StreamEdit::Raw(std::int32_t{vars.Size()});
    r.mItems[3] = StreamEdit::Raw(std::int32_t{n});
    // A 16-bit length of one more than the name, a zero byte, then the characters: "AB" gives
    // length 3 and five bytes in all.
    r.mItems[4] = StreamEdit::Raw(static_cast<std::uint16_t>(strName.size() + 1)) + std::string(1, '\0') + strName;
    r.mItems[6] = StreamEdit::Raw(std::int32_t{iType});
    r.mItems[7] = StreamEdit::Raw(uSource);
    r.mItems[8] = StreamEdit::Bytes(obs);
    r.mItems[9] = StreamEdit::Bytes(vars);
    auto pInfo = std::make_shared<NCDataSetInfo>(services);
    // A failed assertion returns from this function alone, so the summary isn't added and the
    // calling test runs on with the failure recorded.
    ASSERT_TRUE(StreamEdit::ReadBytes(r.Write(), *pInfo));
    ASSERT_EQ(pInfo->GetNumber(), n);
    p->AddDataSetInfo(n, pInfo);
}
