// Calibration transfer: maps the data of a child instrument onto the
// variables of its parent, so that a model fitted on parent data predicts
// child observations.
//
// What the frame keeps:
//  1. One method object (piecewise direct standardisation, slope and bias,
//     center and scale, or a host's script method), chosen by its full name
//     from the process-wide registry of prototypes.
//  2. After a successful Setup only: the paired parent and child variable
//     identifiers (position k of each list is one pair), the observation
//     identifiers used and the two container numbers. A failed Setup leaves
//     the records of an earlier one.
//  3. Stored form "CALIBRATIONTRANSFER" version 1: eight required entries;
//     entry 0 names the method and an unknown name fails the read; every
//     count is checked against the bytes left.
// Errors: refused selections and untrained methods raise NCError (level 2)
// before anything changes; stream readers return false. Script methods run
// only under the script lock and only when the host's trust callback says
// yes. The registry and the host callbacks are process-wide and unguarded:
// set up and used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/spectral/PluginTransform.h"

class DatasetProjectServices;
class NCFullDataContainerBase;
class PredictionData;
class CalibrationTransferImpl;

class CalibrationTransfer : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    enum EType : std::int32_t
    {
        eUnknown = 0,
        ePDS = 1,
        eSlopeBias = 2,
        eCenter = 3,
        ePlugin = 4
    };

    struct OptionInfo
    {
        std::string mDescription;
        std::int32_t mType = 1; // 0 integer, 1 any other
        std::vector<std::string> mAllowedValues;
        std::int32_t miMinValue = INT32_MIN;
    };

    using Options = std::map<std::string, std::string>;
    using IDs = NCIntegralVector<unsigned int, 0u>;
    using Selection = std::vector<int>;
    using Container = std::shared_ptr<const NCFullDataContainerBase>;
    using Pickled = PluginTransform::PickledBoostObject;
    using ScriptTransform = std::function<NCDataMatrix<float>(Container, const Pickled*)>;
    using ScriptSetup = std::function<std::unique_ptr<Pickled>(Container, Container, const Options&)>;
    using PluginInitializer =
        std::function<ScriptTransform(const DatasetProjectServices&, const std::string&, const std::string&)>;
    using IsTrustedCallback = std::function<bool(const CalibrationTransfer&, const DatasetProjectServices&)>;

    // A script method as the host describes it: names, code and the two
    // functions bound to the script (not stored).
    class PluginMethod : public UStreamLightObject
    {
    public:
        PluginMethod() : UStreamLightObject(1, "PLUGINMETHOD") {}
        PluginMethod(const PluginMethod&) = default;
        PluginMethod& operator=(const PluginMethod&) = default;

        std::string GetFullName() const { return mPrefix.empty() ? mName : mPrefix + "." + mName; }
        bool UnLoad(std::ostream& os) const;
        bool ReLoad(std::istream& is);

        std::string mName;
        std::string mPrefix;
        std::string mPythonCode;
        std::string mDescription;
        bool mbRequiresTheSameObservations = true;
        Options mOptions;
        ScriptSetup mSetupFunction;
        ScriptTransform mTransformFunction;
    };

    // The read target: no method until read.
    CalibrationTransfer();
    explicit CalibrationTransfer(std::unique_ptr<CalibrationTransferImpl> pImpl);
    // Clones the method (a trained script method refuses).
    CalibrationTransfer(const CalibrationTransfer& other);
    CalibrationTransfer& operator=(const CalibrationTransfer&) = delete;
    ~CalibrationTransfer() override;

    // ---- registry and host set-up ------------------------------------------------------------------
    static void UpdateCalTransfers(std::vector<std::shared_ptr<PluginMethod>> methods);
    static std::vector<std::string> GetAvailable();
    // A copy of the prototype with exactly this full name; null when none.
    static std::unique_ptr<CalibrationTransfer> Create(const std::string& strName);
    static void SetPluginInitializer(PluginInitializer initializer, IsTrustedCallback isTrusted);
    static const PluginInitializer& GetPluginInitializer();

    // ---- forwarded to the method -------------------------------------------------------------------
    std::string GetFullName() const;
    std::string GetDescription() const;
    bool GetRequiresTheSameObservations() const;
    int GetRequiredObservations() const;
    std::string GetPythonCode() const;
    Options GetOptions() const;
    void SetOptions(const Options& options);
    OptionInfo GetOptionInfo(const std::string& strName) const;
    EType GetType() const { return mType; }

    // Checks the selections (parent observations inside the parent, the
    // pairing of variables and, where the method pairs them, observations;
    // then the other positions inside the containers and at most one missing
    // parent variable), trains the method, then records the pairing.
    void Setup(const Container& pParent, const Container& pChild, const Selection& parentObs, const Selection& childObs,
               const Selection& parentVars, const Selection& childVars);
    // Writes the transformed child values as the parent variables.
    void Transform(PredictionData& rData) const;
    // The host's trust answer; false when the host installed none.
    bool IsPluginTrusted(const DatasetProjectServices& project) const;
    std::string GetSummary(const DatasetProjectServices& project) const;

    const IDs& GetParentVarIDs() const { return mParentVarIDs; }
    const IDs& GetChildVarIDs() const { return mChildVarIDs; }
    const IDs& GetParentObsIDs() const { return mParentObsIDs; }
    const IDs& GetChildObsIDs() const { return mChildObsIDs; }
    int GetParentDataSet() const { return miParentDataSet; }
    int GetChildDataSet() const { return miChildDataSet; }
    const CalibrationTransferImpl* GetImpl() const { return mpImpl.get(); }

    static const char* EnumToString(EType eType);

private:
    void RequireTrusted(const DatasetProjectServices* pProject) const;

    EType mType = ePDS;
    std::unique_ptr<CalibrationTransferImpl> mpImpl;
    IDs mParentVarIDs;
    IDs mChildVarIDs;
    IDs mParentObsIDs;
    IDs mChildObsIDs;
    std::int32_t miParentDataSet = -1;
    std::int32_t miChildDataSet = -1;
};

// The interface of a method.
class CalibrationTransferImpl
{
public:
    using Options = CalibrationTransfer::Options;
    using IDs = CalibrationTransfer::IDs;
    using Selection = CalibrationTransfer::Selection;
    using Container = CalibrationTransfer::Container;

    virtual std::string GetFullName() const = 0;
    virtual std::string GetDescription() const = 0;
    virtual bool GetRequiresTheSameObservations() const = 0;
    virtual int GetRequiredObservations() const { return 1; }
    virtual void Transform(PredictionData& rData, const IDs& parentVarIDs, const IDs& childVarIDs) const = 0;
    virtual void Setup(const Container& pParent, const Container& pChild, const Selection& parentObs,
                       const Selection& childObs, const Selection& parentVars, const Selection& childVars) = 0;
    virtual Options GetOptions() const = 0;
    virtual void SetOptions(const Options& options) = 0;
    virtual CalibrationTransfer::OptionInfo GetOptionInfo(const std::string& strName) const = 0;
    virtual CalibrationTransfer::EType GetType() const = 0;
    virtual std::string GetPythonCode() const { return {}; }
    virtual ~CalibrationTransferImpl() = default;
    virtual std::unique_ptr<CalibrationTransferImpl> Clone() const = 0;
    // The method as a stream object.
    virtual UStreamBase& AsStream() = 0;
};

// The identifiers chosen by a selection: one per entry, UNIQUEID_UNKNOWN for
// -1; unchanged for an empty selection. Entries must be -1 or positions.
void SafeReduceIDs(CalibrationTransfer::IDs& rIDs, const CalibrationTransfer::Selection& selection);
// The selected columns in selection order; an entry outside the columns gives
// a column of missing values; unchanged for an empty selection.
void SafeReduceColumns(NCDataMatrix<float>& rMatrix, const CalibrationTransfer::Selection& selection);
// A container's training values: rows reduced to the observation selection,
// columns to the variable selection.
NCDataMatrix<float> ReadTrainingMatrix(const NCFullDataContainerBase& container,
                                       const CalibrationTransfer::Selection& obs,
                                       const CalibrationTransfer::Selection& vars);

// Prediction data matched on a list of variable identifiers: one column per
// identifier in list order, missing where the data lack it.
class MatchSelectedVariables
{
public:
    MatchSelectedVariables(const PredictionData& data, const CalibrationTransfer::IDs& ids);

    NCDataMatrix<float> mData;
};
