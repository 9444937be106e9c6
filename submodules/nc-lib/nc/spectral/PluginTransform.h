// A filter whose work is done outside the library (filter type 14): either a
// compiled plug-in (a shared library exporting the functions of
// DvFilterPlugin.h) or a script filter run by the host through six function
// slots. A filter is a script filter exactly when its code text is not empty.
//
// What this class guarantees:
//  1. No host function and no plug-in entry point runs unless the filter is
//     trusted: every call asks CheckUpToDate first. The trust callback the
//     host installs decides; an empty callback means untrusted; the initial
//     one trusts compiled plug-ins (they come from the folder the host set)
//     and no script. A refused transform, set-up or initialisation throws
//     Exception "Unable to load a plugin filter ({1})" and calls nothing; a
//     refused summary, help text, category or name falls back to what the
//     filter knows itself.
//  2. A library is opened only from a path the registry holds (a library the
//     plug-in folder scan accepted), never from a path read from a project.
//  3. Every call into a host function runs under the script lock (a
//     process-wide recursive mutex unless the host installs a guard factory).
//  4. Stored form: tag "PLuginTransform" version 1, the base part, then an
//     eight-entry directory; the pickled state ("BOOSTOBJECT") is checked
//     against the bytes left before anything is allocated.
// The lock factory and the callbacks are process-wide and unguarded: the host
// sets them once, before filters are used.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "dvstream/UStream.h"
#include "nc/spectral/DvFilterPlugin.h"
#include "nc/spectral/SpectralModel.h"

class NCFullDataContainerBase;

// Holds the script lock from construction to destruction.
class IPluginTransformPythonLockGuard
{
public:
    virtual ~IPluginTransformPythonLockGuard() = default;
};

class PluginTransform : public SpectralModel
{
    DV_USTREAMABLE_VERSIONED(SpectralModel)

public:
    // The pickled state of a script: bytes produced and read only by the host.
    class PickledBoostObject : public UStreamLightObject
    {
    public:
        PickledBoostObject();
        PickledBoostObject(const void* pBytes, std::int64_t nBytes, bool bHostFlag);
        PickledBoostObject(const PickledBoostObject& other);
        PickledBoostObject& operator=(const PickledBoostObject&) = delete;

        const char* GetBytes() const { return mpBytes.get(); }
        std::int64_t GetNumBytes() const { return miNumBytes; }
        bool GetHostFlag() const { return mbHostFlag; }

        bool UnLoad(std::ostream& os) const;
        // Entry 1 required; the byte count is checked against the bytes left.
        // False on any stream failure (the object keeps its old bytes).
        bool ReLoad(std::istream& is);
        // The light header, then ReLoad; on failure throws the stream error
        // "Error when reading from stream." when bRequired, else false.
        static bool ReadFromStream(PickledBoostObject& rObject, std::istream& is, bool bRequired);

    private:
        std::unique_ptr<char[]> mpBytes;
        std::int64_t miNumBytes = 0;
        bool mbHostFlag = false;
    };

    using Container = std::shared_ptr<const NCFullDataContainerBase>;
    using TransformFunction = std::function<NCDataMatrix<float>(Container, const PickledBoostObject*, bool)>;
    using SummaryFunction = std::function<std::string(const PickledBoostObject*, const std::string&)>;
    using SetupFunction = std::function<std::unique_ptr<PickledBoostObject>(Container, const std::string&)>;
    using VariableNameFunction = std::function<std::string(const PickledBoostObject*, int)>;
    using XamlHelpFunction = std::function<std::string()>;
    using CategoryFunction = std::function<std::int32_t()>;
    using LockGuardFactory = std::function<std::unique_ptr<IPluginTransformPythonLockGuard>()>;
    using IsTrustedCallback = std::function<bool(const PluginTransform&)>;
    using UpdateCallback = std::function<bool(const PluginTransform&)>;

    // A compiled plug-in; with a path the library is loaded (a failure is
    // dropped and leaves the filter uninitialised). Only the registry's scan
    // loads a path it has not registered yet.
    PluginTransform(const SpectralProjectPtr& pProject, const std::string& strPath);
    // A script filter with its six functions.
    PluginTransform(const SpectralProjectPtr& pProject, TransformFunction transform, SummaryFunction summary,
                    SetupFunction setup, VariableNameFunction variableName, CategoryFunction category,
                    XamlHelpFunction xamlHelp, std::string strSettings, std::string strName, std::string strQualifier,
                    std::string strPrefix, bool bNewVariables, std::string strPythonCode, std::string strHostText);
    // A copy for a project.
    PluginTransform(const SpectralProjectPtr& pProject, const PluginTransform& other);
    ~PluginTransform() override;

    static std::shared_ptr<PluginTransform> Create(const SpectralProjectPtr& pProject, const std::string& strPath);
    static std::shared_ptr<PluginTransform> Create(const SpectralProjectPtr& pProject, const PluginTransform& other);
    static std::shared_ptr<PluginTransform> Create(const SpectralProjectPtr& pProject, std::istream& is);

    KR_SPECTRAL_FILTER_OVERRIDES
    bool TransformsToNewVariables() const override;
    EFilterType GetFilterType() const override { return ePlugin; }
    int GetMinNumObservations() const override { return 1; }
    int GetMinNumXVariables() const override { return 1; }

    void swap(PluginTransform& other) noexcept;

    // ---- host interface ------------------------------------------------------------------------------
    void SetPythonFunctions(TransformFunction transform, SummaryFunction summary, SetupFunction setup,
                            VariableNameFunction variableName, CategoryFunction category, XamlHelpFunction xamlHelp);
    static void SetPythonLockGuardFactory(LockGuardFactory factory);
    static std::unique_ptr<IPluginTransformPythonLockGuard> CreatePluginTransformPythonLockGuard();
    static void SetUpdatePythonTransformCallback(UpdateCallback callback);
    static void SetIsTrustedCallback(IsTrustedCallback callback);
    // The initial callbacks: trusted exactly without code; no update.
    static bool DefaultIsTrusted(const PluginTransform& filter);
    static bool DefaultUpdate(const PluginTransform&) { return false; }
    void SetRequirements(const std::string& strText) { mstrRequirements = strText; }
    const std::string& GetRequirements() const { return mstrRequirements; }
    // A fingerprint of the code for the host's records; it proves nothing
    // about trust and no decision here rests on it.
    std::string CalculateChecksum() const;

    // ---- queries and actions -------------------------------------------------------------------------
    bool IsInitialized() const { return static_cast<bool>(mTransformFunction); }
    bool IsScript() const { return !mPythonCode.empty(); }
    // The trust callback's answer; false when none is installed.
    bool IsTrusted() const;
    // The update callback's answer; std::bad_function_call when none is
    // installed.
    bool CheckUpdateCallback() const;
    // Trusted, else the update callback's answer (asked only then).
    bool CheckUpToDate() const;
    // A trusted script filter asks the registry's script initialiser to
    // install its functions; false for a compiled plug-in or when refused.
    bool Init_python() const;
    bool HasSetupPythonFunction() const;
    // Runs the set-up slot on the container (under the lock, trusted only).
    void SetupPython(const Container& pContainer);
    std::int32_t GetPluginCategory() const;
    bool HasKaltraSection() const;
    std::string GetVariableName(int iIndex) const;

    const std::string& GetPath() const { return mstrPath; }
    const std::string& GetSettings() const { return mstrSettings; }
    void SetSettings(const std::string& strSettings) { mstrSettings = strSettings; }
    const std::string& GetPythonCode() const { return mPythonCode; }
    const std::string& GetName() const { return mstrName; }
    const std::string& GetQualifier() const { return mstrQualifier; }
    void SetQualifier(const std::string& strQualifier) { mstrQualifier = strQualifier; }
    const std::string& GetPrefix() const { return mstrPrefix; }
    const std::string& GetHostText() const { return mstrHostText; }
    bool GetNameClash() const { return mbNameClash; }
    // Set by the registry only; never cleared.
    void SetNameClash() { mbNameClash = true; }
    const PickledBoostObject* GetPickledObject() const { return mpPickledObject.get(); }

    // Loads the library at mstrPath (lazy binding). Throws Exception "Unable
    // to load a plugin filter ({1}, search paths: {2})" when it cannot be
    // opened; false when it lacks DvFilterTransform.
    bool Init();

    // Whether a folder, and a file in it, may hold plug-ins: no symlink, not
    // writable by group or others, owned by root or this user. The reason of
    // a refusal in rstrWhy.
    static bool IsSafePluginFolder(const std::string& strFolder, std::string& rstrWhy);
    static bool IsSafePluginFile(const std::string& strPath, std::string& rstrWhy);

private:
    struct EntryPoints;
    // Opens the library only when the registry holds the path.
    bool InitRegistered();
    void RequireUsable() const;
    // The transform slot on one block of rows.
    NCDataMatrix<float> CallTransform(const NCDataMatrix<float>& X, const ObservationInfoVector& observations,
                                      DatasetProjectServices& project, int iDataType, bool bForPredictions) const;
    // Brings the functions of a script read from a file, when trusted.
    void PrepareDescriptiveCall() const;
    NCDataMatrix<float> CompiledTransform(const Container& pContainer);

    void* mpLibrary = nullptr;
    std::string mstrPath;
    std::string mstrSettings;
    bool mbNewVariables = false;
    std::string mPythonCode;
    std::string mstrName;
    std::string mstrQualifier;
    std::string mstrPrefix;
    std::string mstrRequirements;
    std::string mstrHostText;
    bool mbNameClash = false;
    std::unique_ptr<EntryPoints> mpEntries;
    TransformFunction mTransformFunction;
    SummaryFunction mSummaryFunction;
    SetupFunction mSetupFunction;
    VariableNameFunction mVariableNameFunction;
    XamlHelpFunction mXamlHelpFunction;
    CategoryFunction mCategoryFunction;
    std::unique_ptr<PickledBoostObject> mpPickledObject;
};

// A record of the library's own (the caller frees it with DeleteMatrix):
// nRows x nCols with data[c][r] = X(r + 1, c + 1).
DvMatrix* AllocateMatrix(const NCDataMatrix<float>* pX);
void DeleteMatrix(DvMatrix* pMatrix);
